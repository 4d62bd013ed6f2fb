/*
 * Holds what a lesson page shows around its player: card size, tabs, rich text, comments, the
 * error card and the panel for denied access. Answers are mainly computed on demand from the
 * player, whose changed signal makes the views ask again. The network work runs in coroutines with
 * a common pattern: take a Lifetime first, copy what the await needs into locals, then check the
 * Lifetime after the await before touching members. Without a player the page reports loading and
 * gives empty or default answers.
 */
#include "controllers/courses/lesson_page_state.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "controllers/courses/lesson_player_state.h"
#include "platform/clipboard.h"
#include "services/content_comment_service.h"
#include "services/course_enrollment_service.h"
#include "services/error_reporting_service.h"
#include "utils/clock.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QFuture>
#include <QTimeZone>
#include <QtConcurrent>

#include <QCoroFuture>

#include <cmath>

namespace maralen {
namespace {

const QString kLoginFirst = QStringLiteral("Тіркелу үшін алдымен жүйеге кіріңіз");
const QString kAccessGranted = QStringLiteral("Курсқа рұқсатыңыз бар. Медианы қайта ашып көріңіз.");
const QString kEnrollmentClosed = QStringLiteral("Қазір тіркелу жабық");
const QString kWriteSomething = QStringLiteral("Пікір немесе сұрақ жазыңыз");

// The instant is built in UTC and then converted, so only the calendar reading changes with the
// zone: 2025-02-28 20:30 UTC becomes 2025-03-01 01:30 in a zone five hours ahead.
QDateTime inZone(const RecordDateTime& instant, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(instant.millisSinceEpoch(), QTimeZone::utc()).toTimeZone(zone);
}

QString dateText(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// The enrolment window's dates are read in the user's own time.
QString localDate(const RecordDateTime& instant) {
  return dateText(inZone(instant, Clock::current().timeZone()).date());
}

bool present(const std::optional<QString>& text) {
  return text && !text->isEmpty();
}

}  // namespace

LessonPageState::LessonPageState(LessonPlayerState* player, QObject* parent)
    : ScreenState(parent),
      player_(player),
      commentService_(std::make_shared<ContentCommentService>()),
      reporter_(std::make_shared<ErrorReportingService>()) {
  // One player signal fans out to three because the card bounds, the gate and the signed-in check
  // are all derived from the player. Using this as the context ends the connection on destruction;
  // the isDisposed check covers the time between disposal and destruction.
  if (player_) {
    connect(player_, &LessonPlayerState::changed, this, [this] {
      if (isDisposed()) return;
      emit layoutChanged();
      emit gateChanged();
      emit commentInputChanged();
    });
  }
  run(readContent(lifetime()), QStringLiteral("lesson page: text"));
  run(loadComments(), QStringLiteral("lesson page: comments"));
}

LessonPageState::~LessonPageState() {
  // Called here and not left to the base destructor, because by then the virtual onDispose of this
  // class could no longer be reached.
  dispose();
}

// A coroutine that is still waiting holds its own shared pointer to the service, so disposing here
// ends the page's use of it without freeing the object under that coroutine.
void LessonPageState::onDispose() {
  if (commentService_) commentService_->dispose();
  if (reporter_) reporter_->dispose();
}

// --- Layout --------------------------------------------------------------------

bool LessonPageState::showsLoadingView() const {
  return !player_ || player_->isLoading();
}

LessonCardBounds LessonPageState::cardBoundsFor(bool accessDenied, bool hasError, bool minimized) {
  LessonCardBounds bounds;
  // Denied access outranks the other flags and gives 220 to 440. An error changes only the upper
  // bound, so a minimized card with an error gets 64 to 260, while a minimized one without gets 64
  // to 72 and a plain one 180 to 420.
  bounds.minHeight = accessDenied ? 220 : minimized ? 64 : 180;
  bounds.maxHeight = accessDenied ? 440 : hasError ? 260 : minimized ? 72 : 420;
  return bounds;
}

LessonCardBounds LessonPageState::cardBounds() const {
  if (!player_) return {};
  return cardBoundsFor(player_->accessDenied(), player_->hasError(), player_->isPlayerMinimized());
}

void LessonPageState::setCurrentTab(int tab) {
  // Choosing the current tab again emits nothing, so a tab bar that is set from tabChanged can
  // report back here without causing a loop.
  if (tab < kIntroductionTab || tab > kNotesTab || tab == tab_) return;
  tab_ = tab;
  emit tabChanged(tab_);
}

QStringList LessonPageState::tabLabels() {
  return {QStringLiteral("Таныстыру"), QStringLiteral("Пікір"), QStringLiteral("Естелік")};
}

QString LessonPageState::scriptToggleTooltip(bool toteOn) {
  return toteOn ? QStringLiteral("Қалыпты жазу") : QStringLiteral("Төте жазу");
}

// --- Scroll rule -----------------------------------------------------------------

void LessonPageState::onIntroductionScrolled(double offset) {
  if (!player_ || isDisposed()) return;
  // The panels keep the whole card; the offset is not followed meanwhile.
  if (player_->hasError() || player_->accessDenied()) {
    if (player_->isPlayerMinimized()) player_->setPlayerMinimized(false);
    // Leaving before the assignment below keeps the old lastScrollOffset_, so the first call after
    // the panel goes away measures its delta over everything scrolled in between.
    return;
  }
  // The delta is taken against the previous call, not against where the gesture began, so a slow
  // scroll in small steps does not collapse the player. Restoring has a second way in: an offset
  // inside the top zone is enough, whatever the delta.
  const double delta = offset - lastScrollOffset_;
  if (delta > kCollapseDelta && !player_->isPlayerMinimized()) {
    player_->setPlayerMinimized(true);
  } else if ((delta < kRestoreDelta || offset < kTopZone) && player_->isPlayerMinimized()) {
    player_->setPlayerMinimized(false);
  }
  lastScrollOffset_ = offset;
}

// --- Introduction ------------------------------------------------------------------

std::optional<QString> LessonPageState::resolveImageUrl(const std::optional<QString>& url) {
  if (!url || url->isEmpty()) return std::nullopt;
  return sanitizeNetworkUrl(url, ApiConfig::primaryBaseUrl(), true);
}

std::optional<QString> LessonPageState::lessonImageUrl() const {
  if (!player_) return std::nullopt;
  return resolveImageUrl(player_->input().content.thumbnailUrl);
}

bool LessonPageState::hasTextContent() const {
  return player_ && present(player_->input().content.textContent);
}

QCoro::Task<void> LessonPageState::readContent(Lifetime alive) {
  // The constructor starts this task, before a view can have connected, so the empty case sets the
  // flag without emitting contentReady. A view has to look at the flag as well as listen for the
  // signal.
  if (!hasTextContent()) {
    contentReady_ = true;
    co_return;
  }
  // A long text is read off the UI thread, so the page never waits on it.
  const QString text = *player_->input().content.textContent;
  // The lambda captures its own copy of the text, so the worker thread touches neither the page
  // nor the player.
  QFuture<QList<LessonParagraph>> reading = QtConcurrent::run([text] { return LessonRichText::paragraphs(text); });
  QList<LessonParagraph> paragraphs = co_await reading;
  // The Lifetime is held in the coroutine's own frame and can be read even if the page was
  // destroyed during the await. Members may be touched only after this check.
  if (!alive) co_return;
  paragraphs_ = std::move(paragraphs);
  contentReady_ = true;
  emit contentReady();
}

QString LessonPageState::durationText(qint64 seconds) {
  // Halves up, in whole numbers, so no real rounding can tip a half.
  const qint64 minutes = seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 29) / 60);
  return QString::number(minutes) + QStringLiteral(" минут");
}

