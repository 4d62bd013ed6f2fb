#pragma once

#include "storage/serial_queue.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace maralen::testing {

// A gate that coroutines wait on until the test opens it.
class Gate {
 public:
  struct Awaiter {
    Gate* gate;
    bool await_ready() const noexcept { return gate->open_; }
    void await_suspend(std::coroutine_handle<> handle) { gate->waiters_.push_back(handle); }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }
  void open() {
    open_ = true;
    for (auto handle : std::exchange(waiters_, {})) resumeFromEventLoop(handle);
  }
  int waiting() const { return int(waiters_.size()); }

 private:
  bool open_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace maralen::testing
