// The page-turn view driven by synthetic mouse events, keys and
// accessibility actions on the virtual clock, with a player that records
// what it is asked instead of playing.
#include "widgets/reader/book_page_turn_view.h"

#include "platform/reduced_motion.h"
#include "services/page_turn_sound_service.h"
#include "support/coro_helpers.h"
#include "support/recording_media_player.h"
#include "support/virtual_clock.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using maralen::BookPageTurnView;
using maralen::ReducedMotion;

namespace {

// Small pages keep the frames quick under the sanitizers.
constexpr int kW = 300;
constexpr int kH = 400;

// A page in its own colour that counts how often it is painted.
class CountingPage final : public QWidget {
 public:
  CountingPage(int number, QWidget* parent) : QWidget(parent), number_(number) {}
  int paints = 0;
  // The page's colour; its own by its number unless set.
  std::optional<QColor> fill;
  QColor color() const { return fill.value_or(QColor::fromHsv((number_ * 47) % 360, 60, 240)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter painter(this);
    painter.fillRect(rect(), color());
    painter.drawText(rect(), Qt::AlignCenter, QString::number(number_ + 1));
  }

 private:
  int number_;
};

class BookPageTurnViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ReducedMotion::setForTests(false); }
  // The sound's steps start from the event loop: let the last ones finish
  // before the test's context ends.
  void TearDown() override {
    view.reset();
    holder.reset();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
  }

  BookPageTurnView& make(int pages, int initial = 0, bool rightToLeft = false, bool sound = true) {
    BookPageTurnView::Inputs in = inputs(pages, initial, rightToLeft, sound);
    view = std::make_unique<BookPageTurnView>(std::move(in));
    view->resize(kW, kH);
    view->show();
    QApplication::processEvents();
    return *view;
  }

  BookPageTurnView::Inputs inputs(int pages, int initial, bool rightToLeft, bool sound) {
    BookPageTurnView::Inputs in;
    made.clear();
    for (int i = 0; i < pages; ++i) made.emplace_back(new CountingPage(i, holder.get()));
    samePages(in);
    in.initialIndex = initial;
    in.rightToLeft = rightToLeft;
    in.soundEnabled = sound;
    in.onPageChanged = [this](int index) { reports.push_back(index); };
    in.onTap = [this] { ++taps; };
    in.soundPlayerFactory = [log = soundLog](const maralen::MediaPlayerOptions&) {
      return std::make_unique<maralen::testing::RecordingMediaPlayer>(log);
    };
    return in;
  }

  // The pages made last, handed over on demand as the owner would; `asked`
  // records every index the view asks for.
  void samePages(BookPageTurnView::Inputs& in) {
    in.pageCount = int(made.size());
    in.page = [this](int index) -> QWidget* {
      asked.push_back(index);
      return made.at(std::size_t(index));
    };
  }

  void mouse(QEvent::Type type, QPointF at, qint64 time) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    event.setTimestamp(quint64(time));
    QApplication::sendEvent(view.get(), &event);
  }

  // Presses at `fromX`, moves by `dx` in ten steps over `moveMs`, holds for
  // `holdMs` and lets go.
  void drag(double fromX, double dx, qint64 moveMs, qint64 holdMs, double y = kH / 2.0) {
    mouse(QEvent::MouseButtonPress, QPointF(fromX, y), now);
    for (int i = 1; i <= 10; ++i) mouse(QEvent::MouseMove, QPointF(fromX + dx * i / 10, y), now + moveMs * i / 10);
    now += moveMs + holdMs;
    mouse(QEvent::MouseButtonRelease, QPointF(fromX + dx, y), now);
  }

  void tap(double x, double y = kH / 2.0) {
    mouse(QEvent::MouseButtonPress, QPointF(x, y), now);
    now += 60;
    mouse(QEvent::MouseButtonRelease, QPointF(x, y), now);
  }

  void advance(qint64 ms) {
    clock->advance(ms);
    QApplication::processEvents();
  }

  int plays() const { return int(soundLog->count(QStringLiteral("play"))); }

  maralen::testing::ScopedVirtualClock clock;
  std::shared_ptr<QStringList> soundLog = std::make_shared<QStringList>();
  // Pages wait here, hidden, until the view takes them.
  std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
  std::vector<QPointer<QWidget>> made;
  std::vector<int> asked;
  std::unique_ptr<BookPageTurnView> view;
  std::vector<int> reports;
  int taps = 0;
  qint64 now = 1000;
};

}  // namespace

