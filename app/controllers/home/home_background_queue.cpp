/*
 * Runs named background tasks one at a time, the lowest priority number first. schedule() files a
 * task and returns a completion, and drain() takes tasks out once start() has been called, waiting
 * for the idle gate before each. The state sits in a shared Core that drain() holds by itself, so
 * a running task can outlast the queue object. Disposal drops the waiting tasks but does not
 * interrupt the running one.
 */
#include "controllers/home/home_background_queue.h"

#include <QDebug>

#include <utility>

namespace maralen {

struct HomeBackgroundQueue::Core {
  IdleGate waitForIdle;
  FailureReporter onTaskFailed;
  std::function<void(const QString&)> onTaskStarted;
  // Insertion-ordered: the order of first scheduling breaks priority ties.
  std::vector<std::pair<QString, HomeBackgroundTask>> tasks;
  std::optional<QString> runningName;
  std::optional<HomeBackgroundTask> runningTask;
  bool started = false;
  bool draining = false;
  bool disposed = false;
};

HomeBackgroundQueue::HomeBackgroundQueue(IdleGate waitForIdle, FailureReporter onTaskFailed)
    : core_(std::make_shared<Core>()) {
  core_->waitForIdle = std::move(waitForIdle);
  core_->onTaskFailed = std::move(onTaskFailed);
}

HomeBackgroundQueue::~HomeBackgroundQueue() {
  dispose();
}

Completion<void> HomeBackgroundQueue::schedule(const QString& name, Work work, int priority) {
  if (core_->disposed) {
    // Already completed, so a caller awaiting it does not hang; the work is never run.
    Completion<void> done;
    done.complete();
    return done;
  }
  // A name that is running is joined: the caller gets the same completion and the new work is
  // dropped.
  if (core_->runningName && *core_->runningName == name) return core_->runningTask->completion;
  for (auto& [waitingName, task] : core_->tasks) {
    if (waitingName != name) continue;
    // A waiting name takes the newer work but keeps its first priority, place and completion.
    task.work = std::move(work);
    return task.completion;
  }
  HomeBackgroundTask task{std::move(work), priority, Completion<void>()};
  // Copied before the task is moved into the list, from where drain() may take it at once.
  Completion<void> completion = task.completion;
  core_->tasks.emplace_back(name, std::move(task));
  drainIfReady(core_);
  return completion;
}

void HomeBackgroundQueue::start() {
  if (core_->disposed) return;
  core_->started = true;
  drainIfReady(core_);
}

void HomeBackgroundQueue::dispose() {
  if (core_->disposed) return;
  core_->disposed = true;
  // The list is emptied before the completions fire, so code they resume finds nothing waiting.
  std::vector<std::pair<QString, HomeBackgroundTask>> waiting = std::exchange(core_->tasks, {});
  for (auto& entry : waiting) entry.second.completion.complete();
}

void HomeBackgroundQueue::setOnTaskStarted(std::function<void(const QString& name)> observer) {
  core_->onTaskStarted = std::move(observer);
}

bool HomeBackgroundQueue::isStarted() const {
  return core_->started;
}

bool HomeBackgroundQueue::isDraining() const {
  return core_->draining;
}

bool HomeBackgroundQueue::isDisposed() const {
  return core_->disposed;
}

std::optional<QString> HomeBackgroundQueue::runningName() const {
  return core_->runningName;
}

QStringList HomeBackgroundQueue::waitingNames() const {
  QStringList names;
  for (const auto& entry : core_->tasks) names << entry.first;
  return names;
}

void HomeBackgroundQueue::drainIfReady(const std::shared_ptr<Core>& core) {
  if (!core->started || core->draining || core->disposed) return;
  // Set before the spawn, since drain() may run to its end at once and its guard then clears the
  // flag.
  core->draining = true;
  spawn(drain(core), QStringLiteral("home background queue"));
}

QCoro::Task<void> HomeBackgroundQueue::drain(std::shared_ptr<Core> core) {
  // Whatever ends the loop (also an error leaving it) ends the draining.
  struct Draining {
    Core* core;
    ~Draining() { core->draining = false; }
  } draining{core.get()};

  while (!core->disposed && !core->tasks.empty()) {
    if (core->waitForIdle) {
      QCoro::Task<void> idle = core->waitForIdle();
      co_await idle;
    }
    // Checked again because the queue may have been disposed during the wait.
    if (core->disposed || core->tasks.empty()) co_return;

    // Chosen after the wait, so tasks scheduled meanwhile take part. The strict comparison keeps
    // the earliest of equals: priorities 2, 1, 1 pick the second entry.
    std::size_t chosen = 0;
    for (std::size_t i = 1; i < core->tasks.size(); ++i)
      if (core->tasks[i].second.priority < core->tasks[chosen].second.priority) chosen = i;
    auto entry = std::move(core->tasks[chosen]);
    core->tasks.erase(core->tasks.begin() + std::ptrdiff_t(chosen));
    const QString name = entry.first;
    // The closure stays here until its work has ended; the running task
    // keeps only the completion that joiners get.
    Work work = std::move(entry.second.work);
    const Completion<void> completion = entry.second.completion;
    // The task has left the list, so schedule() can find it only through these two fields.
    core->runningName = name;
    core->runningTask = HomeBackgroundTask{nullptr, entry.second.priority, completion};

    std::exception_ptr reporterError;
    try {
      // If the observer throws, the work is skipped and the error is reported as the task's
      // failure.
      if (core->onTaskStarted) core->onTaskStarted(name);
      if (work) {
        QCoro::Task<void> running = work();
        co_await running;
      }
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      try {
        if (core->onTaskFailed) core->onTaskFailed(name, error, QString());
      } catch (...) {
        // Held back until the completion has fired and the running fields are cleared; thrown at
        // once, it would leave joiners waiting.
        reporterError = std::current_exception();
      }
    }
    // Fires after a failure too, so a joiner learns that the task ended, not whether it succeeded.
    Completion<void> done = completion;
    done.complete();
    core->runningTask.reset();
    core->runningName.reset();
    // Ends this drain; tasks still waiting stay listed until start() or the scheduling of a new
    // name begins another.
    if (reporterError) std::rethrow_exception(reporterError);
  }
}

}  // namespace maralen
