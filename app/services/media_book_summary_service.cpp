/*
 * Builds the book-summary list twice over: first from two texts in the preferences store, then
 * from the server's answers, which replace those texts. loadLists drives this: readCaches decodes
 * both texts, fetchCourses and fetchUploads turn a standard exception into an empty optional, and
 * only a usable answer is written back through store. readCached stops after the first step.
 * Running loads hold the clients through the shared Core and not through the service, so the
 * service may be destroyed while a load is under way.
 */
#include "services/media_book_summary_service.h"

#include "config/api_config.h"
#include "services/course_service.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "storage/prefs_store.h"
#include "storage/token_store.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace maralen {

struct MediaBookSummaryService::Core {
  Core() : client(RoutingHttpClient::create()), users(std::make_shared<UserService>()) {}

  CourseService courses;
  std::shared_ptr<HttpClient> client;
  std::shared_ptr<UserService> users;
};

namespace {

using Core = std::shared_ptr<MediaBookSummaryService::Core>;

const QString kSnapshotKey = QString::fromLatin1(MediaBookSummaryService::kSnapshotKey);
const QString kUploadsKey = QString::fromLatin1(MediaBookSummaryService::kUploadsKey);

void warn(const char* what, const std::exception& error) {
  qWarning().noquote() << "[MediaBookSummary]" << what << error.what();
}

// The user service's token, else the one in the token store.
QCoro::Task<std::optional<QString>> readToken(std::shared_ptr<UserService> users) {
  auto asking = users->getAuthToken();
  // This tests whether a token is present, not whether it has content: a present but empty token
  // ends the search here, and fetchUploads then sends no Authorization header.
  if (std::optional<QString> token = co_await asking) co_return token;
  auto opening = TokenStore::getInstance();
  const std::shared_ptr<TokenStore> store = co_await opening;
  auto reading = store->readToken();
  const std::optional<QString> stored = co_await reading;
  co_return UserService::normalizeToken(stored);
}

// An empty optional means no usable answer, while an empty list means the server has no uploads.
// loadLists keeps the cache for the first and overwrites it for the second.
QCoro::Task<std::optional<QList<UploadedMediaItem>>> fetchUploads(Core core) {
  try {
    auto reading = readToken(core->users);
    const std::optional<QString> token = co_await reading;
    HttpRequest request(QStringLiteral("GET"),
                        QUrl(ApiConfig::primaryBaseUrl() + QString::fromLatin1(MediaBookSummaryService::kUploadsPath)));
    if (token && !token->isEmpty()) request.headers().set(QStringLiteral("Authorization"), "Bearer " + *token);
    request.setDeadlineMs(MediaBookSummaryService::kUploadsTimeoutMs);
    auto sending = core->client->send(std::move(request));
    StreamedResponse streamed = co_await sending;
    auto receiving = readFully(std::move(streamed));
    const HttpResponse response = co_await receiving;
    std::optional<QList<UploadedMediaItem>> uploads = MediaBookSummaryService::readUploadsAnswer(response);
    if (!uploads) qWarning() << "[MediaBookSummary] the media list answer was not usable:" << response.statusCode;
    co_return uploads;
  } catch (const std::exception& error) {
    warn("the media list request failed:", error);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QList<Course>>> fetchCourses(Core core) {
  try {
    auto getting = core->courses.getCourses(MediaBookSummaryService::kCoursePageSize, 0);
    QList<Course> courses = co_await getting;
    co_return courses;
  } catch (const std::exception& error) {
    warn("the course request failed:", error);
  }
  co_return std::nullopt;
}

// Key and value are taken by value because the coroutine frame must own them: the caller's
// temporary text is gone by the time the returned task is awaited.
QCoro::Task<void> store(PrefsStore prefs, QString key, QString value) {
  auto writing = prefs.setString(key, std::move(value));
  // loadLists does not catch this error, so a refused write ends the generator before its second
  // list.
  if (!co_await writing) throw AppError(QStringLiteral("the book-summary cache was not written: ") + key);
}

// The two caches, as read now.
struct Cached {
  QList<Course> courses;
  QList<UploadedMediaItem> uploads;
};

Cached readCaches(const PrefsStore& prefs) {
  return Cached{MediaBookSummaryService::decodeCourses(prefs.getString(kSnapshotKey)),
                MediaBookSummaryService::decodeUploads(prefs.getString(kUploadsKey))};
}

QCoro::AsyncGenerator<QList<MediaBookSummary>> loadLists(Core core) {
  auto opening = PrefsStore::getInstance();
  PrefsStore prefs = co_await opening;
  Cached inUse = readCaches(prefs);
  // The generator rests here until the listener asks for more, so a listener that stops after the
  // cached list causes no request.
  co_yield MediaBookSummary::fromCatalog(inUse.courses, inUse.uploads);

  // Both requests run at once; each failure leaves its cache in use.
  auto coursesLoad = fetchCourses(core);
  // A QCoro task starts when it is called, so both requests are under way before the first
  // co_await. The wait is about that of the slower one, not the sum of both.
  auto uploadsLoad = fetchUploads(core);
  std::optional<QList<Course>> fresh = co_await coursesLoad;
  std::optional<QList<UploadedMediaItem>> uploads = co_await uploadsLoad;

  if (fresh) {
    // Unpublished courses are dropped before the cache and the shown list are made: 80 fetched
    // courses with 5 unpublished leave 75 in both.
    QList<Course> published;
    for (Course& course : *fresh)
      if (course.isPublished) published.append(std::move(course));
    // The snapshot is read again after both requests, so the courses are merged into what the
    // store answers now and not into the text from the start.
    const QString snapshot = MediaBookSummaryService::updatedSnapshot(prefs.getString(kSnapshotKey), published);
    auto writing = store(prefs, kSnapshotKey, snapshot);
    co_await writing;
    inUse.courses = std::move(published);
  }
  if (uploads) {
    Json cached = Json::array();
    // The limit holds for the cache only. With 50 uploads in the answer, the list yielded below
    // uses all 50, while the next cached list starts from the first 20.
    for (qsizetype i = 0; i < uploads->size() && i < MediaBookSummaryService::kUploadCacheLimit; ++i)
      cached.push_back(uploads->at(i).toJson());
    // The courses are already stored at this point, so a failure here leaves new courses beside
    // the old uploads.
    auto writing = store(prefs, kUploadsKey, QString::fromUtf8(dumpJson(cached)));
    co_await writing;
    inUse.uploads = std::move(*uploads);
  }
  // This runs even when both requests failed; the listener then gets a second list built from the
  // same cached data.
  co_yield MediaBookSummary::fromCatalog(inUse.courses, inUse.uploads);
}

}  // namespace

MediaBookSummaryService::MediaBookSummaryService() : core_(std::make_shared<Core>()) {}

MediaBookSummaryService::~MediaBookSummaryService() = default;

// Not a coroutine itself: it hands a copy of core_ to loadLists, so the generator never refers
// back to this object.
QCoro::AsyncGenerator<QList<MediaBookSummary>> MediaBookSummaryService::load() {
  return loadLists(core_);
}

QCoro::Task<QList<MediaBookSummary>> MediaBookSummaryService::readCached() {
  auto opening = PrefsStore::getInstance();
  const PrefsStore prefs = co_await opening;
  const Cached cached = readCaches(prefs);
  co_return MediaBookSummary::fromCatalog(cached.courses, cached.uploads);
}

// Loads still running share this Core, so closing the clients reaches them too.
void MediaBookSummaryService::dispose() {
  core_->courses.dispose();
  core_->client->close();
  core_->users->dispose();
}

QList<Course> MediaBookSummaryService::decodeCourses(const std::optional<QString>& snapshot) {
  try {
    // A missing snapshot is parsed as an empty object, which has no "courses" member, so a first
    // run gives an empty list without a warning.
    const Json decoded = parseJsonBounded(snapshot.value_or(QStringLiteral("{}")));
    const Json* courses = decoded.is_object() ? record_values::member(decoded, "courses") : nullptr;
    if (!courses || !courses->is_array()) return {};
    QList<Course> out;
    // Elements that are not objects are skipped one by one, but an exception from fromJson lands
    // in the catch below and discards the courses read so far.
    for (const Json& course : *courses)
      if (course.is_object()) out.append(Course::fromJson(course));
    return out;
  } catch (const std::exception& error) {
    warn("the cached courses are unreadable:", error);
  }
  return {};
}

QList<UploadedMediaItem> MediaBookSummaryService::decodeUploads(const std::optional<QString>& uploads) {
  try {
    const Json decoded = parseJsonBounded(uploads.value_or(QStringLiteral("[]")));
    if (!decoded.is_array()) return {};
    QList<UploadedMediaItem> out;
    for (const Json& item : decoded)
      if (item.is_object()) out.append(UploadedMediaItem::fromJson(item));
    return out;
  } catch (const std::exception& error) {
    warn("the cached uploads are unreadable:", error);
  }
  return {};
}

QString MediaBookSummaryService::updatedSnapshot(const std::optional<QString>& snapshot, const QList<Course>& courses) {
  Json object = Json::object();
  if (snapshot) {
    try {
      Json decoded = parseJsonBounded(*snapshot);
      // Text that parses but is not an object, such as "[1]", also starts from an empty object.
      // Exceptions other than FormatError pass to the caller.
      if (decoded.is_object()) object = std::move(decoded);
    } catch (const FormatError&) {
      // An unreadable snapshot is replaced as a whole.
    }
  }
  // The clock gives milliseconds and the factor makes microseconds: 5 ms becomes 5000.
  object["updatedAtUtc"] = toJson(RecordDateTime{Clock::current().nowMs() * 1000, true}.toIso());
  Json list = Json::array();
  for (const Course& course : courses) list.push_back(course.toJson());
  // The list is replaced, not merged, so a course absent from the fresh page leaves the cache as
  // well.
  object["courses"] = std::move(list);
  return QString::fromUtf8(dumpJson(object));
}

std::optional<QList<UploadedMediaItem>> MediaBookSummaryService::readUploadsAnswer(const HttpResponse& response) {
  if (response.statusCode != 200) return std::nullopt;
  try {
    const Json body = parseJsonBounded(response.body);
    if (!body.is_array()) return std::nullopt;
    QList<UploadedMediaItem> out;
    // Server rows go through fromServerJson, whereas decodeUploads reads back what toJson wrote;
    // the two readers are not interchangeable. A body of "[]" gives an empty list, not none.
    for (const Json& row : body)
      if (row.is_object()) out.append(UploadedMediaItem::fromServerJson(row));
    return out;
  } catch (const std::exception& error) {
    warn("the media list answer is unreadable:", error);
  }
  return std::nullopt;
}

}  // namespace maralen
