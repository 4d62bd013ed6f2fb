#pragma once

#include "utils/app_error.h"

#include <QString>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace maralen {

// Where failures of fire-and-forget work go. The default writes a warning;
// the application replaces it with its error reporter.
using SpawnFailureHandler = std::function<void(const QString& name, const QString& message)>;
void setSpawnFailureHandler(SpawnFailureHandler handler);
void reportSpawnFailure(const QString& name, std::exception_ptr error);

namespace detail {
template <typename T>
QCoro::Task<void> guardDetached(QCoro::Task<T> task, QString name) {
  try {
    co_await task;
  } catch (...) {
    reportSpawnFailure(name, std::current_exception());
  }
}
}  // namespace detail

// Starts work that nobody awaits. Its failure is reported, never dropped and
// never thrown into the event loop.
template <typename T>
void spawn(QCoro::Task<T> task, const QString& name) {
  detail::guardDetached(std::move(task), name);
}

// Resumes a suspended coroutine from the event loop of the main thread
// rather than from inside the caller's stack, so long chains of completions
// never nest and nobody is resumed in the middle of a signal emission.
// `keepAlive` is held until the coroutine has been resumed. Without an
// application object there is no event loop, and the coroutine resumes at
// once.
void resumeFromEventLoop(std::coroutine_handle<> handle, std::shared_ptr<const void> keepAlive = nullptr);

// co_await yieldToEventLoop(): lets pending events run before going on.
struct EventLoopYield {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { resumeFromEventLoop(handle); }
  void await_resume() const noexcept {}
};
inline EventLoopYield yieldToEventLoop() {
  return {};
}

// How a completion resumes the coroutines waiting on it.
enum class Resume {
  // From the event loop, after the completer has returned: the resumed code
  // may close or drop whatever completed it, which must not happen inside
  // a signal or in the middle of the completer's own work.
  FromEventLoop,
  // At once, inside complete(): for results that must have reached their
  // waiters by the time the completer returns (a race decided in a timer
  // tick, a shared result handed on).
  Inline,
};

// The result of one operation, given once and awaited by any number of
// coroutines. Copies share one state, so the completer and its waiters may
// each hold one.
//
// - It is completed once, with a value or with an error. Later calls are
//   ignored and answer false, so two sides may race to complete it (an
//   answer against its time limit) and the first one wins.
// - A coroutine that awaits it after completion goes on at once.
// - Each waiter gets its own copy of the value. A value that cannot be
//   copied goes to the first waiter to resume; any later waiter fails with
//   StateError.
// - Waiters are resumed as `Resume` says. The state stays alive until every
//   waiter has resumed, even when every copy of the completion is gone.
// - Await a named completion (or a member of a named owner): g++ 12 may
//   destroy a temporary inside a co_await expression twice.
template <typename T = void>
class Completion {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  struct State {
    explicit State(Resume how) : resume(how) {}
    Resume resume;
    bool done = false;
    bool taken = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  // Holds no owner of the state: whoever resumes the waiter keeps it alive.
  class Awaiter {
   public:
    explicit Awaiter(State* state) : state_(state) {}
    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> handle) { state_->waiters.push_back(handle); }
    T await_resume() const {
      if (state_->error) std::rethrow_exception(state_->error);
      if constexpr (std::is_void_v<T>) {
        return;
      } else if constexpr (std::is_copy_constructible_v<T>) {
        return *state_->value;
      } else {
        if (std::exchange(state_->taken, true))
          throw StateError(QStringLiteral("the result was already taken by another waiter"));
        return std::move(*state_->value);
      }
    }

   private:
    State* state_;
  };

  explicit Completion(Resume resume = Resume::FromEventLoop) : state_(std::make_shared<State>(resume)) {}

  bool isDone() const { return state_->done; }
  // How many coroutines are suspended on it.
  std::size_t waiting() const { return state_->waiters.size(); }

  bool complete() requires std::is_void_v<T> { return settle(std::monostate{}, nullptr); }
  bool complete(Stored value) requires(!std::is_void_v<T>) { return settle(std::move(value), nullptr); }
  // A null error is a mistake of the caller and is refused.
  bool fail(std::exception_ptr error) {
    if (!error) throw StateError(QStringLiteral("a completion failed without an error"));
    return settle(std::nullopt, std::move(error));
  }

  Awaiter operator co_await() const noexcept { return Awaiter(state_.get()); }

 private:
  bool settle(std::optional<Stored> value, std::exception_ptr error) {
    if (state_->done) return false;
    // A resumed waiter may drop the last other copy of this completion.
    const std::shared_ptr<State> state = state_;
    state->done = true;
    state->value = std::move(value);
    state->error = std::move(error);
    const std::vector<std::coroutine_handle<>> waiters = std::exchange(state->waiters, {});
    for (const std::coroutine_handle<> handle : waiters) {
      if (state->resume == Resume::Inline)
        handle.resume();
      else
        resumeFromEventLoop(handle, state);
    }
    return true;
  }

  std::shared_ptr<State> state_;
};

// Late callers of run() share the running operation's result (or failure)
// instead of starting a second one. Once it has finished, the next call
// starts afresh.
template <typename T>
class SingleFlight {
  static QCoro::Task<void> drive(Completion<T> done, QCoro::Task<T> task) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        done.complete();
      } else {
        done.complete(co_await task);
      }
    } catch (...) {
      done.fail(std::current_exception());
    }
  }

  static QCoro::Task<T> join(Completion<T> done) { co_return co_await done; }

 public:
  bool isRunning() const { return current_ && !current_->isDone(); }

  QCoro::Task<T> run(const std::function<QCoro::Task<T>()>& start) {
    if (!isRunning()) {
      current_.emplace(Resume::Inline);
      drive(*current_, start());
    }
    return join(*current_);
  }

 private:
  std::optional<Completion<T>> current_;
};

// The first of several running operations to give a value wins; the rest run
// to their own end and their results are dropped. Failures count as no
// value. Answers nullopt when every operation ended without one.
template <typename T>
QCoro::Task<std::optional<T>> firstValueOf(std::vector<QCoro::Task<std::optional<T>>> tasks) {
  struct Race {
    std::size_t pending = 0;
    Completion<std::optional<T>> decided{Resume::Inline};
  };
  struct Runner {
    static QCoro::Task<void> run(std::shared_ptr<Race> race, QCoro::Task<std::optional<T>> task) {
      std::optional<T> result;
      try {
        result = co_await task;
      } catch (...) {
        result.reset();
      }
      --race->pending;
      if (race->decided.isDone()) co_return;
      if (result || race->pending == 0) race->decided.complete(std::move(result));
    }
  };
  auto race = std::make_shared<Race>();
  race->pending = tasks.size();
  if (tasks.empty()) co_return std::nullopt;
  for (auto& task : tasks) Runner::run(race, std::move(task));
  co_return co_await race->decided;
}

}  // namespace maralen
