// The home's background queue on a virtual clock: a scripted idle gate
// (every pass takes one 120 ms poll; closed, it polls until opened) and
// works that record their runs.
#include "controllers/home/home_background_queue.h"

#include "support/coro_helpers.h"
#include "support/gate.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace maralen::testing {
namespace {

// Held through a shared_ptr, so a test can flip `open` while a gate coroutine is asleep and have
// it noticed at the next poll.
struct IdleScript {
  bool open = true;
  int passes = 0;
};

// The pointer is taken by value so that the coroutine frame keeps the script alive across each
// sleep. The sleep comes before the check, so even an open gate needs the virtual clock to move
// once before it lets a task start.
QCoro::Task<void> scriptedIdle(std::shared_ptr<IdleScript> script) {
  do {
    co_await sleep(120);
  } while (!script->open);
  ++script->passes;
}

struct Failure {
  QString name;
  QString message;
};

class HomeBackgroundQueueTest : public ::testing::Test {
 protected:
  // The reporter and the start hook capture the fixture itself, so a queue must not outlive the
  // test that made it; each test holds its queue in a local, which goes before the fixture's
  // members do.
  std::unique_ptr<HomeBackgroundQueue> makeQueue(bool reporterThrows = false) {
    auto made = std::make_unique<HomeBackgroundQueue>(
        [script = idle] { return scriptedIdle(script); },
        [this, reporterThrows](const QString& name, std::exception_ptr error, const QString&) {
          // Recorded before the optional throw, so a breaking reporter still leaves its entry to
          // be counted.
          failures.push_back({name, describeException(error)});
          if (reporterThrows) throw AppError(QStringLiteral("reporter broke"));
        });
    made->setOnTaskStarted([this](const QString& name) { started << name; });
    return made;
  }

  // A work that notes its tag.
  HomeBackgroundQueue::Work note(const QString& tag) {
    // The work has no suspension point: once started, it notes its tag and finishes in one go.
    return [this, tag]() -> QCoro::Task<void> {
      ran << tag;
      co_return;
    };
  }

  // Moves the virtual clock in poll steps until `done` holds.
  ::testing::AssertionResult driveUntil(const std::function<bool()>& done, std::string_view what) {
    // The condition is checked before the clock moves, so one that already holds costs no virtual
    // time. The limit is 400 steps of 120 ms, 48 virtual seconds, after which a stuck queue fails
    // the test instead of hanging it.
    for (int step = 0; step < 400; ++step) {
      if (done()) return ::testing::AssertionSuccess();
      clock->advance(120);
      letEventsRun(0);
    }
    // One more check, because the last advance may be the one that made the condition true.
    return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "never: " << what;
  }

  static bool allDone(const std::vector<Completion<void>>& completions) {
    for (const Completion<void>& c : completions)
      if (!c.isDone()) return false;
    return true;
  }

