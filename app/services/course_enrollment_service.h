#pragma once

#include "models/course_enrollment_model.h"
#include "platform/http_client.h"
#include "services/user_service.h"
#include "utils/plain_exception.h"

#include <QRegularExpression>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// The enrolment client: the user's status in a course and the enrolment
// itself. Its failures carry texts for the user; a server message holding
// Chinese or Japanese characters never reaches a screen.
class CourseEnrollmentService {
 public:
  // A routing client (6 s a try) over a non-raising account check over a
  // new platform client.
  CourseEnrollmentService();
  explicit CourseEnrollmentService(std::shared_ptr<HttpClient> client);
  ~CourseEnrollmentService();
  CourseEnrollmentService(const CourseEnrollmentService&) = delete;
  CourseEnrollmentService& operator=(const CourseEnrollmentService&) = delete;

  // Closes the chain.
  void dispose();

  // A 404 is no failure: a closed, not-enrolled status with its message.
  QCoro::Task<EnrollmentStatusResponse> getEnrollmentStatus(QString courseId);
  // True, or a PlainException with a text for the user.
  QCoro::Task<bool> enrollCourse(QString courseId, std::optional<QString> enrollmentPassword = std::nullopt);

  // A 200 status answer's JSON: an object, its message cleaned, read
  // strictly. PlainException for any other value.
  static EnrollmentStatusResponse readStatusBody(Json body);
  // The user's text for a refused enrolment, from words in its raw body.
  static QString mapEnrollmentErrorBody(const QString& body);
  // The trimmed text of a server message; none when blank or when it holds
  // any character of cjkPattern().
  static std::optional<QString> sanitizeServerMessage(const Json* value);
  // CJK punctuation, kana, ideographs and full-width forms.
  static const QRegularExpression& cjkPattern();

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<UserService> users_;
};

}  // namespace maralen
