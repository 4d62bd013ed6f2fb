/*
 * Reads courses, comments and play information from the server and sends the favourite, like and
 * delete marks. Reads go through getWithTimeout, which can refresh a refused token and repeat the
 * request; marks go through sendWithTimeout, which sends once. Both take their headers from
 * requestHeaders. The answer's status is checked before its body is decoded, and the catalogue
 * alone adds retries and a worker thread. The coroutines hold shared pointers to the client and
 * the user service, so they do not need the service object to outlive them.
 */
#include "services/course_service.h"

#include "config/api_config.h"
#include "services/account_security_client.h"
#include "services/device_id_service.h"
#include "services/routing_http_client.h"
#include "storage/token_store.h"
#include "storage/worker_job.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"
#include "utils/path_segment.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace maralen {
namespace {

using Client = std::shared_ptr<HttpClient>;
using Users = std::shared_ptr<UserService>;

const QString kRestrictionHeader = QString::fromLatin1(AccountSecurityClient::kRestrictionHeader);
const QString kAuthorization = QStringLiteral("Authorization");

QUrl courseUrl(const QString& pathAndQuery) {
  return QUrl(ApiConfig::apiUrl(QStringLiteral("/api/Course") + pathAndQuery));
}
// Brings its own leading slash, so pieces are joined without separators: segment("7") + "/like"
// ends up as "/api/Course/7/like".
QString segment(const QString& id) {
  return QStringLiteral("/") + encodePathSegment(id);
}
QString status(const QString& text, int code) {
  return text + QString::number(code);
}

// The user service's token (refreshed when it has expired), else the one
// in the token store.
QCoro::Task<std::optional<QString>> authToken(Users users) {
  auto asking = users->getAuthToken();
  // A value here ends the search, and the token store is opened only when the user service has
  // none.
  if (std::optional<QString> token = co_await asking) co_return token;
  auto opening = TokenStore::getInstance();
  const std::shared_ptr<TokenStore> store = co_await opening;
  auto reading = store->readToken();
  const std::optional<QString> stored = co_await reading;
  // The stored text is not used as it is: it goes through normalizeToken before it can end up in a
  // header.
  co_return UserService::normalizeToken(stored);
}

}  // namespace

