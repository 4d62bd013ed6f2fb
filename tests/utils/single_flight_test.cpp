#include "support/coro_helpers.h"
#include "utils/async.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <vector>

namespace maralen::testing {
namespace {

// Holds coroutines until released.
struct Release {
  std::vector<std::coroutine_handle<>> waiting;
  struct Awaiter {
    Release* release;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { release->waiting.push_back(handle); }
    void await_resume() const noexcept {}
  };
  void resumeAll() {
    for (auto handle : std::exchange(waiting, {})) handle.resume();
  }
};

QCoro::Task<std::shared_ptr<int>> produce(Release* release, std::shared_ptr<int> value) {
  Release::Awaiter wait{release};
  co_await wait;
  co_return value;
}

TEST(SingleFlight, LateCallersShareTheRunningResultAndNothingLeaksOrDangles) {
  Release release;
  auto value = std::make_shared<int>(7);
  int started = 0;
  SingleFlight<std::shared_ptr<int>> flight;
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
