#include "services/course_service.h"

#include "config/api_config.h"
#include "services/account_security_client.h"
#include "services/routing_http_client.h"

#include <utility>

namespace maralen {
namespace {

const QString kRestrictionHeader = QString::fromLatin1(AccountSecurityClient::kRestrictionHeader);

QCoro::Task<HttpResponse> getMine(std::shared_ptr<HttpClient> client, HttpHeaders headers) {
  HttpRequest request(QStringLiteral("GET"), QUrl(ApiConfig::apiUrl(QStringLiteral("/api/Course/my-courses"))));
  request.headers() = std::move(headers);
  request.setDeadlineMs(CourseService::kRequestTimeoutMs);
  auto sending = client->send(std::move(request));
  StreamedResponse response = co_await sending;
  co_return co_await readFully(std::move(response));
}

QCoro::Task<QList<Course>> myCourses(std::shared_ptr<HttpClient> client, std::shared_ptr<UserService> users) {
  auto building = users->getHeaders();
  HttpHeaders headers = co_await building;
  const std::optional<QString> sentToken = UserService::normalizeToken(headers.find(u"Authorization"));
  auto asking = getMine(client, headers);
  HttpResponse response = co_await asking;
  if (response.statusCode == 401 && sentToken && !response.headers.contains(kRestrictionHeader)) {
    auto refreshing = users->refreshAuthToken(sentToken);
    if (const std::optional<QString> fresh = co_await refreshing) {
      headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *fresh);
      auto again = getMine(client, headers);
      response = co_await again;
    }
  }
  if (response.statusCode != 200)
    throw CourseServiceException(QStringLiteral("Курстар тізімі алынбады (%1)").arg(response.statusCode));
  const std::optional<Json> body = UserService::answerJson(response);
  if (!body) throw CourseServiceException(QStringLiteral("Курстар тізімінің жауабы JSON емес"));
  co_return CourseService::readCourseList(*body);
}

}  // namespace

CourseService::CourseService() : CourseService(RoutingHttpClient::create()) {}

CourseService::CourseService(std::shared_ptr<HttpClient> client)
    : client_(std::move(client)), users_(std::make_shared<UserService>()) {}

CourseService::~CourseService() = default;

void CourseService::dispose() {
  client_->close();
  users_->dispose();
}

QCoro::Task<QList<Course>> CourseService::getMyCourses() {
  return myCourses(client_, users_);
}

QList<Course> CourseService::readCourseList(const Json& body) {
  if (!body.is_array()) throw CourseServiceException(QStringLiteral("Курстар тізімі танылмады"));
  QList<Course> courses;
  courses.reserve(qsizetype(body.size()));
  for (const Json& item : body) {
    if (!item.is_object()) throw CourseServiceException(QStringLiteral("Курстар тізімі танылмады"));
    courses.append(Course::fromJson(item));
  }
  return courses;
}

}  // namespace maralen
