#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace maralen::testing {

// Holds threads of the fake service (a delayed demo answer's wait) until
// the test opens it, and records what each one was asked to wait. Opening
// is for good: later waits pass at once.
class ThreadGate {
 public:
  // Blocks the calling thread until the gate opens.
  void pass(qint64 delayMs) {
    std::unique_lock lock(mutex_);
    asked_.push_back(delayMs);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --held_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::vector<qint64> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<qint64> asked_;
  int held_ = 0;
  bool open_ = false;
};

}  // namespace maralen::testing