QList<LessonInfoRow> LessonPageState::infoRows() const {
  QList<LessonInfoRow> rows;
  if (!player_) return rows;
  const CourseContent& content = player_->input().content;
  if (content.duration)
    rows.append({LessonInfoRow::Icon::Clock, QStringLiteral("Ұзақтығы"), durationText(*content.duration)});
  // The type is compared without regard to case, and whatever is not video is labelled as audio.
  rows.append(
      {LessonInfoRow::Icon::Category, QStringLiteral("Түрі"),
       content.contentType.toLower() == QLatin1String("video") ? QStringLiteral("Видео") : QStringLiteral("Аудио")});
  return rows;
}

// --- Comments ------------------------------------------------------------------------

bool LessonPageState::isSignedIn() const {
  if (!player_) return false;
  const std::optional<UserModel>& user = player_->currentUser();
  // A user record with a missing or empty id counts as a guest.
  return user && user->id && !user->id->isEmpty();
}

void LessonPageState::setCommentDraft(const QString& text) {
  draft_ = text;
}

QString LessonPageState::shownFailure(const std::exception& error) {
  return failureTextForm(error);
}

QCoro::Task<void> LessonPageState::loadComments() {
  const Lifetime alive = lifetime();
  if (!alive || !player_) co_return;
  // The local pointer keeps the service alive across the await even if the page and its member are
  // gone by the time the reply arrives.
  const std::shared_ptr<ContentCommentService> service = commentService_;
  const QString contentId = player_->input().content.contentId;
  loadingComments_ = true;
  emit commentsChanged();
  try {
    auto asking = service->getContentComments(contentId);
    QList<ContentComment> loaded = co_await asking;
    if (!alive) co_return;
    comments_ = std::move(loaded);
    loadingComments_ = false;
    emit commentsChanged();
  } catch (const std::exception& error) {
    qDebug().noquote() << "Пікірлерді жүктеу сәтсіз: " + LessonPlayerState::describeUrlsInText(failureTextForm(error));
    if (!alive) co_return;
    // comments_ is not touched on failure, so a failed refresh leaves the earlier list on show and
    // ends only the loading mark. The failure itself goes to the debug log, not to the user.
    loadingComments_ = false;
    emit commentsChanged();
  }
}

