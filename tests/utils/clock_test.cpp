/*
 * Tests the clock that sleeps, timers and deadlines run on, first in its virtual form and then as
 * the real SystemClock. A ScopedVirtualClock takes over for its scope, and time then moves only
 * through advance(), which fires whatever falls due on the way. The later tests cover what happens
 * at the edges: sleeps and timers that outlive their clock, and sleeps hurried to an early end. A
 * sleep cut short in these ways resumes from the event loop, so those tests have to turn the loop
 * before they see a result.
 */
#include "utils/clock.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <optional>

using maralen::testing::ScopedVirtualClock;

namespace {
QCoro::Task<int> sleepThenAnswer(qint64 ms, int answer) {
  co_await maralen::sleep(ms);
  co_return answer;
}
}  // namespace

TEST(VirtualClock, SleepCompletesOnlyWhenTimeIsAdvancedAndTakesNoRealTime) {
  ScopedVirtualClock clock;
  const qint64 start = clock->nowMs();
  auto task = sleepThenAnswer(30'000, 7);
  // The sleep is one timer on the virtual clock, nothing on the system clock:
  // it ends inside advance(), not after any real wait.
  EXPECT_EQ(clock->pendingTimers(), 1);
  EXPECT_EQ(clock->nextDueInMs(), 30'000);
  // One millisecond short of the due time nothing happens, so the next single step shows the
  // boundary is exact and inclusive.
  clock->advance(29'999);
  EXPECT_FALSE(task.isReady());
  clock->advance(1);
  ASSERT_TRUE(task.isReady());
  EXPECT_EQ(clock->pendingTimers(), 0);
  EXPECT_EQ(maralen::testing::runTask(task), 7);
  EXPECT_EQ(clock->nowMs() - start, 30'000);
}

TEST(VirtualClock, TimersFireInDueOrderAtTheirOwnInstant) {
  ScopedVirtualClock clock;
  const qint64 start = clock->nowMs();
  std::vector<std::pair<int, qint64>> fired;
  auto& c = maralen::Clock::current();
  // Added first but due last, so the order of firing follows the due time. The two timers at 100
  // then show that equal times keep the order in which they were added.
  c.callLater(300, nullptr, [&] { fired.push_back({3, c.nowMs() - start}); });
  c.callLater(100, nullptr, [&] { fired.push_back({1, c.nowMs() - start}); });
  c.callLater(100, nullptr, [&] {
    fired.push_back({2, c.nowMs() - start});
    // Scheduled while advancing and due inside the window: fires too.
    c.callLater(50, nullptr, [&] { fired.push_back({4, c.nowMs() - start}); });
  });
  const auto cancelled = c.callLater(200, nullptr, [&] { fired.push_back({99, 0}); });
  c.cancel(cancelled);
  clock->advance(1'000);
  // Each callback sees its own due time and not the end of the window: the timer added at 100 with
  // a delay of 50 reads 150, although advance() was asked for 1000. The cancelled 99 is absent.
  EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{1, 100}, {2, 100}, {4, 150}, {3, 300}}));
  EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(VirtualClock, ContextDestroyedBeforeTheTimerSuppressesIt) {
  ScopedVirtualClock clock;
  bool fired = false;
  auto* context = new QObject;
  maralen::Clock::current().callLater(10, context, [&] { fired = true; });
  // The context object is the timer's lifetime guard: deleting it must keep the callback from
  // running, since a real callback would often use that object.
  delete context;
  clock->advance(20);
  EXPECT_FALSE(fired);
}

TEST(VirtualClock, PeriodicTimerTicksWithoutDriftUntilStopped) {
  ScopedVirtualClock clock;
  maralen::PeriodicTimer timer;
  std::vector<qint64> ticks;
  const qint64 start = clock->nowMs();
  QObject::connect(&timer, &maralen::PeriodicTimer::tick, [&] { ticks.push_back(clock->nowMs() - start); });
  timer.start(900'000);
  // One advance over three periods gives three separate ticks, each at a multiple of 900'000, the
  // last exactly at the end of the window.
  clock->advance(2'700'000);
  EXPECT_EQ(ticks, (std::vector<qint64>{900'000, 1'800'000, 2'700'000}));
  timer.stop();
  clock->advance(900'000);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST(VirtualClock, SingleShotTimerCancelsOnRestartAndDestruction) {
  ScopedVirtualClock clock;
  int fired = 0;
  {
    maralen::SingleShotTimer timer;
    // The amounts 1, 10 and 100 tell the callbacks apart in one sum: a final 10 means that only
    // the second ran.
    timer.start(100, [&] { fired += 1; });
    // Restarting replaces the callback and the due time together. At 150 the first timer's 100 has
    // passed without effect, and the new one fires at 200.
    timer.start(200, [&] { fired += 10; });
    clock->advance(150);
    EXPECT_EQ(fired, 0);
    clock->advance(50);
    EXPECT_EQ(fired, 10);
    // Still pending when the timer leaves scope, so the advance below must not run it.
    timer.start(100, [&] { fired += 100; });
  }
  clock->advance(500);
  EXPECT_EQ(fired, 10);
}

TEST(VirtualClock, DeadlineCountsDownOnTheInstalledClock) {
  ScopedVirtualClock clock;
  maralen::Deadline deadline(6'000);
  EXPECT_EQ(deadline.remainingMs(), 6'000);
  // The deadline is reached at exactly 6'000, not a millisecond later: at 5'999 one is still left.
  clock->advance(5'999);
  EXPECT_FALSE(deadline.expired());
  clock->advance(1);
  EXPECT_TRUE(deadline.expired());
}

TEST(VirtualClock, SleepsStillPendingWhenTheClockEndsResumeFromTheEventLoopOnTheSystemClock) {
  // A pacing pause that sleeps again after it wakes, as a back-fill loop
  // does: once the test clock is gone, the rest of its sleeps are the
  // system clock's.
  int rounds = 0;
  // The coroutine reads its capture through this closure each time it resumes, so the closure
  // needs a name and must outlive the task declared after it.
  auto pacedLoop = [&rounds]() -> QCoro::Task<int> {
    for (; rounds < 3; ++rounds) co_await maralen::sleep(70);
    co_return rounds;
  };
  std::optional<QCoro::Task<int>> task;
  {
    ScopedVirtualClock clock;
    task.emplace(pacedLoop());
    // Ends the first sleep only. The loop counts one round and at once starts the second sleep,
    // which is the timer left pending when the clock goes.
    clock->advance(70);
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(clock->pendingTimers(), 1);
  }
  EXPECT_EQ(rounds, 1) << "resumed from the event loop, not inside the clock's end";
  EXPECT_EQ(maralen::testing::runTask(*task), 3);
}

TEST(SystemClock, SleepResumesOnTheEventLoop) {
  // Whether the sleep's deadline had passed when it resumed, as the clock
  // itself tells.
  auto sleepPastItsDeadline = []() -> QCoro::Task<bool> {
    // Taken before the sleep begins, so a sleep that lasts its full 30 ms must find the deadline
    // expired.
    const maralen::Deadline deadline(30);
    co_await maralen::sleep(30);
    co_return deadline.expired();
  };
  auto task = sleepPastItsDeadline();
  EXPECT_FALSE(task.isReady());
  EXPECT_TRUE(maralen::testing::runTask(task));
}

TEST(SystemClock, HurriedSleepsResumeFromTheEventLoopNowAndLaterOnesAtTheNextTurn) {
  // A clock of its own, so the context's clock stays unhurried for the rest.
  maralen::SystemClock clock;
  bool firstDone = false;
  bool secondDone = false;
  // A bare awaiter that hands its coroutine to this particular clock, where maralen::sleep() has
  // no parameter for one.
  struct Sleep {
    maralen::SystemClock& clock;
    qint64 ms;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { clock.sleepFor(ms, handle); }
    void await_resume() const noexcept {}
  };
  auto sleeper = [&clock](qint64 ms, bool& done) -> QCoro::Task<void> {
    co_await Sleep{clock, ms};
    done = true;
  };
  auto first = sleeper(60'000, firstDone);
  // A turn of the loop with a minute still to go must leave the sleep alone, so the later
  // resumption is due to hurrySleeps().
  QCoreApplication::processEvents();
  EXPECT_FALSE(firstDone);

  clock.hurrySleeps();
  EXPECT_TRUE(clock.isHurried());
  EXPECT_FALSE(firstDone) << "resumed from the event loop, not inside the call";
  QCoreApplication::processEvents();
  EXPECT_TRUE(firstDone);

  // Hurrying lasts: a sleep begun afterwards with the same 60'000 ms still suspends, but one turn
  // of the loop ends it.
  auto second = sleeper(60'000, secondDone);
  EXPECT_FALSE(secondDone);
  QCoreApplication::processEvents();
  EXPECT_TRUE(secondDone);
}

TEST(SystemClock, TimersStillPendingWhenTheClockEndsAreFreedAndASleepAmongThemResumes) {
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = held;
  bool fired = false;
  bool slept = false;
  std::optional<QCoro::Task<void>> sleeper;
  {
    maralen::SystemClock clock;
    // The callback takes over the only strong reference, so the weak pointer expires exactly when
    // the callback is destroyed. Its delay of 0 makes it due at once, but no event loop turns
    // inside this block.
    clock.callLater(0, nullptr, [&fired, held = std::move(held)] { fired = true; });
    struct Sleep {
      maralen::SystemClock& clock;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> handle) { clock.sleepFor(60'000, handle); }
      void await_resume() const noexcept {}
    };
    // The lambda is a temporary, gone after this statement while the coroutine is still suspended.
    // It captures nothing and takes what it needs as parameters, which the coroutine keeps.
    sleeper.emplace([](maralen::SystemClock& c, bool& done) -> QCoro::Task<void> {
      co_await Sleep{c};
      done = true;
    }(clock, slept));
    EXPECT_FALSE(watched.expired());
  }
  EXPECT_TRUE(watched.expired()) << "the timer and its callback were freed with the clock";
  EXPECT_FALSE(slept) << "resumed from the event loop, not inside the clock's end";
  // Turning the loop gives the zero-delay timer its chance to fire had it survived, and lets the
  // sleeper go on long before its 60'000 ms.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(fired);
  EXPECT_TRUE(slept);
}
