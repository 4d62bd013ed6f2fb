/*
 * Drives the reader journey service end to end against a fake HTTP service, with a hand-moved
 * clock and real preferences in temporary folders, and checks what it returns, sends and stores. A
 * test first seeds preferences or routes, then runs a service call to its end, then compares the
 * result, the recorded requests and the stored text. Server-backed reads go from network to cache
 * and back to the cache on failure, while likes, saves, reads and memories live in local lists and
 * flags that work for a guest too. The service is a shared instance, so the fixture counts its
 * change signal in one counter. Cache writes may land after a fetch returns, so the tests wait for
 * them before reading the store.
 */
#include "services/reader_journey_service.h"
#include "account_fixture.h"
#include "platform/qt_http_client.h"
#include "services/account_security_client.h"
#include "storage/platform_preferences.h"
#include "support/temp_app_folders.h"

#include <QDir>
#include <QFile>

namespace maralen::testing {
namespace {

// These paths carry no query, because requests are looked up by path alone and the query is
// checked apart, as in "?take=10" on the request's target.
const QString kContinuePath = QStringLiteral("/api/reader/me/continue-reading");
const QString kBoardPath = QStringLiteral("/api/reader/leaderboard/global");
const QString kInsightPath = QStringLiteral("/api/reader/me/insights");
const QString kLikePath = QStringLiteral("/api/reader/me/like");
const QString kSavePath = QStringLiteral("/api/reader/me/save");

// The keys come from the service's own constants, so seeding and checking touch the very entries
// it reads and writes. The per-article flags are separate: their keys are spelled out in the tests
// as article_action_liked_, article_action_saved_ or article_action_read_ plus the id.
const QString kContinueCache = QString::fromLatin1(ReaderJourneyService::kContinueReadingCacheKey);
const QString kBoardCache = QString::fromLatin1(ReaderJourneyService::kLeaderboardCacheKey);
const QString kInsightCache = QString::fromLatin1(ReaderJourneyService::kInsightCacheKey);
const QString kMemories = QString::fromLatin1(ReaderJourneyService::kMemoriesKey);
const QString kLikedList = QString::fromLatin1(ReaderJourneyService::kLikedListKey);
const QString kSavedList = QString::fromLatin1(ReaderJourneyService::kSavedListKey);

// Sends no type at all for a plain article, so the tests also cover the service's reading of an
// item without one.
Json item(const std::string& id, const std::string& title, int percent, bool book = false) {
  Json out = {{"id", id}, {"title", title}, {"progressPercent", percent}};
  if (book) out["type"] = "book";
  return out;
}

// Keeps the order, so one comparison checks both which items passed the filter and how they are
// sorted.
QStringList idsOf(const QList<ContinueReadingItem>& items) {
  QStringList out;
  for (const ContinueReadingItem& i : items) out << i.id;
  return out;
}

// Works for liked and saved entries alike, since it needs nothing but their articleId.
template <typename Entry>
QStringList entryIds(const QList<Entry>& entries) {
  QStringList out;
  for (const Entry& e : entries) out << e.articleId;
  return out;
}

// The journey against the fake service, with tokens in memory and the
// platform preferences in the test's own folders.
class ReaderJourneyTest : public AccountTest {
 protected:
  // The base goes first because the rest builds on its setup. The connection has eventListener as
  // its context, so Qt drops the lambda, which holds this fixture's pointer, when the fixture is
  // destroyed, even if the service lives on.
  void SetUp() override {
    AccountTest::SetUp();
    platform = runTask(PlatformPreferences::getInstance());
    QObject::connect(&journey(), &ReaderJourneyService::localActionsChanged, &eventListener, [this] { ++events; });
  }
  // An answer still held at the gate is let go before the base takes its parts down. The gate is
  // null in tests that stall nothing.
  void TearDown() override {
    if (gate) gate->release();
    AccountTest::TearDown();
  }

  static ReaderJourneyService& journey() { return ReaderJourneyService::instance(); }

  // Gives back the token that the sign-in stored, so a test can check the exact Authorization
  // header. The dereference needs the sign-in to have succeeded.
  QString signedIn() {
    signIn(QStringLiteral("u1"));
    return *storedAccess();
  }

  // A missing key reads as an empty list here, so a test that must tell "gone" from "empty" asks
  // containsKey instead.
  QStringList stored(const QString& key) const { return platform->getStringList(key).value_or(QStringList()); }
  // A failed ASSERT in this helper and the ones below returns from the helper alone: the failure
  // is recorded, but the calling test runs on.
  void store(const QString& key, const QStringList& list) { ASSERT_TRUE(runTask(platform->setStringList(key, list))); }
  void storeText(const QString& key, const QString& text) { ASSERT_TRUE(runTask(platform->setString(key, text))); }
  void flag(const QString& key, bool value) { ASSERT_TRUE(runTask(platform->setBool(key, value))); }

  // A folder in the preferences file's place: every later write fails.
  void breakTheStore() {
    // The removal succeeds only if the file exists, so a test has to write something before it
    // calls this.
    ASSERT_TRUE(QFile::remove(platform->filePath()));
    ASSERT_TRUE(QDir().mkpath(platform->filePath()));
  }

  // Stalls `path` until the test ends, then runs out the journey's 15 s.
  template <typename T>
  T timedOut(const QString& method, const QString& path, QCoro::Task<T> task) {
    // A test may time out more than once, so the answer stalled by an earlier call is freed before
    // its gate is replaced.
    if (gate) gate->release();
    gate = std::make_shared<FakeGate>();
    // The task was created by the caller before this body runs, yet the route still takes effect,
    // because the request reaches the fake only once waitUntil runs the event loop.
    fake.route(method, path, FakeAnswer::stalled(gate));
    EXPECT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the request to arrive"));
    // Not ready here means the call is really waiting for its answer, so what ends it below is the
    // deadline and nothing earlier.
    EXPECT_FALSE(task.isReady());
    clock->advance(ReaderJourneyService::kRequestDeadlineMs);
    return runTask(std::move(task));
  }

