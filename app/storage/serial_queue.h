#pragma once

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace maralen {

// Resumes a suspended coroutine from the event loop of the main thread
// rather than from inside the caller's stack, so long chains of completions
// never nest and nobody is resumed in the middle of a signal emission.
void resumeFromEventLoop(std::coroutine_handle<> handle);

// co_await yieldToEventLoop(): lets pending events run before going on.
struct EventLoopYield {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { resumeFromEventLoop(handle); }
  void await_resume() const noexcept {}
};
inline EventLoopYield yieldToEventLoop() {
  return {};
}

// Two notes for every coroutine here:
// - g++ 12 destroys an aggregate or lambda temporary that is created inside
//   a co_await expression twice. Such values are always named before they
//   are awaited.
// - QCoro 0.8 moves from a non-const lvalue given to co_return. A member or
//   a shared value is returned as an explicit copy.
//
// Runs asynchronous actions one after another, in call order. Each action
// starts only when the one queued before it has ended, successfully or not;
// a failure reaches only its own caller.
class SerialQueue {
 public:
  template <typename T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> action) {
    std::shared_ptr<Turn> previous = std::exchange(tail_, std::make_shared<Turn>());
    TurnGuard mine{tail_};
    if (previous && !previous->done) {
      TurnAwaiter turn{std::move(previous)};
      co_await turn;
    }
    co_return co_await action();
  }

  // True when nothing is queued or running.
  bool isIdle() const { return !tail_ || tail_->done; }

 private:
  struct Turn {
    bool done = false;
    std::coroutine_handle<> next;
  };
  struct TurnAwaiter {
    std::shared_ptr<Turn> turn;
    bool await_ready() const noexcept { return turn->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { turn->next = handle; }
    void await_resume() const noexcept {}
  };
  struct TurnGuard {
    std::shared_ptr<Turn> turn;
    ~TurnGuard();
  };

  std::shared_ptr<Turn> tail_;
};

}  // namespace maralen
