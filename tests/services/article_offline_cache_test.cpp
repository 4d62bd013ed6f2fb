/*
 * Exercises the offline article cache and its background prefetch against a file-backed store in a
 * temporary folder, a controllable clock and a fake HTTP service. Tests usually plant a JSON
 * index, article records or thumbnail files directly in the store, call the service, then read the
 * store back and compare. The index maps an article id to its entry, while the article itself lies
 * under a separate key, so many tests check both halves. Part of the service's work goes on after
 * its call has returned, and such results must be awaited before they are checked. The prefetch
 * tests build on the same fixture and judge a run by its count and by the requests the fake
 * recorded.
 */
#include "client_chain_fixture.h"
#include "services/article_service.h"
#include "services/article_thumbnail_cache_service.h"
#include "services/offline_snapshot_service.h"
#include "storage/content_cache_store_io.h"
#include "storage/prefs_store.h"
#include "support/temp_app_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace maralen::testing {
namespace {

// Milliseconds, the unit of the index's UtcMs fields and of the test clock. The 72 hours a
// finished article is kept come to 72 * 3,600,000 = 259,200,000.
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 24 * kHour;

// The service's key constants go through here before they reach the QString-based store; Latin-1
// conversion suits them as long as they stay plain ASCII.
QString key(const char* name) {
  return QString::fromLatin1(name);
}

// Without content or a date the fields stay unset rather than empty, which lets tests tell a
// list-style copy from a full detail. The title carries the id, so a result shows which article it
// came from.
ArticleModel article(const QString& id, bool withContent = true, const QString& publishedAt = QString()) {
  ArticleModel a;
  a.id = id;
  a.title = QStringLiteral("Мақала ") + id;
  if (withContent) a.contentJson = QStringLiteral("[{\"text\":\"Мәтін\"}]");
  if (!publishedAt.isEmpty()) a.publishedAt = publishedAt;
  return a;
}

QStringList idsOf(const QList<ArticleModel>& articles) {
  QStringList out;
  for (const ArticleModel& a : articles) out << a.id;
  return out;
}

// The cache over content-cache files in a temporary folder (so index
// writes really wait for the disk), thumbnails in the support folder, and
// the fake service for the prefetch.
class ArticleCacheTest : public ClientChainTest {
 protected:
  // The base fixture is set up first, then the file store replaces whatever store the factory
  // would hand out. This has to happen before a test body calls the service, since the helpers
  // below read and write this same store.
  void SetUp() override {
    ClientChainTest::SetUp();
    auto made = FileContentCacheStore::create(folders.path(QStringLiteral("content_cache_v1")), {},
                                              std::make_shared<MemoryStore>());
    store = runTask(made);
    StoreFactory::useStoreForTests(store);
  }
  void TearDown() override {
    // A stalled answer may still be held when a test ends or fails early. Letting it go before the
    // base fixture is torn down keeps a pending request from outliving the fake.
    if (gate) gate->release();
    ClientChainTest::TearDown();
  }

  // Built anew for each use over the shared store, so a helper sees what the service has written
  // up to that moment.
  PrefsStore prefsStore() const { return PrefsStore(store); }
  // Parsed by the service's own tolerant reader: a missing or unreadable index shows up as an
  // empty object, not as a failure. Tests that care about the exact text read the key directly.
  Json index() const { return ArticleService::readIndex(prefsStore().getString(key(ArticleService::kIndexKey))); }
  Json entry(const QString& id) const { return ArticleService::entryOf(index(), id); }
  // Replaces the whole index, so entries from an earlier row vanish. A failed ASSERT here leaves
  // only this helper; the calling test goes on.
  void putIndex(const Json& value) {
    ASSERT_TRUE(runTask(prefsStore().setString(key(ArticleService::kIndexKey), QString::fromUtf8(dumpJson(value)))));
  }
  std::optional<QString> storedArticle(const QString& id) const {
    return prefsStore().getString(key(ArticleService::kArticleKeyPrefix) + id);
  }
  // Writes the record alone, past the service, so no index entry appears. A test that needs the
  // entry plants it with putIndex.
  void putArticle(const ArticleModel& a) {
    ASSERT_TRUE(runTask(prefsStore().setString(key(ArticleService::kArticleKeyPrefix) + a.id,
                                               QString::fromUtf8(dumpJson(a.toJson())))));
  }
  // A thumbnail file of `id`, as the thumbnail cache keeps it.
  QString putThumbnail(const QString& id) {
    // The function returns a value, and GoogleTest's ASSERT macros only work in void functions;
    // hence an EXPECT followed by an explicit early return.
    const std::optional<QString> path = runTask(ArticleThumbnailCacheService::instance().localThumbnailPath(id));
    EXPECT_TRUE(path.has_value());
    if (!path) return QString();
    // Opening a file for writing does not create its parent folder, so that is made first.
    QDir().mkpath(QFileInfo(*path).path());
    QFile file(*path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes are no real image. The tests only look at whether the file still exists after an
    // eviction.
    file.write(QByteArray(64, 'p'));
    return *path;
  }
  void putHomeSnapshot(const QList<ArticleModel>& articles) {
    runTask(OfflineSnapshotService::instance().saveHomeSnapshot({.articles = articles}));
  }
  // Compares the full path, so a request for the list is not mixed up with one for a single
  // article below it.
  QList<FakeRequest> requestsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r;
    return out;
  }
  // Returns the requested ids in the order the fake recorded them, which lets tests check order as
  // well as choice. "/api/Articles/" has 14 characters, so mid(14) leaves just the id.
  QStringList detailRequests() const {
    QStringList out;
    for (const FakeRequest& r : fake.requests())
      if (r.path.startsWith(u"/api/Articles/")) out << r.path.mid(14);
    return out;
  }
  // Waits for the clean-up started without waiting to have run.
  void awaitCleanupRun() {
    // The recorded time is the only sign waited for. It stays in the store, so this returns at
    // once if a clean-up already ran earlier in the same test.
    ASSERT_TRUE(waitUntil([&] { return prefsStore().getInt(key(ArticleService::kLastCleanupKey)).has_value(); },
                          "a clean-up to run"));
  }

