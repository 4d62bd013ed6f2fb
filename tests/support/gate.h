#pragma once

#include "utils/async.h"

namespace maralen::testing {

// A gate that coroutines wait on until the test opens it.
class Gate {
 public:
  Completion<void>& wait() { return opened_; }
  void open() { opened_.complete(); }
  int waiting() const { return int(opened_.waiting()); }

 private:
  Completion<void> opened_;
};

}  // namespace maralen::testing
