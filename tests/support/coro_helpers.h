#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace maralen::testing {

// Runs the event loop until `done` answers true or `realTimeoutMs` of wall
// time pass; answers whether it became true. Only a guard against hangs:
// test time is measured on the virtual clock.
bool waitUntil(const std::function<bool()>& done, int realTimeoutMs = 15000);

// Runs the event loop until the task finishes and answers its result (or
// rethrows its failure). A task that never finishes fails the test after
// `realTimeoutMs` of wall time instead of hanging it.
template <typename T>
T runTask(QCoro::Task<T>& task, int realTimeoutMs = 15000) {
  if (!waitUntil([&] { return task.isReady(); }, realTimeoutMs))
    throw std::runtime_error("the task did not finish in time");
  // The task has finished, so awaiting it completes at once. (QCoro::waitFor
  // would spin its event loop forever on a task that failed.)
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Stored> result;
  std::exception_ptr error;
  auto collect = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        result.emplace();
      } else {
        result.emplace(co_await task);
      }
    } catch (...) {
      error = std::current_exception();
    }
  };
  QCoro::Task<void> collecting = collect();
  if (error) std::rethrow_exception(error);
  if (!result) throw std::runtime_error("the finished task gave no result");
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <typename T>
T runTask(QCoro::Task<T>&& task, int realTimeoutMs = 15000) {
  return runTask(task, realTimeoutMs);
}

}  // namespace maralen::testing
