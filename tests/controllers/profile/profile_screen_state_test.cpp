// The profile tab's state against the fake service, with the preferences
// and tokens in memory, a real book database and book folders, and a
// virtual clock: the two-phase user load, the statistics timer's choice of
// sync, dropped syncs, the guest's empty statistics, the downloaded books,
// sign-out and account deletion.
#include "controllers/profile/profile_screen_state.h"

#include "platform/clipboard.h"
#include "platform/lifecycle_source.h"
#include "services/account_fixture.h"
#include "services/book_local_db.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "services/media_progress_service.h"
#include "services/reader_journey_service.h"
#include "storage/prefs_store.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <limits>

namespace maralen::testing {
namespace {

const QString kProfile = QStringLiteral("/api/User/profile");
const QString kInsights = QStringLiteral("/api/reader/me/insights");
const QString kLeaderboard = QStringLiteral("/api/reader/leaderboard/global");
const QString kLikes = QStringLiteral("/api/User/likes");
const QString kUsage = QStringLiteral("/api/rate-limit/deepseek");

// The server parts of a full sync; a local sync asks none of them.
const QStringList kServerStatistics = {kInsights, kLeaderboard, kLikes, kUsage};

// Holds at most one state at a time. Tests that need several in a row close, settle and reset each
// before making the next.
class ProfileStateTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
    // The insight's liked count of 4 differs from the two entries of the likes list, so a test can
    // tell which source a shown count came from. The leaderboard and the profile have no route
    // here and answer 404 until a test sets one.
    fake.route("GET", kInsights, FakeAnswer::json(Json{{"userId", "u1"}, {"readArticleCount", 7}, {"likedCount", 4}}));
    fake.route("GET", kLikes, FakeAnswer::json(Json::array({Json{{"id", "l1"}}, Json{{"id", "l2"}}})));
    fake.route("GET", kUsage, FakeAnswer::json(Json{{"dailyLimit", 20}, {"remaining", 5}}));
  }
  void TearDown() override {
    if (state) {
      // Closing comes first, then the wait, then the destruction, since work still under way uses
      // the state. The base fixture is taken down after it.
      state->dispose();
      EXPECT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state's work to end"));
    }
    state.reset();
    AccountTest::TearDown();
  }

  // Builds the state without starting it, for tests that watch the start itself or call single
  // methods. An earlier state is destroyed by the assignment, so it must have been closed and
  // settled.
  ProfileScreenState& make() {
    state = std::make_unique<ProfileScreenState>();
    return *state;
  }
  // Starts the state and waits until everything it began has ended. The
  // start's full sync is dropped when its local one still runs (the timer
  // makes up for it); here it is made up for at once.
  ProfileScreenState& started() {
    make().start();
    settle();
    // No time of a full sync means that none has gone through yet. A guest is left out, because a
    // guest gets no server statistics.
    if (state->isSignedIn() && !state->lastRemoteStatsSyncAt()) runTask(state->loadUserStats());
    return *state;
  }
  // Needs a state, so it must come before a reset. A timeout ends only this helper with a failure;
  // the calling test runs on.
  void settle() {
    ASSERT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state to settle"));
  }

  int asked(const QString& path) const { return int(requestsTo(path).size()); }
  // Tells the two kinds of sync apart: a local one leaves this sum at 0. Tests clear the recorded
  // requests first when they want to count from a certain point.
  int serverStatisticsAsked() const {
    int n = 0;
    for (const QString& path : kServerStatistics) n += asked(path);
    return n;
  }
  // The id stays u1, so only the name tells a served user from another.
  void serveUser(const QString& name) {
    fake.route("GET", kProfile, FakeAnswer::json(Json{{"id", "u1"}, {"username", toStd(name)}}));
  }

  std::unique_ptr<ProfileScreenState> state;
};

