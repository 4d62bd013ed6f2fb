// The video watch screen's address rules, on any text: a YouTube id is a
// non-empty part of the address holding no "/", "?" or "#"; neither the id
// nor the direct-media test ever throws; the described form of an address
// never holds its path or query.
//
// Input: any bytes, read as UTF-8.
#include "controllers/media/video_source_rules.h"
#include "fuzz_support.h"

#include <exception>

using namespace maralen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
  const std::string shown = "\ninput " + fuzz::show(text);
  try {
    const std::optional<QString> id = VideoSourceRules::extractYouTubeVideoId(text);
    if (id) {
      FUZZ_CHECK(!id->isEmpty(), "an empty id" + shown);
      FUZZ_CHECK(text.contains(*id), "an id that is not a part of the address: " + fuzz::show(*id) + shown);
      for (const char16_t c : {u'/', u'?', u'#'})
        FUZZ_CHECK(!id->contains(QChar(c)), "an id holding a separator: " + fuzz::show(*id) + shown);
    }
    (void)VideoSourceRules::looksLikeDirectMedia(text);
    (void)VideoSourceRules::isAppHostedMediaUrl(text);
    const QString described = VideoSourceRules::describeMediaUrlForLog(text);
    FUZZ_CHECK(described == QLatin1String("empty") || described == QLatin1String("internal-stream") ||
                   described == QLatin1String("set") || described.endsWith(QLatin1String("/...")),
               "an address described as " + fuzz::show(described) + shown);
    FUZZ_CHECK(!described.contains(u'?'), "a query in a described address" + shown);
  } catch (const std::exception& error) {
    FUZZ_CHECK(false, std::string("a rule threw: ") + error.what() + shown);
  }
  return 0;
}
