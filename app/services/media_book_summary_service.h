#pragma once

#include "models/course_model.h"
#include "models/media_book_summary.h"
#include "models/uploaded_media_item.h"
#include "platform/http_client.h"

#include <QList>
#include <QString>

#include <QCoroAsyncGenerator>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

class CourseService;
class UserService;

// The book-summary shelf: the cached list at once, then one built from the
// server's courses and uploads. It keeps the two local caches that the
// media hub shares ("media.catalog.snapshot.v1", whose other keys it leaves
// as they are, and "media.uploaded_videos.v1"); the last writer wins.
class MediaBookSummaryService {
 public:
  static constexpr const char* kSnapshotKey = "media.catalog.snapshot.v1";
  static constexpr const char* kUploadsKey = "media.uploaded_videos.v1";
  static constexpr int kCoursePageSize = 80;
  static constexpr int kUploadCacheLimit = 20;
  static constexpr qint64 kUploadsTimeoutMs = 12'000;
  static constexpr const char* kUploadsPath = "/api/media/list?take=50";

  // The course client, a routing client (6 s a try) over a non-raising
  // account check, and a user service for the token.
  MediaBookSummaryService();
  ~MediaBookSummaryService();
  MediaBookSummaryService(const MediaBookSummaryService&) = delete;
  MediaBookSummaryService& operator=(const MediaBookSummaryService&) = delete;

  // At most two lists: the cached one, then (unless the listener stopped
  // after the first) the fresh one, after both requests have ended. A
  // failed request leaves its cache in use and unwritten. A preferences
  // store that fails ends the generator with its error.
  QCoro::AsyncGenerator<QList<MediaBookSummary>> load();
  // The list from the two caches alone.
  QCoro::Task<QList<MediaBookSummary>> readCached();
  // Releases the course client and the HTTP client; not used after.
  void dispose();

  // The caches as stored: anything unreadable gives an empty list.
  static QList<Course> decodeCourses(const std::optional<QString>& snapshot);
  static QList<UploadedMediaItem> decodeUploads(const std::optional<QString>& uploads);
  // The snapshot text with the fresh courses and the time put in, the other
  // keys kept; an unreadable snapshot starts empty.
  static QString updatedSnapshot(const std::optional<QString>& snapshot, const QList<Course>& courses);
  // The uploads of a media list answer: only a 200 whose body is a JSON
  // list; its object rows, others skipped. None for anything else.
  static std::optional<QList<UploadedMediaItem>> readUploadsAnswer(const HttpResponse& response);

  // What a load shares with the service, so that it may outlive it.
  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace maralen
