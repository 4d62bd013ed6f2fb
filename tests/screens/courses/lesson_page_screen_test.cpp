// The lesson player's page as the user sees it: only the loading view
// during a set-up, the card's bounds moving (and at once under reduced
// motion), the introduction's scroll folding the card, the rich text, the
// comments list and input, the error card with its details dialog, and the
// access panel with sign-in and enrolment. The pictures (introduction,
// comments, notes, error card, details dialog, and the access panel for a
// guest, a pending enrolment and an open one, in both scripts and both
// themes) go where MARALEN_SCREENSHOT_DIR points, else into the test's
// temporary folder, to be looked at.
#include "screens/courses/lesson_player_screen.h"

#include "controllers/courses/lesson_comment_list_model.h"
#include "controllers/courses/lesson_player_fixture.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "platform/clipboard.h"
#include "platform/reduced_motion.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/courses/lesson_access_gate.h"
#include "widgets/courses/lesson_error_card.h"
#include "widgets/courses/lesson_player_card.h"
#include "widgets/discovery_glass.h"
#include "widgets/model_list_view.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

namespace maralen::testing {
namespace {

// The anonymous namespace keeps this helper private to the file, so a function of the same name
// elsewhere in the test program doesn't clash. An empty variable counts as unset here too.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Stands in for the system's clipboard and keeps each copied text in order, so a test can tell one
// copy from two. Reading gives the latest text, or a null string before the first copy.
class FakeClipboard final : public Clipboard {
 public:
  void setText(const QString& text) override { copies.append(text); }
  QString text() const override { return copies.isEmpty() ? QString() : copies.constLast(); }
  QStringList copies;
};

// The course id is part of the path, so a course passed to the gate tests must have the id c1 for
// this answer to reach it.
const QString kStatus = QStringLiteral("/api/CourseEnrollment/c1/status");

// Puts the lesson page on a navigator over the base fixture's scripted engine and clock. As the
// defaults a user is signed in and motion is reduced; tests that need a guest or an animation
// change that themselves.
class LessonPageScreenTest : public LessonPlayerTest {
 protected:
  void SetUp() override {
    LessonPlayerTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // If the fonts are missing the test's body is skipped and TearDown still runs, with the
    // navigator and the pages null.
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::light().applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
    // As the settings instance takes the controller over, the pointer has to be read before the
    // move.
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
    runTask(settings->loadSettings());
    Clipboard::install(clipboard);
    // With motion reduced the card takes its new bounds at once, so most tests needn't wait for an
    // animation.
    ReducedMotion::setForTests(true);
    routes = &RecordingRoutes::install();
    serveUser(QStringLiteral("u1"));
    pages = std::make_unique<QStackedWidget>();
    pages->resize(560, 860);
    navigator = std::make_unique<AppNavigator>(pages.get());
    root = new QWidget;
    pages->addWidget(root);
  }
  // The navigator goes before the stack it points to. The clipboard and the motion setting are
  // shared by the whole process, so they are put back last, once the closed screens can no longer
  // use them.
  void TearDown() override {
    navigator.reset();
    pages.reset();
    letEventsRun(50);
    Clipboard::install(nullptr);
    ReducedMotion::setForTests(std::nullopt);
    LessonPlayerTest::TearDown();
  }

