#include "utils/async.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

using maralen::testing::ScopedVirtualClock;

namespace {

QCoro::Task<int> countedWork(int* starts, qint64 ms, int value) {
  ++*starts;
  co_await maralen::sleep(ms);
  co_return value;
}

QCoro::Task<int> failingWork(qint64 ms) {
  co_await maralen::sleep(ms);
  throw maralen::StateError(QStringLiteral("боз"));
}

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
  maralen::setSpawnFailureHandler(nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, QStringLiteral("probe"));
  EXPECT_EQ(reports[0].second, QStringLiteral("bad input"));
}
