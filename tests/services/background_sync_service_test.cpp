// The shared background sync against the fake service, with the book
// database on a temporary SQLite file in the test's support folder and the
// preferences in memory, on the virtual clock: the interval rule and its
// keys, a guest's run into the snapshots, a run that fails halfway (no
// completion time, the scheduler's callback answering false, the snapshots
// as they were), no secret in the logs or the reason key, and the list
// rules, which must stay those of the home's rows.
#include "services/background_sync_service.h"

#include "client_chain_fixture.h"
#include "controllers/home/home_row_rules.h"
#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "services/offline_snapshot_service.h"
#include "storage/prefs_store.h"
#include "support/startup_test_access.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace maralen::testing {
namespace {

// The tests match requests by these paths. The first two get routes where a test needs an answer;
// the feed path never gets one and serves only to check that a guest does not ask for it.
const QString kArticlesPath = QStringLiteral("/api/Articles");
const QString kSliderPath = QStringLiteral("/api/Slider/active");
const QString kFeedPath = QStringLiteral("/api/recommendations/feed");
// The preference keys come from the service's own constants, so the tests read the very entries a
// run writes.
const QString kCompleted = QString::fromLatin1(BackgroundSyncService::kLastCompletedKey);
const QString kStarted = QString::fromLatin1(BackgroundSyncService::kLastStartedKey);
const QString kReason = QString::fromLatin1(BackgroundSyncService::kLastReasonKey);

// A higher number is a later date: day(0) is 1 March 2025 at 10:00 UTC, day(30) is 31 March and
// day(40) is 10 April.
QString day(int n) {
  return QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC).addDays(n).toString(Qt::ISODate);
}

// With no type given, the articleType key is left out altogether rather than sent as null or empty
// text.
Json article(const QString& id, int created, const char* type = nullptr) {
  Json a{{"id", toStd(id)}, {"title", toStd(QStringLiteral("Мақала ") + id)}, {"createdAt", toStd(day(created))}};
  if (type) a["articleType"] = type;
  return a;
}

// Built through fromJson, so a model made here is parsed by the same code as one made from JSON
// text of the same fields.
ArticleModel model(const QString& id, int created, const char* type = nullptr) {
  return ArticleModel::fromJson(article(id, created, type));
}

// Keeps the order of the list, so comparing ids checks the sorting as well as the membership.
QStringList idsOf(const QList<ArticleModel>& articles) {
  QStringList ids;
  for (const ArticleModel& a : articles) ids << a.id;
  return ids;
}

// Every debug line of the run, to look for secrets in.
QMutex linesLock;
// Null outside a test. linesLock guards the pointer and the appends made through it, as Qt may
// call a message handler from more than one thread.
QStringList* capturedLines = nullptr;
// Takes messages of every level and does not hand them on to the previous handler, so they are
// kept for the checks and not printed while a test runs.
void captureLine(QtMsgType, const QMessageLogContext&, const QString& text) {
  QMutexLocker lock(&linesLock);
  if (capturedLines) capturedLines->append(text);
}

class BackgroundSyncTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // A path without a route answers 503, so a loader that the test did not provide for meets a
    // server failure.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
    OfflineSnapshotServiceTestAccess::setAssetFolder(QDir(AppPaths::temporary()).filePath(QStringLiteral("assets")));
    {
      // The target is set before the handler is installed, so the first message already has a list
      // to go to. The inner block lets go of the lock before Qt is called.
      QMutexLocker lock(&linesLock);
      capturedLines = &lines;
    }
    previousHandler = qInstallMessageHandler(captureLine);
  }

  void TearDown() override {
    // The handler goes first, then the pointer under the lock. A call still under way on another
    // thread either finishes its append before the pointer is cleared or finds null, and so cannot
    // reach the list after the fixture is gone.
    qInstallMessageHandler(previousHandler);
    {
      QMutexLocker lock(&linesLock);
      capturedLines = nullptr;
    }
    // Fifty steps of 200 ms make ten virtual seconds, with events handled after each, so that
    // short timers left by a run fire while the base fixture still stands.
    for (int i = 0; i < 50; ++i) {
      clock->advance(200);
      letEventsRun(5);
    }
    ClientChainTest::TearDown();
  }

  // Runs `task` to its end on the virtual clock; its failure, if any.
  std::exception_ptr drive(QCoro::Task<void> task) {
    bool done = false;
    std::exception_ptr failure;
    // The lambda takes what it needs as parameters, not captures. The lambda object dies at the
    // end of this statement while its coroutine may still be suspended; parameters live on in the
    // coroutine's frame, captures would dangle.
    auto wrapped = [](QCoro::Task<void> inner, bool* flag, std::exception_ptr* error) -> QCoro::Task<void> {
      try {
        co_await inner;
      } catch (...) {
        *error = std::current_exception();
      }
      *flag = true;
    }(std::move(task), &done, &failure);
    // Events run before the clock moves, so work that is ready goes on at the current time and
    // only real waits cost 50 ms. The bound is 20'000 steps, or 1'000'000 virtual ms, after which
    // the expectation below fails instead of the test hanging.
    for (int i = 0; i < 20'000 && !done; ++i) {
      letEventsRun(0);
      if (!done) clock->advance(50);
    }
    EXPECT_TRUE(done) << "the sync did not end";
    // Awaited only when the flag is set, since waiting for a task that has not ended could block
    // here for good.
    if (done) runTask(wrapped);
    return failure;
  }

  bool driveCallback(const QString& name) {
    // Called before the callback is read; the expectation below then requires that one is
    // registered.
    backgroundSyncDispatcher();
    const BackgroundSyncService::TaskCallback callback = BackgroundSyncService::dispatchedCallback();
    EXPECT_TRUE(bool(callback));
    // Starts as false, so only a callback that ran to its end and answered true can give true.
    bool answer = false;
    QVariantMap input;
    input.insert(QStringLiteral("unused"), 1);
    auto calling = [](BackgroundSyncService::TaskCallback cb, QString n, QVariantMap in,
                      bool* out) -> QCoro::Task<void> {
      *out = co_await cb(std::move(n), std::move(in));
    }(callback, name, input, &answer);
    // The scheduler's callback must not throw even when the sync fails: the failure has to come
    // back as a false answer.
    EXPECT_EQ(drive(std::move(calling)), nullptr);
    return answer;
  }

  // An empty result means the key was never written, which the tests tell apart from a stored
  // zero.
  std::optional<qint64> intKey(const QString& key) const { return prefs->getInt(key); }

  // None of the routed answers uses an id that begins with "kept-", so finding one after a run
  // proves that the stored row survived it.
  void storeRows() {
    HomeSnapshotUpdate stored;
    stored.currentAffairsArticles = QList<ArticleModel>{model(QStringLiteral("kept-ca"), 1, "current_affairs")};
    stored.storyArticles = QList<ArticleModel>{model(QStringLiteral("kept-story"), 1, "story")};
    stored.recommendedArticleIds = QStringList{QStringLiteral("kept-id")};
    runTask(OfflineSnapshotService::instance().saveHomeSnapshot(stored));
  }

  // The general list answers; typed and slug requests fail.
  void routeArticles() {
    fake.route("GET", kArticlesPath, [](const FakeRequest& r) {
      if (r.queryValue(u"type") || r.queryValue(u"slug")) return FakeAnswer::json(Json::object(), 500);
      Json list = Json::array();
      // Stories s0 to s13 are created on days 0 to 13 and sent oldest first, so a newest-first row
      // shows that the run sorted them. The article g1 has no type and, at day 30, is newer than
      // them all.
      for (int i = 0; i < 14; ++i) list.push_back(article(QStringLiteral("s%1").arg(i), i, "story"));
      list.push_back(article(QStringLiteral("g1"), 30));
      Json author = article(QStringLiteral("au1"), 20);
      author["categoryName"] = "Авторлар мен кітаптар";
      list.push_back(author);
      return FakeAnswer::json(list);
    });
  }

  QStringList lines;
  QtMessageHandler previousHandler = nullptr;
};

// --- The interval rule -------------------------------------------------------------------

