// The one spinner and the one confirmation: how they turn, stand still and
// look, and every way a question is answered.
#include "widgets/confirm_dialog.h"
#include "widgets/spinner.h"

#include "platform/reduced_motion.h"
#include "screens/synthetic_input.h"
#include "support/coro_helpers.h"
#include "support/image_checks.h"
#include "support/virtual_clock.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/fixed_colors.h"
#include "widgets/app_navigator.h"
#include "widgets/gradient_widgets.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

// Drives spinners, confirmation dialogs and message bars as live widgets in small windows, then
// checks their state, geometry and grabbed pixels. The spinner tests share a fixture that fixes
// the reduced-motion answer and holds a virtual clock. The dialog tests build a window with a
// focused button behind the question, answer it through synthetic input, and read the result by
// running the task that asking returned. The notice tests pass notices to one function and inspect
// the bar it returns, alone and while screens are pushed and popped. Queued work needs the event
// loop, so checks that depend on it come after a wait.
class SpinnerTest : public ::testing::Test {
 protected:
  void SetUp() override { ReducedMotion::setForTests(false); }
  // The override is set through a static call and would outlive the fixture, so it is cleared here
  // to keep it out of later tests.
  void TearDown() override { ReducedMotion::setForTests(std::nullopt); }
  // As a member it exists before SetUp and until after TearDown, so it covers the whole life of
  // the spinners made in a test body.
  ScopedVirtualClock clock;
};

TEST_F(SpinnerTest, TurnsWhileShownStopsWhenHiddenAndLeavesTheAppsClockAlone) {
  QWidget host;
  host.resize(100, 100);
  auto* spinner = new Spinner(Spinner::pageLook(), &host);
  // The spinner was made before this call, so it is shown together with its parent. A child added
  // to a window already on screen would stay hidden until shown itself.
  host.show();
  ASSERT_TRUE(spinner->isVisible());
  EXPECT_TRUE(spinner->isTurning());
  // A negative value means that nothing is due, so the arc must be driven by something other than
  // this clock.
  EXPECT_LT(clock->nextDueInMs(), 0) << "no timer on the application's clock";
  EXPECT_TRUE(waitUntil([&] { return spinner->angle() > 0; }, "the arc to move"));

  spinner->setRunning(false);
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_FALSE(spinner->isTurning());
  // Read after the stop and compared exactly later: a single late step of the arc would change it.
  const qreal stopped = spinner->angle();
  letEventsRun(50);
  EXPECT_EQ(spinner->angle(), stopped);
  spinner->setRunning(true);
  EXPECT_TRUE(spinner->isTurning());
}

TEST_F(SpinnerTest, ReducedMotionKeepsTheArcStill) {
  // Replaces the false from SetUp before the spinner exists, so it is made and shown under reduced
  // motion and its angle never leaves 0.
  ReducedMotion::setForTests(true);
  QWidget host;
  host.resize(100, 100);
  auto* spinner = new Spinner(&host);
  host.show();
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_FALSE(spinner->isTurning());
  letEventsRun(50);
  EXPECT_EQ(spinner->angle(), 0);
}

