/*
 * Tests the coroutine helpers: SingleFlight, which lets concurrent callers share one run, spawn,
 * which detaches work and reports its failure, and firstValueOf, which races tasks for a first
 * value. Small coroutines sleep on a virtual clock, so the tests decide by advance() exactly when
 * each one ends. The clock must therefore be installed before a task is started.
 */
#include "utils/async.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

using maralen::testing::ScopedVirtualClock;

namespace {

// The counter goes up before the first suspension, so it counts runs that were started, whether or
// not they finish.
QCoro::Task<int> countedWork(int* starts, qint64 ms, int value) {
  ++*starts;
  co_await maralen::sleep(ms);
  co_return value;
}

QCoro::Task<int> failingWork(qint64 ms) {
  co_await maralen::sleep(ms);
  throw maralen::StateError(QStringLiteral("боз"));
}

// The co_return after the throw is never reached, but it makes the function a coroutine, so the
// exception is stored in the task instead of leaving the call.
QCoro::Task<void> failNow() {
  throw maralen::FormatError(QStringLiteral("bad input"));
  co_return;
}

}  // namespace

TEST(SingleFlight, ConcurrentCallersShareOneRunAndALaterCallStartsAfresh) {
  ScopedVirtualClock clock;
  maralen::SingleFlight<int> flight;
  int starts = 0;
  auto first = flight.run([&] { return countedWork(&starts, 100, 1); });
  // This callable would give 2, yet the caller gets 1 and starts stays at 1: the run in progress
  // is joined and the callable is not invoked.
  auto second = flight.run([&] { return countedWork(&starts, 100, 2); });
  EXPECT_TRUE(flight.isRunning());
  clock->advance(100);
  EXPECT_EQ(maralen::testing::runTask(first), 1);
  EXPECT_EQ(maralen::testing::runTask(second), 1);
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(flight.isRunning());

  auto third = flight.run([&] { return countedWork(&starts, 10, 3); });
  clock->advance(10);
  EXPECT_EQ(maralen::testing::runTask(third), 3);
  EXPECT_EQ(starts, 2);
}

TEST(SingleFlight, FailureReachesEveryWaiter) {
  ScopedVirtualClock clock;
  maralen::SingleFlight<int> flight;
  auto a = flight.run([] { return failingWork(50); });
  auto b = flight.run([] { return failingWork(50); });
  clock->advance(50);
  EXPECT_THROW(maralen::testing::runTask(a), maralen::StateError);
  EXPECT_THROW(maralen::testing::runTask(b), maralen::StateError);
  EXPECT_FALSE(flight.isRunning());
}

TEST(Spawn, FailureOfDetachedWorkIsReportedNotThrown) {
  std::vector<std::pair<QString, QString>> reports;
  maralen::setSpawnFailureHandler([&](const QString& name, const QString& message) {
    reports.push_back({name, message});
  });
  maralen::spawn(failNow(), QStringLiteral("probe"));
  // The handler captures the local vector by reference, so it is removed before the test returns.
  maralen::setSpawnFailureHandler(nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, QStringLiteral("probe"));
  EXPECT_EQ(reports[0].second, QStringLiteral("bad input"));
}

namespace {
QCoro::Task<std::optional<int>> valueAfter(qint64 ms, std::optional<int> value, int* finished) {
  co_await maralen::sleep(ms);
  ++*finished;
  co_return value;
}
QCoro::Task<std::optional<int>> failAfter(qint64 ms) {
  co_await maralen::sleep(ms);
  throw maralen::StateError(QStringLiteral("down"));
}
}  // namespace

TEST(FirstValueOf, FirstValueWinsAndTheOthersRunToTheirEnd) {
  ScopedVirtualClock clock;
  int finished = 0;
  std::vector<QCoro::Task<std::optional<int>>> tasks;
  tasks.push_back(valueAfter(100, std::nullopt, &finished));
  tasks.push_back(failAfter(50));
  tasks.push_back(valueAfter(200, 2, &finished));
  tasks.push_back(valueAfter(300, 3, &finished));
  auto race = maralen::firstValueOf(std::move(tasks));
  // By 199 ms the task at 50 has thrown and the one at 100 has ended without a value. Neither
  // settles the race, which waits for the 2 due at 200.
  clock->advance(199);
  EXPECT_FALSE(race.isReady());
  clock->advance(1);
  ASSERT_TRUE(race.isReady());
  EXPECT_EQ(maralen::testing::runTask(race), std::optional<int>(2));
  clock->advance(100);
  // The three valueAfter tasks count themselves, including the loser at 300 ms. The failing task
  // never reaches a counter.
  EXPECT_EQ(finished, 3);
}

TEST(FirstValueOf, NoValueWhenAllEndWithout) {
  ScopedVirtualClock clock;
  int finished = 0;
  std::vector<QCoro::Task<std::optional<int>>> tasks;
  tasks.push_back(valueAfter(10, std::nullopt, &finished));
  tasks.push_back(failAfter(20));
  auto race = maralen::firstValueOf(std::move(tasks));
  clock->advance(20);
  EXPECT_EQ(maralen::testing::runTask(race), std::nullopt);
  // With no tasks there is nothing to wait for, and the answer is the same empty value.
  EXPECT_EQ(maralen::testing::runTask(maralen::firstValueOf(std::vector<QCoro::Task<std::optional<int>>>{})),
            std::nullopt);
}