TEST_F(BackgroundSyncTest, TheIntervalRuleDecidesWhetherAnythingIsSentOrWritten) {
  // A zero or negative interval runs even 1 ms after the last completion, and a last time of 0
  // counts as no completion at all. In the fourth row 1'800'000 ms have passed of 3'600'000, which
  // is too early; in the last exactly 3'600'000 have, and the bound itself is enough.
  const struct {
    qint64 now, last, interval;
    bool runs;
  } rules[] = {{10'000, 9'999, 0, true},
               {10'000, 9'999, -5, true},
               {10'000, 0, 3'600'000, true},
               {5'000'000, 3'200'000, 3'600'000, false},
               {7'200'000, 3'600'000, 3'600'000, true}};
  for (const auto& r : rules) EXPECT_EQ(BackgroundSyncService::intervalAllows(r.now, r.last, r.interval), r.runs);

  // Thirty minutes after a completed run an hourly sync does nothing at all.
  const qint64 now = clock->nowMs();
  ASSERT_TRUE(runTask(prefs->setInt(kCompleted, now - 1'800'000)));
  EXPECT_EQ(drive(BackgroundSyncService::runSharedSync(3'600'000, QStringLiteral("hourly"))), nullptr);
  EXPECT_EQ(fake.requestCount(), 0);
  // The interval is judged before the start time and the reason are written, so a skipped run
  // leaves no trace and the old completion time stands.
  EXPECT_FALSE(intKey(kStarted).has_value());
  EXPECT_FALSE(prefs->getString(kReason).has_value());
  EXPECT_EQ(intKey(kCompleted), now - 1'800'000);
}

// --- A guest's run ---------------------------------------------------------------------

TEST_F(BackgroundSyncTest, AGuestRunFillsTheSnapshotsAndKeepsWhatTheFailedLoadersGaveNothingFor) {
  storeRows();
  routeArticles();
  Json six = Json::array();
  for (int i = 0; i < 6; ++i)
    six.push_back(Json{{"id", i + 1}, {"imageUrl", "/uploads/b.png"}, {"title", "Баннер"}, {"order", i}});
  fake.route("GET", kSliderPath, FakeAnswer::json(six));
  const qint64 startedAt = clock->nowMs();

  EXPECT_TRUE(driveCallback(QStringLiteral("daily")));

  // Equality holds because the start is recorded before the virtual clock takes its first 50 ms
  // step. The completion may come some steps later, hence the looser check below.
  EXPECT_EQ(intKey(kStarted), startedAt);
  EXPECT_GE(intKey(kCompleted).value_or(0), startedAt);
  EXPECT_EQ(prefs->getString(kReason), QStringLiteral("desktop-scheduler:daily"));
  // A guest asks for no feed.
  for (const FakeRequest& r : fake.requests()) EXPECT_NE(r.path, kFeedPath);

  const HomeSnapshotData home = runTask(OfflineSnapshotService::instance().readHomeSnapshot());
  QStringList colours;
  for (const BannerItem& b : home.banners) colours << b.color;
  // The banners arrive without a colour and get one by position from a row of five; the sixth
  // starts the row again with the first colour.
  EXPECT_EQ(colours, QStringList({"#1c63b7", "#177e73", "#5e6ad2", "#e6a23c", "#43c8bc", "#1c63b7"}));
  // The typed story request failed: the general list's stories, newest
  // first, twelve at most.
  QStringList stories;
  // Counts from s13 down to s2, which is twelve ids; s0 and s1 are the oldest and fall outside.
  for (int i = 13; i >= 2; --i) stories << QStringLiteral("s%1").arg(i);
  EXPECT_EQ(idsOf(home.storyArticles).mid(0, 12), stories);
  // Both current-affairs requests gave nothing of that family: the stored
  // row stays.
  EXPECT_TRUE(idsOf(home.currentAffairsArticles).contains(QStringLiteral("kept-ca")));
  // The article au1 has no type; its category name alone brings it into the author row.
  EXPECT_EQ(idsOf(home.authorArticles), QStringList({"au1"}));
  EXPECT_EQ(home.recommendedArticleIds, QStringList({"kept-id"}));
  EXPECT_FALSE(home.articles.isEmpty());
}

// --- A failing run -----------------------------------------------------------------------

TEST_F(BackgroundSyncTest, AFailureHalfwayLeavesTheCompletionTimeAndTheSnapshotsAndTheCallbackAnswersFalse) {
  storeRows();
  routeArticles();
  // The same token text is stored as the session's token and passed as part of the task name
  // below, so a leak by either way would show in the logs or the reason key.
  runTask(tokens->writeToken(QStringLiteral("tok-secret-4711")));
  const qint64 before = clock->nowMs() - 86'400'000;
  ASSERT_TRUE(runTask(prefs->setInt(kCompleted, before)));
  // The book database cannot be opened: a directory stands where its file
  // should be.
  const QString dbPath = BookLocalDb::resolvePath();
  ASSERT_TRUE(QDir().mkpath(dbPath));
  // Read before the run, as the state that the snapshots must still have after it.
  const HomeSnapshotData stored = runTask(OfflineSnapshotService::instance().readHomeSnapshot());

  EXPECT_FALSE(driveCallback(QStringLiteral("Authorization: Bearer tok-secret-4711")));

  EXPECT_EQ(intKey(kCompleted), before);
  // A failed run still leaves its start time and reason. A start that is later than the last
  // completion is thus the mark of a run that did not finish.
  EXPECT_TRUE(intKey(kStarted).has_value());
  const QString reason = prefs->getString(kReason).value_or(QString());
  EXPECT_TRUE(reason.startsWith(u"desktop-scheduler:"));
  EXPECT_FALSE(reason.contains(u"tok-secret")) << reason.toStdString();
  for (const QString& line : lines) EXPECT_FALSE(line.contains(u"tok-secret")) << line.toStdString();

  const HomeSnapshotData after = runTask(OfflineSnapshotService::instance().readHomeSnapshot());
  EXPECT_EQ(idsOf(after.storyArticles), idsOf(stored.storyArticles));
  EXPECT_EQ(idsOf(after.currentAffairsArticles), idsOf(stored.currentAffairsArticles));
  EXPECT_EQ(after.recommendedArticleIds, stored.recommendedArticleIds);

  // A direct call passes the error on.
  EXPECT_NE(drive(BackgroundSyncService::runSharedSync(0, QStringLiteral("manual"))), nullptr);
  EXPECT_EQ(intKey(kCompleted), before);
}

// --- The list rules ----------------------------------------------------------------------

TEST(BackgroundSyncRules, AuthorTokensFollowTheHomeRule) {
  // The accepted texts name both authors and books, in Kazakh or English and with spaces, an
  // ampersand or underscores between the words. The fourth names authors only and is refused, as
  // is a blank text.
  const struct {
    const char* text;
    bool author;
  } tokens[] = {
      {"Қазақ авторлары және кітаптар туралы", true},
      {"Authors & Books", true},
      {"authors_and_books", true},
      {"Авторлар әлемі", false},
      {"  ", false},
  };
  for (const auto& t : tokens) {
    SCOPED_TRACE(t.text);
    const QString token = BackgroundSyncService::normalizeArticleCategoryToken(QString::fromUtf8(t.text));
    // Service and home screen each have their own copy of the rule, so a change to one must be
    // made in the other too.
    EXPECT_EQ(token, home_rows::normalizeArticleCategoryToken(QString::fromUtf8(t.text)));
    EXPECT_EQ(BackgroundSyncService::looksLikeAuthorCategoryToken(token), t.author);
    EXPECT_EQ(home_rows::looksLikeAuthorCategoryToken(token), t.author);
  }
}

TEST(BackgroundSyncRules, MergeSortAndFamilyMatchTheHomeRows) {
  ArticleModel undated = model(QStringLiteral("u"), 0);
  undated.createdAt = QStringLiteral("not a date");
  undated.publishedAt = day(40);
  const QList<ArticleModel> first = {model("a", 3, "story"), model("b", 5), model(" a ", 9, "story"), model("", 1)};
  const QList<ArticleModel> second = {model("c", 7, "current_affairs"), model("b", 6), undated};
  // Ids are compared trimmed: "a" and " a " are one article, and the day 9 entry stands with its
  // id as written. The empty id is dropped and "b" appears once. Newest first gives day 9, then
  // "c" at day 7, then "b", with "u" last.
  const QList<ArticleModel> merged = BackgroundSyncService::mergeArticleLists(first, second);
  EXPECT_EQ(merged, home_rows::mergeArticleLists(first, second));
  // An unreadable first date counts as 2000 even with a later one present.
  EXPECT_EQ(idsOf(merged), QStringList({" a ", "c", "b", "u"}));
  // An article without a type does not count as a story, so "b" and "u" drop out along with the
  // current-affairs "c".
  EXPECT_EQ(idsOf(BackgroundSyncService::filterArticlesByFamily(merged, QStringLiteral("story"))),
            QStringList({" a "}));
  EXPECT_EQ(BackgroundSyncService::filterArticlesByFamily(merged, QStringLiteral("story")),
            home_rows::filterArticlesByFamily(merged, QStringLiteral("story"), {}));
}

}  // namespace
}  // namespace maralen::testing