QCoro::Task<void> LessonPageState::submitComment() {
  const Lifetime alive = lifetime();
  // submittingComment_ is set before the await, so a second tap while the first comment is on its
  // way ends here and does not send it twice.
  if (!alive || !player_ || submittingComment_) co_return;
  const QString text = draft_.trimmed();
  if (text.isEmpty()) {
    postInfo(kWriteSomething, kCommentNoticeMs);
    co_return;
  }
  const std::shared_ptr<ContentCommentService> service = commentService_;
  const QString contentId = player_->input().content.contentId;
  submittingComment_ = true;
  emit commentInputChanged();
  try {
    auto sending = service->addContentComment(text, contentId);
    ContentComment created = co_await sending;
    if (!alive) co_return;
    // The created comment goes to the top without a reload. The list, the draft and the busy flag
    // are all updated before the first signal, so a slot that reads the page sees them in
    // agreement. The draft is cleared only here, which lets a failed send keep the text for
    // another try.
    comments_.prepend(std::move(created));
    draft_.clear();
    submittingComment_ = false;
    emit commentsChanged();
    emit commentInputChanged();
    emit commentSent();
    postSuccess(QStringLiteral("Сәтті жіберілді"), kCommentNoticeMs);
  } catch (const std::exception& error) {
    if (!alive) co_return;
    submittingComment_ = false;
    emit commentInputChanged();
    postInfo(QStringLiteral("Жіберілмеді: ") + shownFailure(error), kCommentNoticeMs);
  }
}

// The comment is taken by value because the coroutine outlives the call, and a reload may replace
// the list it came from while the request is running.
QCoro::Task<void> LessonPageState::toggleCommentLike(ContentComment comment) {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  const std::shared_ptr<ContentCommentService> service = commentService_;
  try {
    if (comment.isLiked) {
      auto asking = service->unlikeComment(comment.commentId);
      co_await asking;
    } else {
      auto asking = service->likeComment(comment.commentId);
      co_await asking;
    }
  } catch (const std::exception& error) {
    if (alive) postInfo(QStringLiteral("Әрекет орындалмады: ") + shownFailure(error), kCommentNoticeMs);
    co_return;
  }
  if (!alive) co_return;
  // The like mark and count are not changed locally; they come from the reloaded list, so a failed
  // request has nothing to undo.
  co_await loadComments();
}