  // Built with the fixture, so the folders are in place before SetUp opens the preferences, and
  // destroyed after the members below.
  TempAppFolders folders;
  // The store that the tests seed and inspect. It has to be fetched again after resetForTests, or
  // checks would go on using the earlier instance.
  std::shared_ptr<PlatformPreferences> platform;
  std::shared_ptr<FakeGate> gate;
  QObject eventListener;
  // Counts localActionsChanged since SetUp. It is not reset within a test, so the expected numbers
  // are running totals.
  int events = 0;
};

// --- Continue reading ----------------------------------------------------------

TEST_F(ReaderJourneyTest, ContinueReadingAsksForTenWithTheStoredTokenAndKeepsWhatItGives) {
  const QString token = signedIn();
  Json answer = Json::array();
  for (int i = 0; i < 12; ++i) answer.push_back(item("a" + std::to_string(i), "Мақала " + std::to_string(i), 10));
  // With the four inserts the order is a0, finished, book, untitled, a bare string, a1, a2 and so
  // on. The article at 91 percent, the blank title and the string are dropped; the book stays even
  // at 100.
  answer.insert(answer.begin() + 1, item("finished", "Оқылған", 91));
  answer.insert(answer.begin() + 2, item("book", "Кітап", 100, true));
  answer.insert(answer.begin() + 3, item("untitled", "  ", 10));
  answer.insert(answer.begin() + 4, Json("not an item"));
  fake.route("GET", kContinuePath, FakeAnswer::json(Json{{"items", answer}}));

  const QList<ContinueReadingItem> items = runTask(journey().fetchContinueReading());
  // The limit of ten applies after the filter. Cutting the answer to its first ten rows beforehand
  // would leave just seven: a0, book and a1 to a5.
  EXPECT_EQ(idsOf(items), (QStringList{"a0", "book", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));

  ASSERT_EQ(requestsTo(kContinuePath).size(), 1);
  const FakeRequest request = requestsTo(kContinuePath).front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, kContinuePath + "?take=10");
  EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer " + token));
  // This GET carries no Content-Type, unlike the board and insight requests, which do send one.
  EXPECT_EQ(request.header(u"Content-Type"), std::nullopt);

  // The cache holds the same ten, in server order, in the record's form.
  ASSERT_TRUE(waitUntil([&] { return stored(kContinueCache).size() == 10; }, "the list to be cached"));
  QStringList expected;
  for (const ContinueReadingItem& i : items) expected << QString::fromUtf8(dumpJson(i.toJson()));
  EXPECT_EQ(stored(kContinueCache), expected);
  // The server's "type":"book" turns into "isBook":true in the cached form, so the cache can't be
  // read as a copy of the answer.
  EXPECT_EQ(stored(kContinueCache).at(1), R"({"id":"book","title":"Кітап","progressPercent":100,"isBook":true})");
}

TEST_F(ReaderJourneyTest, ContinueReadingFallsBackToTheFilteredCache) {
  const QStringList cache = {R"({"id":"c1","title":"Бір","progressPercent":20,"isBook":false})",
                             "not json",
                             "  ",
                             "[1]",
                             R"({"id":"c2","title":"Екі","progressPercent":95,"isBook":false})",
                             R"({"id":"c3","title":"Үш","progressPercent":95,"isBook":true})"};
  // Six rows go in and two come out: c1 at 20 percent and c3, which is a book. c2 is an article at
  // 95 percent, and the other three are not JSON objects.
  store(kContinueCache, cache);
  const QStringList fromCache = {"c1", "c3"};

  // A guest asks nothing.
  EXPECT_EQ(idsOf(runTask(journey().fetchContinueReading())), fromCache);
  EXPECT_EQ(fake.requestCount(), 0);

  signedIn();
  // The body holds a usable item, so it is the status alone that keeps x out of the result.
  for (int status : {500, 401, 404}) {
    fake.route("GET", kContinuePath, FakeAnswer::json(Json::array({item("x", "x", 1)}), status));
    EXPECT_EQ(idsOf(runTask(journey().fetchContinueReading())), fromCache) << status;
  }
  EXPECT_EQ(idsOf(timedOut("GET", kContinuePath, journey().fetchContinueReading())), fromCache);
  // Falling back filters on reading and writes nothing: c2 and the unreadable rows are still
  // stored.
  EXPECT_EQ(stored(kContinueCache), cache);

  // A 200 answer with a list is the answer, even an empty one; it replaces
  // the cache. One without a list is no answer: the cache stands.
  const struct {
    QByteArray body;
    QStringList ids;
    bool replaces;
  } answers[] = {
      {R"({"data": []})", {}, true},
      {R"({"result": {"items": [{"id": "n", "title": "n"}]}, "list": [{"id": "l", "title": "L"}]})", {"l"}, true},
      {"42", fromCache, false},
      {"{", fromCache, false},
      {"", fromCache, false},
      {R"({"items": "none"})", fromCache, false},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.body.toStdString());
    // Seeded anew on each round, since a row that replaces the cache would otherwise spoil the
    // next one.
    store(kContinueCache, cache);
    fake.route("GET", kContinuePath, FakeAnswer::json(a.body));
    EXPECT_EQ(idsOf(runTask(journey().fetchContinueReading())), a.ids);
    if (a.replaces) {
      // The cache starts at six rows and the answers give none or one, so the size alone shows
      // that it was replaced.
      ASSERT_TRUE(waitUntil([&] { return stored(kContinueCache).size() == a.ids.size(); }, "the cache to be replaced"));
    } else {
      // There is no event to wait for when nothing should happen, so the loop runs for a while to
      // let an unwanted write show itself.
      letEventsRun(20);
      EXPECT_EQ(stored(kContinueCache), cache);
    }
  }
  // An unreadable cache is an empty list.
  storeText(kContinueCache, QStringLiteral("not a list"));
  fake.route("GET", kContinuePath, FakeAnswer::json(Json{{"m", 1}}, 503));
  EXPECT_TRUE(runTask(journey().fetchContinueReading()).isEmpty());
}

// --- Leaderboard ------------------------------------------------------------------

Json boardAnswer(const char* refreshedAt, const char* nextAt) {
  // Ten rows in rising order of articles read: u0 with 0 up to u8 with 8, then u8 once more with
  // 99. The reader's own rank of 44 disagrees with the rows on purpose, to show which one is used.
  Json top = Json::array();
  for (int i = 0; i < 9; ++i)
    top.push_back({{"userId", "u" + std::to_string(i)}, {"userName", "R" + std::to_string(i)}, {"articlesRead", i}});
  top.push_back({{"userId", "u8"}, {"userName", "again"}, {"articlesRead", 99}});
  return Json{{"refreshEveryHours", 6},
              {"refreshedAtUtc", refreshedAt},
              {"nextRefreshAtUtc", nextAt},
              {"totalParticipants", 120},
              {"top", top},
              {"me", {{"userId", "u5"}, {"rank", 44}}}};
}

TEST_F(ReaderJourneyTest, TheBoardIsFetchedNormalisedCachedAndNotAskedAgainWhileFresh) {
  const QString token = signedIn();
  // The board sits inside "leaderboard" while an empty "top" lies beside it, so an empty result
  // would mean that the wrapper had been ignored.
  fake.route("GET", kBoardPath,
             FakeAnswer::json(Json{{"leaderboard", boardAnswer("2026-01-15T08:00:00Z", "2026-01-15T10:00:00Z")},
                                   {"top", Json::array()}}));
  const std::optional<ReaderLeaderboard> board = runTask(journey().fetchLeaderboard());
  ASSERT_TRUE(board.has_value());
  // Sorted by articles read, highest first, and cut to seven: u8, u7, u6, u5, u4, u3, u2. The
  // first u8 row wins over its duplicate, hence 8 and not 99.
  ASSERT_EQ(board->top.size(), 7);
  EXPECT_EQ(board->top.front().userId, "u8");
  EXPECT_EQ(board->top.front().articlesRead, 8);
  EXPECT_EQ(board->top.back().userId, "u2");
  // The rank is recomputed from the sorted rows, where u5 stands fourth, and replaces the 44 that
  // was sent.
  EXPECT_EQ(board->me->rank, 4);
  EXPECT_EQ(board->totalParticipants, 120);

  ASSERT_EQ(requestsTo(kBoardPath).size(), 1);
  const FakeRequest request = requestsTo(kBoardPath).front();
  EXPECT_EQ(request.target, kBoardPath + "?take=7");
  EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_EQ(request.header(u"Content-Type"), std::optional<QString>("application/json"));
  EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer " + token));

  ASSERT_TRUE(waitUntil([&] { return platform->getString(kBoardCache).has_value(); }, "the board to be cached"));
  const Json cached = parseJson(*platform->getString(kBoardCache));
  EXPECT_EQ(cached, board->toJson());
  EXPECT_EQ(cached["refreshedAtUtc"], "2026-01-15T08:00:00.000Z");
  EXPECT_EQ(cached["top"].size(), 7u);
  EXPECT_EQ(runTask(journey().loadCachedLeaderboard()), board);
  // The optional limit cuts on reading; without it the seven stored rows come back.
  EXPECT_EQ(runTask(journey().loadCachedLeaderboard(2))->top.size(), 2);

  // Fresh until 10:00: no request; at 10:00 it is stale and asked again.
  clock->advance(3'600'000 - 1);
  EXPECT_EQ(runTask(journey().fetchLeaderboard()), board);
  EXPECT_EQ(requestsTo(kBoardPath).size(), 1);
  clock->advance(1);
  runTask(journey().fetchLeaderboard());
  EXPECT_EQ(requestsTo(kBoardPath).size(), 2);
}

TEST_F(ReaderJourneyTest, TheBoardFallsBackToTheCacheButNotForAnAnswerOfTheWrongShape) {
  // A stale cached board.
  const ReaderLeaderboard old =
      ReaderLeaderboard::fromJson(boardAnswer("2026-01-14T08:00:00Z", "2026-01-14T10:00:00Z")).normalizedForDisplay(7);
  // Saved in its normalised form, so that what the service reads back compares equal to old. Its
  // next refresh was due a day before the test's clock, so a cached copy can't spare a signed-in
  // reader the request.
  storeText(kBoardCache, QString::fromUtf8(dumpJson(old.toJson())));

  EXPECT_EQ(runTask(journey().fetchLeaderboard()), old);  // a guest
  EXPECT_EQ(fake.requestCount(), 0);

  signedIn();
  fake.route("GET", kBoardPath, FakeAnswer::json(Json::object(), 500));
  EXPECT_EQ(runTask(journey().fetchLeaderboard()), old);
  EXPECT_EQ(timedOut("GET", kBoardPath, journey().fetchLeaderboard()), old);

  // These come with status 200 but hold no object. The result is then no board at all, although a
  // cached one exists, whereas continue-reading falls back to its cache for such bodies.
  for (const QByteArray& body : {QByteArray("[1, 2]"), QByteArray("\"board\""), QByteArray("{")}) {
    fake.route("GET", kBoardPath, FakeAnswer::json(body));
    EXPECT_EQ(runTask(journey().fetchLeaderboard()), std::nullopt) << body.toStdString();
  }
  letEventsRun(20);
  EXPECT_EQ(runTask(journey().loadCachedLeaderboard()), old);

  // A whole-object answer with nothing usable is still a board.
  fake.route("GET", kBoardPath, FakeAnswer::json(Json{{"leaderboard", "none"}, {"totalParticipants", 3}}));
  // "leaderboard" is not an object here, so the whole answer is read as the board, and its
  // totalParticipants of 3 is found.
  const std::optional<ReaderLeaderboard> bare = runTask(journey().fetchLeaderboard());
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->totalParticipants, 3);
  // An answer without a next refresh time gets one 12 hours from now, which keeps even a bare
  // board fresh for a while.
  EXPECT_EQ(bare->nextRefreshAtUtc.millisSinceEpoch(), clock->nowMs() + 12 * 3'600'000);
  // This wait also protects the loop below: a late write of the bare board would overwrite the
  // broken text stored there.
  ASSERT_TRUE(waitUntil(
      [&] { return platform->getString(kBoardCache).value_or(QString()).contains(u"\"totalParticipants\":3"); },
      "the bare board to be cached"));

