#pragma once

#include <QThreadPool>
#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace maralen {

// Runs `job` on a worker of `pool` (the global pool when null) and resumes
// the caller on its own thread with the result. A failure of the job is
// rethrown to the caller unchanged.
template <typename R>
QCoro::Task<R> runOnWorker(QThreadPool* pool, std::function<R()> job) {
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  struct Outcome {
    std::optional<Stored> value;
    std::exception_ptr error;
  };
  // The outcome travels as a pointer: QFuture copies its result, and a large
  // result must not be copied on the caller's thread.
  QFuture<std::shared_ptr<Outcome>> future =
      QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), [job = std::move(job)]() {
        auto outcome = std::make_shared<Outcome>();
        try {
          if constexpr (std::is_void_v<R>) {
            job();
            outcome->value.emplace();
          } else {
            outcome->value.emplace(job());
          }
        } catch (...) {
          outcome->error = std::current_exception();
        }
        return outcome;
      });
  std::shared_ptr<Outcome> outcome = co_await future;
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

}  // namespace maralen