QString LessonPageState::formatCommentTime(const RecordDateTime& createdAt, const QDateTime& now) {
  const qint64 ms = now.toMSecsSinceEpoch() - createdAt.millisSinceEpoch();
  // Whole units, truncated; a time in the future is "just now".
  const qint64 minutes = ms / 60'000;
  const qint64 hours = ms / 3'600'000;
  const qint64 days = ms / 86'400'000;
  // The limits must be tested from the smallest unit up, since each larger count is valid only
  // once the smaller one has overflowed. 90 minutes fails the minutes test and reads as 1 hour; 6
  // days and 23 hours reads as 6 days; from exactly 7 days on the date is shown.
  if (ms < 60'000) return QStringLiteral("Жаңа ғана");
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" минут бұрын");
  if (hours < 24) return QString::number(hours) + QStringLiteral(" сағат бұрын");
  if (days < 7) return QString::number(days) + QStringLiteral(" күн бұрын");
  // The date as the record holds it: a UTC time keeps its UTC date.
  return dateText(inZone(createdAt, createdAt.isUtc ? QTimeZone::utc() : Clock::current().timeZone()).date());
}

QString LessonPageState::formatCommentTime(const RecordDateTime& createdAt) {
  return formatCommentTime(createdAt, Clock::current().nowLocal());
}

// --- Error card --------------------------------------------------------------------------

QString LessonPageState::errorCardMessage() const {
  const QString message = player_ ? player_->errorMessage() : QString();
  return message.isEmpty() ? QStringLiteral("Медиа файл табылмады.") : message;
}

const QString& LessonPageState::errorDetails() const {
  // The method returns a reference, so the case without a player needs a string that outlives the
  // call.
  static const QString none;
  return player_ ? player_->errorDetails() : none;
}

bool LessonPageState::hasErrorDetails() const {
  return !errorDetails().isEmpty();
}

void LessonPageState::copyErrorDetails() {
  Clipboard::current().setText(errorDetails());
  postInfo(QStringLiteral("Қате дерегі көшірілді"), kReportNoticeMs);
}

Json LessonPageState::reportAdditionalInfo() const {
  Json info = Json::object();
  if (!player_) return info;
  const LessonPlayerInput& input = player_->input();
  info["courseId"] = toStd(input.courseId);
  info["contentId"] = toStd(input.content.contentId);
  info["contentTitle"] = toStd(input.content.title);
  info["contentType"] = toStd(input.content.contentType);
  // The report carries the player's log form of the media address, not the address as the lesson
  // stores it.
  info["videoUrl"] = toStd(LessonPlayerState::describeMediaUrlForLog(input.content.videoUrl));
  // A missing id is sent as an empty string, so the key is present for every lesson.
  info["mediaFileId"] = toStd(input.content.mediaFileId.value_or(QString()));
  return info;
}

QCoro::Task<void> LessonPageState::sendErrorReport() {
  const Lifetime alive = lifetime();
  if (!alive || !player_) co_return;
  const QString details = errorDetails();
  // Without details nothing is sent and no notice appears.
  if (details.isEmpty()) co_return;
  const std::shared_ptr<ErrorReportingService> reporter = reporter_;
  try {
    postInfo(QStringLiteral("Қате есебі жіберілуде..."), kReportNoticeMs);
    ErrorReportOptions options;
    options.stackTrace = details;
    options.screen = QStringLiteral("LessonPlayerScreen");
    options.additionalInfo = reportAdditionalInfo();
    auto sending = reporter->reportError(player_->errorMessage(), QStringLiteral("PlayerError"), std::move(options));
    const bool sent = co_await sending;
    if (!alive) co_return;
    // The two ways to fail end in different notices: a false reply asks the user to try again
    // later, while an exception, caught below, only says that the report was not sent.
    if (sent)
      postSuccess(QStringLiteral("✅ Қате есебі жіберілді"), kReportNoticeMs);
    else
      postError(QStringLiteral("❌ Жіберілмеді, кейін қайталаңыз"), kReportNoticeMs);
  } catch (const std::exception& error) {
    qDebug().noquote() << "❌ Қате есебін жіберу сәтсіз: " +
                              LessonPlayerState::describeUrlsInText(failureTextForm(error));
    if (alive) postError(QStringLiteral("❌ Жіберілмеді"), kReportNoticeMs);
  }
}