  for (const char* text : {"", "   ", "[]", "{"}) {
    storeText(kBoardCache, QString::fromUtf8(text));
    EXPECT_EQ(runTask(journey().loadCachedLeaderboard()), std::nullopt) << text;
  }
}

// --- Insight ---------------------------------------------------------------------------

TEST_F(ReaderJourneyTest, TheInsightIsFetchedCachedAndKeepsItsMissingPercentileAcrossARestart) {
  // A guest never sees an insight, even a cached one.
  storeText(kInsightCache, R"({"fullReadsLast30Days":3})");
  EXPECT_EQ(runTask(journey().fetchInsights()), std::nullopt);
  EXPECT_EQ(fake.requestCount(), 0);

  const QString token = signedIn();
  // The key is accepted with a capital F, and 4.7 reads is cut to 4, not rounded to 5. No
  // percentile is sent, which has to stay distinct from a percentile of zero.
  fake.route("GET", kInsightPath,
             FakeAnswer::json(Json{{"insight", {{"FullReadsLast30Days", 4.7}, {"motivationMessage", "Алға!"}}}}));
  const std::optional<ReaderInsight> insight = runTask(journey().fetchInsights());
  ASSERT_TRUE(insight.has_value());
  EXPECT_EQ(insight->fullReadsLast30Days, 4);
  EXPECT_FALSE(insight->hasPercentileMoreThanReaders);
  const FakeRequest request = requestsTo(kInsightPath).front();
  EXPECT_EQ(request.target, kInsightPath);
  EXPECT_EQ(request.header(u"Content-Type"), std::optional<QString>("application/json"));
  EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer " + token));

  // The key already holds the seeded text, so waiting for it merely to exist would succeed at once
  // and read the old value.
  ASSERT_TRUE(waitUntil([&] { return platform->getString(kInsightCache) != R"({"fullReadsLast30Days":3})"; },
                        "the insight to be cached"));
  // The missing percentile is stored as 0.0 together with a false flag. Without that flag a later
  // read could not tell it from a real zero.
  EXPECT_EQ(*platform->getString(kInsightCache),
            R"({"fullReadsLast30Days":4,"percentileMoreThanReaders":0.0,"hasPercentileMoreThanReaders":false,)"
            R"("motivationMessage":"Алға!","savedCount":0,"likesCount":0})");
  // As after a restart: no percentile still means none.
  PlatformPreferences::resetForTests();
  platform = runTask(PlatformPreferences::getInstance());
  EXPECT_EQ(runTask(journey().loadCachedInsight()), insight);

  fake.route("GET", kInsightPath, FakeAnswer::json(Json{{"x", 1}}, 502));
  EXPECT_EQ(runTask(journey().fetchInsights()), insight);
  EXPECT_EQ(timedOut("GET", kInsightPath, journey().fetchInsights()), insight);
  // As with the board, a failed request falls back to the cache, but an array under status 200
  // gives nothing.
  fake.route("GET", kInsightPath, FakeAnswer::json(QByteArray("[]")));
  EXPECT_EQ(runTask(journey().fetchInsights()), std::nullopt);
  // Here the fields stand at the top level without an "insight" wrapper, and the percentile is a
  // string that is parsed as a number.
  fake.route("GET", kInsightPath, FakeAnswer::json(Json{{"percentileMoreThanReaders", "12.5"}}));
  EXPECT_EQ(runTask(journey().fetchInsights())->percentileMoreThanReaders, 12.5);
  EXPECT_TRUE(waitUntil([&] { return platform->getString(kInsightCache).value_or(QString()).contains(u"12.5"); },
                        "the new insight to be cached"));
}

