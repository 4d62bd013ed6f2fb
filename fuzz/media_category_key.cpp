// The hub's category keys, lesson titles and lesson id candidates, on any
// text: a key holds only the letters a to z, а to я, the Kazakh letters
// ә і ң ғ ү ұ қ ө һ and the digits, with single hyphens and none at either
// end; a normalised title holds only those letters, ё and the digits; every
// id candidate is lower case and either at most 64 characters long or a
// lesson identifier (8-4-4-4-12 hexadecimal digits) found in the text.
//
// Input: the text (UTF-8); its lines are also given as separate texts.
#include "controllers/media/media_hub_state.h"
#include "fuzz_support.h"

#include <QRegularExpression>

using namespace maralen;

namespace {

bool keyLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || (u >= u'а' && u <= u'я') ||
         QStringLiteral("әіңғүұқөһ").contains(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
  const std::string shown = "\ntext " + fuzz::show(text);

  const QString key = MediaHubState::normalizeCategoryKey(text);
  for (const QChar c : key) FUZZ_CHECK(keyLetter(c) || c == u'-', "a key with " + fuzz::show(QString(c)) + shown);
  FUZZ_CHECK(!key.startsWith(u'-') && !key.endsWith(u'-') && !key.contains(QStringLiteral("--")),
             "a key " + fuzz::show(key) + shown);
  FUZZ_CHECK(MediaHubState::normalizeCategoryKey(key) == key, "a key that changes again " + fuzz::show(key) + shown);

  const QString title = MediaHubState::normalizeTitle(text);
  for (const QChar c : title) FUZZ_CHECK(keyLetter(c) || c == u'ё', "a title with " + fuzz::show(QString(c)) + shown);
  FUZZ_CHECK(MediaHubState::normalizeTitle(title) == title, "a title that changes again" + shown);

  QList<std::optional<QString>> texts{text, std::nullopt};
  for (const QString& line : text.split(u'\n')) texts << line;
  QSet<QString> ids;
  MediaHubState::addMediaIdCandidates(ids, texts);
  static const QRegularExpression guid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
  const QString lowerText = text.toLower();
  for (const QString& id : ids) {
    FUZZ_CHECK(id == id.toLower(), "a candidate not in lower case " + fuzz::show(id) + shown);
    FUZZ_CHECK(!id.isEmpty() && id == id.trimmed(), "a candidate " + fuzz::show(id) + shown);
    const bool identifier = guid.match(id).hasMatch() && lowerText.contains(id);
    FUZZ_CHECK(id.size() <= 64 || identifier, "a long candidate " + fuzz::show(id) + shown);
    FUZZ_CHECK(identifier || !id.startsWith(QLatin1String("http")), "an address as a candidate" + shown);
  }
  return 0;
}