  // An empty id stands for a guest: the profile request still succeeds, and only the id tells the
  // two apart.
  void serveUser(const QString& id) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/User/profile"),
               FakeAnswer::json(Json{{"id", toStd(id)}, {"username", "asel"}}));
  }
  // A later call for the same lesson replaces the list, but a page that is open sees the new one
  // only when it reloads.
  void serveComments(const QString& contentId, const Json& list) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/CourseContent/%1/comments").arg(contentId),
               FakeAnswer::json(list));
  }
  // Both setters are run to their end, so a screen pushed afterwards is built in the chosen script
  // and theme from the start.
  void useLook(bool tote, bool dark) {
    runTask(settings->setUseToteScript(tote));
    runTask(settings->setDarkMode(dark));
  }
  // With wait false it returns while the set-up is still going on, which is the only way to see
  // the loading view. Otherwise it waits for the player to settle first and then for the page's
  // own work and the comments.
  LessonPlayerScreen* push(LessonPlayerInput input, bool wait = true) {
    auto* screen = new LessonPlayerScreen(std::move(input), scriptedEngine());
    openings.push_back(std::make_unique<QCoro::Task<std::optional<QVariant>>>(navigator->push(screen)));
    pages->show();
    if (!wait) return screen;
    EXPECT_TRUE(settled(*screen->state()));
    EXPECT_TRUE(waitUntil([&] { return screen->state()->pendingWork() == 0 && !screen->page()->isLoadingComments(); },
                          "the page's work"));
    letEventsRun(30);
    return screen;
  }
  // The events run before the grab let late layouts and paints land. A null widget means the whole
  // stack.
  QImage shoot(const QString& name, QWidget* what = nullptr) {
    letEventsRun(80);
    const QImage picture = (what ? what : pages.get())->grab().toImage();
    EXPECT_TRUE(picture.save(shotPath(name)));
    return picture;
  }
  // The time is an ISO text in UTC; the page turns it into an age against the fixture's clock.
  static Json comment(const char* id, const char* name, const char* text, const char* at, bool liked, int likes) {
    return Json{{"commentId", id}, {"userName", name}, {"content", text},
                {"createdAt", at}, {"isLiked", liked}, {"likeCount", likes}};
  }
  // Two headings and three paragraphs with entities and a line break, so the page must turn real
  // markup into separate texts and not show the tags.
  CourseContent richLesson(const QString& id) {
    CourseContent content = lesson(id, QStringLiteral("Audio"));
    content.title = QStringLiteral("Абай жолы: Тобықты елі");
    content.duration = 420;
    content.textContent = QStringLiteral(
        "<h2>Кіріспе</h2><p>Роман Абайдың балалық шағынан басталады &mdash; ол қаладағы медреседен ауылға "
        "оралады.</p><p>Құнанбай &amp; Абай: әке мен бала арасындағы &laquo;тартыс&raquo; &hellip;</p>"
        "<h3>Негізгі ой</h3><p>Адам болу &ndash; ең үлкен мақсат.<br>Оқу мен еңбек.</p>");
    return content;
  }
  // The service refuses the play request with a reason, so the access panel takes the card's
  // place. The comments are served empty, so that push() also sees their load end.
  LessonPlayerInput refusedInput(std::optional<Course> course = std::nullopt) {
    servePlay(QStringLiteral("g1"),
              Json{{"hasAccess", false}, {"accessDenialReason", "Бұл сабақ курсқа жазылғандарға ғана ашық."}});
    serveComments(QStringLiteral("g1"), Json::array());
    LessonPlayerInput input = inputFor(lesson(QStringLiteral("g1"), QStringLiteral("Audio")));
    input.course = std::move(course);
    return input;
  }

  SettingsController* settings = nullptr;
  // Shared with the installed clipboard, so the copies can still be read here after the page has
  // made them.
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  RecordingRoutes* routes = nullptr;
  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  QWidget* root = nullptr;
  // Keeps the task of each push while its screen is open; waiting for it would stop the test
  // there.
  std::vector<std::unique_ptr<QCoro::Task<std::optional<QVariant>>>> openings;
};

