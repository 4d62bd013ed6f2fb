#pragma once

#include "utils/async.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace maralen {

// One waiting piece of home work: what it does, when it runs, and the
// completion everyone who asked for it awaits.
struct HomeBackgroundTask {
  std::function<QCoro::Task<void>()> work;
  int priority = 0;
  Completion<void> completion;
};

// Runs named background work one piece at a time, smallest priority first
// (ties in the order the names were first asked for), each only once the
// idle gate lets it. A name asked for again while it waits replaces its work
// and keeps its place; a name asked for while it runs joins the running
// one. The queue knows nothing of the screen: the gate and the failure
// reporter come from its owner.
//
// Works may be coroutine lambdas: the queue keeps each closure alive until
// its work has ended. A work must never await the completion of its own
// name (it would wait for ever); it schedules follow-up work instead.
class HomeBackgroundQueue {
 public:
  using Work = std::function<QCoro::Task<void>()>;
  using IdleGate = std::function<QCoro::Task<void>()>;
  // (task name, error, stack trace when one is known)
  using FailureReporter = std::function<void(const QString& name, std::exception_ptr error, const QString& stack)>;

  HomeBackgroundQueue(IdleGate waitForIdle, FailureReporter onTaskFailed);
  // Disposes: waiting work never runs.
  ~HomeBackgroundQueue();
  HomeBackgroundQueue(const HomeBackgroundQueue&) = delete;
  HomeBackgroundQueue& operator=(const HomeBackgroundQueue&) = delete;

  // The completion of the task `name`: completed at once after dispose;
  // the running one's for the running name (`work` is dropped); the waiting
  // one's, with its work replaced, for a waiting name; else a new task's.
  // The completion never fails: a failing work is only reported.
  Completion<void> schedule(const QString& name, Work work, int priority = 0);
  // Lets the queue run; before it, tasks only wait.
  void start();
  // Ends the queue for good: waiting tasks complete without running; the
  // running one finishes as usual.
  void dispose();

  // Told the name of each task as its work starts (diagnostics and tests).
  void setOnTaskStarted(std::function<void(const QString& name)> observer);

  bool isStarted() const;
  bool isDraining() const;
  bool isDisposed() const;
  std::optional<QString> runningName() const;
  // Waiting names in insertion order.
  QStringList waitingNames() const;

  struct Core;

 private:
  static QCoro::Task<void> drain(std::shared_ptr<Core> core);
  static void drainIfReady(const std::shared_ptr<Core>& core);

  // Shared with the drain loop, which may outlive the queue by one step.
  std::shared_ptr<Core> core_;
};

}  // namespace maralen
