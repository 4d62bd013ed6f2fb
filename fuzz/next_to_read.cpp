// The next-to-read articles for any answer body and current id: reading
// never raises except on bytes that are not UTF-8 (the cache then
// answers); it gives at most three articles, with distinct non-blank
// trimmed ids, never the current article; each is an active article that
// is neither featured nor special; and the list written as the cache
// writes it reads back with the same ids.
#include "fuzz_support.h"
#include "services/recommendation_service.h"
#include "storage/utf8_text.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QSet>

#include <algorithm>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  // The first length-prefixed text is the current id, the rest the body.
  fuzz::ByteReader reader(data, size);
  const QString current = reader.text();
  const size_t used = size == 0 ? 0 : 1 + std::min<size_t>(data[0], size - 1);
  const QByteArray body = fuzz::bytesOf(data + used, size - used);
  const std::string shown = "\ncurrent " + show(current) + "\nbody " + show(QString::fromUtf8(body).left(300));
  std::optional<Json> decoded;
  try {
    decoded = RecommendationService::decodeJsonBody(body);
  } catch (const FormatError&) {
    FUZZ_CHECK(!strictUtf8(body), "well-formed UTF-8 was refused" + shown);
    return 0;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only bytes that are not UTF-8 raise", error.what() + shown);
  }
  QList<ArticleModel> articles;
  try {
    articles = RecommendationService::readNextToReadAnswer(decoded, current);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading the answer never raises", error.what() + shown);
  }
  FUZZ_CHECK(articles.size() <= RecommendationService::kNextToReadLimit, "more than three articles" + shown);
  QSet<QString> seen{current.trimmed()};
  QStringList ids;
  for (const ArticleModel& article : articles) {
    const QString id = article.id.trimmed();
    FUZZ_CHECK(!id.isEmpty(), "an article without id" + shown);
    FUZZ_CHECK(!seen.contains(id), "the current article or a repeat " + show(id) + shown);
    seen.insert(id);
    ids << article.id;
    FUZZ_CHECK(article.isActive && !article.isFeatured && !article.isSpecial && article.viewCount == 0,
               "an article with flags of its own" + shown);
    FUZZ_CHECK(article.thumbnailUrl == article.coverImageUrl, "two different pictures" + shown);
  }
  const QString cached = RecommendationService::nextToReadCacheText(articles);
  QStringList back;
  for (const ArticleModel& article : RecommendationService::readNextToReadCache(cached)) back << article.id;
  FUZZ_CHECK(back == ids, "the cached list read back changed " + fuzz::show(back) + "\ncached " + show(cached));
  return 0;
}
