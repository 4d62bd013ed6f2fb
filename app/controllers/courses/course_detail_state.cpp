/*
 * Keeps a course page's data current and turns it into what the view draws. The record handed to
 * the constructor shows at once; loadCourseDetail then replaces it, starts the enrolment status
 * load and fills in the comments, with a signal after each change. Enrolling runs from
 * handleEnrollment through a login prompt or a dialog to confirmEnrollment and submitEnrollment,
 * which reloads the status that bottomButton reads. Coroutines take a Lifetime and a shared
 * pointer to their service before they wait, and test the Lifetime before touching members again,
 * because the page may close meanwhile. Lesson playback starts from a playlist built afresh from
 * the current record.
 */
#include "controllers/courses/course_detail_state.h"

#include "config/network_url_sanitizer.h"
#include "services/course_enrollment_service.h"
#include "services/course_service.h"
#include "services/user_service.h"
#include "utils/clock.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QTimeZone>

#include <algorithm>

namespace maralen {
namespace {

// The failure's message as the page shows it: without "Exception: ".
QString shownMessage(const std::exception& error) {
  // Removes the marker wherever it occurs, not just at the front, so a nested "Exception:
  // Exception: x" is shown as "x".
  return failureTextForm(error).replace(QStringLiteral("Exception: "), QString());
}

// A failed comments request leaves the list empty.
QCoro::Task<QList<CourseComment>> commentsOrNone(std::shared_ptr<CourseService> service, QString courseId) {
  // The failure is caught inside the task, so loadCourseDetail can await it on both its paths
  // without a try block of its own.
  try {
    co_return co_await service->getCourseComments(courseId);
  } catch (const std::exception& error) {
    qDebug().noquote() << "course page: the comments did not load:" << failureTextForm(error);
    co_return QList<CourseComment>();
  }
}

// The instant stays the same; only the wall-clock reading changes with the zone.
QDateTime toZone(const RecordDateTime& instant, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(instant.millisSinceEpoch(), QTimeZone::utc()).toTimeZone(zone);
}

// An absent text and one of spaces alone both count as missing. The trimming is for the test only:
// callers show the text as it came.
bool present(const std::optional<QString>& text) {
  return text && !text->trimmed().isEmpty();
}

}  // namespace

// With startLoading false, no request is made here and the page keeps the given record. The record
// is taken before the loads start, so the refresh overwrites it and not the reverse.
CourseDetailState::CourseDetailState(QString courseId, Course course, bool startLoading, QObject* parent)
    : ScreenState(parent),
      courseId_(std::move(courseId)),
      courses_(std::make_shared<CourseService>()),
      enrollments_(std::make_shared<CourseEnrollmentService>()),
      users_(std::make_shared<UserService>()) {
  takeCourse(std::move(course));
  if (!startLoading) return;
  run(loadCurrentUser(), QStringLiteral("course page: current user"));
  run(loadCourseDetail(), QStringLiteral("course page: refresh"));
}

// Disposal has to happen in this destructor: once it has finished, a virtual call from the base
// class no longer reaches this class's onDispose.
CourseDetailState::~CourseDetailState() {
  dispose();
}

// Disposing a service does not destroy it while a coroutine is still suspended on it, since that
// coroutine holds its own shared pointer.
void CourseDetailState::onDispose() {
  courses_->dispose();
  enrollments_->dispose();
  users_->dispose();
}

// The marks are copied out of the record so that toggleMark can change them alone; the next record
// taken overwrites them. No signal is sent from here, so a caller that replaces a shown record
// must emit courseChanged and marksChanged itself.
void CourseDetailState::takeCourse(Course course) {
  course_ = std::move(course);
  liked_ = course_.isLiked;
  favorited_ = course_.isFavorited;
}

// A number outside the tabs goes to the nearest end. Choosing the current tab again emits nothing,
// which also keeps a view that reports its tab back from looping.
void CourseDetailState::setCurrentTab(int tab) {
  const int next = std::clamp(tab, kDescriptionTab, kCommentsTab);
  if (next == tab_) return;
  tab_ = next;
  emit tabChanged(tab_);
}

// --- Loading -------------------------------------------------------------------

QCoro::Task<void> CourseDetailState::loadCurrentUser() {
  const Lifetime alive = lifetime();
  const std::shared_ptr<UserService> users = users_;
  std::optional<UserModel> user = co_await users->getCurrentUser();
  if (!alive) co_return;
  currentUser_ = std::move(user);
  emit userChanged();
}

QCoro::Task<void> CourseDetailState::loadCourseDetail() {
  const Lifetime alive = lifetime();
  const std::shared_ptr<CourseService> service = courses_;
  const QString id = courseId_;
  // Both go out together; the comments are waited for after the course.
  auto comments = commentsOrNone(service, id);
  // Stays empty both when the request throws and when the service answers that there is no such
  // course; the two are then handled alike.
  std::optional<Course> found;
  try {
    found = co_await service->getCourseById(id);
  } catch (const std::exception& error) {
    // The shown record stays; the comments are not applied either.
    qDebug().noquote() << "course page: the refresh failed:" << failureTextForm(error);
  }
  // The comments request is already running, so even here the method ends only after it has, and
  // its answer is dropped.
  if (!alive || !found) {
    co_await comments;
    co_return;
  }
  takeCourse(std::move(*found));
  emit courseChanged();
  emit marksChanged();
  // Runs on its own so that a slow status does not hold back the comments. Whoever awaits
  // loadCourseDetail therefore cannot count on the status being loaded.
  run(loadEnrollmentStatus(), QStringLiteral("course page: enrolment status"));
  QList<CourseComment> loaded = co_await comments;
  // Tested a second time because the page may have closed during the wait for the comments.
  if (!alive) co_return;
  comments_ = std::move(loaded);
  emit commentsChanged();
}

QCoro::Task<void> CourseDetailState::loadEnrollmentStatus() {
  // A call made while another load is under way returns at once; having awaited it is no proof of
  // a newer status.
  if (loadingEnrollment_) co_return;
  const Lifetime alive = lifetime();
  loadingEnrollment_ = true;
  const std::shared_ptr<CourseEnrollmentService> service = enrollments_;
  try {
    EnrollmentStatusResponse status = co_await service->getEnrollmentStatus(courseId_);
    if (!alive) co_return;
    status_ = std::move(status);
    // Cleared before the signal, so that a listener which asks for another load from its slot is
    // not turned away by the guard above.
    loadingEnrollment_ = false;
    emit enrollmentChanged();
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("Тіркелу күйін жүктеу қатесі: ") + failureTextForm(error);
    if (!alive) co_return;
    // The last known status is kept after a failure; if none was ever loaded, canEnroll stays
    // false. The signal still goes out because the loading flag has changed.
    loadingEnrollment_ = false;
    emit enrollmentChanged();
  }
}

// --- Marks -------------------------------------------------------------------------

QCoro::Task<void> CourseDetailState::toggleFavorite() {
  return toggleMark(true);
}

QCoro::Task<void> CourseDetailState::toggleLike() {
  return toggleMark(false);
}

// Shared by both marks. The shown mark changes only after the service has accepted the request, so
// a failure needs no rollback, just a notice.
QCoro::Task<void> CourseDetailState::toggleMark(bool favorite) {
  const Lifetime alive = lifetime();
  const std::shared_ptr<UserService> users = users_;
  const bool signedIn = co_await users->isLoggedIn();
  if (!alive) co_return;
  if (!signedIn) {
    emit loginPromptRequested(favorite ? QStringLiteral("Таңдаулыға қосу") : QStringLiteral("Ұнату"));
    co_return;
  }
  const std::shared_ptr<CourseService> service = courses_;
  // Read once, before the request, and used both to choose the call and to set the result. With
  // liked_ false, likeCourse is called and liked_ becomes true, even if a refresh replaced the
  // marks during the wait.
  const bool on = favorite ? favorited_ : liked_;
  try {
    if (favorite && on) {
      auto asking = service->unfavoriteCourse(courseId_);
      co_await asking;
    } else if (favorite) {
      auto asking = service->favoriteCourse(courseId_);
      co_await asking;
    } else if (on) {
      auto asking = service->unlikeCourse(courseId_);
      co_await asking;
    } else {
      auto asking = service->likeCourse(courseId_);
      co_await asking;
    }
  } catch (const std::exception& error) {
    if (!alive) co_return;
    ScreenNotice notice;
    notice.kind = ScreenNotice::Kind::Error;
    notice.text = QStringLiteral("Әрекет сәтсіз: ") + shownMessage(error);
    notice.durationMs = 2'000;
    post(std::move(notice));
    co_return;
  }
  if (!alive) co_return;
  bool& flag = favorite ? favorited_ : liked_;
  flag = !on;
  emit marksChanged();
  const QString text = favorite ? (flag ? QStringLiteral("Таңдаулыға қосылды") : QStringLiteral("Таңдаулыдан алынды"))
                                : (flag ? QStringLiteral("Ұнатылды") : QStringLiteral("Ұнату алынды"));
  postSuccess(text, 1'000);
}

// The action is the text sent with loginPromptRequested, and the suffix brings its own leading
// space: "Тіркелу" gives "Тіркелу үшін алдымен жүйеге кіріңіз".
QString CourseDetailState::loginPromptText(const QString& action) {
  return action + QStringLiteral(" үшін алдымен жүйеге кіріңіз");
}

// No answer counts as not signed in. After a sign-in the course is reloaded first;
// loadCourseDetail handles a failed course request itself, so the welcome notice follows in that
// case too.
QCoro::Task<void> CourseDetailState::signInEnded(std::optional<bool> signedIn) {
  if (!signedIn.value_or(false)) co_return;
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  co_await loadCourseDetail();
  if (!alive) co_return;
  postSuccess(QStringLiteral("Сәтті кірдіңіз! Енді жалғастыра аласыз"), 4'000);
}

// --- Enrolment ------------------------------------------------------------------

bool CourseDetailState::canEnroll() const {
  // False until a status has been loaded, so enrolling is not offered on the strength of the
  // course record alone.
  return status_ && status_->isEnrollmentOpen;
}

CourseBarButton CourseDetailState::bottomButton() const {
  CourseBarButton button;
  const bool statusAccess = status_ && status_->hasAccess;
  const bool enrolled = status_ && status_->hasEnrolled;
  // The order of the cases decides. Open enrolment comes before the free-course case: a free
  // course without access or enrolment offers "Тіркелу" while enrolment is open, and "Оқуды
  // бастау" once it is closed.
  if (canEnroll() && !course_.hasAccess && !statusAccess && !enrolled) {
    button.kind = CourseBarButton::Kind::Enroll;
    button.text = QStringLiteral("Тіркелу");
    button.icon = CourseBarButton::Icon::PersonAdd;
    button.enabled = true;
    return button;
  }
  // Tested before the enrolment state, so a pending or rejected enrolment in a free course still
  // shows the start button.
  if (course_.isFree || course_.hasAccess || statusAccess) {
    button.kind = CourseBarButton::Kind::Start;
    button.text = QStringLiteral("Оқуды бастау");
    button.icon = CourseBarButton::Icon::Play;
    button.enabled = true;
    return button;
  }
  // Here the course is not free, there is no access and enrolment is closed or its status not
  // loaded. The service's own message is preferred when it is not blank.
  if (!enrolled) {
    button.kind = CourseBarButton::Kind::Unavailable;
    const std::optional<QString> message = status_ ? status_->message : std::nullopt;
    button.text = present(message) ? *message : QStringLiteral("Әзірге қолжетімсіз");
    return button;
  }
  button.kind = CourseBarButton::Kind::EnrollmentState;
  // The status can be dereferenced because enrolled is true only when one is loaded. An enrolment
  // without a state is worded as pending but gets no clock icon.
  switch (status_->status.value_or(EnrollmentStatus::pending)) {
    case EnrollmentStatus::approved:
      button.text = QStringLiteral("Расталды");
      button.icon = CourseBarButton::Icon::CheckCircle;
      button.tone = CourseBarButton::Tone::Approved;
      break;
    case EnrollmentStatus::rejected:
      button.text = QStringLiteral("Тіркелу қабылданбады");
      button.icon = CourseBarButton::Icon::CancelCircle;
      button.tone = CourseBarButton::Tone::Rejected;
      break;
    case EnrollmentStatus::pending:
      button.text = QStringLiteral("Тексерілуде");
      button.icon = status_->status ? CourseBarButton::Icon::Clock : CourseBarButton::Icon::None;
      button.tone = CourseBarButton::Tone::Pending;
      break;
  }
  return button;
}

QCoro::Task<void> CourseDetailState::handleEnrollment() {
  const Lifetime alive = lifetime();
  // Asked before the login check, so nobody is sent to sign in for a course that is closed to
  // enrolment.
  if (!canEnroll()) {
    ScreenNotice notice;
    notice.kind = ScreenNotice::Kind::Warning;
    const std::optional<QString> message = status_ ? status_->message : std::nullopt;
    notice.text = present(message) ? *message : QStringLiteral("Бұл курсқа тіркелу мүмкін емес");
    notice.durationMs = 4'000;
    post(std::move(notice));
    co_return;
  }
  const std::shared_ptr<UserService> users = users_;
  const bool signedIn = co_await users->isLoggedIn();
  if (!alive) co_return;
  if (!signedIn) {
    emit loginPromptRequested(QStringLiteral("Тіркелу"));
    co_return;
  }
  // Nothing has been sent yet; the request goes out only when the view passes the dialog's field
  // to confirmEnrollment.
  emit enrollmentDialogRequested();
}

EnrollmentDialogContent CourseDetailState::enrollmentDialog() const {
  EnrollmentDialogContent dialog;
  dialog.title = QStringLiteral("Курсқа тіркелу");
  dialog.lead = QStringLiteral("Сіз тіркелудесіз: ") + course_.title;
  // The field shows whatever the course says of a password: an empty one
  // is accepted.
  dialog.showsPassword = canEnroll();
  if (!dialog.showsPassword) dialog.question = QStringLiteral("Осы курсқа тіркелуді растайсыз ба?");
  const std::optional<RecordDateTime>& start = course_.enrollmentStartUtc;
  const std::optional<RecordDateTime>& end = course_.enrollmentEndUtc;
  // With both ends known there are two lines, with neither there are none. With only an end, its
  // line comes first and "Тіркелу қазір басталады" second; with only a start, "Аяқталу мерзімі
  // жоқ" follows it.
  if (start) dialog.windowLines << QStringLiteral("Басталуы: ") + formatDateTime(*start);
  if (end) dialog.windowLines << QStringLiteral("Аяқталуы: ") + formatDateTime(*end);
  if (end && !start) dialog.windowLines << QStringLiteral("Тіркелу қазір басталады");
  if (start && !end) dialog.windowLines << QStringLiteral("Аяқталу мерзімі жоқ");
  dialog.showsApproval = course_.requireEnrollmentApproval;
  return dialog;
}

// Surrounding spaces are not part of the password: " abc " is sent as "abc", and a field of spaces
// alone as no password.
QCoro::Task<void> CourseDetailState::confirmEnrollment(QString fieldText) {
  const QString password = fieldText.trimmed();
  return submitEnrollment(password.isEmpty() ? std::nullopt : std::optional<QString>(password));
}

QCoro::Task<void> CourseDetailState::submitEnrollment(std::optional<QString> password) {
  const Lifetime alive = lifetime();
  postInfo(QStringLiteral("Тіркелу жіберілуде..."), 1'000);
  const std::shared_ptr<CourseEnrollmentService> service = enrollments_;
  try {
    co_await service->enrollCourse(courseId_, std::move(password));
  } catch (const std::exception& error) {
    if (!alive) co_return;
    postError(shownMessage(error), 3'000);
    co_return;
  }
  if (!alive) co_return;
  // Waited for so that the button can show the new state before the success notice. A failed
  // status load is handled inside that method and does not turn the accepted enrolment into an
  // error.
  co_await loadEnrollmentStatus();
  if (!alive) co_return;
  // One text for every course, whether it needs approval or not.
  postSuccess(QStringLiteral("Тіркелу сәтті өтті! Әкімші растауын күтіңіз"), 3'000);
}

// --- Lessons ---------------------------------------------------------------------

QList<CourseContent> CourseDetailState::buildPlayableCoursePlaylist(const Course& course) {
  // Standalone lessons come first, then the sections in their order, each with its lessons sorted
  // within it. Order numbers are compared only inside one list, so a standalone lesson numbered 9
  // still precedes a section's lesson 1. The stable sort keeps equal numbers as they arrived, and
  // it works on copies, leaving the course as it was.
  const auto byOrder = [](const auto& a, const auto& b) { return a.orderIndex < b.orderIndex; };
  QList<CourseContent> ordered;
  QList<CourseContent> standalone = course.standaloneContents.value_or(QList<CourseContent>());
  std::stable_sort(standalone.begin(), standalone.end(), byOrder);
  ordered << standalone;
  QList<CourseSection> sections = course.sections.value_or(QList<CourseSection>());
  std::stable_sort(sections.begin(), sections.end(), byOrder);
  for (const CourseSection& section : sections) {
    QList<CourseContent> contents = section.contents.value_or(QList<CourseContent>());
    std::stable_sort(contents.begin(), contents.end(), byOrder);
    ordered << contents;
  }
  QList<CourseContent> playlist;
  // Filtering comes after the ordering; moving items out is harmless because the ordered list is
  // not used again.
  for (CourseContent& content : ordered)
    if (content.isPublished && content.isPlayable()) playlist.append(std::move(content));
  return playlist;
}

void CourseDetailState::startLearning() {
  const QList<CourseContent> playlist = buildPlayableCoursePlaylist();
  // The playlist must be tested before front(), which is undefined on an empty list. With nothing
  // to play, the lessons tab opens with a notice instead.
  if (!playlist.isEmpty()) return playContent(playlist.front());
  setCurrentTab(kLessonsTab);
  postInfo(QStringLiteral("Қолжетімді сабақ әзірге жоқ."), 4'000);
}

CourseDetailState::LessonOpening CourseDetailState::lessonOpeningFor(const CourseContent& content) const {
  LessonOpening opening;
  opening.content = content;
  opening.courseId = course_.courseId.isEmpty() ? courseId_ : course_.courseId;
  opening.courseTitle = course_.title;
  opening.playlist = buildPlayableCoursePlaylist();
  // Matched by id, and the first match wins. A lesson that the playlist leaves out, such as an
  // unpublished one, keeps the default initialIndex.
  for (int i = 0; i < opening.playlist.size(); ++i) {
    if (opening.playlist[i].contentId == content.contentId) {
      opening.initialIndex = i;
      break;
    }
  }
  opening.thumbnailUrl = course_.thumbnailUrl ? course_.thumbnailUrl : course_.coverUrl;
  opening.course = course_;
  return opening;
}

void CourseDetailState::playContent(const CourseContent& content) {
  if (isDisposed()) return;
  emit lessonRequested(lessonOpeningFor(content));
}

// --- What the view draws -----------------------------------------------------------

qint64 CourseDetailState::roundedDivide(qint64 value, qint64 by) {
  // Integer division cuts towards zero and the rest takes the sign of the value. By 60, 89 gives 1
  // and 90 gives 2 (rest 30, doubled 60); -90 gives -1 with rest -30, and so -2. The divisor must
  // be positive.
  const qint64 whole = value / by;
  const qint64 rest = value % by;
  if (rest == 0) return whole;
  // Halves away from zero, as a rounded real number would.
  if (value >= 0) return 2 * rest >= by ? whole + 1 : whole;
  return -2 * rest >= by ? whole - 1 : whole;
}

QList<CourseInfoChip> CourseDetailState::infoChips() const {
  QList<CourseInfoChip> chips;
  chips.append({CourseInfoChip::Icon::Person,
                present(course_.instructorName) ? *course_.instructorName : QStringLiteral("Белгісіз"), false});
  chips.append({CourseInfoChip::Icon::People,
                QString::number(course_.studentCount.value_or(0)) + QStringLiteral(" оқушы"), false});
  // Lesson count, duration and rating get a chip only when known, whereas the instructor and
  // student chips have fallback texts. A duration of 90 is shown as "2 сағат", since halves round
  // up.
  if (course_.lessonCount)
    chips.append({CourseInfoChip::Icon::Play, QString::number(*course_.lessonCount) + QStringLiteral(" сабақ"), false});
  if (course_.duration)
    chips.append({CourseInfoChip::Icon::Clock,
                  QString::number(roundedDivide(*course_.duration, 60)) + QStringLiteral(" сағат"), false});
  if (course_.rating) chips.append({CourseInfoChip::Icon::Star, QString::number(*course_.rating, 'f', 1), true});
  return chips;
}

CourseLessonRow CourseDetailState::lessonRow(const CourseContent& content, bool standalone) const {
  CourseLessonRow row;
  row.content = content;
  row.standalone = standalone;
  // Letter case and outer spaces are ignored, so " Video " counts as video. Inside a section every
  // other type gets the headphones; only standalone rows tell audio from the rest.
  const QString type = content.contentType.trimmed().toLower();
  if (type == QLatin1String("video"))
    row.badge = CourseLessonRow::Badge::PlayCircle;
  else if (!standalone)
    row.badge = CourseLessonRow::Badge::Headphones;
  else if (type == QLatin1String("audio"))
    row.badge = CourseLessonRow::Badge::MusicNote;
  else
    row.badge = CourseLessonRow::Badge::Article;
  row.playable = content.isPlayable();
  if (row.playable) {
    if (content.duration)
      row.minutes = QString::number(roundedDivide(*content.duration, 60)) + QStringLiteral(" минут");
    // The user loads separately from the course, so an administrator's rows carry the ordinary
    // check until loadCurrentUser has finished.
    row.trailing = currentUser_ && currentUser_->isAdmin() ? CourseLessonRow::Trailing::AdminCheck
                                                           : CourseLessonRow::Trailing::Check;
  } else {
    row.statusText = content.uploadStatusText();
    // Recognised by its displayed word, so a change to that wording in uploadStatusText must be
    // made here as well.
    row.statusIsWaiting = row.statusText == QStringLiteral("Күтуде");
    row.trailing = CourseLessonRow::Trailing::Waiting;
  }
  return row;
}

std::optional<QString> CourseDetailState::heroImageUrl() const {
  // The cover leads here and the thumbnail in thumbnailImageUrl. Only an absent cover gives way,
  // while there a blank thumbnail does too.
  const std::optional<QString>& first = course_.coverUrl ? course_.coverUrl : course_.thumbnailUrl;
  return sanitizeNetworkUrl(first, QString(), true);
}

std::optional<QString> CourseDetailState::thumbnailImageUrl() const {
  const std::optional<QString>& first = present(course_.thumbnailUrl) ? course_.thumbnailUrl : course_.coverUrl;
  return sanitizeNetworkUrl(first, QString(), true);
}

QString CourseDetailState::formatDateTime(const RecordDateTime& instant) {
  // Shown in the current clock's zone. Parts below ten are padded, so month 3 at 9:07 reads "03"
  // and "09:07".
  const QDateTime local = toZone(instant, Clock::current().timeZone());
  return QStringLiteral("%1-%2-%3 %4:%5")
      .arg(local.date().year())
      .arg(local.date().month(), 2, 10, QLatin1Char('0'))
      .arg(local.date().day(), 2, 10, QLatin1Char('0'))
      .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
      .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
}

QString CourseDetailState::formatDate(const RecordDateTime& createdAt, const QDateTime& now) {
  const qint64 ms = now.toMSecsSinceEpoch() - createdAt.millisSinceEpoch();
  // Whole units, towards zero.
  const qint64 days = ms / 86'400'000;
  // An instant still in the future gives negative units, fails each test below and ends as "Жаңа
  // ғана".
  const qint64 hours = ms / 3'600'000;
  const qint64 minutes = ms / 60'000;
  // The largest unit that fits is used: 90 minutes ago gives days 0 and hours 1, so "1 сағат
  // бұрын". Thirty days and some hours still read "30 күн бұрын"; from 31 whole days the date
  // itself is shown.
  if (days > 30) {
    // In the zone the instant carries, unconverted.
    const QDateTime at = toZone(createdAt, createdAt.isUtc ? QTimeZone::utc() : Clock::current().timeZone());
    return QStringLiteral("%1-%2-%3")
        .arg(at.date().year())
        .arg(at.date().month(), 2, 10, QLatin1Char('0'))
        .arg(at.date().day(), 2, 10, QLatin1Char('0'));
  }
  if (days >= 1) return QString::number(days) + QStringLiteral(" күн бұрын");
  if (hours >= 1) return QString::number(hours) + QStringLiteral(" сағат бұрын");
  if (minutes < 1) return QStringLiteral("Жаңа ғана");
  return QString::number(minutes) + QStringLiteral(" минут бұрын");
}

}  // namespace maralen
