// The shared pull-to-refresh wrapper around a plain scroll area: a drag or
// a wheel pull at the top asks for one refresh, also when the content is
// shorter than the view; a drag that starts on a button pulls and does not
// click it; F5 asks too; away from the top the area just scrolls.
#include "widgets/pull_to_refresh_area.h"

#include "support/coro_helpers.h"
#include "support/virtual_clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

struct Page {
  explicit Page(int contentHeight) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setMinimumHeight(contentHeight);
    auto* layout = new QVBoxLayout(body);
    button = new QPushButton(QStringLiteral("row"), body);
    button->setMinimumHeight(60);
    field = new QLineEdit(body);
    layout->addWidget(button);
    layout->addWidget(field);
    layout->addStretch();
    scroll->setWidget(body);
    area = std::make_unique<PullToRefreshArea>(scroll);
    area->resize(400, 500);
    area->show();
    QObject::connect(area.get(), &PullToRefreshArea::refreshPulled, [this] { ++pulls; });
    QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    letEventsRun(10);
  }
  QWidget* viewport() const { return area->content()->viewport(); }
  void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
  // A press at `at` of `target`, moved down by `dy`, released there.
  void drag(QWidget* target, QPoint at, int dy, bool release = true) {
    mouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
      mouse(target, QEvent::MouseMove, at + QPoint(0, dy * step / 4), Qt::LeftButton);
    if (release) mouse(target, QEvent::MouseButtonRelease, at + QPoint(0, dy), Qt::NoButton);
  }
  // A wheel turn that no child takes reaches the viewport.
  void wheel(int angle) {
    const QPointF at(200, 400);
    QWheelEvent event(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport(), &event);
  }

  std::unique_ptr<PullToRefreshArea> area;
  QPushButton* button = nullptr;
  QLineEdit* field = nullptr;
  int pulls = 0;
  int clicks = 0;
};

TEST(PullToRefreshAreaTest, ADragFarEnoughAtTheTopAsksOnceForShortAndLongContent) {
  for (const int height : {120, 3000}) {
    SCOPED_TRACE(height);
    Page page(height);
    const QPoint top(200, 200);
    // A short pull shows the indicator and springs back without asking.
    page.drag(page.viewport(), top, 60, false);
    EXPECT_TRUE(page.area->indicator()->isVisible());
    EXPECT_GT(page.area->pullDistance(), 0);
    EXPECT_LT(page.area->pullDistance(), PullToRefreshGesture::kPullThreshold);
    page.mouse(page.viewport(), QEvent::MouseButtonRelease, top + QPoint(0, 60), Qt::NoButton);
    EXPECT_EQ(page.pulls, 0);
    EXPECT_FALSE(page.area->indicator()->isVisible());
    // Far enough: one refresh; the pull stops at its most.
    page.drag(page.viewport(), top, 400, false);
    EXPECT_EQ(page.area->pullDistance(), PullToRefreshGesture::kMaxPull);
    page.mouse(page.viewport(), QEvent::MouseButtonRelease, top + QPoint(0, 400), Qt::NoButton);
    EXPECT_EQ(page.pulls, 1);
    EXPECT_EQ(page.area->pullDistance(), 0);
    // A drag upwards asks for nothing.
    page.drag(page.viewport(), top, -300);
    EXPECT_EQ(page.pulls, 1);
  }
}

TEST(PullToRefreshAreaTest, ADragFromAButtonPullsWithoutClickingAndAPlainClickStillClicks) {
  Page page(200);
  const QPoint centre = page.button->rect().center();
  page.drag(page.button, centre, 300);
  EXPECT_EQ(page.pulls, 1);
  EXPECT_EQ(page.clicks, 0);
  EXPECT_FALSE(page.button->isDown());
  page.mouse(page.button, QEvent::MouseButtonPress, centre, Qt::LeftButton);
  page.mouse(page.button, QEvent::MouseButtonRelease, centre, Qt::NoButton);
  EXPECT_EQ(page.clicks, 1);
  EXPECT_EQ(page.pulls, 1);
}

