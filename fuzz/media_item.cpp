// Media rows, on any JSON: an object read as a server row and as a cached
// item, a list read as the media list answer and as the upload cache. An
// item always has an id and is audio or video; a server row always has a
// title. A cached read fails only on a list field that is not a list, and a
// whole cache of such gives an empty list, never a failure. Every item
// written and read back keeps every kept field; addresses come back as
// cleaning them once more gives.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "models/uploaded_media_item.h"
#include "services/media_book_summary_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>

using namespace maralen;

namespace {

std::string showItem(const UploadedMediaItem& item) {
  return "\nitem " + dumpJson(item.toJson()).left(600).toStdString();
}

void checkItem(const UploadedMediaItem& item, const std::string& shown) {
  FUZZ_CHECK(!item.id.isEmpty(), "an item without an id" + shown);
  FUZZ_CHECK(item.mediaType == QLatin1String("audio") || item.mediaType == QLatin1String("video"),
             "a media type other than audio or video: " + fuzz::show(item.mediaType) + shown);
  FUZZ_CHECK(!item.thumbnailBytes || !item.thumbnailBytes->isEmpty(), "empty cover bytes kept" + shown);
}

void checkRoundTrip(const UploadedMediaItem& item, const std::string& shown) {
  const Json written = item.toJson();
  FUZZ_CHECK(written.begin().key() == "id" && written.size() == (item.thumbnailBytes ? 24u : 23u),
             "the written form has other keys" + showItem(item) + shown);
  UploadedMediaItem back;
  try {
    back = UploadedMediaItem::fromJson(written);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a written item reads back", error.what() + showItem(item) + shown);
  }
  const std::string both = showItem(item) + "\nback" + showItem(back) + shown;
  FUZZ_CHECK(back.id == item.id && back.mediaType == item.mediaType && back.title == item.title, "names" + both);
  FUZZ_CHECK(back.uploadedAt.microsSinceEpoch == item.uploadedAt.microsSinceEpoch, "the upload instant" + both);
  FUZZ_CHECK(back.topic == item.topic && back.introduction == item.introduction && back.articleId == item.articleId &&
                 back.articleTitle == item.articleTitle && back.articleSummary == item.articleSummary,
             "descriptive texts" + both);
  FUZZ_CHECK(back.courseId == item.courseId, "the course" + both);
  FUZZ_CHECK(back.mediaCategoryId == item.mediaCategoryId && back.mediaCategoryName == item.mediaCategoryName,
             "the category" + both);
  FUZZ_CHECK(back.thumbnailBytes == item.thumbnailBytes, "the cover bytes" + both);
  FUZZ_CHECK(back.platformBadges == item.platformBadges, "the badges" + both);
  FUZZ_CHECK(back.platformResults == item.platformResults, "the publish results" + both);
  FUZZ_CHECK(back.previewKind == item.previewKind && back.serverStatus == item.serverStatus &&
                 back.errorMessage == item.errorMessage,
             "the status texts" + both);
  const auto clean = &UploadedMediaItem::cleanUrl;
  FUZZ_CHECK(back.fallbackMediaUrl == clean(item.fallbackMediaUrl) && back.previewUrl == clean(item.previewUrl) &&
                 back.thumbnailUrl == clean(item.thumbnailUrl) &&
                 back.articleThumbnailUrl == clean(item.articleThumbnailUrl),
             "cleaned addresses" + both);
  FUZZ_CHECK(
      back.youtubeUrl == UploadedMediaItem::normalizeCachedPlatformUrl(item.youtubeUrl, back.fallbackMediaUrl) &&
          back.tencentUrl == UploadedMediaItem::normalizeCachedPlatformUrl(item.tencentUrl, back.fallbackMediaUrl),
      "platform addresses" + both);
}

bool isListOrAbsent(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null() || found->is_array();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray bytes = fuzz::bytesOf(data, size);
  Json body;
  try {
    body = parseJsonBounded(bytes);
  } catch (const FormatError&) {
    // Not JSON: no answer and no cache reads from it.
    HttpResponse response;
    response.statusCode = 200;
    response.body = bytes;
    FUZZ_CHECK(!MediaBookSummaryService::readUploadsAnswer(response), "a media list out of no JSON");
    FUZZ_CHECK(MediaBookSummaryService::decodeUploads(QString::fromUtf8(bytes)).isEmpty(), "a cache out of no JSON");
    return 0;
  }
  const std::string shown = "\nbody " + dumpJson(body).left(600).toStdString();

  if (body.is_object()) {
    try {
      const UploadedMediaItem item = UploadedMediaItem::fromServerJson(body);
      checkItem(item, shown);
      FUZZ_CHECK(!item.title.trimmed().isEmpty(), "a server row without a title" + shown);
      FUZZ_CHECK(item.platformResults.isEmpty(), "publish results out of a server row" + shown);
      checkRoundTrip(item, shown);
    } catch (const std::exception& error) {
      fuzz::fail(__FILE__, __LINE__, "a server row never fails", error.what() + shown);
    }
    const bool listsAreLists = isListOrAbsent(body, "platformResults") && isListOrAbsent(body, "platformBadges");
    try {
      const UploadedMediaItem item = UploadedMediaItem::fromJson(body);
      FUZZ_CHECK(listsAreLists, "a cached item read with a list field that is no list" + shown);
      checkItem(item, shown);
      checkRoundTrip(item, shown);
    } catch (const FormatError&) {
      FUZZ_CHECK(!listsAreLists, "a cached item with proper lists was refused" + shown);
    } catch (const std::exception& error) {
      fuzz::fail(__FILE__, __LINE__, "a cached item fails only with a format error", error.what() + shown);
    }
  }

  HttpResponse response;
  response.statusCode = 200;
  response.body = bytes;
  const std::optional<QList<UploadedMediaItem>> answer = MediaBookSummaryService::readUploadsAnswer(response);
  FUZZ_CHECK(answer.has_value() == body.is_array(), "a media list answer is exactly a JSON list" + shown);
  if (answer) {
    qsizetype rows = 0;
    for (const Json& row : body) rows += row.is_object() ? 1 : 0;
    FUZZ_CHECK(answer->size() == rows, "rows were lost or made up" + shown);
    for (const UploadedMediaItem& item : *answer) checkItem(item, shown);
  }
  response.statusCode = 404;
  FUZZ_CHECK(!MediaBookSummaryService::readUploadsAnswer(response), "a 404 gave a media list" + shown);

  // The cache as a whole never fails; what it gives reads back.
  for (const UploadedMediaItem& item : MediaBookSummaryService::decodeUploads(QString::fromUtf8(bytes))) {
    checkItem(item, shown);
    checkRoundTrip(item, shown);
  }
  return 0;
}
