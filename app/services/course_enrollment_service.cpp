/*
 * Asks for the user's enrolment status in a course and enrols the user, turning HTTP answers into
 * a model, a flag or a text to show. Both operations run inside logged, send through sendOnce with
 * the headers of CourseService, and then branch on the status code. Server text is handled in two
 * ways: a status message is passed on only after sanitizeServerMessage, while a refused
 * enrolment's body is merely searched for known words and replaced by a fixed text.
 */
#include "services/course_enrollment_service.h"

#include "config/api_config.h"
#include "services/course_service.h"
#include "services/routing_http_client.h"
#include "utils/bounded_json.h"
#include "utils/path_segment.h"

#include <QDebug>

#include <utility>

namespace maralen {
namespace {

using Client = std::shared_ptr<HttpClient>;
using Users = std::shared_ptr<UserService>;

// Adds only the closing bracket, so `text` must end with the opening one: "... (" and 503 give
// "... (503)".
QString inBrackets(const QString& text, int status) {
  return text + QString::number(status) + u')';
}

QCoro::Task<HttpResponse> sendOnce(Client client, Users users, QString method, QUrl url, QByteArray body) {
  // These headers may carry the token from the token store when the user service has none.
  auto building = CourseService::requestHeaders(users);
  HttpHeaders headers = co_await building;
  HttpRequest request(method, url);
  request.headers() = std::move(headers);
  if (!body.isEmpty()) request.setBody(body);
  auto sending = client->send(std::move(request));
  StreamedResponse response = co_await sending;
  auto reading = readFully(std::move(response));
  co_return co_await reading;
}

QCoro::Task<EnrollmentStatusResponse> status(Client client, Users users, QString courseId) {
  const QUrl url(ApiConfig::apiUrl(QStringLiteral("/api/CourseEnrollment/") + encodePathSegment(courseId) +
                                   QStringLiteral("/status")));
  auto asking = sendOnce(client, users, QStringLiteral("GET"), url, QByteArray());
  const HttpResponse response = co_await asking;
  // Only a 200 has its body parsed; for the other codes the number alone decides.
  switch (response.statusCode) {
    case 200: co_return CourseEnrollmentService::readStatusBody(parseJsonBounded(response.text()));
    case 401: throw PlainException(QStringLiteral("Жүйеге кіру қажет"));
    case 404: {
      EnrollmentStatusResponse closed;
      closed.message = QStringLiteral("Курс табылмады немесе тіркелу ашық емес");
      co_return closed;
    }
    default: throw PlainException(inBrackets(QStringLiteral("Тіркелу күйін тексеру сәтсіз ("), response.statusCode));
  }
}

QCoro::Task<bool> enroll(Client client, Users users, EnrollRequest request) {
  const QUrl url(ApiConfig::apiUrl(QStringLiteral("/api/CourseEnrollment/enroll")));
  auto sending = sendOnce(client, users, QStringLiteral("POST"), url, dumpJson(request.toJson()));
  const HttpResponse response = co_await sending;
  switch (response.statusCode) {
    case 200:
    case 201: co_return true;
    // The one refusal whose body is read, since several causes share this code and only the
    // wording tells them apart.
    case 400: throw PlainException(CourseEnrollmentService::mapEnrollmentErrorBody(response.text()));
    case 401: throw PlainException(QStringLiteral("Жүйеге кіру қажет"));
    case 404: throw PlainException(QStringLiteral("Курс табылмады"));
    default: throw PlainException(inBrackets(QStringLiteral("Тіркелу сәтсіз аяқталды ("), response.statusCode));
  }
}

// Every failure goes to the debug log and on to the caller unchanged.
template <typename T>
QCoro::Task<T> logged(QCoro::Task<T> task, const char* what) {
  try {
    // Awaited inside the try on purpose: handing the task straight back would let its failure pass
    // by the handler.
    co_return co_await task;
  } catch (...) {
    qDebug().noquote() << "[CourseEnrollment]" << what << "failed:" << describeException(std::current_exception());
    // A bare throw keeps the exception's own type, so callers can still catch a PlainException as
    // such.
    throw;
  }
}

}  // namespace

CourseEnrollmentService::CourseEnrollmentService() : CourseEnrollmentService(RoutingHttpClient::create()) {}

CourseEnrollmentService::CourseEnrollmentService(std::shared_ptr<HttpClient> client)
    : client_(std::move(client)), users_(std::make_shared<UserService>()) {}

CourseEnrollmentService::~CourseEnrollmentService() = default;

void CourseEnrollmentService::dispose() {
  client_->close();
}

QCoro::Task<EnrollmentStatusResponse> CourseEnrollmentService::getEnrollmentStatus(QString courseId) {
  return logged(status(client_, users_, std::move(courseId)), "status");
}

QCoro::Task<bool> CourseEnrollmentService::enrollCourse(QString courseId, std::optional<QString> enrollmentPassword) {
  return logged(enroll(client_, users_, EnrollRequest{std::move(courseId), std::move(enrollmentPassword)}), "enrol");
}

// Takes its own copy because the message is replaced before the model reads it. The key is set in
// each case: a missing, blank or refused message becomes an explicit null.
EnrollmentStatusResponse CourseEnrollmentService::readStatusBody(Json body) {
  if (!body.is_object()) throw PlainException(QStringLiteral("Тіркелу күйі дұрыс емес форматта келді"));
  const std::optional<QString> message = sanitizeServerMessage(record_values::member(body, "message"));
  body["message"] = message ? toJson(*message) : Json(nullptr);
  return EnrollmentStatusResponse::fromJson(body);
}

// The first match wins, so the order of the tests matters: a body with both "password" and
// "already" gives the password text. The Latin words match in either case. An empty or unknown
// body gets the general text at the end.
QString CourseEnrollmentService::mapEnrollmentErrorBody(const QString& body) {
  const QString wrongPassword = QStringLiteral("Тіркелу құпиясөзі қате. Қайталап көріңіз.");
  const QString already = QStringLiteral("Сіз бұл курсқа тіркеліп қойғансыз.");
  if (body.contains(u"密码") || body.contains(u"秘密") || body.contains(u"password", Qt::CaseInsensitive))
    return wrongPassword;
  if (body.contains(u"已经报名") || body.contains(u"已报名") || body.contains(u"already", Qt::CaseInsensitive))
    return already;
  if (body.contains(u"未开始") || body.contains(u"尚未")) return QStringLiteral("Тіркелу әлі басталған жоқ.");
  if (body.contains(u"已结束") || body.contains(u"结束")) return QStringLiteral("Тіркелу мерзімі аяқталды.");
  return QStringLiteral("Тіркелу сәтсіз аяқталды. Қайталап көріңіз.");
}

std::optional<QString> CourseEnrollmentService::sanitizeServerMessage(const Json* value) {
  if (!value) return std::nullopt;
  const std::optional<QString> text = record_values::textForm(*value);
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  // One matching character discards the whole message; it is not cut out, which could leave a
  // broken sentence.
  if (trimmed.isEmpty() || trimmed.contains(cjkPattern())) return std::nullopt;
  return trimmed;
}

const QRegularExpression& CourseEnrollmentService::cjkPattern() {
  // Cyrillic and Latin letters lie outside these ranges, but full-width punctuation lies inside: a
  // colon typed as U+FF1A is enough for a match.
  static const QRegularExpression pattern(QStringLiteral(
      "[\\x{3000}-\\x{30FF}\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
  return pattern;
}

}  // namespace maralen
