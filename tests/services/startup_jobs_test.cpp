/*
 * Runs the delayed start-up jobs against a fake server and a clock that moves only when a test
 * advances it. Each timing test stops one millisecond before the delay, checks that nothing has
 * happened, then adds the last millisecond. The jobs are observed through what they leave behind:
 * a routing request, a stored clean-up time, a cache folder, seeded books and static marks. The
 * fixture counts the clients opened for the server choice, and that count must be back at zero
 * before the fixture is taken down.
 */
#include "services/startup_jobs.h"

#include "client_chain_fixture.h"
#include "platform/app_paths.h"
#include "services/article_service.h"
#include "services/background_sync_service.h"
#include "services/book_local_db.h"
#include "services/image_cache_manager.h"
#include "services/offline_snapshot_service.h"
#include "services/startup_permission_service.h"
#include "services/startup_probe.h"
#include "storage/prefs_store.h"
#include "support/server_selector_test_access.h"
#include "support/startup_test_access.h"
#include "support/temp_app_folders.h"
#include "utils/async.h"

#include <QDir>
#include <QFileInfo>

namespace maralen::testing {
namespace {

const QString kRouting = QStringLiteral("/api/network/routing");

class StartupJobsTest : public ClientChainTest {
 protected:
  // The default routing answer is a 404 while ping succeeds. The first test replaces the routing
  // answer with one it can hold back.
  void SetUp() override {
    ClientChainTest::SetUp();
    // Probes still under way when a selection has chosen go on to their end;
    // the test waits for them.
    ServerSelectorTestAccess::setClientFactory(
        [open = openSelectionClients] { return std::make_shared<TrackedClient>(open); });
    OfflineSnapshotServiceTestAccess::setAssetFolder(OfflineSnapshotServiceTestAccess::sourceAssets());
    fake.route(FakeListener::Primary, "GET", kRouting, FakeAnswer::json(Json{{"success", false}}, 404));
    fake.route("GET", "/api/network/ping", FakeAnswer::json(Json{{"success", true}}));
  }

  std::optional<qint64> lastCleanup() const {
    return PrefsStore(prefs).getInt(QString::fromLatin1(ArticleService::kLastCleanupKey));
  }
  // The folder is the visible trace of the image cache job, so its existence stands for the job
  // having run.
  bool imageCacheMade() const {
    return QFileInfo(QDir(AppPaths::applicationSupport()).filePath(ImageCacheManager::kFolderName)).isDir();
  }
  qsizetype localBooks() { return runTask(BookLocalDb::instance().getBooks()).size(); }
  // Adds a bool as 0 or 1. The paths are compared because other requests, such as pings, may be
  // recorded as well.
  int routingRequests() const {
    int n = 0;
    for (const FakeRequest& r : fake.requests()) n += r.path == kRouting;
    return n;
  }

  // The order matters: clients still open were made by the replaced factory and may still talk to
  // the fake server, so their count has to reach zero before the factory is reset and the base
  // fixture goes.
  void TearDown() override {
    EXPECT_TRUE(waitUntil([&] { return *openSelectionClients == 0; }, "every read-server choice to end"));
    ServerSelectorTestAccess::setClientFactory(nullptr);
    ClientChainTest::TearDown();
  }

