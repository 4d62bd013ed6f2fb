// The status sync, on any JSON: {"local": [cached items], "rows": [server
// rows]} (a bare list is taken as the rows). Merging a row into an item
// never changes its id, its upload time, its picked cover or its badges;
// the list that the sync or the de-duplication gives holds at most 20
// items with distinct ids, newest first, each from the input.
//
// Input: JSON text.
#include "controllers/media/media_hub_state.h"
#include "fuzz_support.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QSet>

#include <exception>

using namespace maralen;

namespace {

void checkList(const QList<UploadedMediaItem>& list, const QSet<QString>& known, const char* what,
               const std::string& shown) {
  FUZZ_CHECK(list.size() <= MediaHubState::kUploadLimit, std::string(what) + ": more than 20 items" + shown);
  QSet<QString> ids;
  for (qsizetype i = 0; i < list.size(); ++i) {
    FUZZ_CHECK(!ids.contains(list[i].id), std::string(what) + ": the id " + fuzz::show(list[i].id) + " twice" + shown);
    ids.insert(list[i].id);
    FUZZ_CHECK(known.contains(list[i].id), std::string(what) + ": an item out of nowhere" + shown);
    if (i > 0)
      FUZZ_CHECK(list[i - 1].uploadedAt.microsSinceEpoch >= list[i].uploadedAt.microsSinceEpoch,
                 std::string(what) + ": not newest first" + shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json body;
  try {
    body = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string shown = "\nbody " + dumpJson(body).left(600).toStdString();
  QList<UploadedMediaItem> local;
  Json rows = body;
  if (body.is_object()) {
    rows = body.value("rows", Json());
    const Json items = body.value("local", Json());
    if (items.is_array())
      for (const Json& element : items) {
        if (!element.is_object()) continue;
        try {
          local << UploadedMediaItem::fromJson(element);
        } catch (const FormatError&) {
        }
      }
  }
  QSet<QString> known;
  for (const UploadedMediaItem& item : local) known.insert(item.id);
  try {
    if (rows.is_array())
      for (const Json& row : rows) {
        if (!row.is_object()) continue;
        known.insert(UploadedMediaItem::fromServerJson(row).id);
        for (const UploadedMediaItem& item : local) {
          const UploadedMediaItem merged = MediaHubState::mergeUploadedVideoServerState(item, row);
          FUZZ_CHECK(merged.id == item.id && merged.uploadedAt == item.uploadedAt &&
                         merged.thumbnailBytes == item.thumbnailBytes && merged.platformBadges == item.platformBadges,
                     "a merge changed what it never changes" + shown);
          FUZZ_CHECK(merged.mediaType == u"audio" || merged.mediaType == u"video", "a merged media type" + shown);
        }
      }
    checkList(MediaHubState::dedupeUploadedVideos(local), known, "de-duplication", shown);
    if (const std::optional<QList<UploadedMediaItem>> next = MediaHubState::mergeMediaList(local, rows))
      checkList(*next, known, "the synced list", shown);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the sync never fails", error.what() + shown);
  }
  return 0;
}