TEST_F(BookPageTurnViewTest, DistanceAndFlingDecideTheTurn) {
  struct Case {
    const char* name;
    bool rightToLeft;
    int start;
    double dx;     // of the whole drag, in widths
    double speed;  // px/s of the drag; 0 for a slow drag held before release
    double flick;  // px/s of a last quick move back, over 50 ms
    int expected;
  };
  const Case cases[] = {
      {"slow 35 % left turns forward", false, 1, -0.35, 0, 0, 2},
      {"slow 35 % right turns back", false, 1, 0.35, 0, 0, 0},
      {"35 % forward flung back at 600 px/s turns back", false, 1, -0.35, 0, 600, 0},
      {"35 % forward flung back on the first page settles", false, 0, -0.35, 0, 600, 0},
      {"a 500 px/s flick after 5 % turns forward", false, 1, -0.05, 500, 0, 2},
      {"a 400 px/s flick after 25 % settles back", false, 1, -0.25, 400, 0, 1},
      {"right to left: 35 % left turns back", true, 1, -0.35, 0, 0, 0},
      {"right to left: 35 % left on the first page settles", true, 0, -0.35, 0, 0, 0},
      {"right to left: 35 % right turns forward", true, 1, 0.35, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    make(3, c.start, c.rightToLeft);
    const double from = kW / 2.0;
    const double dx = c.dx * kW;
    if (c.flick == 0) {
      const qint64 moveMs = c.speed > 0 ? qint64(std::abs(dx) / c.speed * 1000) : 300;
      drag(from, dx, moveMs, c.speed > 0 ? 0 : 150);
    } else {
      mouse(QEvent::MouseButtonPress, QPointF(from, kH / 2.0), now);
      for (int i = 1; i <= 10; ++i) mouse(QEvent::MouseMove, QPointF(from + dx * i / 10, kH / 2.0), now + 30 * i);
      now += 450;
      mouse(QEvent::MouseMove, QPointF(from + dx, kH / 2.0), now);
      now += 50;
      mouse(QEvent::MouseButtonRelease, QPointF(from + dx + c.flick * 0.05, kH / 2.0), now);
    }
    EXPECT_FALSE(view->isDragging());
    EXPECT_TRUE(view->isAnimating());
    advance(600);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->currentIndex(), c.expected);
    if (c.expected == c.start) {
      EXPECT_TRUE(reports.empty());
    } else {
      EXPECT_EQ(reports, std::vector<int>{c.expected});
    }
    EXPECT_FALSE(view->isTurning());
    EXPECT_EQ(view->turnOffsetX(), 0);
  }
}

TEST_F(BookPageTurnViewTest, DragsAreDampedAtTheEndsAndClampedToTheirRange) {
  make(3, 2);
  mouse(QEvent::MouseButtonPress, QPointF(280, 200), now);
  mouse(QEvent::MouseMove, QPointF(180, 200), now + 16);
  EXPECT_TRUE(view->isDragging());
  EXPECT_DOUBLE_EQ(view->turnOffsetX(), -100 * 0.25);
  mouse(QEvent::MouseMove, QPointF(170, 200), now + 32);
  EXPECT_DOUBLE_EQ(view->turnOffsetX(), (-25 - 10) * 0.25);
  EXPECT_FALSE(view->isTurning());  // no page to turn to
  now += 200;
  mouse(QEvent::MouseButtonRelease, QPointF(170, 200), now);
  advance(400);
  EXPECT_EQ(view->currentIndex(), 2);
  EXPECT_TRUE(reports.empty());

  make(3, 1);
  mouse(QEvent::MouseButtonPress, QPointF(290, 200), now);
  mouse(QEvent::MouseMove, QPointF(-1000, 200), now + 16);
  EXPECT_DOUBLE_EQ(view->turnOffsetX(), -1.35 * kW);
  EXPECT_TRUE(view->isTurning());
  ASSERT_NE(view->curl(), nullptr);
  EXPECT_GT(view->curl()->inputs().progress, 0);
  EXPECT_LE(view->curl()->inputs().progress, 2);
}

TEST_F(BookPageTurnViewTest, TapZonesTurnOrReportTheTap) {
  struct Case {
    bool rightToLeft;
    int start;
    double x;
    int expected;
    int taps;
  };
  const Case cases[] = {
      {false, 0, 0.20, 0, 0}, {false, 0, 0.50, 0, 1}, {false, 0, 0.80, 1, 0},
      {false, 1, 0.20, 0, 0}, {true, 0, 0.80, 0, 0},  {true, 0, 0.20, 1, 0},
      {false, 2, 0.80, 2, 0}, {false, 0, 0.27, 0, 0}, {false, 0, 0.29, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.rightToLeft ? "rtl " : "ltr ") << c.start << " at " << c.x);
    reports.clear();
    taps = 0;
    make(3, c.start, c.rightToLeft);
    tap(c.x * kW);
    advance(600);
    EXPECT_EQ(view->currentIndex(), c.expected);
    EXPECT_EQ(taps, c.taps);
    EXPECT_EQ(reports.size(), c.expected == c.start ? 0u : 1u);
  }
}

