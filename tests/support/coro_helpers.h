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

namespace maralen::testing {

// Runs the event loop until `done` answers true or `realTimeoutMs` of wall
// time pass; answers whether it became true. Only a guard against hangs:
// test time is measured on the virtual clock.
bool waitUntil(const std::function<bool()>& done, int realTimeoutMs = 15000);

namespace detail {
// Takes the result of a finished task. (QCoro::waitFor never returns when
// the task failed: its helper swallows the exception before quitting.)
template <typename T>
QCoro::Task<void> collect(QCoro::Task<T>& task, std::optional<T>& value, std::exception_ptr& error) {
  try {
    value.emplace(co_await task);
  } catch (...) {
    error = std::current_exception();
  }
}

inline QCoro::Task<void> collect(QCoro::Task<void>& task, std::exception_ptr& error) {
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
}
}  // namespace detail

// Runs the event loop until the task finishes and answers its result (or
// rethrows its failure). A task that never finishes fails the test after
// `realTimeoutMs` of wall time instead of hanging it.
template <typename T>
T runTask(QCoro::Task<T>& task, int realTimeoutMs = 15000) {
  if (!waitUntil([&] { return task.isReady(); }, realTimeoutMs))
    throw std::runtime_error("the task did not finish in time");
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    detail::collect(task, error);  // the task is finished: this completes at once
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    detail::collect(task, value, error);
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

template <typename T>
T runTask(QCoro::Task<T>&& task, int realTimeoutMs = 15000) {
  return runTask(task, realTimeoutMs);
}

}  // namespace maralen::testing