  TempAppFolders folders;
  // Shared with the factory and the clients it makes, which hold their own references; a client
  // that ends late still has a valid counter to lower.
  std::shared_ptr<int> openSelectionClients = std::make_shared<int>(0);
};

TEST_F(StartupJobsTest, TheFourJobsStartAtTwoSecondsAndTheSyncMarkWaitsForAllOfThem) {
  // A clean-up ran a minute ago: only the forced one runs again now.
  const qint64 recent = clock->nowMs() - 60'000;
  runTask(PrefsStore(prefs).setInt(QString::fromLatin1(ArticleService::kLastCleanupKey), recent));
  // The server choice is held at its routing request.
  auto gate = std::make_shared<FakeGate>();
  fake.route(FakeListener::Primary, "GET", kRouting, FakeAnswer::json(Json{{"success", false}}, 404).withStall(gate));

  auto job = StartupJobs::runNativeStartupJob();
  // One millisecond short of the delay. Letting events run afterwards gives a job that started too
  // early the chance to show itself in the checks that follow.
  clock->advance(StartupJobs::kNativeStartupDelayMs - 1);
  letEventsRun(20);
  EXPECT_EQ(fake.requestCount(), 0);
  EXPECT_EQ(lastCleanup(), recent);
  EXPECT_FALSE(imageCacheMade());
  EXPECT_FALSE(OfflineSnapshotService::instance().hasBootstrapStarted());

  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the routing request of the server choice"));
  // The clean-up, the image cache and the seeding end while the server
  // choice is still held.
  ASSERT_TRUE(waitUntil([&] { return lastCleanup() == clock->nowMs(); }, "the forced article clean-up"));
  ASSERT_TRUE(waitUntil([&] { return imageCacheMade(); }, "the image cache folder"));
  // The expected count is read from the same asset that is seeded, so a change to the built-in
  // books needs no change here.
  const qsizetype builtInBooks = OfflineSnapshotService::readBookshelfSeed(
                                     QDir(OfflineSnapshotServiceTestAccess::sourceAssets())
                                         .filePath(QString::fromLatin1(OfflineSnapshotService::kBookshelfAsset)))
                                     .books.size();
  // With a count of zero the next wait would succeed on an empty database and prove nothing about
  // the seeding.
  ASSERT_GT(builtInBooks, 0);
  ASSERT_TRUE(waitUntil([&] { return localBooks() == builtInBooks; }, "the seeded books"));
  letEventsRun(20);
  // Three jobs have ended and one is held, so the mark must still be missing; a mark set after the
  // first finished job would show here.
  EXPECT_FALSE(BackgroundSyncService::isInitialized());
  EXPECT_FALSE(job.isReady());

  gate->release();
  runTask(job);
  ASSERT_TRUE(waitUntil([] { return BackgroundSyncService::isInitialized(); }, "the background-sync mark"));
  // Exactly one routing request shows that the job made a single server choice.
  EXPECT_EQ(routingRequests(), 1);
}

TEST_F(StartupJobsTest, ThePermissionRequestWaitsFiveSecondsAndHappensOnce) {
  auto job = StartupJobs::runPermissionJob();
  clock->advance(StartupJobs::kPermissionDelayMs - 1);
  letEventsRun(20);
  EXPECT_FALSE(StartupPermissionService::wasRequested());
  clock->advance(1);
  // The job can finish now because its delay has just run out; one millisecond earlier the request
  // had not been made.
  runTask(job);
  EXPECT_TRUE(StartupPermissionService::wasRequested());
  runTask(StartupPermissionService::requestStoragePermissionsIfNeeded());
  EXPECT_TRUE(StartupPermissionService::wasRequested());
}

TEST_F(StartupJobsTest, CancelledWaitsEndTheJobsThere) {
  auto native = StartupJobs::runNativeStartupJob();
  auto permission = StartupJobs::runPermissionJob();
  StartupJobs::cancelDelays();
  // The clock has not moved yet, so these calls return only because a cancelled wait ends its job.
  // If cancelling left the wait pending, they would hang.
  runTask(native);
  runTask(permission);
  // Moves the clock by the permission delay, so that a timer which survived the cancelling would
  // fire and be caught by the checks below.
  clock->advance(StartupJobs::kPermissionDelayMs);
  letEventsRun(20);
  EXPECT_EQ(fake.requestCount(), 0);
  EXPECT_FALSE(OfflineSnapshotService::instance().hasBootstrapStarted());
  EXPECT_FALSE(StartupPermissionService::wasRequested());
  EXPECT_FALSE(BackgroundSyncService::isInitialized());
}

TEST_F(StartupJobsTest, AFailureUnderTheGuardReachesTheCrashHandler) {
  // The probe keeps a failure only when a report path is set, so the variable has to be in place
  // before the guarded job runs.
  const ScopedEnvironment probe(StartupProbe::kEnvironmentVariable,
                                QDir(AppPaths::temporary()).filePath(QStringLiteral("jobs-report.json")).toUtf8());
  runTask(StartupJobs::guarded(
      []() -> QCoro::Task<void> {
        throw StateError(QStringLiteral("the seeding failed"));
        // Never reached, but it makes the lambda a coroutine: the error is then stored in the task
        // and meets the guard, instead of being thrown while the argument is built.
        co_return;
      }(),
      QStringLiteral("start-up jobs")));
  EXPECT_TRUE(StartupProbe::hasFailed());
}

}  // namespace
}  // namespace maralen::testing