TEST_F(ProfileStateTest, AGuestGetsZeroCountsNoTimerAndNoServerStatistics) {
  // No session at all, and a stored record without an id, which is no user.
  for (const bool strayRecord : {false, true}) {
    SCOPED_TRACE(strayRecord ? "a record without an id" : "nothing stored");
    // The logout has to precede the stray record, as it clears the stored user and would take the
    // record with it.
    runTask(service().logout());
    if (strayRecord) {
      ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("user_data"), R"({"username":"nobody"})")));
    }
    fake.clearRequests();
    ProfileScreenState& s = make();
    // A new state counts as loading even before start(), and stops only when the start has found
    // out who is signed in.
    EXPECT_TRUE(s.isLoading());
    s.start();
    settle();
    EXPECT_FALSE(s.isLoading());
    EXPECT_FALSE(s.currentUser().has_value());
    EXPECT_FALSE(s.isSignedIn());
    // The counts are set to zero, not left unknown, so a guest sees numbers at once.
    EXPECT_EQ(s.readingBooksCount(), std::optional<qint64>(0));
    EXPECT_EQ(s.likedCount(), std::optional<qint64>(0));
    EXPECT_FALSE(s.isStatsAutoRefreshRunning());
    EXPECT_EQ(s.displayName(), QStringLiteral("Кірмеген"));
    EXPECT_EQ(serverStatisticsAsked(), 0);
    EXPECT_EQ(asked(kProfile), 0);
    state->dispose();
  }
}

TEST_F(ProfileStateTest, TheStoredUserShowsAtOnceWithALocalSyncThenTheServersWithAFullOne) {
  signIn();
  auto gate = std::make_shared<FakeGate>();
  // The name differs from the stored "asel", which lets the checks tell the stored user from the
  // server's.
  FakeAnswer slow = FakeAnswer::json(Json{{"id", "u1"}, {"username", "server-asel"}, {"email", "a@x.test"}});
  slow.stall = gate;
  fake.route("GET", kProfile, slow);
  ProfileScreenState& s = make();
  s.start();
  // Phase one: the stored user, the timer and a local sync, while the
  // server's profile is still on its way.
  ASSERT_TRUE(waitUntil([&] { return !s.isLoading() && s.currentUser(); }, "the stored user"));
  EXPECT_EQ(s.currentUser()->username, std::optional<QString>("asel"));
  EXPECT_TRUE(s.isStatsAutoRefreshRunning());
  // Waits for both: the profile request has reached the gate, and no sync is running. Everything
  // checked next therefore happened without the server's answer.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1 && !s.isSyncingStats(); }, "the local sync"));
  EXPECT_EQ(serverStatisticsAsked(), 0);
  // A local sync must not set this time, or the timer would take it for a full one and put off the
  // next. It does not show the statistics as loading either.
  EXPECT_FALSE(s.lastRemoteStatsSyncAt().has_value());
  EXPECT_FALSE(s.isStatsLoading());

  // Phase two: the server's user and a full sync.
  gate->release();
  settle();
  EXPECT_EQ(s.currentUser()->username, std::optional<QString>("server-asel"));
  EXPECT_EQ(s.displayName(), QStringLiteral("server-asel"));
  EXPECT_TRUE(s.isStatsAutoRefreshRunning());
  // Exactly one request each: the local sync asked nothing, and the second phase ran a single full
  // sync.
  EXPECT_EQ(asked(kInsights), 1);
  EXPECT_EQ(asked(kLikes), 1);
  ASSERT_TRUE(s.readerInsight().has_value());
  ASSERT_TRUE(s.overview().has_value());
  // The two entries of the likes list win over the 4 in the insight.
  EXPECT_EQ(s.likedCount(), std::optional<qint64>(2));
  EXPECT_EQ(s.overview()->deepSeekLimit, std::optional<qint64>(20));
  EXPECT_TRUE(s.showsUsageCard());
  // The virtual clock has not moved since the sync, so its time can be compared exactly.
  EXPECT_EQ(s.lastRemoteStatsSyncAt(), std::optional<QDateTime>(clock.clock.nowLocal()));
  EXPECT_FALSE(s.isStatsLoading());
  EXPECT_FALSE(s.isSyncingStats());
}

TEST_F(ProfileStateTest, TheTimerSyncsLocallyUntilTheLastFullSyncIsSixtySecondsOld) {
  signIn();
  serveUser("asel");
  // 47 s plus the 12 s to the first tick makes 59 s, still a local sync; 48 s plus 12 s makes
  // exactly 60 s, which is already a full one.
  const struct {
    qint64 restartAfterMs;  // the timer restarted this long after the full sync
    bool full;              // so its first tick, 12 s later, is
  } cases[] = {{47'000, false}, {48'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restartAfterMs);
    ProfileScreenState& s = started();
    ASSERT_TRUE(s.lastRemoteStatsSyncAt().has_value());
    const QDateTime fullAt = *s.lastRemoteStatsSyncAt();
    // Ticks before 60 s are local ones.
    fake.clearRequests();
    clock.clock.advance(c.restartAfterMs);
    settle();
    EXPECT_EQ(serverStatisticsAsked(), 0);
    EXPECT_EQ(s.lastRemoteStatsSyncAt(), std::optional<QDateTime>(fullAt));
    // Starting again begins a new interval, so the next tick falls exactly 12 s from here and not
    // on the beat of the first start.
    s.startStatsAutoRefresh();
    clock.clock.advance(ProfileScreenState::kStatsRefreshIntervalMs);
    settle();
    EXPECT_EQ(asked(kInsights), c.full ? 1 : 0);
    // Both sides are true or false: a full tick must have moved the time of the last full sync, a
    // local one must have left it alone.
    EXPECT_EQ(s.lastRemoteStatsSyncAt().has_value() && *s.lastRemoteStatsSyncAt() != fullAt, c.full);
    state->dispose();
    settle();
    state.reset();
  }
}

