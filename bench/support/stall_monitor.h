#pragma once

// Shared by the benchmark programs that run work off the UI thread: how long
// the UI loop went without serving a timer, and a loop that drives a task
// to its end.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>

namespace maralen::bench {

// Measures how long the UI loop goes without serving a 1 ms timer: the
// longest gap between two ticks is the longest stall of the thread.
class StallMonitor {
 public:
  StallMonitor() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longestMs_ = std::max(longestMs_, double(clock_.nsecsElapsed()) / 1e6);
      clock_.restart();
    });
  }
  void start() {
    longestMs_ = 0;
    clock_.start();
    timer_.start();
  }
  double stop() {
    timer_.stop();
    return std::max(longestMs_, double(clock_.nsecsElapsed()) / 1e6);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double longestMs_ = 0;
};

template <typename T>
T drive(QCoro::Task<T>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return QCoro::waitFor(task);
}

}  // namespace maralen::bench
