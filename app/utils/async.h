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

// Late callers of run() share the running operation's result (or failure)
// instead of starting a second one. Once it has finished, the next call
// starts afresh.
template <typename T>
class SingleFlight {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  struct State {
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    T await_resume() {
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (!std::is_void_v<T>) return *state->value;
    }
  };

  static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        state->value.emplace();
      } else {
        state->value.emplace(co_await task);
      }
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done = true;
    auto waiters = std::move(state->waiters);
    for (auto h : waiters) h.resume();
  }

  static QCoro::Task<T> join(std::shared_ptr<State> state) {
    // Named, not a braced temporary: g++ 12 destroys aggregate temporaries
    // of a co_await expression twice.
    Awaiter awaiter{std::move(state)};
    co_return co_await awaiter;
  }

 public:
  bool isRunning() const { return current_ && !current_->done; }

  QCoro::Task<T> run(const std::function<QCoro::Task<T>()>& start) {
    if (!isRunning()) {
      current_ = std::make_shared<State>();
      drive(current_, start());
    }
    return join(current_);
  }

 private:
  std::shared_ptr<State> current_;
};

}  // namespace maralen