TEST_F(ProfileStateTest, ATickIsFullFromSixtySecondsOn) {
  signIn();
  serveUser("asel");
  ProfileScreenState& s = started();
  ASSERT_TRUE(s.lastRemoteStatsSyncAt().has_value());
  // With the timer running, moving the clock would start syncs, and a full one would move the time
  // the age is counted from.
  s.stopStatsAutoRefresh();
  // The steps add up: 0, 59,000, 59,999, 60,000 and 65,000 ms after the full sync. The answer
  // turns at exactly 60,000 and stays, because asking does not start a sync.
  const struct {
    qint64 advanceMs;
    bool full;
  } steps[] = {{0, false}, {59'000, false}, {999, false}, {1, true}, {5'000, true}};
  for (const auto& step : steps) {
    clock.clock.advance(step.advanceMs);
    EXPECT_EQ(s.nextTickIsFull(), step.full) << clock.clock.nowMs();
  }
}

TEST_F(ProfileStateTest, ASyncAskedWhileOneRunsIsDropped) {
  signIn();
  serveUser("asel");
  ProfileScreenState& s = started();
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer slow = FakeAnswer::json(Json{{"userId", "u1"}, {"readArticleCount", 9}});
  slow.stall = gate;
  fake.route("GET", kInsights, slow);
  fake.clearRequests();
  // The task is kept, not awaited: it runs up to the held insight request and stays there with its
  // flags set.
  QCoro::Task<void> first = s.syncUserStats(true);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the server insight"));
  EXPECT_TRUE(s.isSyncingStats());
  EXPECT_TRUE(s.isStatsLoading());
  // The second call is dropped whether it asks for a local or a full sync. Its task is ready at
  // once, so a caller waiting for it is not held up by the first.
  for (const bool full : {false, true}) {
    QCoro::Task<void> second = s.syncUserStats(full);
    EXPECT_TRUE(second.isReady()) << "a second sync waits instead of being dropped";
  }
  gate->release();
  runTask(first);
  // One request in all, so the dropped full sync neither asked the server nor was made up for
  // after the first ended.
  EXPECT_EQ(asked(kInsights), 1);
  EXPECT_FALSE(s.isSyncingStats());
  EXPECT_FALSE(s.isStatsLoading());
}

