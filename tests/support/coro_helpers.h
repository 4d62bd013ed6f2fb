#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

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
  return QCoro::waitFor(task);
}

template <typename T>
T runTask(QCoro::Task<T>&& task, int realTimeoutMs = 15000) {
  return runTask(task, realTimeoutMs);
}

}  // namespace maralen::testing