// --- Sign-out --------------------------------------------------------------------------

TEST_F(ReaderJourneyTest, TheCachesEndWithTheSession) {
  // Fills the three server caches and one local list, so a single run shows both what a session's
  // end removes and what it leaves.
  const auto fill = [&] {
    store(kContinueCache, {R"({"id":"c1","title":"Бір"})"});
    storeText(kBoardCache, "{}");
    storeText(kInsightCache, "{}");
    store(kLikedList, {R"({"articleId":"a"})"});
  };
  const auto cachesGone = [&] {
    return !platform->containsKey(kContinueCache) && !platform->containsKey(kBoardCache) &&
           !platform->containsKey(kInsightCache);
  };
  journey();
  signedIn();
  fill();
  runTask(service().logout());
  EXPECT_TRUE(waitUntil(cachesGone, "the caches to go at sign-out"));
  // The local record of actions is not a cache of the server's.
  EXPECT_EQ(stored(kLikedList).size(), 1);

  // The caches were emptied above, so they are filled again for the second way a session can end:
  // a 401 carrying SESSION_REVOKED, met by another client on a path the journey does not use.
  signedIn();
  fill();
  fake.route("GET", "/api/User/profile", FakeAnswer::json(Json{{"code", "SESSION_REVOKED"}}, 401));
  auto chain = std::make_shared<AccountSecurityClient>(std::make_shared<QtHttpClient>());
  EXPECT_EQ(runTask(chain->get(primaryUrl("/api/User/profile"), {{"Authorization", "Bearer x"}})).statusCode, 401);
  EXPECT_TRUE(waitUntil(cachesGone, "the caches to go at a revocation"));
  chain->close();
}