QCoro::Task<HttpHeaders> CourseService::requestHeaders(std::shared_ptr<UserService> users) {
  HttpHeaders headers{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                      {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  auto identifying = DeviceIdService::instance().buildIdentityHeaders();
  const QMap<QString, QString> identity = co_await identifying;
  for (auto it = identity.begin(); it != identity.end(); ++it) headers.set(it.key(), it.value());
  auto asking = authToken(users);
  // Without a token the header is left out altogether. getWithTimeout relies on this absence to
  // tell an anonymous request from one whose token was refused.
  if (const std::optional<QString> token = co_await asking)
    headers.set(kAuthorization, QStringLiteral("Bearer ") + *token);
  co_return headers;
}

namespace {

QCoro::Task<HttpResponse> sendOnce(Client client, QString method, QUrl url, HttpHeaders headers) {
  HttpRequest request(method, url);
  request.headers() = std::move(headers);
  // Set on each request, so the repeat after a token refresh gets a full deadline of its own and
  // not the rest of the first one.
  request.setDeadlineMs(CourseService::kRequestTimeoutMs);
  auto sending = client->send(std::move(request));
  StreamedResponse response = co_await sending;
  auto reading = readFully(std::move(response));
  co_return co_await reading;
}

// A 401 to a request that carried a token, and that is no account
// restriction, is answered by one refresh and one repeat; the repeat's
// answer stands whatever it is.
QCoro::Task<HttpResponse> getWithTimeout(Client client, Users users, QUrl url) {
  auto building = CourseService::requestHeaders(users);
  HttpHeaders headers = co_await building;
  // The headers are passed as a copy because the check below and a possible repeat still need
  // them.
  auto first = sendOnce(client, QStringLiteral("GET"), url, headers);
  HttpResponse response = co_await first;
  const std::optional<QString> sent = headers.find(kAuthorization);
  // For an anonymous request there is no token to renew, and a restricted account would stay
  // restricted with a new one, so both get the first answer back.
  if (response.statusCode != 401 || !sent || response.headers.contains(kRestrictionHeader)) co_return response;
  // The refresh is asked with the bare token, so the 7 characters of "Bearer " are cut off:
  // "Bearer abc" becomes "abc".
  const QString refused = sent->startsWith(QLatin1String("Bearer ")) ? sent->mid(7) : *sent;
  auto refreshing = users->refreshAuthToken(refused);
  const std::optional<QString> fresh = co_await refreshing;
  // When no new token comes, the original 401 is returned and the caller's own status check
  // reports it.
  if (!fresh || fresh->isEmpty()) co_return response;
  // Only the token changes; the repeat carries the same identity headers as the first request.
  headers.set(kAuthorization, QStringLiteral("Bearer ") + *fresh);
  auto again = sendOnce(client, QStringLiteral("GET"), url, headers);
  co_return co_await again;
}

// Unlike getWithTimeout, this sends once and does not refresh the token: a 401 comes straight
// back, and mark turns it into its login text.
QCoro::Task<HttpResponse> sendWithTimeout(Client client, Users users, QString method, QUrl url) {
  auto building = CourseService::requestHeaders(users);
  HttpHeaders headers = co_await building;
  auto sending = sendOnce(client, method, url, std::move(headers));
  co_return co_await sending;
}

std::optional<QString> contentType(const HttpResponse& response) {
  return response.headers.find(u"content-type");
}
// Looks for the type within the header, so "application/json; charset=utf-8" passes. A missing
// header gives false, which is why catalogueBody tests for its presence separately.
bool isJson(const HttpResponse& response) {
  const std::optional<QString> type = contentType(response);
  return type && type->contains(QLatin1String("application/json"), Qt::CaseInsensitive);
}
bool isHtml(const HttpResponse& response) {
  const std::optional<QString> type = contentType(response);
  return type && type->contains(QLatin1String("text/html"), Qt::CaseInsensitive);
}

// The body by its declared charset, UTF-8 when it declares none.
Json decode(const HttpResponse& response) {
  // No declared charset, or UTF-8, hands the raw bytes to the parser. Any other, such as
  // "application/json; charset=gbk", goes through text() first.
  const QString type = contentType(response).value_or(QString());
  if (!type.contains(QLatin1String("charset"), Qt::CaseInsensitive) ||
      type.contains(QLatin1String("utf-8"), Qt::CaseInsensitive))
    return parseJsonBounded(response.body);
  return parseJsonBounded(response.text());
}

// The UTF-8 JSON text of a catalogue answer that may be read; raises the
// attempt's failure for any other.
QByteArray catalogueBody(const HttpResponse& response) {
  if (response.statusCode == 200) {
    // An answer that names no type is read as JSON.
    if (contentType(response) && !isJson(response))
      throw CourseServiceException(QStringLiteral("API returned non-JSON response"));
    const QString type = contentType(response).value_or(QString());
    if (!type.contains(QLatin1String("charset"), Qt::CaseInsensitive) ||
        type.contains(QLatin1String("utf-8"), Qt::CaseInsensitive))
      return response.body;
    // Converted back to UTF-8, so that the parser on the worker gets one encoding whatever the
    // server declared.
    return response.text().toUtf8();
  }
  if (response.statusCode == 404) throw CourseServiceException(QStringLiteral("Course feature not enabled"));
  if (response.statusCode == 500) throw CourseServiceException(QStringLiteral("Internal server error (500)"));
  throw CourseServiceException(status(QStringLiteral("Failed to get courses: "), response.statusCode));
}

// An attempt covers both the request and the reading of its answer, so a 200 with a malformed body
// is retried just like a failed connection.
QCoro::Task<QList<Course>> catalogueAttempt(Client client, Users users, QUrl url) {
  auto asking = getWithTimeout(client, users, url);
  HttpResponse response = co_await asking;
  auto reading = CourseService::readCatalogueAnswerOnWorker(std::move(response));
  co_return co_await reading;
}

QCoro::Task<QList<Course>> courses(Client client, Users users, int pageSize, int retryCount) {
  // With a negative count the loop below would not run once, and there would be no stored
  // exception to rethrow at the end.
  if (retryCount < 0) throw CourseServiceException(QStringLiteral("获取课程列表失败"));
  const QUrl url = courseUrl(QStringLiteral("?pageNumber=1&pageSize=%1&isPublished=true").arg(pageSize));
  std::exception_ptr last;
  // `retryCount` counts the repeats after the first attempt: 2 allows three attempts, with a sleep
  // of 1000 before the second and 2000 before the third.
  for (int attempt = 1; attempt <= retryCount + 1; ++attempt) {
    // Waiting at the head of the loop means no pause after the last failure. It could not stand in
    // the handler, where co_await is not allowed.
    if (attempt > 1) co_await sleep(qint64(attempt - 1) * 1000);
    try {
      auto trying = catalogueAttempt(client, users, url);
      co_return co_await trying;
    } catch (...) {
      // Each failure is retried, a 404 as well as a timeout. A later one replaces the earlier, so
      // the caller gets the last attempt's exception with its type intact.
      last = std::current_exception();
    }
    qDebug().noquote() << "[CourseService] catalogue attempt" << attempt << "failed:" << describeException(last);
  }
  std::rethrow_exception(last);
}

QCoro::Task<QList<Course>> myCourses(Client client, Users users) {
  auto asking = getWithTimeout(client, users, courseUrl(QStringLiteral("/my-courses")));
  const HttpResponse response = co_await asking;
  if (response.statusCode != 200)
    throw CourseServiceException(status(QStringLiteral("Failed to get purchased courses: "), response.statusCode));
  // Stricter than the catalogue: an answer that names no content type is refused here.
  if (!isJson(response)) throw CourseServiceException(QStringLiteral("Purchased courses API returned non-JSON"));
  // This answer is the bare array of courses, not an object with "items" as in the catalogue.
  co_return CourseService::readCourseList(decode(response));
}

QCoro::Task<std::optional<Course>> courseById(Client client, Users users, QString id) {
  auto asking = getWithTimeout(client, users, courseUrl(segment(id)));
  const HttpResponse response = co_await asking;
  co_return CourseService::readCourseAnswer(response);
}

// Asks for the first page only, so at most 50 comments are requested. The query is added after the
// encoded id, which leaves its "?" and "&" as separators.
QCoro::Task<QList<CourseComment>> courseComments(Client client, Users users, QString id) {
  auto asking =
      getWithTimeout(client, users, courseUrl(segment(id) + QStringLiteral("/comments?pageNumber=1&pageSize=50")));
  const HttpResponse response = co_await asking;
  if (response.statusCode != 200)
    throw CourseServiceException(status(QStringLiteral("Failed to get comments: "), response.statusCode));
  if (!isJson(response)) throw CourseServiceException(QStringLiteral("Comments API returned non-JSON"));
  const Json body = decode(response);
  if (!body.is_array()) throw FormatError(QStringLiteral("the comments answer is not a list"));
  QList<CourseComment> comments;
  comments.reserve(qsizetype(body.size()));
  for (const Json& item : body) comments.append(CourseComment::fromJson(item));
  co_return comments;
}

// An empty result has two sources: a 404, and a 200 whose JSON is no object, such as null. Other
// statuses and a type other than JSON are raised as failures.
QCoro::Task<std::optional<ContentPlayModel>> playInfo(Client client, Users users, QString courseId, QString contentId) {
  auto asking = getWithTimeout(
      client, users,
      courseUrl(segment(courseId) + QStringLiteral("/contents") + segment(contentId) + QStringLiteral("/play")));
  const HttpResponse response = co_await asking;
  if (response.statusCode == 404) co_return std::nullopt;
  if (response.statusCode != 200)
    throw CourseServiceException(status(QStringLiteral("Failed to get play info: "), response.statusCode));
  if (!isJson(response)) throw CourseServiceException(QStringLiteral("Play info API returned non-JSON"));
  const Json body = decode(response);
  if (!body.is_object()) co_return std::nullopt;
  co_return ContentPlayModel::fromJson(body);
}

// What a mark or a deletion answers: true, or a failure with the first
// text that fits.
struct MarkTexts {
  // The callers fill this struct by position, so a change in the order of the fields must be made
  // in each of them too. The text must outlive the coroutine; they pass literals.
  const char* method;
  QString courseId;
  QString suffix;
  QList<int> success;
  QString unauthorized;
  // Unset means that an HTML answer gets no text of its own and falls through to `refused`.
  std::optional<QString> htmlPage;
  // The status code is appended directly, so the text has to end with its own separator.
  QString refused;
};

QCoro::Task<bool> mark(Client client, Users users, MarkTexts texts) {
  auto sending = sendWithTimeout(client, users, QString::fromLatin1(texts.method),
                                 courseUrl(segment(texts.courseId) + texts.suffix));
  const HttpResponse response = co_await sending;
  if (texts.success.contains(response.statusCode)) co_return true;
  // Tested before the page type, so a 401 that arrives as an HTML page still gives the login text.
  // For a 502 with an HTML page, favoriteCourse reports its page text, while unfavoriteCourse,
  // which has none, reports "取消收藏失败: 502".
  if (response.statusCode == 401) throw CourseServiceException(texts.unauthorized);
  if (texts.htmlPage && isHtml(response)) throw CourseServiceException(*texts.htmlPage);
  throw CourseServiceException(status(texts.refused, response.statusCode));
}

}  // namespace

CourseService::CourseService() : CourseService(RoutingHttpClient::create()) {}

CourseService::CourseService(std::shared_ptr<HttpClient> client)
    : client_(std::move(client)), users_(std::make_shared<UserService>()) {}

CourseService::~CourseService() = default;

void CourseService::dispose() {
  // A client handed in through the constructor is closed as well, for whoever else holds it.
  client_->close();
}

QCoro::Task<QList<Course>> CourseService::getCourses(int pageSize, int retryCount) {
  return courses(client_, users_, pageSize, retryCount);
}

QCoro::Task<QList<Course>> CourseService::getMyCourses() {
  return myCourses(client_, users_);
}

QCoro::Task<std::optional<Course>> CourseService::getCourseById(QString courseId) {
  return courseById(client_, users_, std::move(courseId));
}

QCoro::Task<QList<CourseComment>> CourseService::getCourseComments(QString courseId) {
  return courseComments(client_, users_, std::move(courseId));
}

QCoro::Task<std::optional<ContentPlayModel>> CourseService::getContentPlayInfo(QString courseId, QString contentId) {
  return playInfo(client_, users_, std::move(courseId), std::move(contentId));
}

QCoro::Task<bool> CourseService::favoriteCourse(QString courseId) {
  return mark(client_, users_,
              {"POST",
               courseId,
               QStringLiteral("/favorite"),
               {200},
               QStringLiteral("Please login first"),
               QStringLiteral("API返回了错误页面，请检查登录状态"),
               QStringLiteral("收藏失败: ")});
}

QCoro::Task<bool> CourseService::unfavoriteCourse(QString courseId) {
  return mark(client_, users_,
              {"DELETE",
               courseId,
               QStringLiteral("/favorite"),
               {200},
               QStringLiteral("请先登录"),
               std::nullopt,
               QStringLiteral("取消收藏失败: ")});
}

QCoro::Task<bool> CourseService::likeCourse(QString courseId) {
  return mark(client_, users_,
              {"POST",
               courseId,
               QStringLiteral("/like"),
               {200},
               QStringLiteral("Please login first"),
               QStringLiteral("API returned error page"),
               QStringLiteral("Like failed: ")});
}

QCoro::Task<bool> CourseService::unlikeCourse(QString courseId) {
  return mark(client_, users_,
              {"DELETE",
               courseId,
               QStringLiteral("/like"),
               {200},
               QStringLiteral("请先登录"),
               std::nullopt,
               QStringLiteral("取消点赞失败: ")});
}

// The empty suffix addresses the course itself, and a 204 counts as success here, unlike for the
// other marks.
QCoro::Task<bool> CourseService::deleteCourse(QString courseId) {
  return mark(client_, users_,
              {"DELETE",
               courseId,
               QString(),
               {200, 204},
               QStringLiteral("请先登录，或检查权限"),
               std::nullopt,
               QStringLiteral("删除课程失败: ")});
}

// Gives the same result as the worker version below, but parses and builds the records on the
// calling thread.
QList<Course> CourseService::readCatalogueAnswer(const HttpResponse& response) {
  return readCatalogue(parseJsonBounded(catalogueBody(response)));
}

QCoro::Task<QList<Course>> CourseService::readCatalogueAnswerOnWorker(HttpResponse response) {
  // A whole catalogue is a large text and hundreds of records: both the
  // decoding and the building run on a worker, which is safe because the
  // records read nothing but the server settings (safe on any thread). The
  // status and type checks stay here: they are cheap and fail at once.
  const QByteArray text = catalogueBody(response);
  // The lambda holds its own QByteArray, which shares the data without copying it, so the worker
  // does not depend on this coroutine's frame.
  auto reading = runOnWorker<QList<Course>>(
      nullptr, std::function<QList<Course>()>([text] { return readCatalogue(parseJsonBounded(text)); }));
  co_return co_await reading;
}

// Only a 404 means that there is no such course. Any other code but 200 is raised, so callers can
// tell a missing course from a failed request.
std::optional<Course> CourseService::readCourseAnswer(const HttpResponse& response) {
  if (response.statusCode == 404) return std::nullopt;
  if (response.statusCode != 200)
    throw CourseServiceException(status(QStringLiteral("获取课程详情失败: "), response.statusCode));
  if (!isJson(response)) throw CourseServiceException(QStringLiteral("Course details API returned non-JSON"));
  return Course::fromJson(decode(response));
}

QList<Course> CourseService::readCourseList(const Json& body) {
  if (!body.is_array()) throw CourseServiceException(QStringLiteral("Expected a JSON list of courses"));
  QList<Course> list;
  list.reserve(qsizetype(body.size()));
  for (const Json& item : body) {
    // One element that is no object fails the whole list, so a caller never gets a shortened one.
    // An empty array is valid and gives an empty list.
    if (!item.is_object()) throw CourseServiceException(QStringLiteral("Expected a JSON list of courses"));
    list.append(Course::fromJson(item));
  }
  return list;
}

QList<Course> CourseService::readCatalogue(const Json& body) {
  if (!body.is_object()) throw CourseServiceException(QStringLiteral("Expected a JSON object of courses"));
  const auto items = body.find("items");
  // Missing or null "items" means no courses: {} and {"items": null} both give an empty list. A
  // value of another type, as in {"items": 5}, is raised by readCourseList.
  if (items == body.end() || items->is_null()) return {};
  return readCourseList(*items);
}

}  // namespace maralen
