#pragma once

#include "utils/async.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

namespace maralen {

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
    std::optional<Completion<void>> previous = std::exchange(tail_, Completion<void>());
    TurnGuard mine{*tail_};
    if (previous && !previous->isDone()) co_await *previous;
    co_return co_await action();
  }

  // True when nothing is queued or running.
  bool isIdle() const { return !tail_ || tail_->isDone(); }

 private:
  // Ends a turn however its action ends; the next one starts from the
  // event loop.
  struct TurnGuard {
    Completion<void> turn;
    ~TurnGuard();
  };

  // The turn of the action queued last.
  std::optional<Completion<void>> tail_;
};

}  // namespace maralen
