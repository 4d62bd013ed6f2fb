/*
 * Tests Completion, a result that is set once, with a value or an error, and can be awaited by
 * several coroutines. Copies refer to the same result, which is why the helpers can take theirs by
 * value while the test completes the original. The tests separate two ways of resuming, from the
 * event loop by default or inside the completing call with Resume::Inline. They also pin what
 * later completions, late awaits, move-only values and a vanished owner lead to.
 */
#include "support/coro_helpers.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace maralen::testing {
namespace {

// Runs up to the co_await when called, so the caller has a registered waiter, or a finished task
// if the result is already there.
template <typename T>
QCoro::Task<T> awaitOn(Completion<T> completion) {
  co_return co_await completion;
}

// Notes when it goes on, so a test sees whether that happened inside
// complete() or later.
QCoro::Task<QString> awaitNoting(Completion<QString> completion, std::vector<QString>* events) {
  QString value = co_await completion;
  events->push_back(QStringLiteral("resumed"));
  co_return value;
}

// The fallback text differs from the messages the tests expect, so a task that ends normally fails
// the comparison.
QString failureOf(QCoro::Task<int>& task) {
  try {
    runTask(task);
  } catch (...) {
    return describeException(std::current_exception());
  }
  return QStringLiteral("no failure");
}

TEST(Completion, WaitersResumeFromTheEventLoopEachWithTheValue) {
  Completion<QString> completion;
  std::vector<QString> events;
  QCoro::Task<QString> first = awaitNoting(completion, &events);
  QCoro::Task<QString> second = awaitNoting(completion, &events);
  EXPECT_EQ(completion.waiting(), 2u);

  EXPECT_TRUE(completion.complete(QStringLiteral("жауап")));
  // Written after complete() has returned. Because it comes before both "resumed" entries, the
  // waiters cannot have run inside the call.
  events.push_back(QStringLiteral("completed"));
  EXPECT_EQ(completion.waiting(), 0u);
  EXPECT_FALSE(first.isReady());
  EXPECT_FALSE(second.isReady());

  EXPECT_EQ(runTask(first), QStringLiteral("жауап"));
  EXPECT_EQ(runTask(second), QStringLiteral("жауап"));
  EXPECT_EQ(events, (std::vector<QString>{"completed", "resumed", "resumed"}));
}

TEST(Completion, InlineWaitersResumeInsideCompleteEachWithTheError) {
  Completion<int> completion(Resume::Inline);
  QCoro::Task<int> first = awaitOn(completion);
  QCoro::Task<int> second = awaitOn(completion);

  EXPECT_TRUE(completion.fail(std::make_exception_ptr(StateError(QStringLiteral("сервер жауап бермеді")))));
  // Ready with no turn of the event loop in between, unlike the default mode above.
  EXPECT_TRUE(first.isReady());
  EXPECT_TRUE(second.isReady());
  EXPECT_EQ(failureOf(first), QStringLiteral("сервер жауап бермеді"));
  EXPECT_EQ(failureOf(second), QStringLiteral("сервер жауап бермеді"));
}

TEST(Completion, AwaitingAfterCompletionGoesOnAtOnce) {
  for (const Resume resume : {Resume::FromEventLoop, Resume::Inline}) {
    SCOPED_TRACE(resume == Resume::Inline ? "inline" : "from the event loop");
    Completion<int> value(resume);
    // Completing with nobody waiting is allowed, and the value is kept for whoever awaits later.
    value.complete(7);
    QCoro::Task<int> reading = awaitOn(value);
    ASSERT_TRUE(reading.isReady());
    EXPECT_EQ(runTask(reading), 7);

    Completion<void> failed(resume);
    failed.fail(std::make_exception_ptr(FormatError(QStringLiteral("bad"))));
    QCoro::Task<void> waiting = awaitOn(failed);
    // The stored error does not prevent readiness: it is thrown only when the result is taken.
    ASSERT_TRUE(waiting.isReady());
    EXPECT_THROW(runTask(waiting), FormatError);
  }
}

TEST(Completion, OnlyTheFirstCompletionCounts) {
  Completion<int> completion;
  QCoro::Task<int> waiter = awaitOn(completion);
  // A failure without an error is refused and completes nothing.
  EXPECT_THROW(completion.fail(nullptr), StateError);
  EXPECT_FALSE(completion.isDone());

  EXPECT_TRUE(completion.complete(1));
  // The return value says whether this call was the one that counted. Neither the later 2 nor the
  // late error replaces the 1 that the waiter and a new await both read.
  EXPECT_FALSE(completion.complete(2));
  EXPECT_FALSE(completion.fail(std::make_exception_ptr(StateError(QStringLiteral("late")))));
  EXPECT_TRUE(completion.isDone());
  EXPECT_EQ(runTask(waiter), 1);
  EXPECT_EQ(runTask(awaitOn(completion)), 1);

  Completion<void> done;
  EXPECT_TRUE(done.complete());
  EXPECT_FALSE(done.complete());
  EXPECT_NO_THROW(runTask(awaitOn(done)));
}

TEST(Completion, AValueThatCannotBeCopiedGoesToTheFirstWaiterOnly) {
  Completion<std::unique_ptr<int>> completion;
  QCoro::Task<std::unique_ptr<int>> first = awaitOn(completion);
  QCoro::Task<std::unique_ptr<int>> second = awaitOn(completion);
  // One pointer cannot serve two waiters. It moves to the one that began waiting first, and the
  // second gets a StateError instead of a null pointer.
  completion.complete(std::make_unique<int>(5));
  std::unique_ptr<int> taken = runTask(first);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 5);
  EXPECT_THROW(runTask(second), StateError);
}

// The owner of a completion may complete it and be gone before its waiter
// has resumed: the waiter still gets the value.
struct Owner {
  Completion<QString> done;
};

// Awaits the member in place, where awaitOn would hold a copy, so the waiter gives no help in
// keeping the completion alive.
QCoro::Task<QString> awaitMember(Owner* owner) {
  co_return co_await owner->done;
}

TEST(Completion, AWaiterResumesWithTheValueAfterItsOwnerIsGone) {
  auto owner = std::make_unique<Owner>();
  QCoro::Task<QString> waiter = awaitMember(owner.get());
  ASSERT_EQ(owner->done.waiting(), 1u);
  owner->done.complete(QStringLiteral("кітап"));
  owner.reset();
  // The resumption was queued but has not run, so the owner is really gone by the time the waiter
  // reads the value.
  EXPECT_FALSE(waiter.isReady());
  EXPECT_EQ(runTask(waiter), QStringLiteral("кітап"));
}

}  // namespace
}  // namespace maralen::testing
