#pragma once

#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace maralen::testing {

// Test time runs on the virtual clock; the wall clock only guards against
// hangs. Every wait on it is bounded by this, far above what any wait takes
// even on a heavily loaded machine, so reaching it means that what was waited
// for never happened.
inline constexpr int kWallClockBoundMs = 60'000;

// "file.cpp:123": where a wait that gave up was called from.
std::string callSite(const std::source_location& where);

// Runs the event loop until `done` answers true or the bound passes. The
// result converts to bool; when the wait gave up it says what was waited
// for, so ASSERT_TRUE(waitUntil(...)) tells what never happened.
::testing::AssertionResult waitUntil(const std::function<bool()>& done, std::string_view what = {},
                                     int realTimeoutMs = kWallClockBoundMs,
                                     std::source_location where = std::source_location::current());
::testing::AssertionResult waitUntil(const std::function<bool()>& done, int realTimeoutMs,
                                     std::source_location where = std::source_location::current());

// Runs the event loop for `realMs` of wall time, so that anything that must
// not happen yet gets the chance to show itself. Nothing a test asserts may
// depend on this running long enough: it only makes a wrong early result
// more likely to be seen.
void letEventsRun(int realMs);

// Runs the event loop until the task finishes and answers its result (or
// rethrows its failure). A task that never finishes throws, naming itself,
// once the bound has passed, instead of hanging the test.
namespace detail {
template <typename T, typename Stored>
QCoro::Task<void> capture(QCoro::Task<T>& task, std::optional<Stored>& value, std::exception_ptr& error) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      value.emplace();
    } else {
      value.emplace(co_await task);
    }
  } catch (...) {
    error = std::current_exception();
  }
}

template <typename T>
T runTaskFor(QCoro::Task<T>& task, std::string_view what, int realTimeoutMs, const std::source_location& where) {
  if (!waitUntil([&] { return task.isReady(); }, realTimeoutMs))
    throw std::runtime_error("gave up after " + std::to_string(realTimeoutMs / 1000) +
                             " s of wall-clock time waiting for " +
                             (what.empty() ? "the task run at " + callSite(where) : std::string(what)) + " to finish");
  // The task has finished, so awaiting it completes at once; unlike
  // QCoro::waitFor this also hands back its failure.
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Stored> value;
  std::exception_ptr error;
  detail::capture(task, value, error);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}
}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T>& task, std::string_view what = {},
          std::source_location where = std::source_location::current()) {
  return detail::runTaskFor(task, what, kWallClockBoundMs, where);
}

template <typename T>
T runTask(QCoro::Task<T>&& task, std::string_view what = {},
          std::source_location where = std::source_location::current()) {
  return detail::runTaskFor(task, what, kWallClockBoundMs, where);
}

// For work known to take longer than the common bound (benchmarks).
template <typename T>
T runTask(QCoro::Task<T>& task, int realTimeoutMs, std::source_location where = std::source_location::current()) {
  return detail::runTaskFor(task, {}, realTimeoutMs, where);
}

template <typename T>
T runTask(QCoro::Task<T>&& task, int realTimeoutMs, std::source_location where = std::source_location::current()) {
  return detail::runTaskFor(task, {}, realTimeoutMs, where);
}

}  // namespace maralen::testing