TEST_F(BookPageTurnViewTest, AutomaticTurnTakes520MsDrawnFromCapturesAndReportsOnce) {
  make(4, 1);
  std::vector<CountingPage*> pages;
  for (int i = 0; i < 4; ++i) pages.push_back(static_cast<CountingPage*>(view->page(i)));
  tap(0.9 * kW);
  ASSERT_TRUE(view->isTurning());
  for (CountingPage* page : pages) page->paints = 0;
  advance(260);
  ASSERT_NE(view->curl(), nullptr);
  const double middle = view->curl()->inputs().progress;
  EXPECT_GT(middle, 0.5);
  EXPECT_LT(middle, 2);
  EXPECT_FALSE(view->curl()->inputs().frontImage.isNull());
  EXPECT_FALSE(view->curl()->inputs().backImage.isNull());
  view->repaint();
  advance(259);
  EXPECT_TRUE(view->isAnimating());
  EXPECT_TRUE(reports.empty());
  // No page was laid out anew or painted while the page turned.
  for (CountingPage* page : pages) EXPECT_EQ(page->paints, 0);
  advance(1);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(reports, std::vector<int>{2});
  EXPECT_EQ(view->curl(), nullptr);
  EXPECT_TRUE(view->page(2)->isVisible());
  EXPECT_FALSE(view->page(1)->isVisible());
  advance(1000);
  EXPECT_EQ(reports, std::vector<int>{2});

  // Taps while the page turns are ignored; keys turn too.
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(view.get(), &left);
  EXPECT_TRUE(view->isAnimating());
  tap(0.9 * kW);
  advance(520);
  EXPECT_EQ(reports, (std::vector<int>{2, 1}));
}

TEST_F(BookPageTurnViewTest, AccessibilityValueAndActionsTurnPages) {
  make(12, 2);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(view.get());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("3 / 12"));
  QAccessibleActionInterface* actions = node->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
  EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));
  EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::increaseAction()), "4 / 12");
  EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::decreaseAction()), "2 / 12");
  actions->doAction(QAccessibleActionInterface::increaseAction());
  advance(520);
  EXPECT_EQ(reports, std::vector<int>{3});
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("4 / 12"));
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  advance(520);
  EXPECT_EQ(reports, (std::vector<int>{3, 2}));

  make(2, 1);
  node = QAccessible::queryAccessibleInterface(view.get());
  EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("2 / 2"));
  EXPECT_EQ(node->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::decreaseAction()});
}

TEST_F(BookPageTurnViewTest, ReducedMotionChangesThePageAtOnceWithSound) {
  ReducedMotion::setForTests(true);
  make(3, 0);
  tap(0.8 * kW);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(view->currentIndex(), 1);
  EXPECT_EQ(reports, std::vector<int>{1});
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return plays() == 1; }, "the turn sound"));

  // A drag shows no curl and turns at its end.
  mouse(QEvent::MouseButtonPress, QPointF(280, 200), now);
  mouse(QEvent::MouseMove, QPointF(50, 200), now + 100);
  EXPECT_TRUE(view->isDragging());
  EXPECT_FALSE(view->isTurning());
  EXPECT_EQ(view->curl(), nullptr);
  now += 300;
  mouse(QEvent::MouseButtonRelease, QPointF(50, 200), now);
  EXPECT_EQ(view->currentIndex(), 2);
  EXPECT_EQ(reports, (std::vector<int>{1, 2}));
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return plays() == 2; }, "the second turn sound"));
}

TEST_F(BookPageTurnViewTest, OwnerIndexWaitsForTheRunningTurnAndIsNotReported) {
  make(5, 0);
  tap(0.8 * kW);
  advance(200);
  ASSERT_TRUE(view->isAnimating());
  BookPageTurnView::Inputs next = inputs(5, 3, false, true);
  view->setInputs(std::move(next));
  EXPECT_EQ(view->pendingIndex(), 3);
  EXPECT_EQ(view->currentIndex(), 0);
  EXPECT_TRUE(view->isAnimating());
  advance(320);
  EXPECT_EQ(view->currentIndex(), 3);
  EXPECT_TRUE(reports.empty());

  // While idle it applies at once, silently and without a report.
  const int soundsBefore = plays();
  BookPageTurnView::Inputs again = inputs(5, 1, false, true);
  view->setInputs(std::move(again));
  EXPECT_EQ(view->currentIndex(), 1);
  EXPECT_FALSE(view->isAnimating());
  advance(600);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(plays(), soundsBefore);
}

