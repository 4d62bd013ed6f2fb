#pragma once

#include <functional>
#include <memory>

namespace maralen {

// Runs `body(i)` for every i in [0, count), on the calling thread and on up
// to `helpers` threads of the shared pool at once (all of them when
// negative), and returns once every call has ended. The calling thread takes
// part, so the work gets done even when the pool is busy; threads of the pool
// that start late find nothing left and return at once. `body` must not
// throw.
void parallelFor(int count, const std::function<void(int)>& body, int helpers = -1);

// Jobs handed to the shared pool as they come, while the caller goes on with
// other work; wait() runs on the calling thread every job no thread of the
// pool has taken yet and returns once all have ended. The destructor waits
// too. Jobs must not throw.
class TaskGroup {
 public:
  TaskGroup();
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void start(std::function<void()> job);
  void wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace maralen