TEST_F(ReaderJourneyTest, AListFetchedAcrossASignOutIsNotCached) {
  signedIn();
  // Unlike a plain stalled answer, this one has content: the gate holds it back until released,
  // which leaves room for a sign-out while the request is under way.
  gate = std::make_shared<FakeGate>();
  fake.route("GET", kContinuePath, FakeAnswer::json(Json::array({item("a", "A", 1)})).withStall(gate));
  auto fetching = journey().fetchContinueReading();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the request to arrive"));
  runTask(service().logout());
  gate->release();
  // The caller still receives the list it asked for; only the caching is withheld. Otherwise the
  // signed-out reader's list would be waiting for whoever comes next.
  EXPECT_EQ(idsOf(runTask(std::move(fetching))), QStringList{"a"});
  letEventsRun(50);
  EXPECT_FALSE(platform->containsKey(kContinueCache));
}

// --- Likes and saves -------------------------------------------------------------------

TEST_F(ReaderJourneyTest, TogglesPostTheirBodyAndReadOnlyABooleanAnswer) {
  const QString token = signedIn();
  // An empty result means "no answer" and is kept apart from false. Strings count if they spell
  // true or false after trimming and ignoring case; 1, "yes", the other action's key and any
  // failed status give nothing.
  const struct {
    QByteArray answer;
    int status;
    std::optional<bool> result;
  } cases[] = {
      {R"({"liked": true})", 200, true},
      {R"({"liked": false})", 200, false},
      {R"({"liked": "TRUE "})", 200, true},
      {R"({"liked": " false"})", 200, false},
      {R"({"liked": 1})", 200, std::nullopt},
      {R"({"liked": "yes"})", 200, std::nullopt},
      {R"({"saved": true})", 200, std::nullopt},
      {R"([true])", 200, std::nullopt},
      {"", 200, std::nullopt},
      {R"({"liked": true})", 401, std::nullopt},
      {R"({"liked": true})", 500, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.toStdString() + " " + std::to_string(c.status));
    // Cleared on each round, so the count of one below belongs to this case alone.
    fake.clearRequests();
    fake.route("POST", kLikePath, FakeAnswer::json(c.answer, c.status));
    // Asks for enabled=false in each case, even where the server answers true, which shows that
    // the result is the server's word and not an echo of the argument. The id is sent trimmed, as
    // "a1".
    EXPECT_EQ(runTask(journey().toggleArticleLike(QStringLiteral(" a1 "), false)), c.result);
    ASSERT_EQ(requestsTo(kLikePath).size(), 1);
    const FakeRequest request = requestsTo(kLikePath).front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, R"({"contentType":"article","contentId":"a1","enabled":false})");
    EXPECT_EQ(request.header(u"Content-Type"), std::optional<QString>("application/json"));
    EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer " + token));
  }

  fake.clearRequests();
  fake.route("POST", kSavePath, FakeAnswer::json(Json{{"saved", true}}));
  // The content type is trimmed and put in lower case before sending: " Book " becomes "book".
  EXPECT_EQ(runTask(journey().toggleContentSave(QStringLiteral("b7"), QStringLiteral(" Book "), true)), true);
  EXPECT_EQ(runTask(journey().toggleArticleSave(QStringLiteral("a2"), true)), true);
  ASSERT_EQ(requestsTo(kSavePath).size(), 2);
  EXPECT_EQ(requestsTo(kSavePath)[0].body, R"({"contentType":"book","contentId":"b7","enabled":true})");
  EXPECT_EQ(requestsTo(kSavePath)[1].body, R"({"contentType":"article","contentId":"a2","enabled":true})");
  EXPECT_EQ(timedOut("POST", kSavePath, journey().toggleArticleSave(QStringLiteral("a2"), true)), std::nullopt);

  // Nothing is sent for a blank id or type.
  fake.clearRequests();
  EXPECT_EQ(runTask(journey().toggleContentSave(QStringLiteral("  "), QStringLiteral("book"), true)), std::nullopt);
  EXPECT_EQ(runTask(journey().toggleContentSave(QStringLiteral("b"), QStringLiteral(" "), true)), std::nullopt);
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(ReaderJourneyTest, AGuestsLikeIsRecordedHereAndSentNowhere) {
  // The route would answer true, so the empty result of the toggle below can only come from
  // sending nothing.
  fake.route("POST", kLikePath, FakeAnswer::json(Json{{"liked", true}}));
  // The id and title are trimmed before use, so the flag's key ends in "a1". The percent is lifted
  // out of the metadata into a field of its own, and the metadata is kept as well.
  runTask(journey().setArticleLikedLocal(QStringLiteral(" a1 "), QStringLiteral(" Абай жолы "), true,
                                         Json{{"readPercent", 40}}));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(platform->getBool(QStringLiteral("article_action_liked_a1")), std::optional<bool>(true));
  ASSERT_EQ(stored(kLikedList).size(), 1);
  EXPECT_EQ(stored(kLikedList).front(), R"({"articleId":"a1","articleTitle":"Абай жолы",)"
                                        R"("likedAtUtc":"2026-01-15T09:00:00.000Z","readPercent":40,)"
                                        R"("metadata":{"readPercent":40}})");
  EXPECT_EQ(runTask(journey().toggleArticleLike(QStringLiteral("a1"), true)), std::nullopt);
  EXPECT_EQ(fake.requestCount(), 0);

  // Taken back: the flag stays as false and the entry goes.
  runTask(journey().setArticleLikedLocal(QStringLiteral("a1"), std::nullopt, false, std::nullopt));
  EXPECT_EQ(events, 2);
  EXPECT_EQ(platform->getBool(QStringLiteral("article_action_liked_a1")), std::optional<bool>(false));
  EXPECT_TRUE(stored(kLikedList).isEmpty());

  // Metadata that is not an object is left out of the entry, and an empty title is replaced by the
  // default one.
  runTask(journey().setArticleSavedLocal(QStringLiteral("s1"), QString(), true, Json::array({1})));
  EXPECT_EQ(events, 3);
  EXPECT_EQ(stored(kSavedList).front(),
            R"({"articleId":"s1","articleTitle":"Мақала","savedAtUtc":"2026-01-15T09:00:00.000Z"})");

  // Nothing for a blank id.
  runTask(journey().setArticleSavedLocal(QStringLiteral("  "), QString(), true, std::nullopt));
  EXPECT_EQ(events, 3);
  EXPECT_FALSE(platform->containsKey(QStringLiteral("article_action_saved_")));
}

