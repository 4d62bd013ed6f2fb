#pragma once

#include <QString>

#include <QCoroTask>

namespace maralen {

// The start-up work that waits until the first frame has been drawn, so the
// first screen is never held up by it.
class StartupJobs {
 public:
  StartupJobs() = delete;

  static constexpr qint64 kNativeStartupDelayMs = 2'000;
  static constexpr qint64 kPermissionDelayMs = 5'000;

  // Starts, in this order and all at once: the forced clean-up of the
  // offline articles, the image cache, the read-server choice and the
  // one-time book seeding. Completes when all four have; the clean-up and
  // the image cache keep their failures to themselves, a failure of the
  // server choice or of the seeding is raised once all four have ended.
  static QCoro::Task<void> finishNativeStartup();

  // 2 s, then finishNativeStartup(), then the background sync is marked
  // initialised (without waiting for it).
  static QCoro::Task<void> runNativeStartupJob();
  // 5 s, then the storage permission request.
  static QCoro::Task<void> runPermissionJob();

  // Runs `task` under the start-up guard: a failure goes to the crash
  // handler, named by `where`.
  static QCoro::Task<void> guarded(QCoro::Task<void> task, QString where);

  // Ends the jobs' waits that are still running, so that nothing of them
  // is left suspended when the program ends: each job stops there.
  static void cancelDelays();

 private:
  // Answers false when cancelled.
  static QCoro::Task<bool> delay(qint64 ms);
  struct Delays;
  static Delays& delays();

  static QCoro::Task<void> forcedArticleCleanup();
  static QCoro::Task<void> startImageCache();
};

}  // namespace maralen
