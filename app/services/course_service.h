#pragma once

#include "models/content_play_model.h"
#include "models/course_model.h"
#include "platform/http_client.h"
#include "services/user_service.h"
#include "utils/plain_exception.h"

#include <QList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// The course client's failures are plain: screens search their text forms.
using CourseServiceException = PlainException;

// The client of the server's course API, on the primary server through a
// chain of its own, with a user service of its own for the token. Every
// request is limited to 30 s as a whole; a transport failure or the time
// limit reaches the caller unchanged. Ids go into the paths as one encoded
// segment each.
class CourseService {
 public:
  static constexpr qint64 kRequestTimeoutMs = 30'000;
  static constexpr int kDefaultRetryCount = 2;

  // A routing client (6 s a try) over a non-raising account check over a
  // new platform client.
  CourseService();
  explicit CourseService(std::shared_ptr<HttpClient> client);
  ~CourseService();
  CourseService(const CourseService&) = delete;
  CourseService& operator=(const CourseService&) = delete;

  // Closes the chain. Requests started later fail as the closed chain
  // refuses them; the user service stays as it is.
  void dispose();

  // The published catalogue's first page, in up to retryCount + 1 attempts,
  // pausing 1 s, 2 s, … before the second, third, …; the last attempt's
  // failure is the call's. A negative retry count fails at once.
  QCoro::Task<QList<Course>> getCourses(int pageSize, int retryCount = kDefaultRetryCount);
  // The user's own courses.
  QCoro::Task<QList<Course>> getMyCourses();
  // None when the server does not know the course (404).
  QCoro::Task<std::optional<Course>> getCourseById(QString courseId);
  // The first 50 comments of the course page.
  QCoro::Task<QList<CourseComment>> getCourseComments(QString courseId);
  // None for a 404 and for a JSON answer that is not an object.
  QCoro::Task<std::optional<ContentPlayModel>> getContentPlayInfo(QString courseId, QString contentId);

  // The marks and the deletion answer true or fail; never false.
  QCoro::Task<bool> favoriteCourse(QString courseId);
  QCoro::Task<bool> unfavoriteCourse(QString courseId);
  QCoro::Task<bool> likeCourse(QString courseId);
  QCoro::Task<bool> unlikeCourse(QString courseId);
  QCoro::Task<bool> deleteCourse(QString courseId);

  // What a catalogue attempt makes of its answer: the courses of a 200, a
  // CourseServiceException for any other status or a declared type that is
  // not JSON.
  static QList<Course> readCatalogueAnswer(const HttpResponse& response);
  // The same, with the decoding and the building on a worker: what a
  // catalogue attempt runs, so that the UI thread stays free.
  static QCoro::Task<QList<Course>> readCatalogueAnswerOnWorker(HttpResponse response);
  // One course's answer: none for a 404; only a declared JSON type is read.
  static std::optional<Course> readCourseAnswer(const HttpResponse& response);
  // The courses of a JSON list of objects; raises CourseServiceException
  // for any other value, FormatError for a course that does not read.
  static QList<Course> readCourseList(const Json& body);
  // The courses of a catalogue answer: an object whose "items" (absent or
  // null: none) is a list of course objects.
  static QList<Course> readCatalogue(const Json& body);

  // The headers of every request of the course side, built afresh each
  // time: JSON both ways, the device identity, and the user service's token
  // (else the stored one) when there is one.
  static QCoro::Task<HttpHeaders> requestHeaders(std::shared_ptr<UserService> users);

  const std::shared_ptr<HttpClient>& client() const { return client_; }

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<UserService> users_;
};

}  // namespace maralen
