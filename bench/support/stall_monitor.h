#pragma once

// Shared by the benchmark programs that run work off the UI thread: how long
// the UI loop went without serving a timer, and a loop that drives a task
// to its end.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>

#include <time.h>

namespace maralen::bench {

// Measures how long the UI loop goes without serving a 1 ms timer: the
// longest gap between two ticks is the longest stall of the thread. On a
// loaded machine a gap also holds time the thread waited for a processor,
// so the thread's own processor time in its longest gap is kept beside it:
// that part is work done on the UI thread.
class StallMonitor {
 public:
  StallMonitor() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longestMs_ = 0;
    longestCpuMs_ = 0;
    clock_.start();
    cpuAtTick_ = threadCpuMs();
    timer_.start();
  }
  double stop() {
    timer_.stop();
    tick();
    return longestMs_;
  }
  // The most processor time the UI thread spent between two ticks.
  double longestCpuMs() const { return longestCpuMs_; }

 private:
  static double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
  }
  void tick() {
    const double cpu = threadCpuMs();
    longestMs_ = std::max(longestMs_, double(clock_.nsecsElapsed()) / 1e6);
    longestCpuMs_ = std::max(longestCpuMs_, cpu - cpuAtTick_);
    clock_.restart();
    cpuAtTick_ = cpu;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  double longestMs_ = 0;
  double longestCpuMs_ = 0;
  double cpuAtTick_ = 0;
};

template <typename T>
T drive(QCoro::Task<T>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return QCoro::waitFor(task);
}

}  // namespace maralen::bench
