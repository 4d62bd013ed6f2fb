#include "utils/watch_stream.h"
#include "support/coro_helpers.h"
#include "utils/async.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace maralen::testing {
namespace {

// Each run waits on a gate the test opens, so the burst lands while one run
// is under way whatever the machine's speed.
TEST(CoalescedRunner, ABurstDuringARunCostsOneMoreRunAndLaterRequestsStartAfresh) {
  std::vector<Completion<bool>> gates;
  int started = 0;
  auto runner = std::make_shared<CoalescedRunner>(
      [&]() -> QCoro::Task<bool> {
        ++started;
        gates.emplace_back();
        Completion<bool> gate = gates.back();
        const bool goOn = co_await gate;
        co_return goOn;
      },
      [] { return false; }, QStringLiteral("test"));

  runner->request();
  ASSERT_EQ(started, 1);
  for (int i = 0; i < 10; ++i) runner->request();
  EXPECT_EQ(started, 1) << "nothing starts beside the running one";
  gates[0].complete(true);
  ASSERT_TRUE(waitUntil([&] { return started == 2; }, "the pending run"));
  gates[1].complete(true);
  ASSERT_TRUE(waitUntil([&] { return !runner->isRunning(); }, "the end of the runs"));
  letEventsRun(20);
  EXPECT_EQ(started, 2);

  // A run that answers false drops the pending mark.
  runner->request();
  runner->request();
  ASSERT_EQ(started, 3);
  gates[2].complete(false);
  ASSERT_TRUE(waitUntil([&] { return !runner->isRunning(); }, "the stop"));
  letEventsRun(20);
  EXPECT_EQ(started, 3);
}

}  // namespace
}  // namespace maralen::testing
