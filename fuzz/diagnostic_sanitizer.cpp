// The diagnostic, report and user-visible sanitizers on any text: nothing
// raises; no numeric server address, server path or connection string is
// left in a diagnostic text; a secret written after the text in any of the
// masked forms never comes out; a report message keeps no run of 16 digits;
// a user-visible text is the fallback or a short text without server
// markers; a text without error words passes the on-screen check unchanged.
//
// Input: UTF-8 text.
#include "services/diagnostic_sanitizer.h"
#include "fuzz_support.h"
#include "services/error_reporting_service.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

QRegularExpression rx(const char* pattern, bool ignoreCase = true) {
  return QRegularExpression(QString::fromLatin1(pattern), ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                                                     : QRegularExpression::NoPatternOption);
}

// What must not be left: written here on their own, from the rules, not
// taken from the code under test.
struct Leftovers {
  QRegularExpression ipUrl = rx(R"(https?://\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
  QRegularExpression bareIp =
      rx(R"((?<![\d.])(?:25[0-5]|2[0-4]\d|1?\d?\d)(?:\.(?:25[0-5]|2[0-4]\d|1?\d?\d)){3}(?![\d.:]))", false);
  QRegularExpression serverPath = rx(R"((?<![A-Za-z0-9])/(?:home|app|var|opt|srv|tmp|usr/local)/[^\s"<>:,;])");
  QRegularExpression connection = rx(R"((?:Server|Data Source|Address|Addr|Network Address)\s*=\s*[^;\r\n])");
  QRegularExpression sixteenDigits = rx(R"(\d{16})", false);
};

// A secret the text does not contain, drawn from letters that spell no key
// word, so only masking can hide it.
QString secretFor(const QString& text) {
  static const char kLetters[] = "bcdfghkmqvxz";
  const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
  QString secret = QStringLiteral("Zq");
  for (int i = 0; i < 18; ++i) secret += QLatin1Char(kLetters[uchar(digest.at(i)) % 12]);
  return secret;
}

template <typename F>
QString call(const char* what, const QString& input, F&& f) {
  try {
    return f();
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, what, std::string("raised: ") + error.what() + "\ninput " + show(input));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  static const Leftovers leftovers;
  const QString text = fuzz::textOf(data, size);
  const std::string context0 = "\ninput " + show(text);

  const QString diagnostic =
      call("sanitizeDiagnosticText never raises", text, [&] { return sanitizeDiagnosticText(text); });
  if (text.trimmed().isEmpty()) {
    FUZZ_CHECK(diagnostic == text, "a blank text comes back unchanged" + context0);
  } else {
    for (const QRegularExpression* re :
         {&leftovers.ipUrl, &leftovers.bareIp, &leftovers.serverPath, &leftovers.connection}) {
      const QRegularExpressionMatch left = re->match(diagnostic);
      FUZZ_CHECK(!left.hasMatch(), "server detail left in a diagnostic text: " + show(left.captured()) + "\nout " +
                                       show(diagnostic) + context0);
    }
  }

  const QString message =
      call("sanitizeMessage never raises", text, [&] { return ErrorReport::sanitizeMessage(text); });
  FUZZ_CHECK(!leftovers.sixteenDigits.match(message).hasMatch(),
             "16 digits left in a report: " + show(message) + context0);

  // Secrets written after the text, each on a line of its own.
  const QString secret = secretFor(text);
  const QString forms[] = {
      QStringLiteral("Authorization: Bearer %1"),
      QStringLiteral("bearer %1"),
      QStringLiteral("token=%1"),
      QStringLiteral("Password: %1"),
      QStringLiteral("x-refresh-token: %1"),
      QStringLiteral("{\"refreshToken\": \"%1\"}"),
      QStringLiteral("{\"access_token\":%1}"),
      QStringLiteral("Authorization: Basic %1"),
      QStringLiteral("eyJ%1.%1.%1"),
      QStringLiteral("%1%1.%1%1.%1%1"),
  };
  for (const QString& form : forms) {
    const QString planted = text + u'\n' + form.arg(secret) + u'\n';
    const std::string where = "\nform " + show(form) + "\nplanted " + show(planted, 600);
    const QString masked = call("masking never raises", planted, [&] { return sanitizeDiagnosticText(planted); });
    FUZZ_CHECK(!masked.contains(secret), "a secret came out of a diagnostic text: " + show(masked, 600) + where);
    const QString reported =
        call("masking never raises", planted, [&] { return ErrorReport::sanitizeMessage(planted); });
    FUZZ_CHECK(!reported.contains(secret), "a secret came out of a report: " + show(reported, 600) + where);
  }

  const QString fallback = defaultUserVisibleErrorFallback();
  const QString visible =
      call("sanitizeUserVisibleError never raises", text, [&] { return sanitizeUserVisibleError(text); });
  if (visible != fallback) {
    FUZZ_CHECK(visible.size() <= 320, "a long user-visible text: " + show(visible) + context0);
    FUZZ_CHECK(!visible.isEmpty() && visible == visible.trimmed(), "an untrimmed user-visible text" + context0);
    FUZZ_CHECK(!visible.contains(u"[server]") && !visible.contains(u"[server path]") &&
                   !visible.contains(u"[server connection]"),
               "a server marker shown to users: " + show(visible) + context0);
    const QString lower = visible.toLower();
    FUZZ_CHECK(!lower.contains(u"socketexception") && !lower.contains(u"stack trace"),
               "a technical error shown to users: " + show(visible) + context0);
    for (const QRegularExpression* re : {&leftovers.ipUrl, &leftovers.bareIp, &leftovers.serverPath})
      FUZZ_CHECK(!re->match(visible).hasMatch(), "server detail shown to users: " + show(visible) + context0);
  }

  const QString onScreen = call("sanitizePotentialUserVisibleText never raises", text,
                                [&] { return sanitizePotentialUserVisibleText(text); });
  const QString lower = text.toLower();
  bool errorLike = false;
  for (QStringView marker : {u"қате", u"error", u"exception", u"failed", u"сәтсіз", u"мүмкін болмады", u"stack trace",
                             u"server=", u"сервер қатесі"})
    errorLike = errorLike || lower.contains(marker);
  FUZZ_CHECK(onScreen == (errorLike ? visible : text),
             "the on-screen check changed the wrong text: " + show(onScreen) + context0);
  return 0;
}
