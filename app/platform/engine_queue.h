#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace maralen {

// What an engine call answered, and which call it was.
struct EngineStatus {
  int status = 0;
  const char* what = "";
};

// A player's calls into the engine, run one after another off the UI
// thread: the engine answers a call only between its own steps, and opening
// a file or the audio device holds it for a hundred milliseconds and more.
// The queue outlives the player: the engine's end is its last job.
class EngineQueue {
 public:
  using Job = std::function<EngineStatus()>;

  // Runs `job` after every job posted before it.
  QFuture<EngineStatus> post(Job job) {
    QPromise<EngineStatus> promise;
    QFuture<EngineStatus> future = promise.future();
    bool start = false;
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->jobs.push_back({std::move(job), std::move(promise)});
      start = !std::exchange(shared_->running, true);
    }
    if (start) QThreadPool::globalInstance()->start([shared = shared_] { drain(*shared); });
    return future;
  }

 private:
  struct Pending {
    Job job;
    QPromise<EngineStatus> promise;
  };
  struct Shared {
    std::mutex mutex;
    std::deque<Pending> jobs;
    bool running = false;
  };
  static void drain(Shared& shared) {
    for (;;) {
      Pending next;
      {
        const std::lock_guard lock(shared.mutex);
        if (shared.jobs.empty()) {
          shared.running = false;
          return;
        }
        next = std::move(shared.jobs.front());
        shared.jobs.pop_front();
      }
      next.promise.start();
      next.promise.addResult(next.job());
      next.promise.finish();
    }
  }

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace maralen