void LessonPageState::retry() {
  if (player_) player_->retry();
}

// --- Access panel ------------------------------------------------------------------------

QString LessonPageState::accessPanelText() const {
  const QString message = player_ ? player_->accessDenialMessage() : QString();
  return message.isEmpty() ? QStringLiteral("Бұл сабаққа рұқсат жоқ") : message;
}

QString LessonPageState::chipText(LessonGateActions::Chip chip) {
  switch (chip) {
    case LessonGateActions::Chip::Approved: return QStringLiteral("Тіркелуіңіз расталды");
    case LessonGateActions::Chip::Rejected: return QStringLiteral("Тіркелу қабылданбады");
    case LessonGateActions::Chip::Pending: break;
  }
  return QStringLiteral("Тіркелу тексерілуде");
}

bool LessonPageState::isEnrollmentOpen() const {
  if (!player_) return false;
  // The server's answer settles the matter when there is one; the course's dates are consulted
  // only without it.
  if (const std::optional<EnrollmentStatusResponse>& status = player_->enrollmentStatus())
    return status->isEnrollmentOpen;
  const std::optional<Course>& course = player_->input().course;
  if (!course) return false;
  // A course with neither date counts as closed. With one date the other side is unbounded, and
  // both ends are inclusive: with only a start of 1000, a clock at 999 is closed and one at 1000
  // is open.
  if (!course->enrollmentStartUtc && !course->enrollmentEndUtc) return false;
  const qint64 now = Clock::current().nowMs();
  if (course->enrollmentStartUtc && now < course->enrollmentStartUtc->millisSinceEpoch()) return false;
  if (course->enrollmentEndUtc && now > course->enrollmentEndUtc->millisSinceEpoch()) return false;
  return true;
}

QString LessonPageState::enrollmentWindowText(const std::optional<RecordDateTime>& start,
                                              const std::optional<RecordDateTime>& end) {
  if (start && end)
    return QStringLiteral("Тіркелу мерзімі: ") + localDate(*start) + QStringLiteral(" — ") + localDate(*end);
  if (start) return QStringLiteral("Тіркелу басталуы: ") + localDate(*start);
  if (end) return QStringLiteral("Тіркелу аяқталуы: ") + localDate(*end);
  return QString();
}

std::optional<QString> LessonPageState::enrollmentWindowLine() const {
  if (!player_) return std::nullopt;
  const std::optional<EnrollmentStatusResponse>& status = player_->enrollmentStatus();
  const std::optional<Course>& course = player_->input().course;
  // Each end is looked up on its own, first in the status and then in the course, so the line can
  // combine them: a status with only a start and a course with an end give a full range.
  std::optional<RecordDateTime> start = status ? status->enrollmentStartUtc : std::nullopt;
  if (!start && course) start = course->enrollmentStartUtc;
  std::optional<RecordDateTime> end = status ? status->enrollmentEndUtc : std::nullopt;
  if (!end && course) end = course->enrollmentEndUtc;
  if (!start && !end) return std::nullopt;
  return enrollmentWindowText(start, end);
}