TEST_F(BookPageTurnViewTest, MissingCaptureChangesThePageAtOnce) {
  make(3, 0);
  // A page that cannot take the view's size has nothing to capture.
  view->page(0)->setMaximumSize(0, 0);
  view->resize(kW + 1, kH);
  tap(0.9 * kW);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(view->currentIndex(), 1);
  EXPECT_EQ(reports, std::vector<int>{1});
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return plays() == 1; }, "the turn sound"));
}

TEST_F(BookPageTurnViewTest, ResizingDuringADragCancelsWithoutAReport) {
  make(3, 1);
  mouse(QEvent::MouseButtonPress, QPointF(280, 200), now);
  mouse(QEvent::MouseMove, QPointF(100, 200), now + 100);
  ASSERT_TRUE(view->isTurning());
  view->resize(kW + 10, kH);
  EXPECT_FALSE(view->isDragging());
  EXPECT_FALSE(view->isTurning());
  now += 150;
  mouse(QEvent::MouseButtonRelease, QPointF(100, 200), now);
  advance(600);
  EXPECT_EQ(view->currentIndex(), 1);
  EXPECT_TRUE(reports.empty());
}

TEST_F(BookPageTurnViewTest, QuickTurnsRestartOneSoundAtATime) {
  make(12, 0);
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return view->sound().isReady(); }, "the sound loads"));
  EXPECT_EQ(soundLog->first(), QStringLiteral("load page_turn.wav"));
  EXPECT_EQ(soundLog->at(1), QStringLiteral("volume 0.55"));
  for (int i = 0; i < 10; ++i) {
    tap(0.9 * kW);
    advance(520);
  }
  EXPECT_EQ(view->currentIndex(), 10);
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return plays() == 10; }, "ten sounds"));
  // Every start comes from the beginning, after the last one was paused.
  bool paused = true;
  bool atStart = false;
  for (const QString& step : *soundLog) {
    if (step == QLatin1String("pause")) paused = true;
    if (step == QLatin1String("seek 0")) atStart = paused;
    if (step == QLatin1String("play")) {
      EXPECT_TRUE(paused && atStart) << soundLog->join(", ").toStdString();
      paused = atStart = false;
    }
  }

  // Turning the sound off pauses it; on again does not load again.
  BookPageTurnView::Inputs off = inputs(12, 10, false, false);
  view->setInputs(std::move(off));
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return soundLog->last() == QLatin1String("pause"); }, "a pause"));
  BookPageTurnView::Inputs on = inputs(12, 10, false, true);
  view->setInputs(std::move(on));
  maralen::testing::letEventsRun(20);
  EXPECT_EQ(soundLog->count(QStringLiteral("load page_turn.wav")), 1);
}

TEST_F(BookPageTurnViewTest, NoPagesShowsPaperAndRefusesEveryTurn) {
  make(0, 4);
  EXPECT_EQ(view->currentIndex(), 0);
  EXPECT_EQ(view->accessibleValue(), QString());
  tap(0.9 * kW);
  tap(0.1 * kW);
  drag(280, -200, 200, 0);
  advance(600);
  EXPECT_TRUE(reports.empty());
  const QImage shown = view->grab().toImage();
  EXPECT_EQ(shown.pixelColor(kW / 2, kH / 2), QColor(Qt::white));
}