TEST_F(ProfileStateTest, ClosingDuringASyncAppliesNothingAndClearsTheFlag) {
  signIn();
  serveUser("asel");
  ProfileScreenState& s = started();
  // Kept as a copy to compare with after the closing.
  const std::optional<QDateTime> before = s.lastRemoteStatsSyncAt();
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer slow = FakeAnswer::json(Json{{"userId", "u1"}, {"readArticleCount", 99}});
  slow.stall = gate;
  fake.route("GET", kInsights, slow);
  // Without this second, a sync that was wrongly applied would store the same time as before, and
  // the comparison at the end could not notice it.
  clock.clock.advance(1'000);
  QCoro::Task<void> sync = s.syncUserStats(true);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the server insight"));
  // Closed while the answer is still held, so that the sync resumes in a state already closed.
  s.dispose();
  gate->release();
  // The sync still runs to its end after the closing. It clears its flag but leaves the time of
  // the last full sync as it was.
  runTask(sync);
  EXPECT_FALSE(s.isSyncingStats());
  EXPECT_EQ(s.lastRemoteStatsSyncAt(), before);
  EXPECT_FALSE(s.isStatsAutoRefreshRunning());
}

TEST_F(ProfileStateTest, ADatabaseErrorDuringASyncKeepsTheFieldsAlreadyApplied) {
  signIn();
  serveUser("asel");
  ReaderJourneyService& journey = ReaderJourneyService::instance();
  // One like, one saved article, one media item and one downloaded book: each list has exactly one
  // entry, so a lost one shows.
  runTask(journey.setArticleLikedLocal(QStringLiteral("a1"), QStringLiteral("Ұнаған"), true, std::nullopt));
  runTask(journey.setArticleSavedLocal(QStringLiteral("a2"), QStringLiteral("Сақталған"), true, std::nullopt));
  runTask(MediaProgressService::instance().saveProgress(QStringLiteral("c1"), QStringLiteral("Курс"),
                                                        QStringLiteral("v1"), QStringLiteral("Сабақ"),
                                                        QStringLiteral("video"), std::nullopt, 40, 60, 150, false));
  const std::optional<QString> support = runTask(DownloadManager::supportFolder());
  ASSERT_TRUE(support);
  const QString document = DownloadManager::documentPath(*support, QStringLiteral("b1"));
  QDir().mkpath(QFileInfo(document).absolutePath());
  {
    // A downloaded book is listed only if its document is on disk. The inner block closes the file
    // before the state looks for it.
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[]");
  }
  BookModel book;
  book.id = QStringLiteral("b1");
  book.title = QStringLiteral("Абай жолы");
  book.createdAt = QStringLiteral("2025-01-01");
  book.isDownloaded = true;
  runTask(BookLocalDb::instance().upsertBooks({book}));

  ProfileScreenState& s = started();
  // These checks make sure that each field was filled before the failure; otherwise the later ones
  // would prove nothing about keeping it.
  ASSERT_EQ(s.downloadedReadingBooks().size(), 1);
  ASSERT_EQ(s.likedArticles().size(), 1);
  ASSERT_EQ(s.savedArticles().size(), 1);
  ASSERT_EQ(s.continueWatching().size(), 1);
  ASSERT_TRUE(s.readerInsight().has_value());
  ASSERT_TRUE(s.overview().has_value());
  const ArticleActionSnapshot snapshot = s.actionSnapshot();

  // The book table goes from under the open database, and the server's
  // reader insight fails: each sync after that still ends, its flags
  // cleared, with everything it could read applied and nothing else lost.
  runTask(runTask(BookLocalDb::instance().database())->execute(QStringLiteral("DROP TABLE books")));
  fake.route("GET", kInsights, FakeAnswer::text("boom", "text/plain", 500));
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a full sync" : "a local sync");
    clock.clock.advance(1'000);
    runTask(s.syncUserStats(full));
    EXPECT_FALSE(s.isSyncingStats());
    EXPECT_FALSE(s.isStatsLoading());
    // A failed read of the downloaded books lists none.
    EXPECT_TRUE(s.downloadedReadingBooks().isEmpty());
    EXPECT_EQ(s.likedArticles().size(), 1);
    EXPECT_EQ(s.savedArticles().size(), 1);
    EXPECT_EQ(s.continueWatching().size(), 1);
    EXPECT_EQ(s.mediaProgressSummary().inProgressCount, 1);
    EXPECT_EQ(s.actionSnapshot().likedCount, snapshot.likedCount);
    // The insight is still the one from the start: the 500 in the full sync must not replace it
    // with nothing.
    EXPECT_TRUE(s.readerInsight().has_value());
    EXPECT_TRUE(s.overview().has_value());
    EXPECT_TRUE(s.isSignedIn());
  }
  EXPECT_TRUE(s.isStatsAutoRefreshRunning());
}

TEST_F(ProfileStateTest, ResumeAndLocalChangesStartSyncsForASignedInUser) {
  signIn();
  serveUser("asel");
  ProfileScreenState& s = started();
  // The requests of the start are dropped from the count, so that the checks see only what the
  // lifecycle changes cause.
  fake.clearRequests();
  // Other lifecycle changes do nothing; a return to the foreground is full.
  LifecycleSource::instance().setState(AppLifecycleState::Paused);
  settle();
  EXPECT_EQ(serverStatisticsAsked(), 0);
  LifecycleSource::instance().setState(AppLifecycleState::Resumed);
  settle();
  EXPECT_EQ(asked(kInsights), 1);

  // A like written here: a local sync that shows it.
  fake.clearRequests();
  // The test calls nothing on the state. The write itself has to make it sync, and as the clock
  // stands still, no timer tick can be the cause.
  runTask(ReaderJourneyService::instance().setArticleLikedLocal(QStringLiteral("a1"), QStringLiteral("Мақала"), true,
                                                                std::nullopt));
  settle();
  EXPECT_EQ(serverStatisticsAsked(), 0);
  EXPECT_EQ(s.actionSnapshot().likedCount, 1);
  ASSERT_EQ(s.likedArticles().size(), 1);

  // Media progress too.
  runTask(MediaProgressService::instance().saveProgress(QStringLiteral("c1"), QStringLiteral("Курс"),
                                                        QStringLiteral("v1"), QStringLiteral("Сабақ"),
                                                        QStringLiteral("video"), std::nullopt, 40, 60, 150, false));
  settle();
  // Still counted from the clearing before the like, so neither of the two local changes asked the
  // server for statistics.
  EXPECT_EQ(serverStatisticsAsked(), 0);
  EXPECT_EQ(s.mediaProgressSummary().inProgressCount, 1);
  EXPECT_EQ(s.continueWatching().size(), 1);
}

TEST_F(ProfileStateTest, ProgressIsNormalised) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A local value replaces the stored one even when it is 0 or not finite: 0.9 stored with 0.0
  // local does not give 0.9. If what results is not above zero, the percentage is used, 40 giving
  // 0.4. The end is held between 0 and 1, so 1.7 and 130 percent both give 1.0.
  const struct {
    double stored;
    std::optional<double> local;
    qint64 percent;
    double expected;
  } cases[] = {
      {0.3, std::nullopt, 0, 0.3}, {0.9, 0.0, 40, 0.4},   {0.0, 1.7, 0, 1.0},
      {0.0, -0.2, 0, 0.0},         {0.0, -0.2, 25, 0.25}, {0.5, nan, 0, 0.0},
      {0.5, inf, 0, 0.0},          {0.0, nan, 130, 1.0},  {0.2, 0.6, 40, 0.6},
  };
  for (const auto& c : cases) {
    BookModel book;
    book.readingProgress = c.stored;
    book.progressPercentage = c.percent;
    EXPECT_DOUBLE_EQ(ProfileScreenState::resolveNormalizedBookProgress(book, c.local), c.expected)
        << c.stored << " " << c.local.value_or(-9) << " " << c.percent;
  }
}