TEST_F(LessonPageScreenTest, OnlyTheLoadingViewShowsDuringASetUpAndTheBoundsFollow) {
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  serveComments(QStringLiteral("a1"), Json::array());
  // Returns before the set-up is done, as the next three checks are about that moment.
  LessonPlayerScreen* screen = push(inputFor(lesson(QStringLiteral("a1"), QStringLiteral("Audio"))), false);
  EXPECT_TRUE(screen->showsLoadingView());
  EXPECT_FALSE(screen->header()->isVisible());
  EXPECT_FALSE(screen->tabBar()->isVisible());
  ASSERT_TRUE(settled(*screen->state()));
  letEventsRun(30);
  EXPECT_FALSE(screen->showsLoadingView());
  EXPECT_TRUE(screen->header()->isVisible());
  EXPECT_TRUE(screen->tabBar()->isVisible());
  // The pair is the least and the greatest height of the card, as the checks on the glass below
  // show: between 180 and 420 when open, between 64 and 72 when minimised.
  EXPECT_EQ(screen->shownBounds(), (LessonCardBounds{180, 420}));

  // Under reduced motion the bounds move at once.
  screen->state()->setPlayerMinimized(true);
  letEventsRun(20);
  // The state has changed but nothing moves: the new bounds are already the shown ones.
  EXPECT_FALSE(screen->boundsAnimating());
  EXPECT_EQ(screen->shownBounds(), (LessonCardBounds{64, 72}));
  EXPECT_EQ(screen->card()->mode(), LessonPlayerCard::Mode::Minimized);

  // Otherwise over 240 ms, to the same end.
  ReducedMotion::setForTests(false);
  // The setting is switched before the change of state, so that this change is the one that
  // animates.
  screen->state()->setPlayerMinimized(false);
  letEventsRun(10);
  EXPECT_TRUE(screen->boundsAnimating());
  // The end of the motion must be exactly the open bounds, and the glass itself must lie within
  // them.
  ASSERT_TRUE(waitUntil([&] { return !screen->boundsAnimating(); }, "the bounds animation"));
  EXPECT_EQ(screen->shownBounds(), (LessonCardBounds{180, 420}));
  EXPECT_LE(screen->playerCardGlass()->height(), 420);
  EXPECT_GE(screen->playerCardGlass()->height(), 180);

  // Closed in the middle of a motion: it ends with the screen.
  const QPointer<LessonPlayerScreen> closing(screen);
  // A third motion is started only to be cut off. The guarded pointer turns null when the screen
  // is destroyed, so the wait proves that a running animation doesn't keep it alive.
  screen->state()->setPlayerMinimized(true);
  letEventsRun(10);
  EXPECT_TRUE(screen->boundsAnimating());
  AppNavigator::pop(screen);
  ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }, "the screen closed"));
}

TEST_F(LessonPageScreenTest, TheIntroductionsScrollFoldsTheCard) {
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  serveComments(QStringLiteral("a1"), Json::array());
  CourseContent content = richLesson(QStringLiteral("a1"));
  QString longText;
  // Sixty short paragraphs make the text much taller than the view, so there is something to
  // scroll.
  for (int i = 0; i < 60; ++i) longText += QStringLiteral("<p>Абзац %1: дала, ауыл, ән.</p>").arg(i);
  content.textContent = *content.textContent + longText;
  LessonPlayerScreen* screen = push(inputFor(content));
  // The texts may be built after the push has returned. The three paragraphs of the rich lesson
  // and these sixty make 63, just over the number waited for.
  ASSERT_TRUE(waitUntil(
      [&] {
        return screen->introductionContent()
                   ->findChildren<ToteText*>(QStringLiteral("LessonContentParagraph"))
                   .size() >= 62;
      },
      "the paragraphs"));
  letEventsRun(30);
  QScrollBar* bar = screen->introduction()->verticalScrollBar();
  // A scroll bar clamps its value to its range, so with a short one the later positions would
  // silently be cut and the test would check nothing.
  ASSERT_GT(bar->maximum(), 200);
  // Small moves to 10 and 20 leave the card open and the one to 60 folds it. Going back up to 25
  // opens it again, before the text is at its top.
  bar->setValue(10);
  bar->setValue(20);
  EXPECT_FALSE(screen->state()->isPlayerMinimized());
  bar->setValue(60);
  letEventsRun(20);
  EXPECT_TRUE(screen->state()->isPlayerMinimized());
  EXPECT_EQ(screen->card()->mode(), LessonPlayerCard::Mode::Minimized);
  bar->setValue(25);
  letEventsRun(20);
  EXPECT_FALSE(screen->state()->isPlayerMinimized());
}

