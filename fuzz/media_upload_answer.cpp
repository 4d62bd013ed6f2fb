// Upload answers, on any bytes: the body is decoded as the upload reads it
// and the result is built from it. Reading never fails, and the playable
// address is empty, HTTPS, or plain HTTP on this machine only; the other
// addresses obey the same rule, and the platform addresses are never the
// service's own streams.
//
// Input: the answer body.
#include "config/api_config.h"
#include "fuzz_support.h"
#include "services/media_upload_service.h"

#include <QUrl>

#include <exception>

using namespace maralen;

namespace {

void checkAddress(const QString& url, const char* what, const std::string& shown) {
  if (url.isEmpty() || url.startsWith(QLatin1String("https://"))) return;
  const QString host = QUrl(url).host().toLower();
  FUZZ_CHECK(url.startsWith(QLatin1String("http://")) && (host == u"localhost" || host == u"127.0.0.1"),
             std::string(what) + " is neither HTTPS nor loopback HTTP: " + fuzz::show(url) + shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString body = fuzz::textOf(data, size);
  const std::string shown = "\nbody " + fuzz::show(body);
  MediaVideoUploadResult result;
  try {
    const Json decoded = MediaUploadService::decodeResponse(body);
    FUZZ_CHECK(decoded.is_object(), "the decoded answer is not an object" + shown);
    result = MediaUploadService::resultFromPayload(decoded, QStringLiteral("video"), std::nullopt);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading an answer never fails", error.what() + shown);
  }
  checkAddress(result.mediaUrl, "mediaUrl", shown);
  for (const auto& [url, what] : {std::pair{&result.previewUrl, "previewUrl"},
                                  {&result.thumbnailUrl, "thumbnailUrl"},
                                  {&result.articleThumbnailUrl, "articleThumbnailUrl"}})
    if (*url) {
      FUZZ_CHECK(!(*url)->isEmpty(), std::string(what) + " is present but empty" + shown);
      checkAddress(**url, what, shown);
    }
  FUZZ_CHECK(result.mediaType && !result.mediaType->isEmpty(), "no media type" + shown);
  for (const std::optional<QString>* platform : {&result.youtubeUrl, &result.tencentUrl})
    if (*platform) {
      FUZZ_CHECK(MediaUploadService::sanitizePlatformUrl(*platform) == *platform,
                 "a platform address that its own check refuses: " + fuzz::show(**platform) + shown);
    }
  return 0;
}
