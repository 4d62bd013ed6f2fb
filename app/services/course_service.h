#pragma once

#include "models/course_model.h"
#include "platform/http_client.h"
#include "services/user_service.h"
#include "utils/app_error.h"

#include <QList>

#include <QCoroTask>

#include <memory>

namespace maralen {

// A refused or unreadable course answer.
class CourseServiceException : public AppError {
 public:
  using AppError::AppError;
};

// The course client, on the primary server through a chain of its own, with
// a user service of its own for the token.
class CourseService {
 public:
  static constexpr qint64 kRequestTimeoutMs = 30'000;

  // A routing client (6 s a try) over a non-raising account check over a
  // new platform client.
  CourseService();
  explicit CourseService(std::shared_ptr<HttpClient> client);
  ~CourseService();
  CourseService(const CourseService&) = delete;
  CourseService& operator=(const CourseService&) = delete;

  // Closes the chain and the user service's.
  void dispose();

  // The user's own courses. A 401 to a request with a token (not a
  // restriction) is answered by one refresh and one repeat. Raises
  // CourseServiceException on any status but 200, an answer that is not
  // JSON, and a body that is not a list of course objects.
  QCoro::Task<QList<Course>> getMyCourses();

  // The courses of a 200 answer's JSON value; raises CourseServiceException
  // for anything but a list of objects.
  static QList<Course> readCourseList(const Json& body);

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<UserService> users_;
};

}  // namespace maralen
