#pragma once

#include "models/book_model.h"
#include "models/profile_overview.h"
#include "services/course_service.h"
#include "services/user_service.h"

#include <QList>

#include <QCoroTask>

#include <memory>

namespace maralen {

// Where the profile reads the signed-in user's own books. Never fails: what
// cannot be read is an empty list.
class ProfileBookSource {
 public:
  virtual ~ProfileBookSource() = default;
  virtual QCoro::Task<QList<BookModel>> getMyBooks() = 0;
  // Closes whatever it holds open.
  virtual void dispose() = 0;
};

// The profile's counters: the user's courses, books, the books being read
// now, likes, favourites and the AI request quota, gathered at once, with
// the last overview kept for the next start.
//
// The kept overview names the user it was made for; another user's, or one
// made without a signed-in user, is never shown. Signing out and a
// revocation remove it.
class ProfileService {
 public:
  // A course service, the book source of the build and a user service of
  // its own.
  ProfileService();
  ProfileService(std::unique_ptr<CourseService> courses, std::unique_ptr<ProfileBookSource> books,
                 std::unique_ptr<UserService> users);
  ~ProfileService();
  ProfileService(const ProfileService&) = delete;
  ProfileService& operator=(const ProfileService&) = delete;

  // The book source a profile service uses unless it is given another.
  static std::unique_ptr<ProfileBookSource> makeBookSource();

  // Never fails: each source that fails counts as empty (no quota). The
  // overview is kept once it is built, without waiting for the write.
  QCoro::Task<ProfileOverview> fetchOverview();
  // The kept overview of the signed-in user; none otherwise.
  QCoro::Task<std::optional<ProfileOverview>> loadCachedOverview();
  // Disposes the course service, the book source and the user service, in
  // this order.
  void dispose();

  // Progress between the ends, the reading status 1, or a last-read date
  // with the book not finished.
  static bool isBookReadingNow(const BookModel& book);
  // An integer, or a text that reads as one; none for anything else.
  static std::optional<qint64> parseIntField(const std::optional<Json>& report, const char* key);
  // The overview of what the sources gave.
  static ProfileOverview buildOverview(qsizetype courseCount, const QList<BookModel>& books, const Json& likes,
                                       const Json& favorites, const std::optional<Json>& usage);

 private:
  std::shared_ptr<CourseService> courses_;
  std::shared_ptr<ProfileBookSource> books_;
  std::shared_ptr<UserService> users_;
};

}  // namespace maralen