TEST_F(ReaderJourneyTest, AFailedWriteChangesNothingAndSendsNoEvent) {
  // These two writes give the lists a known content, and they also create the preferences file
  // that breakTheStore has to remove.
  runTask(journey().setArticleLikedLocal(QStringLiteral("a1"), QStringLiteral("A"), true, std::nullopt));
  runTask(journey().recordLocalAction(QStringLiteral("open"), QStringLiteral("a1"), QStringLiteral("A"), std::nullopt,
                                      QString()));
  ASSERT_EQ(events, 2);
  const QStringList liked = stored(kLikedList);
  const QStringList memories = stored(kMemories);
  breakTheStore();
  runTask(journey().setArticleLikedLocal(QStringLiteral("a2"), QStringLiteral("B"), true, std::nullopt));
  runTask(journey().rememberLikedArticle(QStringLiteral("a2"), QStringLiteral("B"), true, std::nullopt));
  runTask(journey().recordLocalAction(QStringLiteral("open"), QStringLiteral("a2"), QStringLiteral("B"), std::nullopt,
                                      QString()));
  runTask(journey().markArticleRead(QStringLiteral("a2")));
  EXPECT_EQ(events, 2);
  // The store still answers from memory after its file is gone, so this checks that a failed write
  // leaves no new value behind there either.
  EXPECT_EQ(stored(kLikedList), liked);
  EXPECT_EQ(stored(kMemories), memories);
  EXPECT_FALSE(platform->containsKey(QStringLiteral("article_action_liked_a2")));
  EXPECT_FALSE(platform->containsKey(QStringLiteral("article_action_read_a2")));
}

// --- The local record --------------------------------------------------------------------

