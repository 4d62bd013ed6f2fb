#pragma once

#include "controllers/screen_state.h"
#include "models/course_enrollment_model.h"
#include "models/course_model.h"
#include "models/user_model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace maralen {

class CourseEnrollmentService;
class CourseService;
class UserService;

// The one button of the course page's bottom bar.
struct CourseBarButton {
  enum class Kind { Enroll, Start, Unavailable, EnrollmentState };
  enum class Icon { None, PersonAdd, Play, CheckCircle, CancelCircle, Clock };
  Kind kind = Kind::Unavailable;
  QString text;
  Icon icon = Icon::None;
  // The state button's colour, by what it says; none for the others.
  enum class Tone { None, Approved, Rejected, Pending };
  Tone tone = Tone::None;
  bool enabled = false;

  bool operator==(const CourseBarButton&) const = default;
};

// What the enrolment dialog shows, top to bottom.
struct EnrollmentDialogContent {
  QString title;
  QString lead;
  // The password field with its caption, else the question.
  bool showsPassword = false;
  QString question;
  // The enrolment window's lines; empty: no window box.
  QStringList windowLines;
  bool showsApproval = false;
};

// One lesson row of the lessons tab.
struct CourseLessonRow {
  enum class Badge { PlayCircle, Headphones, MusicNote, Article };
  enum class Trailing { Check, AdminCheck, Waiting };
  CourseContent content;
  bool standalone = false;
  Badge badge = Badge::PlayCircle;
  bool playable = false;
  // The minutes of a playable lesson, else none.
  std::optional<QString> minutes;
  // The media state of a lesson that does not play yet.
  std::optional<QString> statusText;
  bool statusIsWaiting = false;
  Trailing trailing = Trailing::Check;
};

// One chip of the summary card.
struct CourseInfoChip {
  enum class Icon { Person, People, Play, Clock, Star };
  Icon icon = Icon::Person;
  QString text;
  bool gold = false;

  bool operator==(const CourseInfoChip&) const = default;
};

// The course page's state: the record it was opened with, refreshed in the
// background with its comments, the learner's enrolment status, the
// favourite and like marks, enrolment, and the playable playlist that the
// lesson player steps through. Its texts are the page's; it opens no
// screen: the sign-in prompt, the enrolment dialog and the lesson player
// are asked of the view by signals.
class CourseDetailState final : public ScreenState {
  Q_OBJECT
 public:
  static constexpr int kDescriptionTab = 0;
  static constexpr int kLessonsTab = 1;
  static constexpr int kCommentsTab = 2;

  // The lesson player's opening: the content, the playable playlist and
  // where the content stands in it (none when it is not in it).
  struct LessonOpening {
    CourseContent content;
    QString courseId;
    QString courseTitle;
    QList<CourseContent> playlist;
    std::optional<int> initialIndex;
    std::optional<QString> thumbnailUrl;
    Course course;
  };

  // Starts the refreshes at once; `startLoading` false leaves them to the
  // caller (benchmarks and views shown without a server).
  CourseDetailState(QString courseId, Course course, bool startLoading = true, QObject* parent = nullptr);
  ~CourseDetailState() override;

  const QString& courseId() const { return courseId_; }
  const Course& course() const { return course_; }
  const QList<CourseComment>& comments() const { return comments_; }
  const std::optional<UserModel>& currentUser() const { return currentUser_; }
  const std::optional<EnrollmentStatusResponse>& enrollmentStatus() const { return status_; }
  bool isLoadingEnrollment() const { return loadingEnrollment_; }
  bool isLiked() const { return liked_; }
  bool isFavorited() const { return favorited_; }
  int currentTab() const { return tab_; }
  void setCurrentTab(int tab);

  QCoro::Task<void> loadCourseDetail();
  QCoro::Task<void> loadEnrollmentStatus();
  QCoro::Task<void> loadCurrentUser();
  QCoro::Task<void> toggleFavorite();
  QCoro::Task<void> toggleLike();

  bool canEnroll() const;
  CourseBarButton bottomButton() const;
  // The enrol button: a message when enrolment is not open, the sign-in
  // prompt for a guest, else the dialog.
  QCoro::Task<void> handleEnrollment();
  EnrollmentDialogContent enrollmentDialog() const;
  // "Тіркелуді растау" with the field's text: blanks send no password.
  QCoro::Task<void> confirmEnrollment(QString fieldText);
  QCoro::Task<void> submitEnrollment(std::optional<QString> password);
  // The sign-in screen closed: signed in (true) or left (none or false).
  QCoro::Task<void> signInEnded(std::optional<bool> signedIn);
  static QString loginPromptText(const QString& action);

  QList<CourseContent> buildPlayableCoursePlaylist() const { return buildPlayableCoursePlaylist(course_); }
  // The course's published, playable contents: the standalone ones, then
  // each section's, sections and contents each in their order.
  static QList<CourseContent> buildPlayableCoursePlaylist(const Course& course);
  void startLearning();
  // A row that does not play does nothing.
  void playContent(const CourseContent& content);
  LessonOpening lessonOpeningFor(const CourseContent& content) const;

  // The view's pieces, from the current state.
  QList<CourseInfoChip> infoChips() const;
  CourseLessonRow lessonRow(const CourseContent& content, bool standalone) const;
  // The header's picture (cover first) and the card's (thumbnail first),
  // cleaned; none when nothing usable is left.
  std::optional<QString> heroImageUrl() const;
  std::optional<QString> thumbnailImageUrl() const;

  // 2025-03-01 09:05, in the clock's time zone.
  static QString formatDateTime(const RecordDateTime& instant);
  // A comment's age against `now`, in Kazakh.
  static QString formatDate(const RecordDateTime& createdAt, const QDateTime& now);
  // Halves up.
  static qint64 roundedDivide(qint64 value, qint64 by);

 signals:
  void courseChanged();
  void commentsChanged();
  void userChanged();
  void enrollmentChanged();
  void marksChanged();
  void tabChanged(int tab);
  void loginPromptRequested(const QString& action);
  void enrollmentDialogRequested();
  void lessonRequested(const maralen::CourseDetailState::LessonOpening& opening);

 protected:
  void onDispose() override;

 private:
  void takeCourse(Course course);
  QCoro::Task<void> toggleMark(bool favorite);

  QString courseId_;
  Course course_;
  QList<CourseComment> comments_;
  std::optional<UserModel> currentUser_;
  std::optional<EnrollmentStatusResponse> status_;
  bool loadingEnrollment_ = false;
  bool liked_ = false;
  bool favorited_ = false;
  int tab_ = kLessonsTab;
  std::shared_ptr<CourseService> courses_;
  std::shared_ptr<CourseEnrollmentService> enrollments_;
  std::shared_ptr<UserService> users_;
};

}  // namespace maralen
