/*
 * Checks when the cleanup of offline articles runs and what it does when a run is already under
 * way. The service finds its storage through StoreFactory, so the tests put a memory store there
 * and read the time of the last run back from the same store. No articles are stored and the
 * cleanup returns 0 throughout; the recorded time is what tells a run from a refusal. Time comes
 * from a virtual clock.
 */
#include "services/article_service.h"

#include "storage/memory_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

class ArticleCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override { StoreFactory::useStoreForTests(store); }
  // Reads through a new PrefsStore on each call, so it sees what the service wrote to the shared
  // store.
  std::optional<qint64> lastRun() const {
    return PrefsStore(store).getInt(QString::fromLatin1(ArticleService::kLastCleanupKey));
  }

  ScopedVirtualClock clock;
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
};

TEST_F(ArticleCleanupTest, RunsUnlessTheLastRunIsLessThanSixHoursBackOrItIsForced) {
  struct Case {
    const char* name;
    // Counted back from the current time of the row, so a larger value means an older run.
    std::optional<qint64> lastRunAgoMs;  // none: never ran
    bool force;
    bool runs;
  };
  const qint64 sixHours = ArticleService::kCleanupIntervalMs;
  const std::vector<Case> cases = {
      {"never ran", std::nullopt, false, true},
      {"an hour ago", 3'600'000, false, false},
      {"a moment short of six hours", sixHours - 1, false, false},
      {"six hours ago", sixHours, false, true},
      {"an hour ago, forced", 3'600'000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 now = clock->nowMs();
    if (c.lastRunAgoMs)
      runTask(PrefsStore(store).setInt(QString::fromLatin1(ArticleService::kLastCleanupKey), now - *c.lastRunAgoMs));
    else
      runTask(PrefsStore(store).remove(QString::fromLatin1(ArticleService::kLastCleanupKey)));
    // Read after the row has set its own starting point, so a refused run can be recognised by
    // this value staying as it was.
    const std::optional<qint64> before = lastRun();
    ArticleService articles;
    EXPECT_EQ(runTask(articles.cleanupExpiredOfflineArticles(c.force)), 0);
    // A run records the current time. An hour ago, unforced, the old mark of now - 3,600,000 must
    // remain; at exactly six hours the run is already due.
    EXPECT_EQ(lastRun(), c.runs ? std::optional<qint64>(now) : before);
    articles.dispose();
    // Gives the next row a different current time, so a mark written by this row cannot pass for
    // one of the next.
    clock->advance(1'000);
  }
}

TEST_F(ArticleCleanupTest, ACallWhileARunIsUnderWayAnswersZeroAtOnce) {
  // The store is chosen by a factory that waits, so the first run waits too.
  StoreFactory::resetForTests(StoreCandidates{[this]() -> QCoro::Task<std::shared_ptr<KvStore>> {
                                                // Waits on the virtual clock, so the first run stays
                                                // held until the test advances it by 10 ms.
                                                co_await sleep(10);
                                                // A copy: g++ 12 moves from an lvalue named in co_return.
                                                std::shared_ptr<KvStore> chosen = store;
                                                co_return chosen;
                                              },
                                              nullptr});
  ArticleService first;
  ArticleService second;
  // Both calls are forced, so the six-hour rule plays no part, and they use two service objects:
  // the run under way is known across instances.
  auto running = first.cleanupExpiredOfflineArticles(true);
  auto joined = second.cleanupExpiredOfflineArticles(true);
  ASSERT_TRUE(joined.isReady()) << "the second call waited for the first";
  EXPECT_EQ(runTask(joined), 0);
  EXPECT_FALSE(lastRun().has_value());
  clock->advance(10);
  EXPECT_EQ(runTask(running), 0);
  // The mark holds the time at which the run began, 10 ms before now, not the time at which the
  // store became available.
  EXPECT_EQ(lastRun(), std::optional<qint64>(clock->nowMs() - 10));
}

}  // namespace
}  // namespace maralen::testing