TEST_F(SpinnerTest, SizesAndColoursFollowTheLookAndTheTheme) {
  // The last row is a look of its own rather than a preset: its 17.5 and 2.5 add up to the 20
  // expected on each side.
  const struct {
    Spinner::Look look;
    QSize hint;
  } cases[] = {
      {Spinner::splashLook(), {36, 36}},
      {Spinner::pageLook(), {40, 40}},
      {Spinner::smallLook(), {22, 22}},
      {{17.5, 2.5, 270, false}, {20, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(Spinner(c.look).sizeHint(), c.hint) << c.look.diameter;

  Spinner spinner(Spinner::splashLook());
  EXPECT_EQ(spinner.color(), AppTheme::light().components.progress);
  // The sample points below rely on this size. In a picture 36 wide, columns 31 and 4 both lie
  // four pixels in from their edge, so they meet the ring at the same depth on opposite sides.
  spinner.resize(spinner.sizeHint());
  const QImage drawn = spinner.grab().toImage();
  // The arc starts at three o'clock and goes anticlockwise; the faint ring
  // closes the circle on the other side.
  Spinner bare({32, 4, 100, false});
  bare.resize(bare.sizeHint());
  const QImage without = bare.grab().toImage();
  // With the ring left out and the arc not reaching this side, this pixel gives the plain ground
  // to compare the faint ring with.
  const QColor ground = without.pixelColor(4, 18);
  // Row 16 is just above the middle at 18, so it falls within the first stretch of an arc that
  // runs anticlockwise from three o'clock.
  const QColor arc = drawn.pixelColor(31, 16);
  const QColor track = drawn.pixelColor(4, 18);
  EXPECT_NEAR(arc.green(), spinner.color().green(), 12);
  EXPECT_NEAR(arc.red(), spinner.color().red(), 12);
  EXPECT_NE(track, ground) << "the faint ring shows where the arc is not";
  EXPECT_GT(std::abs(track.green() - spinner.color().green()), 40) << "and it is fainter than the arc";
  EXPECT_EQ(without.pixelColor(31, 16), arc) << "the arc is the same without the ring";

  spinner.setColor(QColor(0xFF22D3EE));
  EXPECT_EQ(spinner.color(), QColor(0xFF22D3EE));
  // An empty colour drops the override and brings the theme's colour back.
  spinner.setColor(std::nullopt);
  EXPECT_EQ(spinner.color(), AppTheme::light().components.progress);
  // The ring sits in the middle of a bigger box.
  spinner.resize(80, 40);
  // A ring 36 wide centred in 80 spans columns 22 to 58. The first 20 columns must therefore match
  // the corner pixel, which serves as ground, while the 40 after them hold ink. A stretched or
  // left-aligned ring would fail the first check.
  const QImage wide = spinner.grab().toImage();
  EXPECT_EQ(inkPixels(wide, QRect(0, 0, 20, 40), wide.pixel(0, 0)), 0);
  EXPECT_GT(inkPixels(wide, QRect(20, 0, 40, 40), wide.pixel(0, 0)), 0);
}

// A window with a button behind the question.
struct Stage {
  // The white, self-filled window gives the backdrop a known colour to dim, and the focused button
  // gives the dialog a focus to hand back.
  Stage() {
    window.resize(640, 420);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    behind = new QPushButton(QStringLiteral("behind"), &window);
    behind->setGeometry(10, 10, 100, 30);
    window.show();
    behind->setFocus();
  }
  QWidget window;
  QPushButton* behind;
};

// Returns null for a hidden dialog as well as for none at all, since an answered dialog can still
// exist until its deferred deletion runs. Checking that it is really gone takes a separate
// findChild.
ConfirmDialog* shownDialog(const QWidget& window) {
  ConfirmDialog* dialog = window.findChild<ConfirmDialog*>();
  return dialog && dialog->isVisible() ? dialog : nullptr;
}

TEST(ConfirmDialog, EveryWayOfAnsweringGivesItsResult) {
  enum class Way { Yes, No, Escape, Backdrop, ClickOnCard };
  const struct {
    Way way;
    std::optional<bool> answer;  // none: still asking
  } cases[] = {
      {Way::Yes, true},
      {Way::No, false},
      {Way::Escape, false},
      {Way::Backdrop, false},
      {Way::ClickOnCard, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.way));
    Stage stage;
    // No event loop runs between this call and the lookup below, so the dialog must already be on
    // screen when ask returns. The task stays pending until an answer comes.
    auto asking = ConfirmDialog::ask(stage.behind, {.title = QStringLiteral("Кітапты өшіру"),
                                                    .text = QStringLiteral("Барлық файлдар өшіріледі."),
                                                    .yesLabel = QStringLiteral("Өшіру")});
    ConfirmDialog* dialog = shownDialog(stage.window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &stage.window) << "it sits on the window, not on the widget that asked";
    // A window's focusWidget names the child chosen for focus even when the window is not active,
    // so this holds on a desktop that gives test windows no activation.
    EXPECT_EQ(stage.window.focusWidget(), dialog->noButton());
    switch (c.way) {
      case Way::Yes: clickOn(dialog->yesButton()); break;
      case Way::No: clickOn(dialog->noButton()); break;
      case Way::Escape: {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent to the focused button, as a real key would be. Qt passes a key press that a widget
        // ignores up to its parents, which is how it can reach the dialog.
        QApplication::sendEvent(dialog->noButton(), &escape);
        break;
      }
      case Way::Backdrop: {
        // Near the window's corner, away from the centred card. The press alone has to answer, as
        // no release follows.
        const QPointF corner(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, corner, dialog->mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(dialog, &press);
        break;
      }
      case Way::ClickOnCard: clickOn(dialog->titleView()); break;
    }
    // A click on the card must leave the question open, so it is then answered with the no button
    // to let the task finish while the window still exists.
    if (!c.answer) {
      EXPECT_FALSE(asking.isReady());
      EXPECT_NE(shownDialog(stage.window), nullptr);
      clickOn(dialog->noButton());
      EXPECT_FALSE(runTask(asking));
      continue;
    }
    EXPECT_EQ(runTask(asking), *c.answer);
    EXPECT_EQ(shownDialog(stage.window), nullptr);
    EXPECT_EQ(stage.window.focusWidget(), stage.behind) << "the focus goes back where it was";
    // Widgets released with deleteLater go only when this kind of event is delivered, so it is
    // flushed explicitly before looking for the dialog again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(stage.window.findChild<ConfirmDialog*>(), nullptr) << "the dialog goes once answered";
  }
}

// The stage is on the heap so that it can be destroyed while the question is pending. The task
// outlives its window and must still finish with false instead of waiting forever. Asking with no
// widget at all gives the same answer.
TEST(ConfirmDialog, TheWindowGoingAwayIsANo) {
  auto stage = std::make_unique<Stage>();
  auto asking = ConfirmDialog::ask(&stage->window, {.title = QStringLiteral("Шығу")});
  ASSERT_NE(shownDialog(stage->window), nullptr);
  stage.reset();
  EXPECT_FALSE(runTask(asking));
  EXPECT_FALSE(runTask(ConfirmDialog::ask(nullptr, {.title = QStringLiteral("Шығу")})));
}

TEST(ConfirmDialog, ACentredCardOnADimmedBackdropThatFollowsTheWindow) {
  for (const bool destructive : {false, true}) {
    Stage stage;
    auto* dialog = new ConfirmDialog({.title = QStringLiteral("Кэшті тазалау"),
                                      .text = QStringLiteral("Барлық суреттер қайта жүктеледі."),
                                      .yesLabel = QStringLiteral("Тазалау"),
                                      .noLabel = QStringLiteral("Жабу"),
                                      .destructive = destructive},
                                     &stage.window);
    dialog->open();
    EXPECT_EQ(dialog->geometry(), stage.window.rect());
    const QRect card = dialog->card()->geometry();
    EXPECT_EQ(card.width(), ConfirmDialog::kCardWidth);
    // One pixel of slack, because the centre of a rectangle is rounded to whole pixels when its
    // size is even.
    EXPECT_LE(std::abs(card.center().x() - stage.window.rect().center().x()), 1);
    EXPECT_LE(std::abs(card.center().y() - stage.window.rect().center().y()), 1);
    EXPECT_EQ(dialog->yesButton()->text(), QStringLiteral("Тазалау"));
    EXPECT_EQ(dialog->noButton()->text(), QStringLiteral("Жабу"));
    EXPECT_EQ(buttonKindOf(dialog->yesButton()), destructive ? ButtonKind::Destructive : ButtonKind::Filled);
    EXPECT_EQ(buttonKindOf(dialog->noButton()), ButtonKind::Text);
    EXPECT_LE(dialog->card()->geometry().bottom(), stage.window.height());
    // Both positions are mapped into the dialog, so the comparison holds even if the button and
    // the text have different parents.
    EXPECT_GE(dialog->noButton()->mapTo(dialog, QPoint()).y(),
              dialog->textView()->mapTo(dialog, QPoint()).y() + dialog->textView()->height() - 1)
        << "the buttons sit under the text";

    const QImage shown = stage.window.grab().toImage();
    // Four pixels in from the bottom left corner, clear of the card. The two bounds ask for white
    // that is visibly dimmed yet not close to black.
    const QColor backdrop = shown.pixelColor(4, stage.window.height() - 4);
    EXPECT_LT(backdrop.lightness(), 200) << "the white window is dimmed";
    EXPECT_GT(backdrop.lightness(), 60);
    EXPECT_EQ(shown.pixelColor(card.center().x(), card.top() + 6), AppTheme::light().components.dialogFill);
    // Beside the label, inside the rounded end.
    const QRect yesBox = dialog->yesButton()->geometry().translated(card.topLeft());
    // The button's box was shifted by the card's corner, which takes the card as its parent. The
    // dialog starts at the window's origin, so the result is in window coordinates.
    const QColor yes = shown.pixelColor(yesBox.left() + 8, yesBox.center().y());
    const QColor expected = destructive ? AppTheme::light().accents.danger : AppTheme::light().components.filledFill;
    EXPECT_NEAR(yes.red(), expected.red(), 40);
    EXPECT_NEAR(yes.green(), expected.green(), 40);

    // A narrow window keeps a margin on both sides.
    stage.window.resize(360, 500);
    EXPECT_EQ(dialog->geometry(), stage.window.rect());
    // The full card width gives way here: the card takes the 360 pixels less one margin on each
    // side.
    EXPECT_EQ(dialog->card()->width(), 360 - 2 * ConfirmDialog::kMargin);
    dialog->answer(false);
  }
}

// Each row pairs a notice with the bar it must become. A notice without a duration takes the one
// of its kind, and a given duration or colour wins over the default. A warning has no bar kind of
// its own: it is an Info bar with the warning colour and the error's duration.
TEST(Notices, AStatesNoticeBecomesTheBarOfItsKind) {
  using K = ScreenNotice::Kind;
  const struct {
    ScreenNotice notice;
    MessageBar::Kind kind;
    QColor background;
    // Empty for a bar with no time limit, which is what a notice with an action and no duration of
    // its own gets.
    std::optional<qint64> duration;
  } cases[] = {
      {{K::Info, "Сақталды", {}, {}, {}, {}},
       MessageBar::Kind::Info,
       QColor::fromRgba(fixed_colors::kNoticeInfo),
       MessageBar::kInfoDurationMs},
      {{K::Success, "Дайын", {}, {}, {}, {}},
       MessageBar::Kind::Success,
       QColor::fromRgba(fixed_colors::kNoticeSuccess),
       MessageBar::kSuccessDurationMs},
      {{K::Error, "Қате", {}, {}, {}, {}},
       MessageBar::Kind::Error,
       QColor::fromRgba(fixed_colors::kNoticeError),
       MessageBar::kErrorDurationMs},
      {{K::Warning, "Назар", {}, {}, {}, {}},
       MessageBar::Kind::Info,
       QColor::fromRgba(fixed_colors::kNoticeWarning),
       MessageBar::kErrorDurationMs},
      {{K::Info, "Өз түсі", 1500, {}, {}, QColor(0xFF2E7D32)}, MessageBar::Kind::Info, QColor(0xFF2E7D32), 1500},
      {{K::Info, "Қайта", 6000, "Қайта көру", [] {}, {}},
       MessageBar::Kind::Info,
       QColor::fromRgba(fixed_colors::kNoticeInfo),
       6000},
      {{K::Info, "Күтеді", {}, "Ашу", [] {}, {}},
       MessageBar::Kind::Info,
       QColor::fromRgba(fixed_colors::kNoticeInfo),
       std::nullopt},
  };
  QWidget window;
  window.resize(600, 400);
  window.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice.text.toStdString());
    // The rows share one window, so each new bar must also take over as the current one from the
    // bar before it.
    MessageBar* bar = showNotice(&window, c.notice);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(MessageBar::current(&window), bar);
    EXPECT_EQ(bar->kind(), c.kind);
    EXPECT_EQ(bar->message(), c.notice.text);
    EXPECT_EQ(bar->shownBackground(), c.background);
    EXPECT_EQ(bar->durationMs(), c.duration);
    EXPECT_EQ(bar->actionButton() != nullptr, c.notice.hasAction());
    if (bar->actionButton()) {
      EXPECT_EQ(bar->actionButton()->text(), c.notice.actionLabel);
    }
  }
  EXPECT_EQ(showNotice(nullptr, cases[0].notice), nullptr);
}

// A bar belongs to the screen that raised it: a screen pushed over it ends
// a bar waiting for an answer, a covered screen raises none over the one on
// top, and a timed bar of a screen that closes stays its time.
TEST(Notices, ABarBelongsToTheScreenThatRaisedIt) {
  QWidget window;
  window.resize(600, 400);
  auto* pages = new QStackedWidget(&window);
  pages->resize(window.size());
  AppNavigator navigator(pages);
  auto* shelf = new QWidget;
  pages->addWidget(shelf);
  window.show();
  // An action and no duration: this bar waits for an answer, unlike the timed one raised later by
  // the reader.
  const ScreenNotice retry{ScreenNotice::Kind::Info,
                           QStringLiteral("Жүктеу сәтсіз"),
                           std::nullopt,
                           QStringLiteral("Қайталау"),
                           [] {},
                           std::nullopt};
  // A guarded pointer, since the bar may be deleted during navigation. It then turns null, and the
  // checks below accept either a deleted or a hidden bar.
  QPointer<MessageBar> bar = showNotice(shelf, retry);
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->owner(), shelf);

  auto* reader = new QWidget;
  auto pushed = navigator.push(reader);
  letEventsRun(20);
  EXPECT_TRUE(!bar || !bar->isVisible()) << "the shelf's bar does not follow into the reader";
  EXPECT_EQ(MessageBar::current(&window), nullptr);
  // News of the covered shelf stays with it.
  QPointer<MessageBar> late = showNotice(shelf, retry);
  letEventsRun(20);
  EXPECT_TRUE(!late || !late->isVisible());
  EXPECT_EQ(MessageBar::current(&window), nullptr);

  // The reader's own timed bar outlives its close.
  QPointer<MessageBar> saved =
      showNotice(reader, {ScreenNotice::Kind::Success, QStringLiteral("Сақталды"), {}, {}, {}, {}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->owner(), reader);
  EXPECT_TRUE(AppNavigator::pop(reader));
  letEventsRun(20);
  // Here the bar must both still exist and be visible, although the screen that owns it has just
  // been popped.
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->isVisible());
}

}  // namespace
}  // namespace maralen::testing