TEST_F(ReaderJourneyTest, RememberedActionsAreOnePerArticleNewestFirstAndCapped) {
  // Runs each action to its end before the next starts, so the order of calls is the order of the
  // records.
  const auto record = [&](const QString& action, const QString& id, std::optional<QString> title = std::nullopt,
                          std::optional<Json> metadata = std::nullopt, const QString& reason = QString()) {
    runTask(journey().recordLocalAction(action, id, std::move(title), std::move(metadata), reason));
  };
  // Blank and unparsable rows go at the next write. "[1]" parses, so it stays as it is, and " a1 "
  // gives way to the new a1 record because ids are compared trimmed.
  store(kMemories, {"", "not json", "[1]", R"({"articleId":" a1 ","action":"like"})", R"({"articleId":"keep"})"});
  clock->advance(1'500);
  // The action is trimmed and put in lower case, a blank title becomes the default and the reason
  // is trimmed. In the next call a blank reason is stored as null, and missing metadata leaves out
  // its key.
  record(QStringLiteral(" Like "), QStringLiteral("b"), QStringLiteral("  "), Json{{"readPercent", 5}},
         QStringLiteral(" home "));
  record(QStringLiteral("open"), QStringLiteral(" a1 "), QStringLiteral(" Абай "), std::nullopt, QStringLiteral("  "));
  EXPECT_EQ(events, 2);
  EXPECT_EQ(stored(kMemories),
            (QStringList{R"({"articleId":"a1","action":"open","articleTitle":"Абай","reason":null,)"
                         R"("happenedAtUtc":"2026-01-15T09:00:01.500Z"})",
                         R"({"articleId":"b","action":"like","articleTitle":"Мақала","reason":"home",)"
                         R"("happenedAtUtc":"2026-01-15T09:00:01.500Z","metadata":{"readPercent":5}})",
                         "[1]", R"({"articleId":"keep"})"}));

  // Blank ids and actions are nothing.
  record(QStringLiteral("  "), QStringLiteral("a1"));
  record(QStringLiteral("open"), QStringLiteral(" "));
  EXPECT_EQ(events, 2);

  // The 121st pushes the oldest out.
  store(kMemories, {});
  // Records m0 to m120, so m0 drops out at the limit of 120. The quotes in the checks below keep
  // "m1" from matching m10 or m100.
  for (int i = 0; i < 121; ++i) record(QStringLiteral("open"), QStringLiteral("m%1").arg(i));
  ASSERT_EQ(stored(kMemories).size(), 120);
  EXPECT_TRUE(stored(kMemories).front().contains(u"\"m120\""));
  EXPECT_TRUE(stored(kMemories).back().contains(u"\"m1\""));
}

TEST_F(ReaderJourneyTest, OverlappingActionsNeverLoseAnEntry) {
  // All 18 actions are started before any is awaited, and each has to read a list, change it and
  // write it back. If they were not run one after another, two could start from the same list and
  // one entry would be lost.
  std::vector<QCoro::Task<void>> running;
  for (int i = 0; i < 6; ++i) {
    running.push_back(journey().recordLocalAction(QStringLiteral("open"), QStringLiteral("o%1").arg(i), std::nullopt,
                                                  std::nullopt, QString()));
    running.push_back(journey().setArticleLikedLocal(QStringLiteral("l%1").arg(i), std::nullopt, true, std::nullopt));
    running.push_back(journey().rememberSavedArticle(QStringLiteral("s%1").arg(i), std::nullopt, true, std::nullopt));
  }
  for (auto& task : running) runTask(std::move(task));
  EXPECT_EQ(events, 18);
  // Six and not eighteen: marking or remembering an article writes to its own list and adds no
  // memory.
  EXPECT_EQ(stored(kMemories).size(), 6);
  EXPECT_EQ(stored(kSavedList).size(), 6);
  // Loading shows flagged articles only, so this count proves that the six flags were written and
  // not just the list.
  EXPECT_EQ(entryIds(runTask(journey().loadLikedArticles())).size(), 6);
  // The last memory started is the newest, so overlapping calls keep their order as well.
  EXPECT_TRUE(stored(kMemories).front().contains(u"\"o5\""));
}

TEST_F(ReaderJourneyTest, TheMarkedListsAreCappedAtTwoHundred) {
  QStringList full;
  for (int i = 0; i < 200; ++i)
    full << QString::fromUtf8(dumpJson(Json{{"articleId", "x" + std::to_string(i)}, {"articleTitle", "t"}}));
  // With the list already at its limit, the new entry goes to the front and x199 falls off the
  // end, leaving x198 last.
  store(kSavedList, full);
  runTask(journey().rememberSavedArticle(QStringLiteral("new"), std::nullopt, true, std::nullopt));
  ASSERT_EQ(stored(kSavedList).size(), 200);
  EXPECT_TRUE(stored(kSavedList).front().contains(u"\"new\""));
  EXPECT_TRUE(stored(kSavedList).back().contains(u"\"x198\""));
  // Entries of the article, unreadable ones and those without an id go.
  store(kSavedList,
        {"{", R"({"articleId":" "})", R"({"articleId":"a"})", R"({"articleId":" a "})", R"({"articleId":"b"})"});
  runTask(journey().rememberSavedArticle(QStringLiteral("a"), std::nullopt, false, std::nullopt));
  // The survivor is rewritten in full, with an empty title and the epoch as its time, because this
  // list is parsed and written out again. The memories list keeps its other rows as they were.
  EXPECT_EQ(stored(kSavedList),
            (QStringList{R"({"articleId":"b","articleTitle":"","savedAtUtc":"1970-01-01T00:00:00.000Z"})"}));
}

TEST_F(ReaderJourneyTest, TheLikedListShowsFlaggedArticlesOnlyNewestFirst) {
  // The flags decide what is shown, and the lists only supply details. "off" is listed but its
  // flag is false, so it stays hidden, as does the flag whose id is blank.
  flag(QStringLiteral("article_action_liked_listed"), true);
  flag(QStringLiteral("article_action_liked_unlisted"), true);
  flag(QStringLiteral("article_action_liked_forgotten"), true);
  flag(QStringLiteral("article_action_liked_off"), false);
  flag(QStringLiteral("article_action_liked_  "), true);
  // Of two rows for one article the first counts: "listed" keeps 10 January and ignores the later
  // copy. Its blank title and missing percent are filled in from the memory, but the memory's time
  // is not used.
  store(kLikedList,
        {R"({"articleId":"off","articleTitle":"Off","likedAtUtc":"2026-01-14T00:00:00Z"})",
         R"({"articleId":"listed","articleTitle":"","likedAtUtc":"2026-01-10T00:00:00Z"})",
         R"({"articleId":"listed","articleTitle":"Later copy","likedAtUtc":"2026-01-13T00:00:00Z"})", "broken"});
  store(kMemories, {R"({"articleId":"listed","action":"open","articleTitle":"Memory title",)"
                    R"("happenedAtUtc":"2026-01-01T00:00:00Z","metadata":{"percent":33}})",
                    R"({"articleId":"unlisted","action":"like","articleTitle":" Unlisted ",)"
                    R"("happenedAtUtc":"2026-01-12T00:00:00Z"})",
                    R"({"articleId":"unlisted","action":"open","articleTitle":"Older",)"
                    R"("happenedAtUtc":"2026-01-11T00:00:00Z"})"});
  const QList<LikedArticleEntry> liked = runTask(journey().loadLikedArticles());
  // The order follows the resolved times: unlisted has 12 January from its newest memory, listed
  // has 10 January, and forgotten has no record at all, so it gets time zero and the default
  // title.
  ASSERT_EQ(entryIds(liked), (QStringList{"unlisted", "listed", "forgotten"}));
  EXPECT_EQ(liked[0].articleTitle, "Unlisted");
  EXPECT_EQ(liked[0].likedAtUtc.toIso(), "2026-01-12T00:00:00.000Z");
  EXPECT_EQ(liked[1].articleTitle, "Memory title");
  EXPECT_EQ(liked[1].likedAtUtc.toIso(), "2026-01-10T00:00:00.000Z");
  EXPECT_EQ(liked[1].readPercent, std::optional<qint64>(33));
  EXPECT_EQ(liked[2].articleTitle, "Мақала");
  EXPECT_EQ(liked[2].likedAtUtc.microsSinceEpoch, 0);
  EXPECT_TRUE(runTask(journey().loadSavedArticles()).isEmpty());

  // With 85 flagged, the newest 80.
  for (int i = 0; i < 85; ++i) flag(QStringLiteral("article_action_saved_n%1").arg(i), true);
  // Entry n0 is oldest and each later one is a second newer, so the newest 80 of 85 run from n84
  // down to n5.
  QStringList saved;
  for (int i = 0; i < 85; ++i)
    saved << QString::fromUtf8(dumpJson(Json{
        {"articleId", "n" + std::to_string(i)},
        {"savedAtUtc", toStd(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i).toString(Qt::ISODate))}}));
  store(kSavedList, saved);
  const QList<SavedArticleEntry> newest = runTask(journey().loadSavedArticles());
  ASSERT_EQ(newest.size(), 80);
  EXPECT_EQ(newest.front().articleId, "n84");
  EXPECT_EQ(newest.back().articleId, "n5");
}

