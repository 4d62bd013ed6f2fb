/*
 * Runs start-up work in coroutines that first sit out a delay. Each wait pairs a clock timer with
 * a completion and is recorded in the application context, so cancelDelays() can end it with false
 * and the job returns before doing any work. Once its wait is over, the native job runs four tasks
 * side by side and then starts the background sync without awaiting it.
 */
#include "services/startup_jobs.h"

#include "services/article_service.h"
#include "services/background_sync_service.h"
#include "services/global_error_handler.h"
#include "services/image_cache_manager.h"
#include "services/offline_snapshot_service.h"
#include "services/server_selector.h"
#include "services/startup_permission_service.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace maralen {

// The waits under way, in the application context.
struct StartupJobs::Delays {
  struct Pending {
    Clock::TimerId timer;
    Completion<bool> done;
  };
  std::vector<Pending> pending;
};

StartupJobs::Delays& StartupJobs::delays() {
  return AppContext::current().get<Delays>();
}

QCoro::Task<bool> StartupJobs::delay(qint64 ms) {
  Completion<bool> done(Resume::Inline);
  // The callback, the pending list and the waiting coroutine hold copies of one completion, so
  // completing any copy ends the wait.
  const Clock::TimerId timer = Clock::current().callLater(ms, nullptr, [done]() mutable { done.complete(true); });
  auto& pending = delays().pending;
  // Finished waits are cleared out here, when the next one begins, which keeps the list from
  // growing.
  std::erase_if(pending, [](const Delays::Pending& p) { return p.done.isDone(); });
  pending.push_back({timer, done});
  const bool elapsed = co_await done;
  co_return elapsed;
}

void StartupJobs::cancelDelays() {
  // The list is emptied before the loop because completing a wait resumes its job inline; a job
  // that called delay() then would otherwise change the vector being walked.
  std::vector<Delays::Pending> pending = std::exchange(delays().pending, {});
  for (Delays::Pending& p : pending) {
    Clock::current().cancel(p.timer);
    p.done.complete(false);
  }
}

QCoro::Task<void> StartupJobs::forcedArticleCleanup() {
  auto articles = std::make_shared<ArticleService>();
  try {
    auto cleanup = articles->cleanupExpiredOfflineArticles(true);
    co_await cleanup;
  } catch (...) {
    // The clean-up keeps its failures to itself.
  }
  // Reached after success and failure alike, since the catch above lets nothing through.
  articles->dispose();
}

QCoro::Task<void> StartupJobs::startImageCache() {
  try {
    auto start = ImageCacheManager::initialize();
    co_await start;
  } catch (...) {
    qDebug() << "[Startup] image cache not started:" << describeException(std::current_exception());
  }
}

QCoro::Task<void> StartupJobs::finishNativeStartup() {
  // Tasks start at their call, so all four run together from here.
  auto cleanup = forcedArticleCleanup();
  auto imageCache = startImageCache();
  auto serverChoice = ServerSelector::selectFastest();
  auto seeding = OfflineSnapshotService::instance().bootstrapBookDataIfNeeded();

  co_await cleanup;
  co_await imageCache;
  // The first failure is held back so that the seeding is still awaited. If both fail, the server
  // choice's exception is raised and the seeding's is dropped.
  std::exception_ptr failure;
  try {
    co_await serverChoice;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await seeding;
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> StartupJobs::runNativeStartupJob() {
  auto wait = delay(kNativeStartupDelayMs);
  if (!co_await wait) co_return;
  auto finish = finishNativeStartup();
  co_await finish;
  // Not reached when finishNativeStartup() raises, so the sync starts only after a start-up
  // without a raised failure.
  spawn(BackgroundSyncService::initialize(), QStringLiteral("background sync start"));
}

QCoro::Task<void> StartupJobs::runPermissionJob() {
  auto wait = delay(kPermissionDelayMs);
  if (!co_await wait) co_return;
  auto request = StartupPermissionService::requestStoragePermissionsIfNeeded();
  co_await request;
}

QCoro::Task<void> StartupJobs::guarded(QCoro::Task<void> task, QString where) {
  try {
    co_await task;
  } catch (...) {
    // The exception ends here: the guarded task completes normally even when the inner one failed.
    GlobalErrorHandler::handleCrash(std::current_exception(), where);
  }
}

}  // namespace maralen
