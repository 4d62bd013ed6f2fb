#include "utils/parallel_for.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace maralen {
namespace {

struct Shared {
  explicit Shared(int n, const std::function<void(int)>* f) : count(n), body(f) {}
  const int count;
  // Valid while an index below `count` is still unfinished: the caller
  // waits for all of them before it returns.
  const std::function<void(int)>* body;
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::mutex mutex;
  std::condition_variable finished;
};

void drain(Shared& shared) {
  int ran = 0;
  for (;;) {
    const int i = shared.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= shared.count) break;
    (*shared.body)(i);
    ++ran;
  }
  if (ran == 0) return;
  if (shared.done.fetch_add(ran, std::memory_order_acq_rel) + ran == shared.count) {
    const std::lock_guard lock(shared.mutex);
    shared.finished.notify_all();
  }
}

}  // namespace

void parallelFor(int count, const std::function<void(int)>& body, int helpers) {
  if (count <= 0) return;
  QThreadPool* pool = QThreadPool::globalInstance();
  const int available = std::max(0, pool->maxThreadCount() - 1);
  const int wanted = std::min({count - 1, helpers < 0 ? available : helpers, available});
  if (wanted <= 0) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  const auto shared = std::make_shared<Shared>(count, &body);
  for (int t = 0; t < wanted; ++t) pool->start([shared] { drain(*shared); });
  drain(*shared);
  // The last calls may still run on the pool: a short spin catches the
  // common case of work just ending, a wait the rest.
  for (int spin = 0; spin < 2000 && shared->done.load(std::memory_order_acquire) < count; ++spin) {
  }
  std::unique_lock lock(shared->mutex);
  shared->finished.wait(lock, [&] { return shared->done.load(std::memory_order_acquire) == count; });
}

}  // namespace maralen

namespace maralen {

struct TaskGroup::State {
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::function<void()>> jobs;
  std::size_t next = 0;  // the first job no thread has taken
  int running = 0;       // taken and not ended

  // Takes and runs one job; false when none was left.
  bool runOne() {
    std::function<void()> job;
    {
      const std::lock_guard lock(mutex);
      if (next >= jobs.size()) return false;
      job = std::move(jobs[next++]);
      ++running;
    }
    job();
    const std::lock_guard lock(mutex);
    --running;
    if (running == 0 && next >= jobs.size()) finished.notify_all();
    return true;
  }
};

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
  wait();
}

void TaskGroup::start(std::function<void()> job) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
  }
  QThreadPool::globalInstance()->start([state = state_] { state->runOne(); });
}

void TaskGroup::wait() {
  while (state_->runOne()) {
  }
  std::unique_lock lock(state_->mutex);
  state_->finished.wait(lock, [&] { return state_->running == 0 && state_->next >= state_->jobs.size(); });
  state_->jobs.clear();
  state_->next = 0;
}

}  // namespace maralen