TEST_F(ProfileStateTest, DownloadedBooksNeedTheirDocumentAndAreSortedByProgressThenTitle) {
  const std::optional<QString> support = runTask(DownloadManager::supportFolder());
  ASSERT_TRUE(support);
  // Puts a small document where the download manager looks for it, at the older path or at the
  // present one.
  const auto onDisk = [&](const QString& id, bool legacy) {
    const QString path =
        legacy ? DownloadManager::legacyDocumentPath(*support, id) : DownloadManager::documentPath(*support, id);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[]");
  };
  // "over" is cut to 1.0, and "forty" has a stored 0.0, so its 40 percent counts. "alpha" and
  // "beta" tie at 0.5 and fall back to the title. "nofile" lacks the document and "flagless" the
  // flag, so neither is listed, however far it was read. "inactive" is listed all the same.
  const struct {
    const char* id;
    const char* title;
    bool downloaded;
    bool file;
    bool active;
    std::optional<double> stored;  // "reading_progress_<id>"
    qint64 percent;
  } rows[] = {
      {"forty", "Қырық", true, true, true, 0.0, 40},
      {"over", "Асып кеткен", true, true, true, 1.7, 0},
      {"beta", "бета", true, true, true, 0.5, 0},
      {"alpha", "Альфа", true, true, true, 0.5, 0},
      {"nofile", "Файлсыз", true, false, true, 0.9, 0},
      {"flagless", "Белгісіз", false, true, true, 0.8, 0},
      {"inactive", "Белсенді емес", true, true, false, std::nullopt, 0},
  };
  QList<BookModel> books;
  for (const auto& r : rows) {
    BookModel book;
    book.id = QString::fromLatin1(r.id);
    book.title = QString::fromUtf8(r.title);
    book.createdAt = QStringLiteral("2025-01-01");
    book.isDownloaded = r.downloaded;
    book.isActive = r.active;
    book.progressPercentage = r.percent;
    books << book;
    // The inactive book has its document only at the older path, so its place in the list also
    // shows that this path is looked at.
    if (r.file) onDisk(book.id, book.id == QStringLiteral("inactive"));
    if (r.stored) {
      // The progress is kept in the preferences under a key for each book, apart from the database
      // row.
      ASSERT_TRUE(runTask(PrefsStore(prefs).setDouble(BookService::kReadingProgressPrefix + book.id, *r.stored)));
    }
  }
  runTask(BookLocalDb::instance().upsertBooks(books));
  // A deleted row is never listed.
  BookModel gone = books.front();
  gone.id = QStringLiteral("gone");
  runTask(BookLocalDb::instance().upsertBooks({gone}));
  runTask(BookLocalDb::instance().markBooksDeleted({QStringLiteral("gone")}));
  onDisk(QStringLiteral("gone"), false);

  // The state is not started: collecting the books needs neither a signed-in user nor a sync.
  ProfileScreenState& s = make();
  const QList<BookModel> listed = runTask(s.collectDownloadedReadingBooks());
  QStringList ids;
  QList<double> progress;
  for (const BookModel& b : listed) {
    ids << b.id;
    progress << b.readingProgress;
    EXPECT_TRUE(b.isDownloaded);
  }
  EXPECT_EQ(ids, QStringList({"over", "alpha", "beta", "forty", "inactive"}));
  // The books come back with the normalised progress in them, not with the value of their database
  // row.
  EXPECT_EQ(progress, QList<double>({1.0, 0.5, 0.5, 0.4, 0.0}));
  EXPECT_EQ(listed.at(1).title, QStringLiteral("Альфа"));
}

