// Document media references through the candidate builder, and inline
// "data:" pictures through the loader's reader: nothing raises, the list is
// free of repeats and holds only addresses a picture view may load (http(s) on
// a host, assets, or one inline source or local file alone), a quoted or
// backslashed spelling of a reference gives the same list, placeholders give
// none, and an accepted inline picture stays within its cap and reads back
// the same from its own base64.
#include "config/api_config.h"
#include "documents/media_reference.h"
#include "fuzz_support.h"
#include "services/image_loader.h"
#include "utils/app_error.h"

#include <QSet>
#include <QUrl>

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

QStringList candidatesOf(const QString& raw) {
  try {
    return MediaReference::resolveMediaCandidates(raw);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "resolveMediaCandidates never raises",
               std::string("raised: ") + error.what() + "\nraw " + show(raw));
  }
}

void checkCandidates(const QString& raw) {
  const QStringList list = candidatesOf(raw);
  const std::string context = "\nraw " + show(raw) + "\nout " + show(list);
  FUZZ_CHECK(QSet<QString>(list.begin(), list.end()).size() == list.size(), "a candidate repeats" + context);
  FUZZ_CHECK(candidatesOf(raw) == list, "the list changes between calls" + context);
  for (const QString& c : list) {
    FUZZ_CHECK(!c.isEmpty(), "an empty candidate" + context);
    if (c.startsWith(u"data:") || c.startsWith(u"blob:") || c.startsWith(u"file://")) {
      FUZZ_CHECK(list.size() == 1, "an inline source came with others" + context);
      continue;
    }
    if (c.startsWith(u"assets/")) continue;
    const QUrl url(c, QUrl::StrictMode);
    FUZZ_CHECK(url.isValid() && !url.host().isEmpty(), "a candidate without a host: " + show(c) + context);
    const QString scheme = url.scheme().toLower();
    FUZZ_CHECK(scheme == u"https" || scheme == u"http", "a candidate of another scheme: " + show(c) + context);
  }
  const QString lower = raw.trimmed().toLower();
  for (const char* placeholder : {"null", "undefined", "none", "n/a", "-", "", "'", "\""})
    if (lower == QLatin1String(placeholder)) FUZZ_CHECK(list.isEmpty(), "a placeholder gave candidates" + context);

  const QString trimmed = raw.trimmed();
  const bool quoted = !trimmed.isEmpty() && (trimmed.front() == u'"' || trimmed.front() == u'\'');
  if (!quoted) {
    const QStringList wrapped = candidatesOf(u'"' + raw + u'"');
    FUZZ_CHECK(wrapped == list, "quotes changed the list\nquoted " + show(wrapped) + context);
  }
  if (!raw.contains(u'\\')) {
    QString back = raw;
    back.replace(u'/', u'\\');
    const QStringList backslashed = candidatesOf(back);
    FUZZ_CHECK(backslashed == list, "backslashes changed the list\nbackslashed " + show(backslashed) + context);
  }
}

void checkDataUri(const QString& uri) {
  constexpr qint64 kCap = 4096;
  QByteArray bytes;
  try {
    bytes = ImageLoader::decodeDataUri(uri, kCap);
  } catch (const FormatError&) {
    return;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "decodeDataUri raises only FormatError",
               std::string("raised: ") + error.what() + "\nuri " + show(uri));
  }
  FUZZ_CHECK(!bytes.isEmpty() && bytes.size() <= kCap,
             "an accepted inline picture of " + std::to_string(bytes.size()) + " bytes\nuri " + show(uri));
  const QString again = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
  FUZZ_CHECK(ImageLoader::decodeDataUri(again, kCap) == bytes, "its own base64 reads back otherwise\nuri " + show(uri));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  const QString raw = fuzz::textOf(data, size);
  checkCandidates(raw);
  checkDataUri(raw.startsWith(u"data:") ? raw : QStringLiteral("data:") + raw);
  return 0;
}
