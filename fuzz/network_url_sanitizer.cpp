// Record addresses through the network URL sanitizer: the quick split and
// the URL parser give the same result, nothing raises, and no plain-HTTP,
// IP-address, loopback or legacy-domain address comes out when the base is
// the primary server (or none).
#include "config/network_url_sanitizer.h"
#include "config/server_settings.h"
#include "fuzz_support.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

std::optional<QString> sanitize(const QString& raw, const QString& base, bool prepend, bool fast) {
  try {
    return detail::sanitizeNetworkUrl(raw, base, prepend, fast);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "sanitizeNetworkUrl never raises",
               std::string("raised: ") + error.what() + "\nraw " + show(raw) + "\nbase " + show(base));
  }
}

bool isLegacy(const QString& host) {
  const QString legacy = ServerSettings::current().legacyDomain.trimmed().toLower();
  const QString h = host.toLower();
  return !legacy.isEmpty() && (h == legacy || h.endsWith(QLatin1Char('.') + legacy));
}

// What an HTTP client would make of the address: an absolute http(s) URL
// with a host must be HTTPS on a named, public, current host.
void checkSafe(const QString& out, const QString& raw, const QString& base, bool prepend) {
  // Parsers other than QUrl take a host whose label is too long as it
  // stands, so no such text may come out looking like an address.
  if (out.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
      out.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
    QString host = out.mid(out.indexOf(QLatin1String("//")) + 2);
    host = host.left(host.indexOf(QRegularExpression(QStringLiteral("[/?#]"))));
    host = host.mid(host.lastIndexOf(u'@') + 1);
    for (const QString& label : host.split(u'.'))
      FUZZ_CHECK(label.size() <= 63 || label.startsWith(u'['),
                 "an address with a host label over 63 characters came out\nout " + show(out) + "\nraw " + show(raw));
  }
  const QUrl url(out, QUrl::StrictMode);
  if (!url.isValid()) return;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return;
  const QString host = url.host();
  if (host.isEmpty()) return;
  const std::string context = "\nout " + show(out) + "\nraw " + show(raw) + "\nbase " + show(base) +
                              (prepend ? " (relative paths onto it)" : "");
  FUZZ_CHECK(scheme == u"https", "a plain-HTTP address came out" + context);
  FUZZ_CHECK(QHostAddress(host).isNull(), "an IP address came out: host " + show(host) + context);
  FUZZ_CHECK(isLegacy(host) == false, "a legacy-domain address came out" + context);
  // A loopback host is moved onto the base; without a usable base it stays.
  if (!base.trimmed().isEmpty() && QUrl(base.trimmed()).isValid() && !QUrl(base.trimmed()).host().isEmpty())
    FUZZ_CHECK(host.toLower() != u"localhost", "a loopback address came out" + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  const QString raw = fuzz::textOf(data, size);
  const QString primary = ServerSettings::current().primaryBaseUrl;
  const QString legacyBase = QStringLiteral("https://") + ServerSettings::current().legacyDomain;
  // Bases whose addresses are safe themselves, then some that are not (only
  // the two roads are compared for those).
  const QString safeBases[] = {QString(), primary, primary + QLatin1Char('/'), QStringLiteral("::bad"), legacyBase};
  const QString otherBases[] = {QStringLiteral("http://localhost:5000"), QStringLiteral("https://203.0.113.7")};

  for (const bool prepend : {false, true}) {
    for (const QString& base : safeBases) {
      const auto quick = sanitize(raw, base, prepend, true);
      const auto parsed = sanitize(raw, base, prepend, false);
      FUZZ_CHECK(quick == parsed, "the two roads differ\nquick  " + show(quick.value_or(QStringLiteral("<none>"))) +
                                      "\nparser " + show(parsed.value_or(QStringLiteral("<none>"))) + "\nraw " +
                                      show(raw) + "\nbase " + show(base));
      if (parsed) checkSafe(*parsed, raw, base, prepend);
      if (quick) checkSafe(*quick, raw, base, prepend);
      FUZZ_CHECK(sanitizeNetworkUrl(raw, base, prepend) == quick, "the public entry differs from the quick road");
    }
    for (const QString& base : otherBases) {
      const auto quick = sanitize(raw, base, prepend, true);
      const auto parsed = sanitize(raw, base, prepend, false);
      FUZZ_CHECK(quick == parsed, "the two roads differ\nquick  " + show(quick.value_or(QStringLiteral("<none>"))) +
                                      "\nparser " + show(parsed.value_or(QStringLiteral("<none>"))) + "\nraw " +
                                      show(raw) + "\nbase " + show(base));
    }
  }
  return 0;
}