TEST_F(ReaderJourneyTest, TheSnapshotCountsTrueFlagsAndTheNewestActionOfEightArticles) {
  flag(QStringLiteral("article_action_liked_a"), true);
  flag(QStringLiteral("article_action_liked_b"), false);
  flag(QStringLiteral("article_action_saved_a"), true);
  flag(QStringLiteral("article_action_saved_b"), true);
  // Marking twice sets the same flag, so the read count below is still one.
  runTask(journey().markArticleRead(QStringLiteral("a")));
  runTask(journey().markArticleRead(QStringLiteral("a")));
  EXPECT_EQ(events, 2);  // even when it was already read
  QStringList memories;
  // Twelve rows over ten ids: m0 and m1 come back at seconds 10 and 11. The rows are stored oldest
  // first, so the result has to be sorted by time and can't rest on their place in the list.
  for (int i = 0; i < 12; ++i)
    memories << QString::fromUtf8(
        dumpJson(Json{{"articleId", "m" + std::to_string(i % 10)},
                      {"action", "open"},
                      {"happenedAtUtc",
                       toStd(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i).toString(Qt::ISODate))}}));
  // Dated 2027, these rows would lead the result if they counted, but a blank id or action rules
  // them out.
  memories << R"({"articleId":"","action":"open","happenedAtUtc":"2027-01-01T00:00:00Z"})"
           << R"({"articleId":"late","action":"","happenedAtUtc":"2027-01-01T00:00:00Z"})"
           << "{";
  store(kMemories, memories);
  ArticleActionSnapshot snapshot = runTask(journey().loadActionSnapshot());
  EXPECT_EQ(snapshot.likedCount, 1);
  EXPECT_EQ(snapshot.savedCount, 2);
  EXPECT_EQ(snapshot.readCount, 1);
  QStringList recent;
  for (const ArticleActionMemory& m : snapshot.recentActions) recent << m.articleId;
  // m1 and m0 stand at the front with their later times and appear once each. After them come m9
  // down to m4, and the limit of eight leaves out m3 and m2.
  EXPECT_EQ(recent, (QStringList{"m1", "m0", "m9", "m8", "m7", "m6", "m5", "m4"}));

  // A flag that holds no boolean spoils the whole snapshot.
  storeText(QStringLiteral("article_action_read_x"), QStringLiteral("true"));
  EXPECT_EQ(runTask(journey().loadActionSnapshot()), ArticleActionSnapshot());
}

TEST_F(ReaderJourneyTest, ArticlesReadPastNinetyAreHiddenFromTheHome) {
  // Over 90 is meant strictly, so m90 stays visible while 95.5 hides its article. The same percent
  // given as a string is not read, so m95 stays visible too.
  store(kMemories, {R"({"articleId":" m91 ","metadata":{"readPercent":91}})",
                    R"({"articleId":"m90","metadata":{"readPercent":90}})",
                    R"({"articleId":"m95","metadata":{"readPercent":"95.5"}})",
                    R"({"articleId":"mr","metadata":{"readPercent":95.5}})", "x"});
  // The percent may stand in the entry itself or in its metadata, there under readPercent, percent
  // or progressPercent.
  store(kSavedList, {R"({"articleId":"s","readPercent":100})", R"({"articleId":"s90","metadata":{"percent":90}})"});
  store(kLikedList,
        {R"({"articleId":"l","metadata":{"progressPercent":99}})", R"({"articleId":" ","readPercent":99})"});
  // No liked or saved flag is set in this test, so being in one of the three lists with a high
  // percent is enough. The id " m91 " comes back trimmed, and the row with a blank id is skipped.
  EXPECT_EQ(runTask(journey().loadArticleIdsHiddenFromHome()), (QSet<QString>{"m91", "mr", "s", "l"}));
}

}  // namespace
}  // namespace maralen::testing