TEST_F(BookPageTurnViewTest, AKeyTurnStartsFromCapturesTakenAheadThatAPaintOfTheirPageDrops) {
  make(6, 2, false, false);
  const auto page = [&](int i) { return static_cast<CountingPage*>(made[std::size_t(i)].data()); };
  const auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &event);
  };
  const auto prepared = [&](std::initializer_list<int> pages) {
    return std::all_of(pages.begin(), pages.end(), [&](int i) { return view->hasPreparedCapture(i); });
  };
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return prepared({1, 2, 3}); }, "the page shown and both beside it"));

  // Forward by key: the sheet is the current page's picture taken ahead,
  // the page beneath the next one's; no page paints in the press.
  for (int i = 0; i < 6; ++i) page(i)->paints = 0;
  press(Qt::Key_PageDown);
  ASSERT_TRUE(view->isTurning());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(page(i)->paints, 0) << i;
  ASSERT_NE(view->curl(), nullptr);
  EXPECT_EQ(view->curl()->inputs().frontImage.pixelColor(4, 4).rgb(), page(2)->color().rgb());
  advance(600);
  ASSERT_EQ(reports, std::vector<int>{3});

  // The page now shown changes and paints: its picture taken ahead goes,
  // the hidden ones stay, and the next turn draws the page as it is now.
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return prepared({2, 3, 4}); }, "the captures after the turn"));
  page(3)->fill = QColor(Qt::red);
  page(3)->update();
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return !view->hasPreparedCapture(3); }, "the painted page dropped"));
  EXPECT_TRUE(prepared({2, 4}));
  page(3)->paints = 0;
  press(Qt::Key_PageDown);
  ASSERT_TRUE(view->isTurning());
  ASSERT_NE(view->curl(), nullptr);
  EXPECT_GT(page(3)->paints, 0);
  EXPECT_EQ(view->curl()->inputs().frontImage.pixelColor(4, 4).rgb(), QColor(Qt::red).rgb());
  advance(600);
  EXPECT_EQ(reports, (std::vector<int>{3, 4}));
}

TEST_F(BookPageTurnViewTest, ALongBookAsksOnlyForThePagesItShowsOrCaptures) {
  std::vector<int> prepared;
  BookPageTurnView::Inputs in = inputs(60, 30, false, false);
  in.preparePage = [&](int index) { prepared.push_back(index); };
  view = std::make_unique<BookPageTurnView>(std::move(in));
  view->resize(kW, kH);
  view->show();
  QApplication::processEvents();

  // Only the page shown is asked for when the view is made; once idle,
  // the two beside it, which it captures ahead. No other page becomes the
  // view's child: showing, styling or polishing the view walks no other.
  auto isChild = [&](int i) { return made[std::size_t(i)]->parentWidget() == view.get(); };
  auto wasAsked = [&](int i) { return std::find(asked.begin(), asked.end(), i) != asked.end(); };
  EXPECT_EQ(asked.front(), 30);
  EXPECT_TRUE(made[30]->isVisible());
  ASSERT_TRUE(maralen::testing::waitUntil([&] { return view->hasPreparedCapture(29) && view->hasPreparedCapture(31); },
                                          "the pages beside captured"));
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(isChild(i), std::abs(i - 30) <= 1) << i;
    EXPECT_EQ(wasAsked(i), std::abs(i - 30) <= 1) << i;
  }
  EXPECT_TRUE(made[30]->isVisible());
  EXPECT_FALSE(made[31]->isVisible());

  // A turn asks for the pages it captures, makes them ready first, and
  // shows the page it comes to.
  for (const int page : {29, 31}) EXPECT_NE(std::find(prepared.begin(), prepared.end(), page), prepared.end()) << page;
  tap(0.9 * kW);
  ASSERT_TRUE(view->isTurning());
  EXPECT_NE(std::find(prepared.begin(), prepared.end(), 30), prepared.end());
  advance(600);
  EXPECT_EQ(reports, std::vector<int>{31});
  EXPECT_TRUE(made[31]->isVisible());
  EXPECT_FALSE(made[30]->isVisible());
  maralen::testing::letEventsRun(30);
  for (const int index : asked) EXPECT_TRUE(index >= 29 && index <= 32) << index;
  EXPECT_TRUE(view->hasPreparedCapture(32));
  EXPECT_TRUE(view->hasPreparedCapture(30));

  // The owner deletes the pages it no longer wants, the one shown among
  // them, and gives fewer: the view shows the new page asked for.
  for (int i = 0; i < 60; ++i)
    if (i < 25 || i >= 35 || i == 31) delete made[std::size_t(i)];
  std::vector<QPointer<QWidget>> kept(made.begin() + 25, made.begin() + 35);
  kept[6] = new CountingPage(31, holder.get());
  BookPageTurnView::Inputs fewer = inputs(0, 6, false, false);
  made = kept;
  samePages(fewer);
  view->setInputs(std::move(fewer));
  EXPECT_EQ(view->currentIndex(), 6);
  EXPECT_TRUE(made[6]->isVisible());
  EXPECT_TRUE(isChild(6));
  EXPECT_FALSE(isChild(0));

  // The view takes the pages it was given with it; the others are the
  // owner's still.
  view.reset();
  EXPECT_TRUE(made[6].isNull());
  EXPECT_FALSE(made[0].isNull());
}