TEST_F(ProfileStateTest, SignOutClearsTheSessionStopsTheTimersAndKeepsTheAiCount) {
  signIn();
  // The editor role is what allows the user to generate articles; the assertion below makes sure
  // of it before a job is started.
  fake.route("GET", kProfile, FakeAnswer::json(Json{{"id", "u1"}, {"username", "asel"}, {"roles", {"editor"}}}));
  ProfileScreenState& s = started();
  ASSERT_TRUE(s.canUseAiArticleGeneration());
  s.setAiArticleCount(5);
  const QString jobs = QStringLiteral("/api/ai-articles/jobs");
  fake.route("POST", "/api/ai-articles/run-now",
             FakeAnswer::json(Json{{"success", true}, {"data", {{"jobId", "job-1"}, {"status", "queued"}}}}));
  fake.route("GET", jobs,
             FakeAnswer::json(Json{{"items", Json::array({Json{{"id", "job-1"}, {"status", "running"}}})}}));
  runTask(s.startAiGeneration());
  settle();
  // The clock is moved by one polling interval, so the polling timer fires once.
  clock.clock.advance(ProfileScreenState::kAiStatusPollMs);
  settle();
  const int polls = asked(jobs);
  // One request for the job's status follows the start directly, the second comes from the timer.
  EXPECT_EQ(polls, 2);
  // Both timers and the fields must be live before the sign-out, or finding them stopped and empty
  // afterwards would show nothing.
  ASSERT_TRUE(s.isStatsAutoRefreshRunning());
  ASSERT_TRUE(s.isAiStatusPolling());
  ASSERT_TRUE(s.aiJobStatus().has_value());
  ASSERT_TRUE(s.overview().has_value());

  fake.clearRequests();
  runTask(s.logout());
  EXPECT_FALSE(s.currentUser().has_value());
  EXPECT_FALSE(s.isStatsAutoRefreshRunning());
  EXPECT_FALSE(s.isAiStatusPolling());
  EXPECT_FALSE(s.aiJobId().has_value());
  EXPECT_FALSE(s.aiJobStatus().has_value());
  EXPECT_FALSE(s.aiStatusUpdatedAt().has_value());
  EXPECT_FALSE(s.overview().has_value());
  EXPECT_FALSE(s.readerInsight().has_value());
  EXPECT_FALSE(s.lastRemoteStatsSyncAt().has_value());
  EXPECT_EQ(s.readingBooksCount(), std::optional<qint64>(0));
  // The article count is the one value here that outlives the session.
  EXPECT_EQ(s.aiArticleCount(), 5);
  EXPECT_FALSE(s.isLoading());
  EXPECT_EQ(storedAccess(), std::nullopt);
  EXPECT_EQ(storedUser(), std::nullopt);
  EXPECT_EQ(fake.requestCount(), 0) << "signing out asks the server nothing";
  ASSERT_FALSE(s.notices().isEmpty());
  EXPECT_EQ(s.notices().constLast().text, QStringLiteral("Жүйеден шықтыңыз"));
  EXPECT_EQ(s.notices().constLast().durationMs, std::optional<qint64>(4'000));
  // Nothing runs later either.
  clock.clock.advance(60'000);
  settle();
  EXPECT_EQ(fake.requestCount(), 0);
}

struct Form {
  QString method;
  QString path;
};
// The order matters: deletion tries these forms one after another, and the test compares the
// requests with this list by position.
const QList<Form> kForms = {
    {"DELETE", "/api/User/profile"},        {"DELETE", "/api/User/account"}, {"POST", "/api/User/delete-account"},
    {"DELETE", "/api/User/delete-account"}, {"POST", "/api/account/delete"}, {"DELETE", "/api/account"},
};

TEST_F(ProfileStateTest, AccountDeletionWalksTheFormsAndReportsFailures) {
  const FakeAnswer html = FakeAnswer::text("<!DOCTYPE html><html><body>ok</body></html>", "text/html");
  const FakeAnswer none = FakeAnswer::text("", "text/plain", 204);
  const FakeAnswer refused = FakeAnswer::text("", "text/plain", 401);
  // A 404 or an HTML page moves on to the next form, even if the page says "ok". A 401 ends the
  // attempt, as another form would not help an ended session. In the last case the page is passed
  // over and the 204 of the second form counts as done.
  const struct {
    const char* name;
    QList<FakeAnswer> answers;  // per form; missing ones answer 404
    int formsTried;
    std::optional<QString> failure;  // none: deleted
  } cases[] = {
      {"every form missing", {}, 6, "Аккаунтты жою мүмкін болмады: Аккаунтты жою сервисі табылмады"},
      {"HTML pages only", QList<FakeAnswer>(6, html), 6,
       "Аккаунтты жою мүмкін болмады: Аккаунтты жою сервисі HTML бетімен жауап берді"},
      {"a 401 stops at once", {refused}, 1, "Аккаунтты жою мүмкін болмады: Кіру деректері қате немесе сессия аяқталды"},
      // Last: the session ends with it.
      {"an HTML page moves on", {html, none}, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn();
    serveUser("asel");
    // Each form is routed anew for each case, so no answer of the case before is left behind.
    for (qsizetype i = 0; i < kForms.size(); ++i)
      fake.route(kForms[i].method, kForms[i].path,
                 i < c.answers.size() ? c.answers[i] : FakeAnswer::json(Json::object(), 404));
    ProfileScreenState& s = started();
    ASSERT_TRUE(s.isSignedIn());
    fake.clearRequests();
    runTask(s.deleteAccount());
    QList<FakeRequest> tried;
    // Leaves out the token refresh and the reads of the statistics, so that only the deletion
    // requests are compared.
    for (const FakeRequest& r : fake.requests())
      if (!r.path.startsWith(u"/api/Auth/") && r.method != QStringLiteral("GET")) tried << r;
    // A 401 is answered by one refresh and one more try of the same form.
    QStringList distinct;
    // The repeated request after a refresh has the same method and path and counts once, which is
    // how the 401 case comes to one form.
    for (const FakeRequest& r : tried)
      if (!distinct.contains(r.method + u' ' + r.path)) distinct << r.method + u' ' + r.path;
    ASSERT_EQ(distinct.size(), c.formsTried);
    for (int i = 0; i < c.formsTried; ++i) EXPECT_EQ(distinct[i], kForms[i].method + u' ' + kForms[i].path);
    ASSERT_GE(s.notices().size(), 2);
    // Counted from the end, because the start may have left notices of its own: the progress
    // notice is the last but one, the outcome the last.
    EXPECT_EQ(s.notices().at(s.notices().size() - 2).text, QStringLiteral("Аккаунт жойылуда..."));
    const ScreenNotice& last = s.notices().constLast();
    EXPECT_EQ(last.durationMs, std::optional<qint64>(4'000));
    if (c.failure) {
      EXPECT_EQ(last.text, *c.failure);
      EXPECT_EQ(last.kind, ScreenNotice::Kind::Error);
      EXPECT_EQ(last.background, std::optional<QColor>(QColor::fromRgb(ProfileScreenState::kDeletionFailureRed)));
      // A failed deletion leaves the user signed in with timer, figures and token in place; the
      // other branch expects the same clearing as a sign-out.
      EXPECT_TRUE(s.isSignedIn());
      EXPECT_TRUE(s.isStatsAutoRefreshRunning());
      EXPECT_TRUE(s.overview().has_value());
      EXPECT_TRUE(storedAccess().has_value());
    } else {
      EXPECT_EQ(last.text, QStringLiteral("Аккаунт толық жойылды"));
      EXPECT_EQ(last.kind, ScreenNotice::Kind::Success);
      EXPECT_FALSE(s.currentUser().has_value());
      EXPECT_FALSE(s.isStatsAutoRefreshRunning());
      EXPECT_FALSE(s.overview().has_value());
      EXPECT_EQ(storedAccess(), std::nullopt);
    }
    state->dispose();
    settle();
    state.reset();
  }
}

TEST_F(ProfileStateTest, DeletionWithoutASessionAsksToSignInFirst) {
  // Nobody has signed in here, so the state starts as a guest and the deletion must end before it
  // asks the server anything.
  ProfileScreenState& s = started();
  fake.clearRequests();
  runTask(s.deleteAccount());
  EXPECT_EQ(s.notices().constLast().text,
            QStringLiteral("Аккаунтты жою мүмкін болмады: Аккаунтты жою үшін алдымен жүйеге кіріңіз"));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(ProfileStateTest, DeletionFailuresHideHostsAndPathsAndKeepKazakhMessages) {
  // A message written for the user is kept word for word. One that holds an address or a file path
  // is not shown as it came, though the prefix still tells what failed.
  const struct {
    QString failure;
    bool kept;
  } cases[] = {
      {QStringLiteral("Аккаунтты жою сервисі табылмады"), true},
      {QStringLiteral("Алдымен жазылымды тоқтатыңыз"), true},
      {QStringLiteral("Exception: connect to https://10.1.2.3:8443/api failed"), false},
      {QStringLiteral("SqlException at /home/app/server/Users.cs:42"), false},
  };
  for (const auto& c : cases) {
    const QString shown = ProfileScreenState::deletionFailureText(c.failure);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Аккаунтты жою мүмкін болмады: "))) << shown.toStdString();
    EXPECT_EQ(shown.contains(c.failure), c.kept) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"10.1.2.3") || shown.contains(u"/home/")) << shown.toStdString();
  }
}

TEST_F(ProfileStateTest, CopyingTheIdPutsItOnTheClipboard) {
  // Copying needs no started state and no user; the id comes from the caller.
  ProfileScreenState& s = make();
  s.copyUserId(QStringLiteral("u-42"));
  EXPECT_EQ(Clipboard::current().text(), QStringLiteral("u-42"));
  ASSERT_EQ(s.notices().size(), 1);
  EXPECT_EQ(s.notices().front().text, QStringLiteral("ID көшірілді"));
  EXPECT_EQ(s.notices().front().kind, ScreenNotice::Kind::Success);
  EXPECT_EQ(s.notices().front().durationMs, std::optional<qint64>(2'000));
}

TEST_F(ProfileStateTest, NamesDatesAndTheMenu) {
  // The user name comes first, then the email. A name of blanks counts as none, so the third row,
  // with no email either, gets the fixed text.
  const struct {
    std::optional<QString> username;
    std::optional<QString> email;
    const char* shown;
  } names[] = {{"asel", "a@x.test", "asel"}, {std::nullopt, "a@x.test", "a@x.test"}, {"  ", std::nullopt, "未登录"}};
  for (const auto& n : names) {
    signIn();
    Json record{{"id", "u1"}};
    // A missing value leaves its key out of the record altogether.
    if (n.username) record["username"] = toStd(*n.username);
    if (n.email) record["email"] = toStd(*n.email);
    fake.route("GET", kProfile, FakeAnswer::json(record));
    ProfileScreenState& s = started();
    EXPECT_EQ(s.displayName(), QString::fromUtf8(n.shown));
    state->dispose();
    settle();
    state.reset();
  }
  // Month and day are filled up to two digits, so 5 March becomes 03-05.
  EXPECT_EQ(ProfileScreenState::formatDate(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
  EXPECT_EQ(ProfileScreenState::formatDate(QDate(2025, 12, 31)), QStringLiteral("2025-12-31"));
  // The rows are compared in order, so moving an entry in the menu fails here as well as renaming
  // it.
  QStringList titles;
  for (const auto& row : ProfileScreenState::menuRows()) titles << row.title;
  EXPECT_EQ(titles,
            QStringList({"Сатып алғандарым", "Сақтағандарым", "Ұнатқандарым", "Баптаулар", "Аккаунтты жою", "Шығу"}));
}

}  // namespace
}  // namespace maralen::testing