  // Members are destroyed in reverse order. Declared first, the temporary folder goes last, after
  // the store whose files lie in it.
  TempAppFolders folders;
  std::shared_ptr<KvStore> store;
  ArticleService articles;
  // Set only by tests that stall an answer, and null in the others. The fixture holds it so that
  // TearDown can release it even after an early failure.
  std::shared_ptr<FakeGate> gate;
};

// --- Reading the index --------------------------------------------------------------

TEST_F(ArticleCacheTest, TheIndexAndItsEntriesAreReadTolerantly) {
  // Whatever is not a JSON object reads as an empty index. Inside a valid object an odd value such
  // as "b": 3 is kept as it is; only entryOf turns it into an empty entry.
  const struct {
    const char* name;
    std::optional<QString> stored;
    Json expected;
  } indexes[] = {
      {"missing", std::nullopt, Json::object()},
      {"blank", "  ", Json::object()},
      {"not json", "{oops", Json::object()},
      {"a list", "[1,2]", Json::object()},
      {"an object", R"({"a":{"id":"a"},"b":3})", Json{{"a", Json{{"id", "a"}}}, {"b", 3}}},
  };
  for (const auto& row : indexes) EXPECT_EQ(ArticleService::readIndex(row.stored), row.expected) << row.name;
  EXPECT_EQ(ArticleService::entryOf(Json{{"b", 3}}, "b"), Json::object());
  EXPECT_EQ(ArticleService::entryOf(Json{{"b", 3}}, "none"), Json::object());

  // Fractions are rounded, not cut: 41.5 gives 42 and 41.4 gives 41. Text is trimmed and read the
  // same way, so "12.6" gives 13. Booleans are not taken as 0 or 1, and 1e300 yields nothing
  // because it does not fit into 64 bits.
  const struct {
    Json value;
    std::optional<qint64> read;
  } ints[] = {
      {42, 42},
      {-7, -7},
      {41.5, 42},
      {41.4, 41},
      {" 1700 ", 1700},
      {"12.6", 13},
      {"twelve", std::nullopt},
      {"", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
      {1e300, std::nullopt},
  };
  for (const auto& row : ints)
    EXPECT_EQ(ArticleService::entryInt(Json{{"f", row.value}}, "f"), row.read) << row.value.dump();
  EXPECT_EQ(ArticleService::entryInt(Json::object(), "f"), std::nullopt);

  // Text counts only if it says "true", whatever its case and surrounding blanks. A number counts
  // when it is not zero, so 0.5 is true and is not first cut down to 0.
  const struct {
    Json value;
    bool read;
  } flags[] = {
      {true, true}, {false, false}, {" TRUE ", true}, {"yes", false},   {1, true},
      {0, false},   {0.5, true},    {0.0, false},     {nullptr, false},
  };
  for (const auto& row : flags)
    EXPECT_EQ(ArticleService::entryHasContent(Json{{"hasContent", row.value}}), row.read) << row.value.dump();
}

TEST_F(ArticleCacheTest, AnEntryExpiresAtItsExpiryElseSeventyTwoHoursAfterItsCompletion) {
  // A fixed time makes the limits exact. Completed 72 hours ago means 1,799,740,800,000, and
  // adding 259,200,000 gives just this value. Reaching the limit already counts as expired, while
  // one millisecond before it does not. A tombstone is ruled out first, then a non-zero expiry
  // decides, and only without one is the completion used.
  const qint64 now = 1'800'000'000'000;
  const struct {
    const char* name;
    Json entry;
    bool expired;
  } rows[] = {
      {"empty", Json::object(), false},
      {"never read to the end", Json{{"id", "a"}, {"lastReadPercent", 60}}, false},
      {"an expiry just reached", Json{{"expireAfterUtcMs", now}}, true},
      {"an expiry a moment ahead", Json{{"expireAfterUtcMs", now + 1}}, false},
      {"an expiry as text", Json{{"expireAfterUtcMs", std::to_string(now - 5)}}, true},
      {"completed 72 hours ago", Json{{"completedAtUtcMs", now - 72 * kHour}}, true},
      {"completed 71 hours ago", Json{{"completedAtUtcMs", now - 71 * kHour}}, false},
      {"a zero expiry falls back to the completion",
       Json{{"expireAfterUtcMs", 0}, {"completedAtUtcMs", now - 80 * kHour}}, true},
      {"an expiry wins over the completion", Json{{"expireAfterUtcMs", now + kHour}, {"completedAtUtcMs", 1}}, false},
      {"a tombstone never expires", Json{{"expireAfterUtcMs", 1}, {"evictedAtUtcMs", 2}}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(ArticleService::isEntryExpired(row.entry, now), row.expired) << row.name;
}

// --- Storing ----------------------------------------------------------------------------

TEST_F(ArticleCacheTest, StoringWritesTheRecordAndItsEntry) {
  // The blanks around the id, title and date show which parts are normalised: the storage key and
  // the entry get trimmed values, while the record keeps the model as it was passed in.
  ArticleModel full = article(" a1 ", true, " 2025-03-01T10:00:00Z ");
  full.title = QStringLiteral("  Күз  ");
  full.updatedAt = QStringLiteral("  ");
  runTask(articles.cacheArticleLocally(full));
  full.id = QStringLiteral(" a1 ");
  EXPECT_EQ(storedArticle("a1"), QString::fromUtf8(dumpJson(full.toJson())));
  // The blank updatedAt has no field here: the entry leaves out a date that is empty after
  // trimming.
  const Json expected{{"id", "a1"},
                      {"cachedAtUtcMs", clock->nowMs()},
                      {"hasContent", true},
                      {"title", "Күз"},
                      {"publishedAt", "2025-03-01T10:00:00Z"}};
  // Compares the stored text, not parsed values, so the order of the fields in the entry counts
  // too.
  EXPECT_EQ(prefsStore().getString(key(ArticleService::kIndexKey)),
            QString::fromUtf8(dumpJson(Json{{"a1", expected}})));

  // A copy without content keeps the word that content was once stored.
  clock->advance(1000);
  // The clock has moved on by a second, so a renewed cachedAtUtcMs can be told from the first one.
  // hasContent may only go from false to true on such a write; the new id b1 below starts with
  // false.
  runTask(articles.cacheArticleLocally(article("a1", false)));
  EXPECT_EQ(entry("a1").at("hasContent"), true);
  EXPECT_EQ(entry("a1").at("cachedAtUtcMs"), clock->nowMs());
  runTask(articles.cacheArticleLocally(article("b1", false)));
  EXPECT_EQ(entry("b1").at("hasContent"), false);
  EXPECT_EQ(entry("b1").at("title"), "Мақала b1");

  // Nothing for a blank id.
  runTask(articles.cacheArticleLocally(article("  ")));
  // Just a1 and b1: the blank id has added no entry.
  EXPECT_EQ(index().size(), 2u);
}

// Were the old expiry of 7 left in the entry once the eviction mark is gone, the article would
// count as expired as soon as it was stored. So percent, completion, expiry and eviction mark go
// together, while the time of the last reading stays.
TEST_F(ArticleCacheTest, StoringAgainRevivesATombstoneWithoutItsReading) {
  const qint64 now = clock->nowMs();
  const struct {
    const char* name;
    Json before;
    Json after;  // the fields that stay besides the stored ones
  } rows[] = {
      {"a tombstone",
       Json{{"id", "a"},
            {"lastReadAtUtcMs", 5},
            {"lastReadPercent", 100},
            {"completedAtUtcMs", 6},
            {"expireAfterUtcMs", 7},
            {"evictedAtUtcMs", 8},
            {"hasContent", false}},
       Json{{"id", "a"}, {"lastReadAtUtcMs", 5}, {"hasContent", true}, {"cachedAtUtcMs", now}, {"title", "Мақала a"}}},
      {"a live entry keeps its reading", Json{{"id", "a"}, {"lastReadPercent", 40}, {"completedAtUtcMs", 6}},
       Json{{"id", "a"},
            {"lastReadPercent", 40},
            {"completedAtUtcMs", 6},
            {"cachedAtUtcMs", now},
            {"hasContent", true},
            {"title", "Мақала a"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    putIndex(Json{{"a", row.before}});
    runTask(articles.cacheArticleLocally(article("a")));
    EXPECT_EQ(entry("a"), row.after);
  }
}

TEST_F(ArticleCacheTest, IdsWithSlashesOrDotsStayInsideTheContentCacheFolder) {
  // Each id would change the folder if it were used as a path unaltered. The backslash form covers
  // Windows separators.
  const QStringList ids = {"../../escape", "a/b", "..", "./x", "..\\win"};
  for (const QString& id : ids) runTask(articles.cacheArticleLocally(article(id)));
  const QString cacheFolder = folders.path(QStringLiteral("content_cache_v1"));
  QStringList outside;
  // Searches the whole temporary root, hidden files included, since a name made from an id could
  // start with a dot.
  QDirIterator all(folders.root(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  int inside = 0;
  while (all.hasNext()) {
    const QFileInfo file(all.next());
    // The parent must be the cache folder itself, so a file in a subfolder of it, as "a/b" might
    // create, also counts as outside.
    if (file.absolutePath() == QDir(cacheFolder).absolutePath())
      ++inside;
    else
      outside << file.absoluteFilePath();
  }
  EXPECT_TRUE(outside.isEmpty()) << outside.join(", ").toStdString();
  // Five ids and the index make six files. A smaller number would mean that two ids ended up
  // sharing one file.
  EXPECT_EQ(inside, ids.size() + 1);  // one per article and the index
  // Each reads back as itself.
  for (const QString& id : ids) {
    const std::optional<ArticleModel> back = runTask(articles.loadCachedArticle(id));
    ASSERT_TRUE(back.has_value()) << id.toStdString();
    EXPECT_EQ(back->id, id);
  }
}

// --- Reading progress -----------------------------------------------------------------

TEST_F(ArticleCacheTest, ProgressIsClampedAndACompletionIsKeptFromItsFirstReport) {
  // The clock stands still throughout, so times can be compared exactly. A report of 94 completes
  // nothing while 99 does, and percents outside 0 to 100 are pulled to the nearer end.
  const qint64 now = clock->nowMs();
  // An expiry counts from the first completion: finished yesterday and reported again at 99 today,
  // the article expires at yesterday + 72 hours, which is 48 hours from now and not 72.
  const qint64 yesterday = now - kDay;
  const struct {
    const char* name;
    std::optional<Json> before;  // none: no entry
    int percent;
    Json after;
  } rows[] = {
      {"a new entry", std::nullopt, 40, Json{{"id", "a"}, {"lastReadAtUtcMs", now}, {"lastReadPercent", 40}}},
      {"above 100", std::nullopt, 120,
       Json{{"id", "a"},
            {"lastReadAtUtcMs", now},
            {"lastReadPercent", 100},
            {"completedAtUtcMs", now},
            {"expireAfterUtcMs", now + 72 * kHour}}},
      {"below 0", Json{{"id", "a"}, {"title", "T"}}, -5,
       Json{{"id", "a"}, {"title", "T"}, {"lastReadAtUtcMs", now}, {"lastReadPercent", 0}}},
      {"94 is no completion", std::nullopt, 94, Json{{"id", "a"}, {"lastReadAtUtcMs", now}, {"lastReadPercent", 94}}},
      {"99 after a completion yesterday", Json{{"id", "a"}, {"completedAtUtcMs", yesterday}}, 99,
       Json{{"id", "a"},
            {"completedAtUtcMs", yesterday},
            {"lastReadAtUtcMs", now},
            {"lastReadPercent", 99},
            {"expireAfterUtcMs", yesterday + 72 * kHour}}},
      {"a lower report keeps the completion", Json{{"id", "a"}, {"completedAtUtcMs", yesterday}}, 30,
       Json{{"id", "a"}, {"completedAtUtcMs", yesterday}, {"lastReadAtUtcMs", now}, {"lastReadPercent", 30}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from its own index. No entry in the table is past its expiry, so the
    // clean-up that a report starts finds nothing to evict and cannot disturb the comparison.
    putIndex(row.before ? Json{{"a", *row.before}} : Json::object());
    // The blanks around the id must not create a second entry; the result is looked up under the
    // plain "a".
    runTask(articles.updateOfflineReadProgress(" a ", row.percent));
    EXPECT_EQ(entry("a"), row.after);
  }
  runTask(articles.updateOfflineReadProgress("  ", 50));
  // The one entry is left from the last row; the blank id has added none.
  EXPECT_EQ(index().size(), 1u);
  // Each report also starts a clean-up.
  awaitCleanupRun();
  EXPECT_EQ(prefsStore().getInt(key(ArticleService::kLastCleanupKey)), std::optional<qint64>(now));
}

TEST_F(ArticleCacheTest, ConcurrentChangesOfTheIndexAreNeverLost) {
  // Completed 80 hours ago, so past the 72 hours: the clean-up issued among the other changes has
  // something to evict.
  putIndex(Json{{"old", Json{{"id", "old"}, {"completedAtUtcMs", clock->nowMs() - 80 * kHour}}}});
  putArticle(article("old"));
  // Issued together; each would otherwise save the index as it read it
  // before the others' writes reached the disk.
  std::vector<QCoro::Task<void>> changes;
  // A QCoro task starts running when it is called, not when it is awaited. All these changes are
  // therefore under way before the first runTask below, which is what makes them overlap.
  changes.push_back(articles.cacheArticleLocally(article("a")));
  changes.push_back(articles.cacheArticleLocally(article("b")));
  changes.push_back(articles.updateOfflineReadProgress("c", 30));
  changes.push_back(articles.updateOfflineReadProgress("a", 50));
  // Forced, so the time of the last clean-up plays no part. It sits between the other changes
  // because it rewrites the index as well.
  auto cleaning = articles.cleanupExpiredOfflineArticles(true);
  changes.push_back(articles.cacheArticleLocally(article("d")));
  for (auto& change : changes) runTask(change);
  EXPECT_EQ(runTask(cleaning), 1);
  const Json now = index();
  for (const char* id : {"a", "b", "c", "d", "old"}) EXPECT_TRUE(now.contains(id)) << id;
  // Two separate changes touched "a": one stored the article, the other reported 50 percent. Both
  // must show in the same entry, or one has overwritten the other.
  EXPECT_EQ(now.at("a").at("lastReadPercent"), 50);
  EXPECT_EQ(now.at("a").at("hasContent"), true);
  EXPECT_TRUE(now.at("old").contains("evictedAtUtcMs"));
  EXPECT_EQ(storedArticle("old"), std::nullopt);
}

// --- Loading ----------------------------------------------------------------------------

TEST_F(ArticleCacheTest, LoadingTakesTheStoredCopyElseTheHomeSnapshotButNeverBringsBackAnEvictedArticle) {
  const qint64 now = clock->nowMs();
  // "expired" and "evicted" are in the snapshot on purpose: finding nothing for them proves that
  // the fallback is barred, not merely that no copy exists.
  putHomeSnapshot({article("stored"), article("expired"), article("evicted"), article("snap"), article("broken")});
  // The snapshot's copies have other titles, so the source shows.
  ArticleModel mine = article("stored");
  mine.title = QStringLiteral("Менің көшірмем");
  putArticle(mine);
  putArticle(article("expired"));
  // A record that cannot be parsed is treated like a missing one, so the snapshot's copy is
  // expected for it.
  ASSERT_TRUE(runTask(prefsStore().setString(key(ArticleService::kArticleKeyPrefix) + "broken", "{not json")));
  // 73 hours after its completion "expired" is one hour overdue but not yet evicted. Loading it
  // has to carry out the eviction itself.
  putIndex(Json{{"stored", Json{{"id", "stored"}, {"cachedAtUtcMs", now}}},
                {"expired", Json{{"id", "expired"}, {"completedAtUtcMs", now - 73 * kHour}, {"cachedAtUtcMs", now}}},
                {"evicted", Json{{"id", "evicted"}, {"evictedAtUtcMs", now - kDay}}}});
  const QString thumbnail = putThumbnail("expired");

  const struct {
    const char* name;
    QString id;
    std::optional<QString> title;  // none: nothing
  } rows[] = {
      {"the stored copy", " stored ", "Менің көшірмем"},
      {"expired: evicted first", "expired", std::nullopt},
      {"a tombstone", "evicted", std::nullopt},
      {"only in the snapshot", "snap", "Мақала snap"},
      {"a stored text that is no JSON", "broken", "Мақала broken"},
      {"nowhere", "missing", std::nullopt},
      {"blank", "  ", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<ArticleModel> got = runTask(articles.loadCachedArticle(row.id));
    EXPECT_EQ(got ? std::optional<QString>(got->title) : std::nullopt, row.title);
  }
  // The eviction takes the record and the thumbnail but leaves the entry as a tombstone.
  // cachedAtUtcMs is dropped, while the completion time stays.
  EXPECT_EQ(storedArticle("expired"), std::nullopt);
  EXPECT_FALSE(QFile::exists(thumbnail));
  EXPECT_EQ(
      entry("expired"),
      (Json{
          {"id", "expired"}, {"completedAtUtcMs", now - 73 * kHour}, {"hasContent", false}, {"evictedAtUtcMs", now}}));
  // The snapshot's article is stored for the next time.
  for (const char* id : {"snap", "broken"})
    ASSERT_TRUE(waitUntil([&] { return !entry(id).empty(); }, "the snapshot's copy to be stored")) << id;
  EXPECT_EQ(entry("snap").at("hasContent"), true);
  // The unreadable text has been replaced by a proper record. It is read as soon as the entry
  // shows, so this relies on the record being written before the index.
  EXPECT_EQ(ArticleModel::fromJson(parseJson(*storedArticle("broken"))), article("broken"));
  // Asking for an evicted article must not alter its tombstone, neither renewing the eviction time
  // nor adding fields.
  EXPECT_EQ(entry("evicted"), (Json{{"id", "evicted"}, {"evictedAtUtcMs", now - kDay}}));
  // Nothing in this test asks for a clean-up directly; the recorded time shows that loading starts
  // one too.
  awaitCleanupRun();
}

// --- Clean-up ---------------------------------------------------------------------------

TEST_F(ArticleCacheTest, TheCleanUpEvictsExpiredArticlesAndForgetsOldTombstones) {
  const qint64 now = clock->nowMs();
  // The limits lie between the rows: 73 against 71 hours since completion, and tombstones of 31
  // against 29 days. The last three entries are malformed: a padded key without an id field, a
  // blank key and a value that is no object.
  putIndex(Json{{"done", Json{{"id", "done"}, {"completedAtUtcMs", now - 73 * kHour}, {"cachedAtUtcMs", 1}}},
                {"recent", Json{{"id", "recent"}, {"completedAtUtcMs", now - 71 * kHour}}},
                {"reading", Json{{"id", "reading"}, {"lastReadPercent", 80}}},
                {"old", Json{{"id", "old"}, {"evictedAtUtcMs", now - 31 * kDay}}},
                {"young", Json{{"id", "young"}, {"evictedAtUtcMs", now - 29 * kDay}}},
                {" due ", Json{{"expireAfterUtcMs", now - 1}}},
                {"  ", Json{{"expireAfterUtcMs", 1}}},
                {"odd", 5}});
  for (const char* id : {"done", "recent", "reading", "due"}) putArticle(article(id));
  const QString doneThumbnail = putThumbnail("done");
  const QString recentThumbnail = putThumbnail("recent");

  // "done" and "due" are the two evictions. Dropping the 31-day-old tombstone is not counted, and
  // the blank key is passed over although its expiry is long gone.
  EXPECT_EQ(runTask(articles.cleanupExpiredOfflineArticles(true)), 2);
  const Json after = index();
  QStringList keys;
  for (auto it = after.begin(); it != after.end(); ++it) keys << fromStd(it.key());
  // The keys come in the order of insertion. The tombstone for " due " is written under the
  // trimmed id, so it appears as a new key at the end while the padded one stays.
  EXPECT_EQ(keys, QStringList({"done", "recent", "reading", "young", " due ", "  ", "odd", "due"}));
  EXPECT_EQ(
      after.at("done"),
      (Json{{"id", "done"}, {"completedAtUtcMs", now - 73 * kHour}, {"hasContent", false}, {"evictedAtUtcMs", now}}));
  EXPECT_EQ(after.at("due").at("evictedAtUtcMs"), now);
  EXPECT_EQ(storedArticle("done"), std::nullopt);
  EXPECT_EQ(storedArticle("due"), std::nullopt);
  EXPECT_TRUE(storedArticle("recent").has_value());
  EXPECT_TRUE(storedArticle("reading").has_value());
  EXPECT_FALSE(QFile::exists(doneThumbnail));
  EXPECT_TRUE(QFile::exists(recentThumbnail));
  EXPECT_EQ(prefsStore().getInt(key(ArticleService::kLastCleanupKey)), std::optional<qint64>(now));

  // Five hours later nothing runs unless forced.
  clock->advance(5 * kHour);
  // No record is stored for "later". The forced run still counts it as 1, so the number returned
  // is that of evicted entries, not of deleted files.
  putIndex(Json{{"later", Json{{"expireAfterUtcMs", 1}}}});
  // Returning 0 alone could also mean that nothing had expired; the entry without an eviction mark
  // shows that the run was skipped.
  EXPECT_EQ(runTask(articles.cleanupExpiredOfflineArticles()), 0);
  EXPECT_FALSE(entry("later").contains("evictedAtUtcMs"));
  EXPECT_EQ(runTask(articles.cleanupExpiredOfflineArticles(true)), 1);
  EXPECT_TRUE(entry("later").contains("evictedAtUtcMs"));
}

// --- Prefetch -----------------------------------------------------------------------------

class ArticlePrefetchTest : public ArticleCacheTest {
 protected:
  // Every detail answers with content (its title names the id); the list
  // answers with `discovered`.
  void serve(const QList<ArticleModel>& discovered, const QStringList& details) {
    // The list and each detail are separate routes, so a test can serve a discovery without
    // content and still hand out full articles one by one.
    Json list = Json::array();
    for (const ArticleModel& a : discovered) list.push_back(a.toJson());
    fake.route("GET", "/api/Articles", FakeAnswer::json(list));
    for (const QString& id : details) fake.route("GET", "/api/Articles/" + id, FakeAnswer::json(article(id).toJson()));
  }
};

TEST_F(ArticlePrefetchTest, ThePoolKeepsOneArticlePerIdInTheSeedsPlace) {
  // Ids are matched after trimming, so " b " meets the seed "b". The discovered copy wins but
  // takes over position 1, and it keeps its own untrimmed id. Articles with a blank id drop out of
  // both lists.
  ArticleModel seedB = article("b");
  ArticleModel foundB = article(" b ");
  foundB.title = QStringLiteral("found");
  const QList<ArticleModel> pool =
      ArticleService::mergePrefetchPool({article("a"), seedB, article("  "), article("c")}, {article("d"), foundB});
  EXPECT_EQ(idsOf(pool), QStringList({"a", " b ", "c", "d"}));
  EXPECT_EQ(pool.at(1).title, "found");
  EXPECT_TRUE(ArticleService::mergePrefetchPool({}, {article(" ")}).isEmpty());
}

TEST_F(ArticlePrefetchTest, TheOrderPutsTheRecommendedFirstThenTheNewest) {
  const QList<ArticleModel> pool = {
      article("old", true, "2020-01-01T00:00:00Z"),
      article("new", true, "2025-06-01T00:00:00Z"),
      article("mid", true, "2023-01-01"),
      article("bad", true, "not a date"),
  };
  // Has no publishedAt, so its creation date has to stand in: 2024 places it between "new" from
  // 2025 and "mid" from 2023.
  ArticleModel created = article("created");
  created.createdAt = QStringLiteral("2024-01-01T00:00:00Z");
  QList<ArticleModel> withCreated = pool;
  withCreated << created;
  const struct {
    const char* name;
    QStringList recommended;
    QStringList order;
  } rows[] = {
      {"newest first", {}, {"new", "created", "mid", "old", "bad"}},
      {"the oldest recommended comes first", {"old"}, {"old", "new", "created", "mid", "bad"}},
      {"recommended in their order, blanks, unknowns and repeats skipped",
       {" bad ", "", "ghost", "mid", "bad"},
       {"bad", "mid", "new", "created", "old"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(idsOf(ArticleService::orderPrefetchArticles(withCreated, row.recommended)), row.order) << row.name;
  // 2024-01-01T00:00:00Z in milliseconds. A date that cannot be read gives 0, which puts such an
  // article behind all the dated ones here.
  EXPECT_EQ(ArticleService::articleDateMs(created), 1'704'067'200'000);
  EXPECT_EQ(ArticleService::articleDateMs(article("x", true, "nonsense")), 0);
}

TEST_F(ArticlePrefetchTest, FreshAndFinishedArticlesAreSkippedAndOnlyDetailsWithContentCount) {
  const qint64 now = clock->nowMs();
  // The copy stored 17 hours ago is still fresh, the one from 19 hours ago is not. A stored time
  // in the future does not count as fresh, nor does an entry without content, however new. 96
  // percent read is enough to be skipped even without a completion time.
  putIndex(Json{{"fresh", Json{{"id", "fresh"}, {"hasContent", true}, {"cachedAtUtcMs", now - 17 * kHour}}},
                {"stale", Json{{"id", "stale"}, {"hasContent", true}, {"cachedAtUtcMs", now - 19 * kHour}}},
                {"future", Json{{"id", "future"}, {"hasContent", true}, {"cachedAtUtcMs", now + kHour}}},
                {"bare", Json{{"id", "bare"}, {"hasContent", false}, {"cachedAtUtcMs", now}}},
                {"read", Json{{"id", "read"}, {"lastReadPercent", 96}}},
                {"completed", Json{{"id", "completed"}, {"completedAtUtcMs", now - kHour}}},
                {"expired", Json{{"id", "expired"}, {"completedAtUtcMs", now - 80 * kHour}}}});
  putArticle(article("expired"));
  const QStringList all = {"fresh", "stale", "future", "bare", "read", "completed", "expired", "new", "empty"};
  serve({}, all);
  // Replaces the answer that serve has just set for this id: the request succeeds but brings no
  // content.
  fake.route("GET", "/api/Articles/empty", FakeAnswer::json(article("empty", false).toJson()));
  QList<ArticleModel> seeds;
  // The dates run from January 20 downwards, so newest first is the same as the order of `all`,
  // and the requests can be compared with that order directly.
  for (int i = 0; i < all.size(); ++i)
    seeds << article(all[i], false, QStringLiteral("2025-01-%1T00:00:00Z").arg(20 - i, 2, 10, QLatin1Char('0')));

  // Five details are requested, but "empty" does not count, which leaves 4.
  EXPECT_EQ(runTask(articles.prefetchNewArticlesInBackground(10, seeds, 40, {.discoverAdditional = false})), 4);
  EXPECT_EQ(detailRequests(), QStringList({"stale", "future", "bare", "new", "empty"}));
  EXPECT_TRUE(requestsTo("/api/Articles").isEmpty());
  // The expired article was evicted on the way and is not fetched again.
  EXPECT_EQ(storedArticle("expired"), std::nullopt);
  EXPECT_TRUE(entry("expired").contains("evictedAtUtcMs"));
  // Fetched details are stored.
  ASSERT_TRUE(waitUntil([&] { return storedArticle("new").has_value(); }, "the details to be stored"));
  EXPECT_EQ(prefsStore().getInt(key(ArticleService::kLastPrefetchKey)), std::optional<qint64>(now));
}

TEST_F(ArticlePrefetchTest, DiscoveryUsesTheClampedPageSizeAndTheCountIsClamped) {
  QList<ArticleModel> found;
  QStringList ids;
  // Sixty articles are more than the upper limit of 50, so the clamp and not the supply ends the
  // large run. Minute 59 - i makes n00 the newest, and the expected requests are simply the first
  // ids.
  for (int i = 0; i < 60; ++i) {
    ids << QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'));
    found << article(ids.back(), false, QStringLiteral("2025-01-01T00:%1:00Z").arg(59 - i, 2, 10, QLatin1Char('0')));
  }
  serve(found, ids);
  const struct {
    const char* name;
    int count;
    int pageSize;
    QString take;
    int fetched;
  } rows[] = {
      {"small values are raised", 0, 5, "20", 1},
      {"large values are lowered", 80, 500, "200", 50},
      {"in range", 3, 40, "40", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.clearRequests();
    // Moves past the minimum gap between two starts; without it the second and third rows would be
    // turned away and return 0.
    clock->advance(ArticleService::kPrefetchIntervalMs);
    EXPECT_EQ(runTask(articles.prefetchNewArticlesInBackground(row.count, {}, row.pageSize)), row.fetched);
    ASSERT_EQ(requestsTo("/api/Articles").size(), 1);
    EXPECT_EQ(requestsTo("/api/Articles").front().queryValue(u"take"), std::optional<QString>(row.take));
    EXPECT_EQ(detailRequests(), ids.mid(0, row.fetched));
    // The next row starts with nothing cached, once the last store is in.
    const QString last = ids.at(row.fetched - 1);
    ASSERT_TRUE(waitUntil([&] { return !entry(last).empty(); }, "the details to be stored"));
    putIndex(Json::object());
  }
}

TEST_F(ArticlePrefetchTest, AFailedDiscoveryAndAFailedDetailAreSkipped) {
  // With the discovery failing, the run has to go on with the seeds alone. "broken" has the later
  // date and is tried first, so reaching "good" proves that a failed detail does not end the run.
  fake.route("GET", "/api/Articles", FakeAnswer::json(Json{{"m", "x"}}, 500));
  fake.route("GET", "/api/Articles/broken", FakeAnswer::json(Json{{"m", "x"}}, 500));
  fake.route("GET", "/api/Articles/good", FakeAnswer::json(article("good").toJson()));
  EXPECT_EQ(runTask(articles.prefetchNewArticlesInBackground(
                5, {article("broken", false, "2025-02-01"), article("good", false, "2025-01-01")}, 40)),
            1);
  EXPECT_EQ(detailRequests(), QStringList({"broken", "good"}));
  // An empty pool fetches nothing.
  clock->advance(ArticleService::kPrefetchIntervalMs);
  // The clock was advanced beforehand, so the 0 comes from having neither seeds nor discovered
  // articles, not from the gap between starts.
  EXPECT_EQ(runTask(articles.prefetchNewArticlesInBackground(5, {}, 40)), 0);
}

TEST_F(ArticlePrefetchTest, ADetailIsLimitedByTheGivenTimeOut) {
  // The test never releases this gate: only the time-out can end the slow request. TearDown lets
  // it go afterwards.
  gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/Articles/slow", FakeAnswer::stalled(gate));
  fake.route("GET", "/api/Articles/quick", FakeAnswer::json(article("quick").toJson()));
  auto running = articles.prefetchNewArticlesInBackground(
      5, {article("slow", false, "2025-02-01"), article("quick", false, "2025-01-01")}, 40,
      {.detailTimeout = std::chrono::seconds(2), .discoverAdditional = false});
  // The request has to be on its way before the clock moves, otherwise the advance could pass
  // before the limit of 2 seconds begins to count.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the slow detail"));
  clock->advance(1'999);
  // At 1,999 of 2,000 milliseconds the run must still wait. Letting events run gives a time-out
  // that fired too early the chance to show.
  letEventsRun(20);
  EXPECT_FALSE(running.isReady());
  clock->advance(1);
  EXPECT_EQ(runTask(std::move(running)), 1);
  EXPECT_EQ(detailRequests(), QStringList({"slow", "quick"}));
}

TEST_F(ArticlePrefetchTest, OneRunAtATimeAndOneStartInEightMinutes) {
  gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/Articles", FakeAnswer::stalled(gate));
  auto first = articles.prefetchNewArticlesInBackground(5, {}, 40);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the discovery"));
  // A second service object is turned away as well, so the guard against parallel runs is shared
  // between instances and not kept in each one.
  ArticleService other;
  auto second = other.prefetchNewArticlesInBackground(5, {article("x")}, 40);
  // Must be ready while the first run is still held at the gate: a refused run returns at once
  // instead of queueing.
  ASSERT_TRUE(second.isReady()) << "the second run waited for the first";
  EXPECT_EQ(runTask(second), 0);
  gate->release();
  EXPECT_EQ(runTask(first), 0);

  const struct {
    const char* name;
    qint64 since;
    bool runs;
  } rows[] = {
      {"seven minutes after the last start", 7 * 60'000, false},
      {"eight minutes after", 8 * 60'000, true},
  };
  // Also replaces the stalled list answer from above, so nothing waits on the gate any more.
  serve({}, {"x"});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Writes the time of the last start directly, which sets the gap exactly: 420,000 milliseconds
    // is too short, while 480,000 is just enough.
    ASSERT_TRUE(runTask(prefsStore().setInt(key(ArticleService::kLastPrefetchKey), clock->nowMs() - row.since)));
    putIndex(Json::object());
    fake.clearRequests();
    EXPECT_EQ(runTask(other.prefetchNewArticlesInBackground(5, {article("x")}, 40, {.discoverAdditional = false})),
              row.runs ? 1 : 0);
    // With discovery off, the one request is the detail of "x". A refused run must not reach the
    // service at all.
    EXPECT_EQ(fake.requestCount(), row.runs ? 1 : 0);
  }
}

}  // namespace
}  // namespace maralen::testing