TEST_F(LessonPageScreenTest, CommentsAreListedSentAndLiked) {
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  // The first comment is liked already and has likes; the second has no name and none, so each
  // kind of row is in the list.
  serveComments(QStringLiteral("a1"),
                Json::array({comment("1", "Айгерім", "Өте пайдалы сабақ, рахмет!", "2026-01-15T08:30:00Z", true, 3),
                             comment("2", "", "Дыбысы анық.", "2026-01-10T08:00:00Z", false, 0)}));
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/Comments/2/like"), FakeAnswer::json(Json::object()));
  LessonPlayerScreen* screen = push(inputFor(lesson(QStringLiteral("a1"), QStringLiteral("Audio"))));
  screen->tabBar()->setCurrentIndex(LessonPageState::kCommentsTab);
  letEventsRun(30);
  EXPECT_EQ(screen->page()->currentTab(), LessonPageState::kCommentsTab);
  EXPECT_EQ(screen->tabPages()->currentIndex(), LessonPageState::kCommentsTab);
  ASSERT_EQ(screen->commentModel()->rowCount(), 2);
  EXPECT_EQ(screen->commentListArea()->property("currentIndex").toInt(), 2);
  // No likes gives an invalid value and not a 0, so the row has no number to draw.
  EXPECT_FALSE(screen->commentModel()->index(1).data(LessonCommentListModel::LikeCountRole).isValid());
  // Written at 08:30 and thirty minutes old, which fits a fixture clock at 09:00 UTC on that day.
  EXPECT_EQ(screen->commentModel()->index(0).data(LessonCommentListModel::AgeRole).toString(),
            QStringLiteral("30 минут бұрын"));
  EXPECT_TRUE(screen->inputBar()->isVisible());
  EXPECT_FALSE(screen->loginBar()->isVisible());

  // A blank comment sends nothing and says what to do.
  screen->commentField()->setPlainText(QStringLiteral("   "));
  // Three spaces count as blank: the text is judged without its surrounding space.
  screen->sendButton()->click();
  letEventsRun(30);
  EXPECT_EQ(screen->page()->notices().constLast().text, QStringLiteral("Пікір немесе сұрақ жазыңыз"));

  // A tap on the second comment's heart likes it, and the list reloads.
  fake.clearRequests();
  // The requests were cleared just before, because opening the page had already loaded the
  // comments once and that load would pass for the reload.
  ModelListView* list = screen->commentList();
  const QRect row = list->rowRect(1).translated(0, -list->scrollOffset());
  int region = 0;
  QPoint heart;
  // The heart's place isn't exposed, so the row is probed from its right edge to the left in steps
  // of 4 pixels, within its top 60. rowAt() writes the region under the point, and the first one
  // that isn't zero ends both loops.
  for (int x = row.right() - 4; x > row.left() && !region; x -= 4)
    for (int y = row.top() + 4; y < row.top() + 60 && !region; y += 4)
      if (list->rowAt(QPoint(x, y), &region) == 1 && region) heart = QPoint(x, y);
  ASSERT_NE(region, 0) << "no heart found";
  // Emits the list's signal with the region found, so the page's handling is tested without a
  // mouse event.
  emit list->rowTapped(1, region);
  ASSERT_TRUE(waitUntil(
      [&] {
        // The like must go out exactly once. The count of comment loads may be higher, as any load
        // after the clearing shows that the list was read again.
        return requestsTo(QStringLiteral("/api/Comments/2/like")) == 1 &&
               requestsTo(QStringLiteral("/api/CourseContent/a1/comments")) >= 1 &&
               !screen->page()->isLoadingComments();
      },
      "the like and the reload"));
  EXPECT_GE(requestsTo(QStringLiteral("/api/CourseContent/a1/comments")), 1);
}