LessonGateActions LessonPageState::gateActions() const {
  LessonGateActions actions;
  if (!player_) return actions;
  const std::optional<EnrollmentStatusResponse>& status = player_->enrollmentStatus();
  // The order of the tests is the priority. Access and an existing enrolment are decided from the
  // status alone, before the sign-in check, so a guest prompt can appear only when neither
  // applies.
  if (status && status->hasAccess) {
    actions.kind = LessonGateActions::Kind::AccessGranted;
    actions.text = kAccessGranted;
    return actions;
  }
  if (status && status->hasEnrolled) {
    actions.kind = LessonGateActions::Kind::StatusChip;
    // An enrolment whose status is absent is shown as pending.
    switch (status->status.value_or(EnrollmentStatus::pending)) {
      case EnrollmentStatus::approved: actions.chip = LessonGateActions::Chip::Approved; break;
      case EnrollmentStatus::rejected: actions.chip = LessonGateActions::Chip::Rejected; break;
      case EnrollmentStatus::pending: actions.chip = LessonGateActions::Chip::Pending; break;
    }
    actions.chipText = chipText(actions.chip);
    return actions;
  }
  if (!isSignedIn()) {
    actions.kind = LessonGateActions::Kind::Guest;
    actions.text = kLoginFirst;
    return actions;
  }
  if (isEnrollmentOpen()) {
    actions.kind = LessonGateActions::Kind::EnrollForm;
    const std::optional<Course>& course = player_->input().course;
    actions.showsApprovalNote = course && course->requireEnrollmentApproval;
  } else {
    actions.kind = LessonGateActions::Kind::Closed;
    // A non-empty message from the server replaces the fixed text.
    actions.text = status && present(status->message) ? *status->message : kEnrollmentClosed;
  }
  // Only the form and the closed notice get this far; the earlier cases have returned without a
  // window line.
  actions.windowLine = enrollmentWindowLine();
  return actions;
}

void LessonPageState::setEnrollmentPassword(const QString& text) {
  password_ = text;
}

QCoro::Task<void> LessonPageState::submitEnrollment() {
  const Lifetime alive = lifetime();
  if (!alive || !player_ || submittingEnrollment_) co_return;
  const std::shared_ptr<CourseEnrollmentService> service = player_->enrollmentService();
  // Checked before the busy flag is raised, so leaving here cannot strand the form in its
  // submitting state.
  if (!service) co_return;
  submittingEnrollment_ = true;
  emit gateChanged();
  const QString typed = password_.trimmed();
  // A field of blanks trims to nothing and is sent as no password, not as an empty one.
  const std::optional<QString> password = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
  const QString courseId = player_->input().courseId;
  // The Lifetime speaks only for this page. The player is a separate object that may be destroyed
  // during the await, and the QPointer then turns null.
  const QPointer<LessonPlayerState> player = player_;
  try {
    auto enrolling = service->enrollCourse(courseId, password);
    co_await enrolling;
    if (alive && player) {
      // The field is emptied as soon as the enrolment has gone through, before the status reload
      // starts.
      password_.clear();
      emit enrollmentPasswordCleared();
      auto reloading = player->loadEnrollmentStatus();
      co_await reloading;
      // The notice needs only the page, so the player is not checked again here.
      if (alive) postSuccess(QStringLiteral("Тіркелу сәтті өтті! Әкімші растауын күтіңіз"), kEnrollNoticeMs);
    }
  } catch (const std::exception& error) {
    if (alive) postError(failureTextForm(error).remove(QStringLiteral("Exception: ")), kEnrollNoticeMs);
  }
  if (!alive) co_return;
  // Success and failure both arrive here, so the form is released either way. The flag stays up
  // through the status reload as well, which blocks another submission until the gate can be drawn
  // from the new status.
  submittingEnrollment_ = false;
  emit gateChanged();
}

void LessonPageState::promptLogin() {
  if (!isDisposed()) emit loginRequested();
}

QCoro::Task<void> LessonPageState::signInEnded(std::optional<bool> signedIn) {
  const Lifetime alive = lifetime();
  // Closing the sign-in screen without a result is treated like a refusal, and the player is left
  // as it is.
  if (!signedIn.value_or(false) || !alive || !player_) co_return;
  const QPointer<LessonPlayerState> player = player_;
  // The user is reloaded to completion before initializePlayer runs, so the player starts with the
  // new sign-in already loaded. Swapping the two would start it with the old user.
  auto loading = player->reloadCurrentUser();
  co_await loading;
  if (!alive || !player) co_return;
  auto starting = player->initializePlayer();
  co_await starting;
}

}  // namespace maralen
