#pragma once

#include "controllers/courses/lesson_player_state.h"
#include "controllers/courses/lesson_rich_text.h"
#include "controllers/screen_state.h"
#include "models/content_comment_model.h"
#include "models/course_enrollment_model.h"
#include "utils/json.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

class ContentCommentService;
class ErrorReportingService;

// The player card's height bounds, in logical pixels.
struct LessonCardBounds {
  int minHeight = 180;
  int maxHeight = 420;
  bool operator==(const LessonCardBounds&) const = default;
};

// One row of the lesson information card.
struct LessonInfoRow {
  enum class Icon { Clock, Category };
  Icon icon = Icon::Clock;
  QString label;
  QString value;
  bool operator==(const LessonInfoRow&) const = default;
};

// What the access panel offers under its text, by the first case that
// applies.
struct LessonGateActions {
  enum class Kind {
    // The status grants access: its text and "Қайта тексеру".
    AccessGranted,
    // Enrolled: the status chip alone.
    StatusChip,
    // Signed in, enrolment open: the password field and "Курсқа тіркелу".
    EnrollForm,
    // Signed in, enrolment closed: the status's message.
    Closed,
    // A guest: the sign-in text and "Кіру".
    Guest,
  };
  enum class Chip { Approved, Rejected, Pending };
  Kind kind = Kind::Guest;
  // The access, closed or guest text.
  QString text;
  Chip chip = Chip::Pending;
  QString chipText;
  bool showsApprovalNote = false;
  // The enrolment window line (signed-in cases), when there is one.
  std::optional<QString> windowLine;
  bool operator==(const LessonGateActions&) const = default;
};

// The lesson player's page around its card: the layout's states and the
// card's bounds, the rule that folds the card while the introduction
// scrolls, the introduction's texts, the comments (load, send, like), the
// error card's details and report, and the access panel with enrolment
// and sign-in. The player's own state does the set-up; this one reads it
// and starts it again. It opens no screen: the sign-in is asked of the
// view by a signal.
class LessonPageState final : public ScreenState {
  Q_OBJECT
 public:
  enum Tab { kIntroductionTab = 0, kCommentsTab = 1, kNotesTab = 2 };

  static constexpr int kCollapseDelta = 30;
  static constexpr int kRestoreDelta = -20;
  static constexpr int kTopZone = 30;
  static constexpr int kBoundsAnimationMs = 240;
  static constexpr qint64 kCommentNoticeMs = 4'000;
  static constexpr qint64 kReportNoticeMs = 2'000;
  static constexpr qint64 kEnrollNoticeMs = 3'000;

  // Loads the comments at once; `player` must outlive this state's use of
  // it (the screen owns both).
  explicit LessonPageState(LessonPlayerState* player, QObject* parent = nullptr);
  ~LessonPageState() override;

  LessonPlayerState* player() const { return player_; }

  // --- Layout ---------------------------------------------------------------
  // A set-up runs: only the loading view shows.
  bool showsLoadingView() const;
  LessonCardBounds cardBounds() const;
  static LessonCardBounds cardBoundsFor(bool accessDenied, bool hasError, bool minimized);
  int currentTab() const { return tab_; }
  void setCurrentTab(int tab);
  static QStringList tabLabels();
  // The header's script switch: "Төте жазу" while tote is off.
  static QString scriptToggleTooltip(bool toteOn);

  // --- Scroll rule ----------------------------------------------------------
  // One scroll event of the introduction, at `offset` from its top.
  void onIntroductionScrolled(double offset);
  double lastScrollOffset() const { return lastScrollOffset_; }

  // --- Introduction ---------------------------------------------------------
  // The lesson picture's absolute address, when there is a usable one.
  std::optional<QString> lessonImageUrl() const;
  static std::optional<QString> resolveImageUrl(const std::optional<QString>& url);
  // The lesson has a text: "Мазмұны" shows.
  bool hasTextContent() const;
  // The text's paragraphs, read on a worker; empty until contentReady.
  bool isContentReady() const { return contentReady_; }
  const QList<LessonParagraph>& contentParagraphs() const { return paragraphs_; }
  QList<LessonInfoRow> infoRows() const;
  // Seconds as whole minutes, halves up: "2 минут".
  static QString durationText(qint64 seconds);

  // --- Comments -------------------------------------------------------------
  const QList<ContentComment>& comments() const { return comments_; }
  bool isLoadingComments() const { return loadingComments_; }
  bool isSubmittingComment() const { return submittingComment_; }
  // A user with an id.
  bool isSignedIn() const;
  const QString& commentDraft() const { return draft_; }
  void setCommentDraft(const QString& text);
  QCoro::Task<void> loadComments();
  QCoro::Task<void> submitComment();
  QCoro::Task<void> toggleCommentLike(ContentComment comment);
  // The age of a comment at `now`, in Kazakh; the date in the zone the
  // record holds.
  static QString formatCommentTime(const RecordDateTime& createdAt, const QDateTime& now);
  // Against the clock's present.
  static QString formatCommentTime(const RecordDateTime& createdAt);

  // --- Error card -----------------------------------------------------------
  // The player's failure text, or "Медиа файл табылмады.".
  QString errorCardMessage() const;
  // "Толығы" is offered: there are details.
  bool hasErrorDetails() const;
  const QString& errorDetails() const;
  // "Көшіру": the details on the clipboard.
  void copyErrorDetails();
  QCoro::Task<void> sendErrorReport();
  // The report's additional keys, in order.
  Json reportAdditionalInfo() const;
  // Runs the player's set-up again ("Қайталау", "Қайта тексеру").
  void retry();

  // --- Access panel ---------------------------------------------------------
  QString accessPanelText() const;
  LessonGateActions gateActions() const;
  bool isEnrollmentOpen() const;
  // The enrolment window line: the status's ends, else the course's.
  std::optional<QString> enrollmentWindowLine() const;
  static QString enrollmentWindowText(const std::optional<RecordDateTime>& start,
                                      const std::optional<RecordDateTime>& end);
  static QString chipText(LessonGateActions::Chip chip);
  const QString& enrollmentPassword() const { return password_; }
  void setEnrollmentPassword(const QString& text);
  bool isSubmittingEnrollment() const { return submittingEnrollment_; }
  QCoro::Task<void> submitEnrollment();
  // "Кіру": asks the view for the sign-in screen.
  void promptLogin();
  // The sign-in screen closed: true after a sign-in, none when left.
  QCoro::Task<void> signInEnded(std::optional<bool> signedIn);

 signals:
  // The loading view, the card's contents or bounds changed.
  void layoutChanged();
  void tabChanged(int tab);
  void contentReady();
  void commentsChanged();
  // The input bar: sending, the signed-in test, the field's text.
  void commentInputChanged();
  // A sent comment: the field empties and gives up the focus.
  void commentSent();
  void gateChanged();
  // The password field empties.
  void enrollmentPasswordCleared();
  void loginRequested();

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> readContent(Lifetime alive);
  static QString shownFailure(const std::exception& error);

  QPointer<LessonPlayerState> player_;
  std::shared_ptr<ContentCommentService> commentService_;
  std::shared_ptr<ErrorReportingService> reporter_;

  int tab_ = kIntroductionTab;
  double lastScrollOffset_ = 0;
  bool contentReady_ = false;
  QList<LessonParagraph> paragraphs_;

  QList<ContentComment> comments_;
  bool loadingComments_ = false;
  bool submittingComment_ = false;
  QString draft_;

  QString password_;
  bool submittingEnrollment_ = false;
};

}  // namespace maralen