TEST(PullToRefreshAreaTest, AwayFromTheTopADragAndTheWheelDoNotPull) {
  ScopedVirtualClock clock;
  Page page(3000);
  QScrollBar* bar = page.area->content()->verticalScrollBar();
  bar->setValue(400);
  page.drag(page.viewport(), QPoint(200, 200), 300);
  EXPECT_EQ(page.pulls, 0);
  page.wheel(120);
  EXPECT_LT(bar->value(), 400);
  EXPECT_EQ(page.pulls, 0);
  EXPECT_EQ(page.area->pullDistance(), 0);
}

TEST(PullToRefreshAreaTest, TheWheelAtTheTopPullsAndSpringsBack) {
  // Each turn of 120 pulls 24 px: the third reaches the threshold.
  struct Case {
    int contentHeight;
    QList<int> turns;
    int pulls;
  };
  const Case cases[] = {
      {120, {120, 120, 120}, 1},
      {3000, {120, 120, 120}, 1},
      {3000, {120, 120}, 0},
      {3000, {-120, -120, -120}, 0},
      // More of the same motion after the refresh asks for nothing.
      {120, {120, 120, 120, 120, 120, 120}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.contentHeight << " " << c.turns.size());
    ScopedVirtualClock clock;
    Page page(c.contentHeight);
    for (const int turn : c.turns) page.wheel(turn);
    EXPECT_EQ(page.pulls, c.pulls);
    clock->advance(PullToRefreshGesture::kWheelPullSettleMs);
    letEventsRun(5);
    EXPECT_EQ(page.area->pullDistance(), 0);
    EXPECT_FALSE(page.area->indicator()->isVisible());
    // Once settled, the wheel may ask again at the top.
    page.area->content()->verticalScrollBar()->setValue(0);
    for (int i = 0; i < 3; ++i) page.wheel(120);
    EXPECT_EQ(page.pulls, c.pulls + 1);
  }
}

TEST(PullToRefreshAreaTest, F5AsksFromTheAreaAndFromAChildOtherKeysDoNot) {
  Page page(200);
  const auto key = [](QWidget* target, int code, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(target, &event);
  };
  key(page.area.get(), Qt::Key_F5, Qt::NoModifier);
  EXPECT_EQ(page.pulls, 1);
  // A key a child ignores travels up to the area.
  key(page.button, Qt::Key_F5, Qt::NoModifier);
  EXPECT_EQ(page.pulls, 2);
  key(page.area.get(), Qt::Key_F5, Qt::ShiftModifier);
  key(page.area.get(), Qt::Key_F6, Qt::NoModifier);
  EXPECT_EQ(page.pulls, 2);
}

TEST(PullToRefreshAreaTest, TheIndicatorTurnsWhileARefreshRunsAndKeepsItsLookAcrossContents) {
  Page page(200);
  page.area->setIndicatorStroke(2.5);
  page.area->setRefreshing(true);
  EXPECT_TRUE(page.area->indicator()->isVisible());
  EXPECT_TRUE(page.area->indicator()->isSpinning());
  EXPECT_DOUBLE_EQ(page.area->indicator()->stroke(), 2.5);
  // It rests inside the top of the view, over the content.
  EXPECT_GE(page.area->indicator()->y(), 0);
  EXPECT_LT(page.area->indicator()->y(), 100);
  // A new content takes the running refresh and the look with it.
  page.area->setContent(new QScrollArea);
  letEventsRun(5);
  EXPECT_TRUE(page.area->indicator()->isVisible());
  EXPECT_DOUBLE_EQ(page.area->indicator()->stroke(), 2.5);
  page.area->setRefreshing(false);
  EXPECT_FALSE(page.area->indicator()->isVisible());
  EXPECT_FALSE(page.area->indicator()->isSpinning());
}

}  // namespace
}  // namespace maralen::testing
