/*
 * Checks that a SingleFlight joins a second caller to the run already under way. The produced
 * coroutine waits on a Release, so both calls are made before the first can finish; the start
 * count and the pointer's use count then show one run and no copies left behind.
 */
#include "support/coro_helpers.h"
#include "utils/async.h"

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

// Holds coroutines until released.
struct Release {
  Completion<void> released{Resume::Inline};
  void resumeAll() { released.complete(); }
};

QCoro::Task<std::shared_ptr<int>> produce(Release* release, std::shared_ptr<int> value) {
  co_await release->released;
  co_return value;
}

TEST(SingleFlight, LateCallersShareTheRunningResultAndNothingLeaksOrDangles) {
  Release release;
  auto value = std::make_shared<int>(7);
  int started = 0;
  SingleFlight<std::shared_ptr<int>> flight;
  // Counts real starts; the second run() must not call it.
  auto start = [&]() {
    ++started;
    return produce(&release, value);
  };
  {
    QCoro::Task<std::shared_ptr<int>> first = flight.run(start);
    QCoro::Task<std::shared_ptr<int>> second = flight.run(start);
    EXPECT_TRUE(flight.isRunning());
    release.resumeAll();
    EXPECT_EQ(*runTask(first), 7);
    EXPECT_EQ(*runTask(second), 7);
  }
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(flight.isRunning());
  // The flight's own copy and the caller's are all that is left.
  EXPECT_EQ(value.use_count(), 2);
}

}  // namespace
}  // namespace maralen::testing