  ScopedVirtualClock clock;
  std::shared_ptr<IdleScript> idle = std::make_shared<IdleScript>();
  QStringList ran;
  QStringList started;
  std::vector<Failure> failures;
};

// The tag is kept apart from the name so that `ran` shows which of several works under one name
// was run.
struct Scheduled {
  const char* name;
  int priority;
  const char* tag;
};

struct OrderCase {
  const char* what;
  std::vector<Scheduled> scheduled;
  QStringList expected;
};

TEST_F(HomeBackgroundQueueTest, RunsBySmallestPriorityThenFirstScheduledWithReplacementInPlace) {
  // In the second case A waits at priority 1 and is scheduled again with -5. Had the new priority
  // counted, "a2" would run first; the expected b, a2, c shows that A kept its 1 and its place
  // ahead of C, and took over only the later work.
  const std::vector<OrderCase> cases = {
      {"priority, ties in scheduling order",
       {{"A", 1, "a"}, {"B", 0, "b"}, {"C", 0, "c"}, {"D", -1, "d"}},
       {"d", "b", "c", "a"}},
      {"a waiting name keeps its priority and place; the later work runs once",
       {{"A", 1, "a1"}, {"B", 0, "b"}, {"A", -5, "a2"}, {"C", 1, "c"}},
       {"b", "a2", "c"}},
      {"negative priorities first",
       {{"late", 2, "late"}, {"early", -1, "early"}, {"mid", 0, "mid"}},
       {"early", "mid", "late"}},
      {"one name scheduled three times runs once", {{"X", 0, "x1"}, {"X", 0, "x2"}, {"X", 3, "x3"}}, {"x3"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    ran.clear();
    auto queue = makeQueue();
    std::vector<Completion<void>> completions;
    // A replaced name still hands out a completion per call, and all of them are awaited below:
    // the single run of "x3" has to finish three completions.
    for (const Scheduled& s : c.scheduled)
      completions.push_back(queue->schedule(QString::fromLatin1(s.name), note(QString::fromLatin1(s.tag)), s.priority));
    queue->start();
    ASSERT_TRUE(driveUntil([&] { return allDone(completions); }, "every completion"));
    EXPECT_EQ(ran, c.expected);
    EXPECT_FALSE(queue->isDraining());
    EXPECT_TRUE(queue->waitingNames().isEmpty());
  }
}

TEST_F(HomeBackgroundQueueTest, NothingRunsBeforeStartAndTheOrderHoldsAfterIt) {
  auto queue = makeQueue();
  Completion<void> a = queue->schedule("A", note("a"), 1);
  Completion<void> b = queue->schedule("B", note("b"), 0);
  // Fifty virtual seconds, hundreds of times the gate's poll, so a queue that drained without
  // start() would have shown it.
  for (int i = 0; i < 50; ++i) clock->advance(1'000);
  letEventsRun(20);
  EXPECT_TRUE(ran.isEmpty());
  EXPECT_FALSE(a.isDone());
  EXPECT_FALSE(queue->isDraining());
  // Waiting names are listed in scheduling order, not in running order: A comes first here
  // although B, with the smaller priority, runs first.
  EXPECT_EQ(queue->waitingNames(), QStringList({"A", "B"}));
  queue->start();
  ASSERT_TRUE(driveUntil([&] { return a.isDone() && b.isDone(); }, "both"));
  EXPECT_EQ(ran, QStringList({"b", "a"}));
}

TEST_F(HomeBackgroundQueueTest, NoTaskStartsWhileTheGateIsClosedAndTheRunningOneIsNotPaused) {
  auto queue = makeQueue();
  queue->start();
  auto release = std::make_shared<Gate>();
  // The gate splits the work into two halves, which lets the test close the idle script while the
  // task is provably in the middle.
  Completion<void> slow = queue->schedule("slow", [this, release]() -> QCoro::Task<void> {
    ran << QStringLiteral("slow:start");
    co_await release->wait();
    ran << QStringLiteral("slow:end");
  });
  ASSERT_TRUE(driveUntil([&] { return ran.size() == 1; }, "the slow task started"));
  idle->open = false;  // the user scrolls
  // With -3 and nothing else waiting, only the closed gate can hold this task back.
  Completion<void> next = queue->schedule("next", note("next"), -3);
  release->open();
  ASSERT_TRUE(waitUntil([&] { return slow.isDone(); }, "the running task finished while closed"));
  // Thirty polls' worth of time with the gate closed, enough for a wrongly started task to appear
  // in `ran`.
  for (int i = 0; i < 30; ++i) clock->advance(120);
  letEventsRun(20);
  EXPECT_EQ(ran, QStringList({"slow:start", "slow:end"}));
  EXPECT_FALSE(next.isDone());
  idle->open = true;
  ASSERT_TRUE(driveUntil([&] { return next.isDone(); }, "the next task after the gate opened"));
  EXPECT_EQ(ran.last(), QStringLiteral("next"));
}

TEST_F(HomeBackgroundQueueTest, TheRunningNameIsJoinedAndASmallerPriorityWaitsForIt) {
  auto queue = makeQueue();
  queue->start();
  auto release = std::make_shared<Gate>();
  // Filled from inside A's work; its having a value is also the signal that A is running.
  std::optional<Completion<void>> joined;
  Completion<void> first = queue->schedule("A", [&, release]() -> QCoro::Task<void> {
    ran << QStringLiteral("a");
    // Scheduling its own name gives the running completion back; never
    // awaited here.
    joined = queue->schedule("A", note("a-again"), -9);
    queue->schedule("B", note("b"), 5);
    queue->schedule("C", note("c"), -1);
    co_await release->wait();
  });
  ASSERT_TRUE(driveUntil([&] { return joined.has_value(); }, "A scheduled itself"));
  EXPECT_FALSE(joined->isDone());
  EXPECT_EQ(queue->runningName(), std::optional<QString>("A"));
  EXPECT_EQ(queue->waitingNames(), QStringList({"B", "C"}));
  release->open();
  ASSERT_TRUE(waitUntil([&] { return first.isDone() && joined->isDone(); }, "A and its joiner"));
  ASSERT_TRUE(driveUntil([&] { return ran.size() == 3; }, "B and C"));
  // C at -1 overtakes B at 5, although B was scheduled first, but neither cuts into A.
  EXPECT_EQ(ran, QStringList({"a", "c", "b"}));

  // Finished, the name is new again.
  Completion<void> again = queue->schedule("A", note("a-later"));
  ASSERT_TRUE(driveUntil([&] { return again.isDone(); }, "A again"));
  EXPECT_EQ(ran.last(), QStringLiteral("a-later"));
}

TEST_F(HomeBackgroundQueueTest, DisposeMidRunCompletesTheWaitingWithoutRunningThem) {
  auto queue = makeQueue();
  queue->start();
  auto release = std::make_shared<Gate>();
  Completion<void> running = queue->schedule("run", [this, release]() -> QCoro::Task<void> {
    ran << QStringLiteral("run:start");
    co_await release->wait();
    ran << QStringLiteral("run:end");
  });
  ASSERT_TRUE(driveUntil([&] { return !ran.isEmpty(); }, "the first task started"));
  Completion<void> waitingB = queue->schedule("B", note("b"));
  Completion<void> waitingC = queue->schedule("C", note("c"), -1);
  EXPECT_EQ(queue->waitingNames(), QStringList({"B", "C"}));

  queue->dispose();
  // Checked with no event processing in between: dispose() itself completes the waiting tasks, so
  // their callers are not left hanging.
  EXPECT_TRUE(waitingB.isDone());
  EXPECT_TRUE(waitingC.isDone());
  EXPECT_FALSE(running.isDone());
  EXPECT_TRUE(queue->waitingNames().isEmpty());
  // After disposal a new task is not queued; the caller gets a completion that is already done.
  Completion<void> late = queue->schedule("late", note("late"));
  EXPECT_TRUE(late.isDone());
  EXPECT_TRUE(queue->waitingNames().isEmpty());

  release->open();
  ASSERT_TRUE(waitUntil([&] { return running.isDone(); }, "the running task's completion"));
  ASSERT_TRUE(waitUntil([&] { return !queue->isDraining(); }, "the loop ended"));
  // Ten more poll intervals, to show that B, C and the late work stay unrun after the loop has
  // ended.
  for (int i = 0; i < 10; ++i) clock->advance(120);
  letEventsRun(20);
  EXPECT_EQ(ran, QStringList({"run:start", "run:end"}));
  EXPECT_TRUE(queue->isDisposed());
}

TEST_F(HomeBackgroundQueueTest, AFailingTaskIsReportedAndTheNextStillRuns) {
  auto queue = makeQueue();
  Completion<void> bad = queue->schedule("bad", []() -> QCoro::Task<void> {
    throw AppError(QStringLiteral("no network"));
    // Never reached, but it makes the lambda a coroutine, so the error is thrown inside the task
    // and not out of the call that creates it.
    co_return;
  });
  Completion<void> good = queue->schedule("good", note("good"), 1);
  queue->start();
  // A failing task's completion ends too; the error itself goes to the reporter.
  ASSERT_TRUE(driveUntil([&] { return bad.isDone() && good.isDone(); }, "both tasks"));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].name, QStringLiteral("bad"));
  EXPECT_TRUE(failures[0].message.contains(QStringLiteral("no network"))) << failures[0].message.toStdString();
  EXPECT_EQ(ran, QStringList({"good"}));
  EXPECT_EQ(started, QStringList({"bad", "good"}));
}

// The reporter's own exception leaves the drain loop, which must still clear its running name and
// its draining state, or no later schedule() could start it again.
TEST_F(HomeBackgroundQueueTest, AFailingReporterEndsTheLoopUntilTheNextNewName) {
  auto queue = makeQueue(/*reporterThrows=*/true);
  Completion<void> bad = queue->schedule("bad", []() -> QCoro::Task<void> {
    throw AppError(QStringLiteral("broken"));
    co_return;
  });
  Completion<void> after = queue->schedule("after", note("after"), 1);
  queue->start();
  ASSERT_TRUE(driveUntil([&] { return bad.isDone(); }, "the failing task completed"));
  ASSERT_TRUE(waitUntil([&] { return !queue->isDraining(); }, "the loop left with the reporter's error"));
  EXPECT_FALSE(queue->runningName().has_value());
  for (int i = 0; i < 20; ++i) clock->advance(120);
  letEventsRun(20);
  // The task behind the failed one is neither lost nor run; it stays in the queue until something
  // restarts the loop.
  EXPECT_FALSE(after.isDone());
  EXPECT_EQ(queue->waitingNames(), QStringList({"after"}));

  // A waiting name scheduled again does not restart the loop; a new one does.
  queue->schedule("after", note("after"), 1);
  letEventsRun(10);
  EXPECT_FALSE(queue->isDraining());
  Completion<void> fresh = queue->schedule("fresh", note("fresh"), 0);
  ASSERT_TRUE(driveUntil([&] { return after.isDone() && fresh.isDone(); }, "the rest after a new name"));
  // The restarted loop orders old and new work together: "fresh" at 0 goes before "after" at 1.
  // The failed task is not tried again, so the count of failures stays at one.
  EXPECT_EQ(ran, QStringList({"fresh", "after"}));
  EXPECT_EQ(failures.size(), 1u);
}

}  // namespace
}  // namespace maralen::testing