TEST_F(LessonPageScreenTest, AGuestGetsTheSignInBarAndTheGatesSignInStartsAnewSetUp) {
  // Replaces the signed-in user from SetUp before the screen asks for the profile.
  serveUser(QString());
  fake.route(QStringLiteral("GET"), kStatus, FakeAnswer::json(Json::object()));
  LessonPlayerScreen* screen = push(refusedInput());
  ASSERT_EQ(screen->shownCardContent(), screen->accessGate());
  ASSERT_NE(screen->accessGate()->signInButton(), nullptr);
  screen->tabBar()->setCurrentIndex(LessonPageState::kCommentsTab);
  letEventsRun(20);
  EXPECT_FALSE(screen->inputBar()->isVisible());
  EXPECT_TRUE(screen->loginBar()->isVisible());

  // Closed without signing in: the same panel.
  routes->signInAnswer = std::nullopt;
  // The screen must record the sign-in and then stay as it was, with the same panel in the card's
  // place.
  screen->accessGate()->signInButton()->click();
  ASSERT_TRUE(waitUntil([&] { return routes->intents().contains(QStringLiteral("sign-in:")); }, "the sign-in"));
  letEventsRun(30);
  EXPECT_EQ(screen->shownCardContent(), screen->accessGate());
  // Counted after the sign-in that was closed, so that only the second one can raise it.
  const int plays = requestsTo(playPath(QStringLiteral("g1")));

  // The user, the play answer and the sign-in's result all change before the tap, because the new
  // set-up reads them straight after it.
  serveUser(QStringLiteral("u1"));
  servePlay(QStringLiteral("g1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  routes->signInAnswer = true;
  screen->accessGate()->signInButton()->click();
  ASSERT_TRUE(waitUntil([&] { return requestsTo(playPath(QStringLiteral("g1"))) > plays; }, "a new set-up"));
  ASSERT_TRUE(settled(*screen->state()));
  letEventsRun(30);
  // The player has replaced the panel and the comment input is back: the new user reached both the
  // card and the page.
  EXPECT_EQ(screen->shownCardContent(), screen->card());
  EXPECT_TRUE(screen->inputBar()->isVisible());
}

TEST_F(LessonPageScreenTest, TheDetailsDialogCopiesAndReports) {
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/AppErrorLog/submit"), FakeAnswer::json(Json{{"ok", true}}));
  servePlay(QStringLiteral("q1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  serveComments(QStringLiteral("q1"), Json::array());
  // The play answer is a normal one, so it is the type "Quiz" that leads to the error card.
  LessonPlayerScreen* screen = push(inputFor(lesson(QStringLiteral("q1"), QStringLiteral("Quiz"))));
  ASSERT_EQ(screen->shownCardContent(), screen->errorCard());
  ASSERT_TRUE(screen->errorCard()->detailsButton()->isEnabled());
  screen->errorCard()->detailsButton()->click();
  ASSERT_TRUE(waitUntil([&] { return screen->detailsDialog() && screen->detailsDialog()->isVisible(); }, "dialog"));
  EXPECT_EQ(screen->detailsDialog()->shownDetails(), screen->page()->errorDetails());
  screen->detailsDialog()->copyButton()->click();
  // The dialog, the page and the clipboard must hold the same text, copied once. Copying leaves
  // the dialog open, while reporting closes it.
  EXPECT_EQ(clipboard->copies, QStringList({screen->page()->errorDetails()}));
  EXPECT_TRUE(screen->detailsDialog()->isVisible());
  screen->detailsDialog()->reportButton()->click();
  ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/api/AppErrorLog/submit")) == 1; }, "the report"));
  // After the report the dialog may be deleted or only hidden; both count as closed, and the
  // pointer is tested first.
  EXPECT_TRUE(!screen->detailsDialog() || !screen->detailsDialog()->isVisible());

  // The retry shows the loading view, then the card again.
  screen->errorCard()->retryButton()->click();
  // Lets the retry begin before settling is waited for. The lesson is still a quiz, so it ends at
  // the same card.
  letEventsRun(5);
  ASSERT_TRUE(settled(*screen->state()));
  letEventsRun(30);
  EXPECT_EQ(screen->shownCardContent(), screen->errorCard());
}

TEST_F(LessonPageScreenTest, ThePagesInBothScriptsAndThemes) {
  // A fixed time keeps the ages in the pictures the same on every run: 30 minutes, 3 days and 45
  // days for the three comments.
  clock.clock.setNow(QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC));
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  serveComments(QStringLiteral("a1"),
                Json::array({comment("1", "Айгерім", "Өте пайдалы сабақ, рахмет! Абайдың өлеңдерін қайта оқығым келді.",
                                     "2026-01-15T08:30:00Z", true, 3),
                             comment("2", "Нұржан", "Дыбысы анық, тыңдауға жеңіл.", "2026-01-12T08:00:00Z", false, 0),
                             comment("3", "", "Келесі бөлім қашан шығады?", "2025-12-01T08:00:00Z", false, 1)}));
  servePlay(QStringLiteral("q1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  serveComments(QStringLiteral("q1"), Json::array());
  Course open;
  open.courseId = QStringLiteral("c1");
  open.requireEnrollmentApproval = true;
  // Each look gives eight pictures: three tabs, the error card, its dialog and three gates, so 32
  // in all.
  for (const bool tote : {false, true}) {
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      {
        LessonPlayerScreen* screen = push(inputFor(richLesson(QStringLiteral("a1"))));
        // The rich text may not be built yet when push() returns, and without this the picture
        // could miss it.
        ASSERT_TRUE(waitUntil(
            [&] {
              return !screen->introductionContent()
                          ->findChildren<ToteText*>(QStringLiteral("LessonContentHeading"))
                          .isEmpty();
            },
            "the headings"));
        EXPECT_EQ(screen->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        const QImage intro = shoot(QStringLiteral("lesson-page-introduction-") + look);
        // A pixel 4 in from the left and 4 up from the bottom shows the page's ground. Its
        // lightness runs from 0 to 255, and being under 100 must agree with the theme in both
        // directions.
        const QColor ground = intro.pixelColor(4, intro.height() - 4);
        EXPECT_EQ(ground.lightness() < 100, dark) << ground.name().toStdString();
        screen->tabBar()->setCurrentIndex(LessonPageState::kCommentsTab);
        shoot(QStringLiteral("lesson-page-comments-") + look);
        screen->tabBar()->setCurrentIndex(LessonPageState::kNotesTab);
        shoot(QStringLiteral("lesson-page-notes-") + look);
        AppNavigator::pop(screen);
        letEventsRun(30);
      }
      {
        LessonPlayerScreen* screen = push(inputFor(lesson(QStringLiteral("q1"), QStringLiteral("Quiz"))));
        ASSERT_EQ(screen->shownCardContent(), screen->errorCard());
        shoot(QStringLiteral("lesson-page-error-") + look);
        screen->showErrorDetailsDialog();
        ASSERT_TRUE(screen->detailsDialog());
        // A fixed size makes the dialog's pictures comparable between the looks.
        screen->detailsDialog()->resize(520, 520);
        shoot(QStringLiteral("lesson-page-details-") + look, screen->detailsDialog());
        // Closed before its screen is popped, so it can't be left standing over the next one.
        screen->detailsDialog()->close();
        AppNavigator::pop(screen);
        letEventsRun(30);
      }
      struct Gate {
        const char* name;
        QString user;
        Json status;
      };
      // An empty id makes the guest. The other two are the same user and differ only in what the
      // enrolment status says.
      const Gate gates[] = {
          {"guest", QString(), Json::object()},
          {"pending", QStringLiteral("u1"), Json{{"hasEnrolled", true}, {"status", "Pending"}}},
          {"open", QStringLiteral("u1"),
           Json{{"isEnrollmentOpen", true},
                {"enrollmentStartUtc", "2026-01-01T04:00:00Z"},
                {"enrollmentEndUtc", "2026-12-31T18:00:00Z"}}},
      };
      for (const Gate& g : gates) {
        // Both answers are set before the push, as the screen asks for the user and the status
        // while it opens.
        serveUser(g.user);
        fake.route(QStringLiteral("GET"), kStatus, FakeAnswer::json(g.status));
        LessonPlayerScreen* screen = push(refusedInput(open));
        ASSERT_EQ(screen->shownCardContent(), screen->accessGate());
        // The panel can show before the status has come, and the parts checked below depend on it.
        ASSERT_TRUE(waitUntil([&] { return screen->state()->enrollmentStatus().has_value(); }, "the status"));
        letEventsRun(30);
        if (QString::fromLatin1(g.name) == QLatin1String("open")) {
          ASSERT_NE(screen->accessGate()->passwordField(), nullptr);
          EXPECT_EQ(screen->accessGate()->passwordField()->echoMode(), QLineEdit::Password);
          ASSERT_NE(screen->accessGate()->windowLine(), nullptr);
          // Only the dates are shown. In UTC+5, for example, the two times are 09:00 and 23:00 and
          // still fall on the same days as in UTC.
          EXPECT_EQ(screen->accessGate()->windowLine()->text(),
                    QStringLiteral("Тіркелу мерзімі: 2026-01-01 — 2026-12-31"));
        } else if (QString::fromLatin1(g.name) == QLatin1String("pending")) {
          EXPECT_NE(screen->accessGate()->statusChip(), nullptr);
        } else {
          EXPECT_NE(screen->accessGate()->signInButton(), nullptr);
        }
        shoot(QStringLiteral("lesson-page-gate-%1-").arg(QString::fromLatin1(g.name)) + look);
        AppNavigator::pop(screen);
        letEventsRun(30);
      }
      // The next look starts with an introduction page that expects a signed-in user, whichever
      // gate came last.
      serveUser(QStringLiteral("u1"));
    }
  }
}

}  // namespace
}  // namespace maralen::testing
