// The recommendation feed for any answer body: reading never raises except
// on bytes that are not UTF-8 (the request then counts as failed and the
// cache answers); items named under a key carry one of the seven content
// types and a non-blank id, a bare list's items a non-blank id and a known
// or empty type; the id lists are cleaned and name only items of their
// kind; and the feed written as the cache writes it reads back the same.
#include "fuzz_support.h"
#include "services/recommendation_service.h"
#include "storage/utf8_text.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QSet>

#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool isClean(const QStringList& ids) {
  return RecommendationFeedResult::cleanIds(ids) == ids;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));
  std::optional<Json> decoded;
  try {
    decoded = RecommendationService::decodeJsonBody(body);
  } catch (const FormatError&) {
    FUZZ_CHECK(!strictUtf8(body), "well-formed UTF-8 was refused" + shown);
    return 0;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only bytes that are not UTF-8 raise", error.what() + shown);
  }
  QList<RecommendationFeedItem> items;
  try {
    items = RecommendationService::extractFeedItems(decoded);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "extracting the items never raises", error.what() + shown);
  }
  const bool bareList = decoded && decoded->is_array() &&
                        RecommendationService::extractListFromMap(*decoded, {"items", "data", "result"}).empty();
  for (const RecommendationFeedItem& item : items) {
    FUZZ_CHECK(!item.contentId.trimmed().isEmpty(), "an item without id" + shown);
    const bool known = RecommendationFeedItem::contentTypes().contains(item.contentType);
    FUZZ_CHECK(known || (bareList && item.contentType.isEmpty()), "type " + show(item.contentType) + shown);
  }
  if (items.isEmpty()) return 0;

  const RecommendationFeedResult feed = RecommendationFeedResult::fromItems(items);
  FUZZ_CHECK(feed.items == items, "the feed changed its items" + shown);
  const struct {
    const QStringList* ids;
    QSet<QString> types;
  } lists[] = {
      {&feed.recommendedArticleIds, {QStringLiteral("article")}},
      {&feed.recommendedBookIds, {QStringLiteral("book")}},
      {&feed.recommendedCourseIds, {QStringLiteral("course")}},
      {&feed.recommendedMediaIds,
       {QStringLiteral("course"), QStringLiteral("video"), QStringLiteral("audio"), QStringLiteral("song"),
        QStringLiteral("media")}},
  };
  for (const auto& list : lists) {
    FUZZ_CHECK(isClean(*list.ids), "an id list is not clean " + fuzz::show(*list.ids) + shown);
    for (const QString& id : *list.ids) {
      bool named = false;
      for (const RecommendationFeedItem& item : items)
        named = named || (item.contentId.trimmed() == id && list.types.contains(item.contentType));
      FUZZ_CHECK(named, "an id of no item of its kind " + show(id) + shown);
    }
  }
  const QString cached = RecommendationService::feedCacheText(feed);
  const std::optional<RecommendationFeedResult> back = RecommendationService::readFeedCache(cached);
  FUZZ_CHECK(back && *back == feed, "the cached feed read back changed\ncached " + show(cached));
  return 0;
}
