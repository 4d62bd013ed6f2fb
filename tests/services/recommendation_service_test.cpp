/*
 * Runs the recommendation service against a fake HTTP server: the feed, the once-a-day feed,
 * next-to-read articles, posted events and the ranking of lists by recommended ids. A read that
 * fails or brings nothing usable falls back to a cache in the preferences, kept per token for
 * feeds and per article for next-to-read. Tests set a route, run the call, then look at the
 * recorded requests and the stored text. Time is virtual, so deadlines and day changes are reached
 * by moving the clock, and a stalled answer is held by a gate the fixture has to release.
 */
#include "services/recommendation_service.h"
#include "client_chain_fixture.h"
#include "services/home_interest_service.h"
#include "storage/prefs_store.h"
#include "storage/warning_capture.h"

#include <QTimeZone>

namespace maralen::testing {
namespace {

const QString kFeedPath = QStringLiteral("/api/recommendations/feed");
const QString kEventsPath = QStringLiteral("/api/recommendations/events");
// Ends in a slash because the encoded article id is appended to it directly.
const QString kNextPath = QStringLiteral("/api/recommendations/next-to-read/article/");
// Contains letters beyond ASCII, so the header checks also show that the token's text survives the
// way to the server.
const QString kToken = QStringLiteral("tok-секрет-1");

// Builds the smallest item that counts as usable: a type and an id. Tests blank one of them, or
// change the type, to see the item refused.
Json feedItem(const char* type, const std::string& id, const std::string& title = "T") {
  return Json{{"contentType", type}, {"contentId", id}, {"title", title}};
}

// Ids are listed as the item holds them, without trimming, so an expected " a1 " keeps its blanks.
QStringList idsOf(const QList<RecommendationFeedItem>& items) {
  QStringList out;
  for (const RecommendationFeedItem& item : items) out << item.contentId;
  return out;
}

QStringList idsOf(const QList<ArticleModel>& articles) {
  QStringList out;
  for (const ArticleModel& article : articles) out << article.id;
  return out;
}

// Takes the id through a function because the models name it differently: a book has id, a course
// has courseId.
template <typename T, typename IdOf>
QStringList idsBy(const QList<T>& list, IdOf idOf) {
  QStringList out;
  for (const T& entry : list) out << idOf(entry);
  return out;
}

// The service against the fake service, with the token in memory and the
// preferences in a scripted store.
class RecommendationTest : public ClientChainTest {
 protected:
  void TearDown() override {
    // Lets go of an answer that is still held back before the base class takes the fake server
    // down, so no request is left waiting on it.
    if (gate) gate->release();
    ClientChainTest::TearDown();
  }

  static RecommendationService& service() { return RecommendationService::instance(); }
  void signIn(const QString& token = kToken) { runTask(tokens->writeToken(token)); }

  // Compares the path, which is without the query. The `?take=` part shows only in the request's
  // target.
  QList<FakeRequest> requestsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r;
    return out;
  }

  std::optional<QString> stored(const QString& key) const { return prefs->getString(key); }
  void store(const QString& key, const QString& text) { ASSERT_TRUE(runTask(prefs->setString(key, text))); }

  // A feed saved under `token` an hour ago (so its "updatedAt" tells it from
  // a fresh save), with one item of each id list.
  QString storeFeed(const QString& token = kToken) {
    // Ids that no route serves, so a result holding "cached-a" or "cached-b" can only come from
    // the cache.
    RecommendationFeedResult feed =
        RecommendationFeedResult::fromItems({RecommendationFeedItem::fromJson(feedItem("article", "cached-a")),
                                             RecommendationFeedItem::fromJson(feedItem("book", "cached-b"))});
    // The text is stamped with the current time when it is made, so the clock goes back an hour
    // for that one call and then forward by the same 3600 seconds, which leaves the test's own
    // time unchanged.
    clock->setNow(clock->nowUtc().addSecs(-3600));
    const QString text = RecommendationService::feedCacheText(feed);
    clock->setNow(clock->nowUtc().addSecs(3600));
    store(RecommendationService::feedCacheKey(token), text);
    return text;
  }

  // Stalls `path` and runs out the service's 15 s.
  template <typename T>
  T timedOut(const QString& method, const QString& path, QCoro::Task<T> task) {
    // A test may stall several requests in turn. The earlier gate is released before it is
    // replaced, since nobody could open it afterwards.
    if (gate) gate->release();
    gate = std::make_shared<FakeGate>();
    fake.route(method, path, FakeAnswer::stalled(gate));
    // The clock may move only once the request has arrived; moved earlier, the deadline might not
    // be running yet.
    EXPECT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the request to arrive"));
    // The call is still open here, so a cached result returned later comes from the deadline and
    // not from an early shortcut.
    EXPECT_FALSE(task.isReady());
    // Moves virtual time only, so the test does not spend the deadline in real seconds.
    clock->advance(RecommendationService::kRequestDeadlineMs);
    return runTask(std::move(task));
  }

  // Shared with the stalled answer, which waits on it; empty until a test uses timedOut.
  std::shared_ptr<FakeGate> gate;
};

// --- Guests ----------------------------------------------------------------------

TEST_F(RecommendationTest, AGuestGetsNoFeedTheNextToReadCacheAndSendsNothing) {
  // Puts a feed where a lookup with an empty token would find it. The guest must still get none,
  // so having no token ends the call before the cache is read.
  storeFeed(QString());
  const QList<ArticleModel> cached = {RecommendationFeedItem::fromJson(feedItem("article", "n1")).toArticleModel()};
  store(RecommendationService::nextToReadCacheKey("current"), RecommendationService::nextToReadCacheText(cached));
  // A token made of blanks counts as no token.
  runTask(tokens->writeToken(QStringLiteral("   ")));

  EXPECT_EQ(runTask(service().fetchFeed(20)), std::nullopt);
  EXPECT_EQ(runTask(service().fetchDailyFeed()), std::nullopt);
  // The id is trimmed before the cache key is made, so " current " finds the entry saved for
  // "current".
  EXPECT_EQ(idsOf(runTask(service().fetchNextToReadArticles(" current "))), QStringList({"n1"}));
  runTask(service().trackEvent("a1", "article", "open", Json{{"k", "v"}}, "home_open"));

  BookModel book;
  book.id = QStringLiteral("b1");
  // Returns nothing to wait on, so the test has to poll the interests until the entry appears.
  service().trackBookOpen(book, QStringLiteral("home_open"));
  // The open still reaches the home interests.
  ASSERT_TRUE(waitUntil(
      [] {
        const Json& entries = HomeInterestService::instance().entries();
        return entries.contains("guest") && entries.at("guest").size() == 1;
      },
      "the book to be recorded"));
  EXPECT_EQ(HomeInterestService::instance().entries().at("guest").front().at("id"), "b1");
  // The absence of a request cannot be waited for. The event loop gets some time to let a late one
  // show up before the count is taken.
  letEventsRun(50);
  EXPECT_EQ(fake.requestCount(), 0);
}

// --- The feed --------------------------------------------------------------------

TEST_F(RecommendationTest, TheFeedAsksForTheClampedCountWithTheJsonHeadersAndTheToken) {
  // Stored with blanks around it, while the header is expected to carry the trimmed token.
  signIn(QStringLiteral("  ") + kToken + QStringLiteral(" "));
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"items", Json::array({feedItem("book", "b1")})}}));
  // The count is held between 6 and 60: 3 and -1 are raised to 6, 500 is cut to 60, and both
  // limits pass unchanged.
  const struct {
    int asked;
    int sent;
  } rows[] = {{3, 6}, {6, 6}, {36, 36}, {60, 60}, {500, 60}, {-1, 6}};
  for (const auto& row : rows) {
    fake.clearRequests();
    ASSERT_TRUE(runTask(service().fetchFeed(row.asked)).has_value()) << row.asked;
    ASSERT_EQ(requestsTo(kFeedPath).size(), 1) << row.asked;
    const FakeRequest request = requestsTo(kFeedPath).front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, kFeedPath + QStringLiteral("?take=%1").arg(row.sent));
    EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_EQ(request.header(u"Content-Type"), std::optional<QString>("application/json"));
    EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer " + kToken));
  }
}

TEST_F(RecommendationTest, TheFeedIsFoundInTheAnswersShapesAndEverythingElseGivesTheCache) {
  signIn();
  // One list with every kind of trouble. Types match in any letter case and with outer blanks, and
  // capitalised keys are read too. The blank id and the element that is no object are dropped,
  // while "podcast" depends on the shape of the answer: gone under a key, kept in a bare list.
  const Json mixed = Json::array({feedItem("Article ", " a1 "), feedItem("podcast", "p1"),
                                  Json{{"ContentType", "SONGS"}, {"ContentId", "s1"}}, feedItem("book", "  "),
                                  Json("not an item"), feedItem("song", "s2")});
  // Each row is one body and the ids it must yield. An "items" list that is present decides even
  // when empty, so "data" is not tried after it; an "items" object without a list inside decides
  // nothing, and the search goes on.
  const struct {
    const char* name;
    QByteArray body;
    std::optional<QStringList> ids;  // none: the cache
  } rows[] = {
      {"items", dumpJson(Json{{"items", mixed}}), QStringList({" a1 ", "s1", "s2"})},
      {"nested data", dumpJson(Json{{"data", Json{{"items", mixed}}}}), QStringList({" a1 ", "s1", "s2"})},
      {"result", dumpJson(Json{{"result", mixed}}), QStringList({" a1 ", "s1", "s2"})},
      {"a bare list keeps unknown types", dumpJson(mixed), QStringList({" a1 ", "p1", "s1", "s2"})},
      {"an empty items wins over data", dumpJson(Json{{"items", Json::array()}, {"data", mixed}}), std::nullopt},
      {"an empty nested object is passed over", dumpJson(Json{{"items", Json{{"x", 1}}}, {"data", mixed}}),
       QStringList({" a1 ", "s1", "s2"})},
      {"no known key", dumpJson(Json{{"list", mixed}}), std::nullopt},
      {"only unusable items", dumpJson(Json{{"items", Json::array({feedItem("podcast", "p")})}}), std::nullopt},
      {"not json", "<html>", std::nullopt},
      {"empty", "  ", std::nullopt},
      {"a number", "42", std::nullopt},
      {"not UTF-8", QByteArray("{\"items\": [{\"contentType\": \"book\", \"contentId\": \"\xff\"}]}"), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Stored anew for each row, because a row that yields a feed overwrites the cache the next one
    // needs.
    const QString cache = storeFeed();
    fake.route("GET", kFeedPath, FakeAnswer::json(row.body));
    const std::optional<RecommendationFeedResult> feed = runTask(service().fetchFeed(20));
    ASSERT_TRUE(feed.has_value());
    if (row.ids) {
      EXPECT_EQ(idsOf(feed->items), *row.ids);
      // The whole text matches, time stamp included, because the virtual clock stands still
      // between the save and this call.
      EXPECT_EQ(stored(RecommendationService::feedCacheKey(kToken)), RecommendationService::feedCacheText(*feed));
    } else {
      EXPECT_EQ(idsOf(feed->items), QStringList({"cached-a", "cached-b"}));
      // Falling back must not write the cache again: a new time stamp would make an old feed look
      // like today's.
      EXPECT_EQ(stored(RecommendationService::feedCacheKey(kToken)), cache);
    }
  }
}

TEST_F(RecommendationTest, TheIdListsAreCleanedAndACourseIsAlsoAMediaId) {
  signIn();
  // Ten items chosen to collide: " a1 " and "a1" are the same id once trimmed, and the course c1
  // comes twice. "songs" is a feed type of its own and lands among the media.
  const Json items =
      Json::array({feedItem("article", " a1 "), feedItem("article", "a1"), feedItem("book", "b1"),
                   feedItem("course", "c1"), feedItem("video", "v1"), feedItem("audio", "au1"), feedItem("songs", "s1"),
                   feedItem("media", "m1"), feedItem("book", " b2"), feedItem("course", "c1")});
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"items", items}}));
  const std::optional<RecommendationFeedResult> feed = runTask(service().fetchFeed(36));
  ASSERT_TRUE(feed.has_value());
  // The items themselves are neither merged nor dropped; only the id lists are cleaned.
  EXPECT_EQ(feed->items.size(), 10);
  EXPECT_EQ(feed->recommendedArticleIds, QStringList({"a1"}));
  EXPECT_EQ(feed->recommendedBookIds, QStringList({"b1", "b2"}));
  EXPECT_EQ(feed->recommendedCourseIds, QStringList({"c1"}));
  // Follows the order of the items, so the course comes first, ahead of the video. Its second
  // appearance adds nothing.
  EXPECT_EQ(feed->recommendedMediaIds, QStringList({"c1", "v1", "au1", "s1", "m1"}));
}

TEST_F(RecommendationTest, TheFeedIsSavedPerTokenInItsStoredForm) {
  // The expected keys are written out so that a change in how they are made from the token is
  // noticed: feeds already stored under the old keys would no longer be found.
  EXPECT_EQ(RecommendationService::feedCacheKey("abc"), "recommendations.feed.v2.1a47e90b");
  EXPECT_EQ(RecommendationService::feedCacheKey(QStringLiteral("Ә-токен")), "recommendations.feed.v2.10589ab2");
  EXPECT_EQ(RecommendationService::feedCacheKey(QString()), "recommendations.feed.v2.811c9dc5");

  signIn("abc");
  // The odd values each show one conversion: 4.7 minutes is stored as 4, the category id "3"
  // becomes the number 3, the category 5 is dropped because it is no object, and "Summary" is
  // stored as "summary".
  Json item = feedItem("article", "a1", "Тақырып");
  item["readingTimeMin"] = 4.7;
  item["categories"] = Json::array({Json{{"id", "3"}, {"name", "Ғылым"}}, 5});
  item["Summary"] = "қысқа";
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"data", Json::array({item})}}));
  ASSERT_TRUE(runTask(service().fetchFeed(20)).has_value());
  // Fields the item lacks are written as null and empty lists are written as lists, so the stored
  // form has the same keys whatever the server left out.
  const Json expected = {{"updatedAt", "2026-01-15T09:00:00.000Z"},
                         {"recommendedArticleIds", Json::array({"a1"})},
                         {"recommendedBookIds", Json::array()},
                         {"recommendedCourseIds", Json::array()},
                         {"recommendedMediaIds", Json::array()},
                         {"items", Json::array({Json{{"contentType", "article"},
                                                     {"contentId", "a1"},
                                                     {"title", "Тақырып"},
                                                     {"summary", "қысқа"},
                                                     {"imageUrl", nullptr},
                                                     {"author", nullptr},
                                                     {"categoryId", nullptr},
                                                     {"categoryName", nullptr},
                                                     {"articleType", nullptr},
                                                     {"categories", Json::array({Json{{"id", 3}, {"name", "Ғылым"}}})},
                                                     {"language", nullptr},
                                                     {"difficulty", nullptr},
                                                     {"intent", nullptr},
                                                     {"format", nullptr},
                                                     {"readingTimeMin", 4}}})}};
  // Read by its literal key, which ties the key above to the place where the feed is really saved.
  EXPECT_EQ(parseJson(*stored("recommendations.feed.v2.1a47e90b")), expected);
  // Another token starts its own entry; the first one stays.
  signIn("abd");
  ASSERT_TRUE(runTask(service().fetchFeed(20)).has_value());
  EXPECT_TRUE(stored(RecommendationService::feedCacheKey("abd")).has_value());
  EXPECT_TRUE(stored("recommendations.feed.v2.1a47e90b").has_value());
}

TEST_F(RecommendationTest, FailuresGiveTheSameTokensCachedFeedOrNone) {
  signIn();
  // Nothing cached: none.
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"m", 1}}, 500));
  // An empty cache gives no value at all, which a caller can tell from a feed that has no items.
  EXPECT_EQ(runTask(service().fetchFeed(20)), std::nullopt);

  const QString cache = storeFeed();
  // A second cache under another token, there to be picked up wrongly if the key did not depend on
  // the token.
  storeFeed(QStringLiteral("someone-else"));
  // The error answers carry a usable item "x" on purpose: the status alone has to rule the body
  // out. 302 is among them, so a redirect counts as a failure too.
  for (int status : {500, 401, 403, 404, 302}) {
    fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"items", Json::array({feedItem("book", "x")})}}, status));
    const std::optional<RecommendationFeedResult> feed = runTask(service().fetchFeed(20));
    ASSERT_TRUE(feed.has_value()) << status;
    EXPECT_EQ(feed->recommendedBookIds, QStringList({"cached-b"})) << status;
  }
  const std::optional<RecommendationFeedResult> late = timedOut("GET", kFeedPath, service().fetchFeed(20));
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->recommendedArticleIds, QStringList({"cached-a"}));
  // After five failed answers and a timeout the text is still the one stored at the start.
  EXPECT_EQ(stored(RecommendationService::feedCacheKey(kToken)), cache);

  // A token without a cache of its own gets none, not another's feed.
  signIn(QStringLiteral("fresh-token"));
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"m", 1}}, 503));
  EXPECT_EQ(runTask(service().fetchFeed(20)), std::nullopt);
}

TEST_F(RecommendationTest, TheCachedFeedIsReadTolerantlyAndRebuildsMissingIdLists) {
  // Three of these five survive reading: the blank id and the number go, while "nothing", an
  // unknown type, stays among the items without entering an id list.
  const Json items = Json::array({feedItem("article", "a1"), feedItem("course", "c1"), feedItem("book", "  "),
                                  feedItem("nothing", "u1"), Json(7)});
  // No article ids means that no feed at all may be read from the text. In the last row " x ",
  // null, an empty text, "x" and 5 become "x" and "5", and the media list, being no list, is
  // rebuilt from the items, where the course gives "c1".
  const struct {
    const char* name;
    std::optional<QString> stored;
    std::optional<QStringList> articleIds;
    QStringList mediaIds;
    QStringList itemIds;
  } rows[] = {
      {"absent", std::nullopt, std::nullopt, {}, {}},
      {"blank", QStringLiteral("  "), std::nullopt, {}, {}},
      {"not json", QStringLiteral("{"), std::nullopt, {}, {}},
      {"not an object", QStringLiteral("[1]"), std::nullopt, {}, {}},
      {"empty lists are rebuilt",
       QString::fromUtf8(dumpJson(Json{{"recommendedArticleIds", Json::array()}, {"items", items}})), QStringList{"a1"},
       QStringList{"c1"}, QStringList{"a1", "c1", "u1"}},
      {"stored lists are cleaned and kept",
       QString::fromUtf8(dumpJson(Json{{"recommendedArticleIds", Json::array({" x ", nullptr, "", "x", 5})},
                                       {"recommendedMediaIds", "not a list"},
                                       {"items", items}})),
       QStringList{"x", "5"}, QStringList{"c1"}, QStringList{"a1", "c1", "u1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<RecommendationFeedResult> feed = RecommendationService::readFeedCache(row.stored);
    ASSERT_EQ(feed.has_value(), row.articleIds.has_value());
    // Rows without a feed end here; the expected article ids below would otherwise be read from an
    // empty optional.
    if (!feed) continue;
    EXPECT_EQ(feed->recommendedArticleIds, *row.articleIds);
    EXPECT_EQ(feed->recommendedMediaIds, row.mediaIds);
    EXPECT_EQ(idsOf(feed->items), row.itemIds);
  }
}

// --- The daily feed ----------------------------------------------------------------

TEST_F(RecommendationTest, TheDailyFeedAsksOncePerTokenAndLocalDayEvenWhenThatReadFailed) {
  signIn();
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"m", 1}}, 500));
  // Both calls are made before either is waited for, so the second has to join the first or be
  // held off by it; a second request would show in the count.
  QCoro::Task<std::optional<RecommendationFeedResult>> first = service().fetchDailyFeed();
  QCoro::Task<std::optional<RecommendationFeedResult>> second = service().fetchDailyFeed();
  EXPECT_EQ(runTask(std::move(first)), std::nullopt);
  EXPECT_EQ(runTask(std::move(second)), std::nullopt);
  EXPECT_EQ(runTask(service().fetchDailyFeed()), std::nullopt);
  // Three calls, one request: the day counts as asked although the answer was a 500, which spares
  // a failing server further calls until tomorrow.
  ASSERT_EQ(requestsTo(kFeedPath).size(), 1);
  // The daily read asks for a fixed 36 items.
  EXPECT_EQ(requestsTo(kFeedPath).front().target, kFeedPath + "?take=36");

  // The next local day asks again; its answer is today's feed from then on.
  clock->advance(HomeInterestService::kDayMs);
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"items", Json::array({feedItem("book", "b1")})}}));
  const std::optional<RecommendationFeedResult> fresh = runTask(service().fetchDailyFeed());
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->recommendedBookIds, QStringList({"b1"}));
  // The repeated call gives an equal feed, and the total stays at 2: the failed request of the
  // first day and this day's one.
  EXPECT_EQ(runTask(service().fetchDailyFeed()), fresh);
  EXPECT_EQ(requestsTo(kFeedPath).size(), 2);

  // Another token has a day of its own.
  signIn(QStringLiteral("second-token"));
  // The mark "asked today" belongs to the token, so a new token asks at once, on the same day.
  EXPECT_TRUE(runTask(service().fetchDailyFeed()).has_value());
  EXPECT_EQ(requestsTo(kFeedPath).size(), 3);
}

TEST_F(RecommendationTest, AFeedSavedAt2359LocalIsNoLongerTodaysAtMidnightPastOne) {
  // Five hours ahead of UTC, so that local midnight and UTC midnight fall apart.
  clock->setTimeZone(QTimeZone(5 * 3600));
  // 23:59 local is 18:59 UTC.
  clock->setNow(QDateTime(QDate(2026, 1, 15), QTime(18, 59), Qt::UTC));
  signIn();
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"items", Json::array({feedItem("book", "evening")})}}));
  // Saved by the ordinary read and not the daily one. The daily read accepts it all the same,
  // because what counts is the time stamp in the cache.
  ASSERT_TRUE(runTask(service().fetchFeed(20)).has_value());
  fake.clearRequests();
  // Still today: the cache answers without a request.
  EXPECT_EQ(runTask(service().fetchDailyFeed())->recommendedBookIds, QStringList({"evening"}));
  EXPECT_EQ(fake.requestCount(), 0);

  // Two minutes on it is 19:01 UTC, still 15 January there, but 00:01 on the 16th locally.
  // Comparing UTC dates would go on serving the evening's feed.
  clock->advance(2 * 60 * 1000);
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"items", Json::array({feedItem("book", "morning")})}}));
  EXPECT_EQ(runTask(service().fetchDailyFeed())->recommendedBookIds, QStringList({"morning"}));
  EXPECT_EQ(requestsTo(kFeedPath).size(), 1);
}

// --- Next to read --------------------------------------------------------------------

Json step(const Json& item, const char* key = "item") {
  // The key can be changed because the service also reads steps that spell it "Item".
  return Json{{key, item}};
}

TEST_F(RecommendationTest, NextToReadKeepsThreeOtherArticlesAndCachesThem) {
  signIn();
  // Gives one article all the optional fields, so the way from feed item to article model can be
  // checked on it.
  Json full = feedItem("article", "n1", "Бірінші");
  full["imageUrl"] = "https://cdn.example.invalid/n1.jpg";
  full["categoryName"] = "Ғылым";
  full["Summary"] = "Қысқа";
  // Walked in order: the article being read is left out, then the book, the number and the step
  // whose item is text. n1 is taken, " n1 " repeats it, the blank id is dropped, n2 and n3 follow.
  // With three found, n4 is not taken.
  const Json steps = Json::array({step(feedItem("article", "cur")), step(feedItem("book", "b1")), Json(3),
                                  step(Json("text")), step(full), step(feedItem("article", " n1 ")),
                                  step(feedItem("article", "  ")), step(feedItem("Article", "n2"), "Item"),
                                  step(feedItem("article", "n3")), step(feedItem("article", "n4"))});
  fake.route("GET", kNextPath + "cur", FakeAnswer::json(Json{{"steps", Json{{"steps", steps}}}}));
  // The blanks around the id are gone before the path is built, or the route for "cur" would not
  // match.
  const QList<ArticleModel> articles = runTask(service().fetchNextToReadArticles("  cur "));
  EXPECT_EQ(idsOf(articles), QStringList({"n1", "n2", "n3"}));
  ASSERT_FALSE(articles.isEmpty());
  EXPECT_EQ(articles.front().title, "Бірінші");
  EXPECT_EQ(articles.front().summary, std::optional<QString>("Қысқа"));
  EXPECT_EQ(articles.front().thumbnailUrl, std::optional<QString>("https://cdn.example.invalid/n1.jpg"));
  // The feed knows one image, which serves as both thumbnail and cover.
  EXPECT_EQ(articles.front().coverImageUrl, articles.front().thumbnailUrl);
  EXPECT_EQ(articles.front().categoryName, std::optional<QString>("Ғылым"));
  EXPECT_TRUE(articles.front().isActive);

  const FakeRequest request = requestsTo(kNextPath + "cur").front();
  EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer " + kToken));
  EXPECT_EQ(request.header(u"Content-Type"), std::optional<QString>("application/json"));
  const Json cache = parseJson(*stored(RecommendationService::nextToReadCacheKey("cur")));
  EXPECT_EQ(cache.at("updatedAt"), "2026-01-15T09:00:00.000Z");
  EXPECT_EQ(cache.at("articles").size(), 3u);
  // The cache holds the articles in the model's own JSON form, the one readNextToReadCache reads
  // back.
  EXPECT_EQ(cache.at("articles").at(0), articles.front().toJson());

  // What the server then gives without a usable article is the cache.
  const QByteArray fallbacks[] = {R"({"steps": []})",
                                  R"({"steps": [{"item": {"contentType": "book", "contentId": "b"}}]})",
                                  R"({"items": [{"item": {"contentType": "article", "contentId": "z"}}]})", "nope", ""};
  // The third body lists its steps under "items", a key the feed accepts but this call does not,
  // so its article "z" must not appear.
  for (const QByteArray& body : fallbacks) {
    fake.route("GET", kNextPath + "cur", FakeAnswer::json(body));
    EXPECT_EQ(idsOf(runTask(service().fetchNextToReadArticles("cur"))), QStringList({"n1", "n2", "n3"}))
        << body.toStdString();
  }
  // The steps in these answers would give the same three articles, so the status is covered here
  // and the cache must supply them.
  for (int status : {401, 403, 500}) {
    fake.route("GET", kNextPath + "cur", FakeAnswer::json(Json{{"steps", steps}}, status));
    EXPECT_EQ(idsOf(runTask(service().fetchNextToReadArticles("cur"))), QStringList({"n1", "n2", "n3"})) << status;
  }
  EXPECT_EQ(idsOf(timedOut("GET", kNextPath + "cur", service().fetchNextToReadArticles("cur"))),
            QStringList({"n1", "n2", "n3"}));
  // Another article has no cache.
  fake.route("GET", kNextPath + "other", FakeAnswer::json(Json{{"m", 1}}, 500));
  EXPECT_TRUE(runTask(service().fetchNextToReadArticles("other")).isEmpty());
  // A blank id names no article, so there is nothing to ask for and no cache to look in.
  EXPECT_TRUE(runTask(service().fetchNextToReadArticles("   ")).isEmpty());
}

TEST_F(RecommendationTest, NextToReadSendsTheIdAsOnePathSegment) {
  signIn();
  // The id must stay a single segment: "/" becomes %2F, "?" and "#" are encoded so they start
  // neither a query nor a fragment. "." and ".." contain nothing to encode and would be taken as
  // steps within the path, so for them no request is sent.
  const struct {
    QString id;
    QString target;  // empty: no request
  } rows[] = {
      {"a/b c", "/api/recommendations/next-to-read/article/a%2Fb%20c"},
      {"../x?y#z", "/api/recommendations/next-to-read/article/..%2Fx%3Fy%23z"},
      {"мақала", "/api/recommendations/next-to-read/article/%D0%BC%D0%B0%D2%9B%D0%B0%D0%BB%D0%B0"},
      {"..", ""},
      {".", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id.toStdString());
    fake.clearRequests();
    // Answers whatever path comes in, so a wrongly built one is recorded and fails in the
    // comparison below instead of ending as an unknown route.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json{{"steps", Json::array()}}); });
    EXPECT_TRUE(runTask(service().fetchNextToReadArticles(row.id)).isEmpty());
    if (row.target.isEmpty()) {
      EXPECT_EQ(fake.requestCount(), 0);
    } else {
      ASSERT_EQ(fake.requestCount(), 1);
      EXPECT_EQ(fake.requests().front().target, row.target);
    }
  }
}

TEST_F(RecommendationTest, TheNextToReadCacheIsReadTolerantly) {
  // Written by the model itself, so the good element matches the form the cache really has.
  const Json good = RecommendationFeedItem::fromJson(feedItem("article", "g")).toArticleModel().toJson();
  const struct {
    const char* name;
    std::optional<QString> stored;
    QStringList ids;
  } rows[] = {
      {"absent", std::nullopt, {}},
      {"blank", QStringLiteral(" "), {}},
      {"not json", QStringLiteral("{"), {}},
      {"no articles", QStringLiteral("{}"), {}},
      {"articles not a list", QStringLiteral(R"({"articles": {}})"), {}},
      {"bad elements skipped, three at most",
       QString::fromUtf8(dumpJson(
           Json{{"articles", Json::array({good, 1, Json{{"id", "bad"}, {"categories", "x"}}, good, good, good})}})),
       {"g", "g", "g"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // In the last row the number and the element whose categories are text are skipped, and of the
    // four good ones three are returned. Equal ids are not merged here.
    EXPECT_EQ(idsOf(RecommendationService::readNextToReadCache(row.stored)), row.ids);
  }
}

// --- Events -------------------------------------------------------------------------

TEST_F(RecommendationTest, EventBodiesAreNormalisedClampedAndFiltered) {
  const Json meta{{"categoryId", "7"}};
  // Blank texts, metadata that is no object and negative seconds leave their field out, while
  // percent is pulled into 0 to 100: 140 becomes 100 and -3 becomes 0. Type and event are trimmed
  // and lower-cased.
  const struct {
    const char* name;
    QString id, type, event, source;
    Json metadata;
    std::optional<qint64> percent, seconds;
    std::optional<QString> reason;
    // None means the event is dropped as a whole, which happens for a blank id, a blank event or a
    // type that is not tracked.
    std::optional<Json> body;
  } rows[] = {
      {"all fields", " a1 ", "  ARTICLE ", " Open ", " reader ", meta, 40, 12, QStringLiteral(" share_copy_link "),
       Json{{"eventType", "open"},
            {"contentType", "article"},
            {"contentId", "a1"},
            {"source", "reader"},
            {"percent", 40},
            {"seconds", 12},
            {"reason", "share_copy_link"},
            {"metadataJson", R"({"categoryId":"7"})"}}},
      {"percent above 100", "a", "book", "progress", "", Json::object(), 140, std::nullopt, std::nullopt,
       Json{{"eventType", "progress"}, {"contentType", "book"}, {"contentId", "a"}, {"percent", 100}}},
      {"percent below 0, negative seconds left out", "a", "song", "skip", " ", Json::object(), -3, -1,
       QStringLiteral("  "), Json{{"eventType", "skip"}, {"contentType", "song"}, {"contentId", "a"}, {"percent", 0}}},
      {"zero seconds kept", "a", "video", "complete", "", Json::object(), std::nullopt, 0, std::nullopt,
       Json{{"eventType", "complete"}, {"contentType", "video"}, {"contentId", "a"}, {"seconds", 0}}},
      {"metadata that is not an object", "a", "media", "open", "", Json::array({1}), std::nullopt, std::nullopt,
       std::nullopt, Json{{"eventType", "open"}, {"contentType", "media"}, {"contentId", "a"}}},
      {"unknown content type", "a", "podcast", "open", "", meta, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"songs is not a tracked type", "a", "songs", "open", "", meta, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"no event type", "a", "book", "  ", "", meta, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"no id", " ", "book", "open", "", meta, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RecommendationService::eventBody(row.id, row.type, row.event, row.metadata, row.source, row.percent,
                                               row.seconds, row.reason),
              row.body);
  }
  // The complete list of tracked types. It is narrower than what the feed accepts, where the
  // plural "songs" is read as well.
  for (const QString type : {"article", "book", "course", "video", "audio", "song", "media"})
    EXPECT_TRUE(RecommendationService::eventBody("x", type, "open", {}, "", {}, {}, {}).has_value())
        << type.toStdString();
}

TEST_F(RecommendationTest, AnEventIsPostedWithTheHeadersAndItsAnswerIsNotRead) {
  signIn();
  // A 500 with a body that is no JSON: the call must still end normally, because nothing in the
  // app depends on the answer.
  fake.route("POST", kEventsPath, FakeAnswer::json(QByteArray("not json"), 500));
  // Two percentages travel here: the argument 140 is cut to 100, and the 80 inside the metadata is
  // passed on as it is.
  runTask(service().trackEvent(" a1 ", "ARTICLE", "share", Json{{"scrollPercent", 80}}, "article_reader_bottom_actions",
                               140, 30, QStringLiteral("share_export_pdf")));
  ASSERT_EQ(requestsTo(kEventsPath).size(), 1);
  const FakeRequest request = requestsTo(kEventsPath).front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_EQ(request.header(u"Content-Type"), std::optional<QString>("application/json"));
  EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer " + kToken));
  // Compared as text, so the order of the fields is fixed too. The metadata is a string holding
  // JSON, hence the escaped quotes.
  EXPECT_EQ(request.body,
            R"({"eventType":"share","contentType":"article","contentId":"a1","source":"article_reader_bottom_actions",)"
            R"("percent":100,"seconds":30,"reason":"share_export_pdf","metadataJson":"{\"scrollPercent\":80}"})");

  // A dropped event sends nothing; a stalled one ends at the deadline.
  runTask(service().trackEvent("a1", "podcast", "open", {}, "x"));
  EXPECT_EQ(requestsTo(kEventsPath).size(), 1);
  // The stalled post has no cache to fall back to and simply completes; an exception from it would
  // fail the test here.
  timedOut("POST", kEventsPath, service().trackEvent("a2", "book", "open", {}, "x"));
}

TEST_F(RecommendationTest, TheOpenAndSongEventsCarryTheirMetadataAndRecordInterests) {
  signIn();
  QList<Json> bodies;
  fake.route("POST", kEventsPath, FakeAnswer::json(Json::object()));

  // One model for each way the category can be given: by id, not at all, by id with an article
  // type, and for courses by id or by name. The metadata must hold what is there and no empty
  // fields.
  BookModel book;
  book.id = "b1";
  book.categoryId = "cat-proza";
  BookModel plainBook;
  plainBook.id = "b2";
  ArticleModel article;
  article.id = "a1";
  article.categoryId = "9";
  article.articleType = "news";
  // The two courses also differ in the start of their titles. Only this one is treated as a book
  // summary and expected among the interests.
  Course summary;
  summary.courseId = "c1";
  summary.title = "Кітапбаян: Абай жолы";
  summary.categoryId = "4";
  Course lecture;
  lecture.courseId = "c2";
  lecture.title = "Дәріс";
  lecture.categoryName = "Тарих";
  // Sets no song type, rhythm, instrument or accompaniment, although the expected metadata has
  // them: they are derived from the fields given here.
  KazakhSongItem song;
  song.id = "s1";
  song.title = "Той жыры";
  song.performer = "Ансамбль";
  song.categoryCode = " toi ";
  song.genre = "Халық";
  song.style = "той";
  song.year = "1965 ж.";
  // The category code keeps its blanks in the metadata, while the derived song type still
  // recognises it.
  const Json songMeta = {{"title", "Той жыры"},
                         {"performer", "Ансамбль"},
                         {"categoryCode", " toi "},
                         {"songType", "Салт-дәстүр / Той әні"},
                         {"genre", "Халық"},
                         {"style", "той"},
                         {"rhythm", "Би ырғақты / Жылдам"},
                         {"instrument", "Синтезатор және эстрадалық аспаптар"},
                         {"accompaniment", "Эстрадалық-заманауи аранжировка"},
                         {"year", "1965 ж."}};
  // The metadata travels as text inside the body, so the expected value has to be turned into the
  // same text and not nested as an object.
  const auto meta = [](const Json& m) { return m.dump(); };

  // The rows share one interest store and run in this order; the list checked after the loop is
  // the sum of all of them.
  const struct {
    const char* name;
    std::function<void()> send;
    Json body;
  } rows[] = {
      {"book", [&] { service().trackBookOpen(book, "home_open"); },
       Json{{"eventType", "open"},
            {"contentType", "book"},
            {"contentId", "b1"},
            {"source", "home_open"},
            {"metadataJson", meta(Json{{"categoryId", "cat-proza"}})}}},
      {"book without category", [&] { service().trackBookOpen(plainBook, "word_viewer"); },
       Json{{"eventType", "open"}, {"contentType", "book"}, {"contentId", "b2"}, {"source", "word_viewer"}}},
      {"article", [&] { service().trackArticleOpen(article, "article_reader_open"); },
       Json{{"eventType", "open"},
            {"contentType", "article"},
            {"contentId", "a1"},
            {"source", "article_reader_open"},
            {"metadataJson", meta(Json{{"categoryId", "9"}, {"articleType", "news"}})}}},
      {"book summary course", [&] { service().trackCourseOpen(summary, "AUDIO", "home_book_summary"); },
       Json{{"eventType", "open"},
            {"contentType", "audio"},
            {"contentId", "c1"},
            {"source", "home_book_summary"},
            {"metadataJson", meta(Json{{"categoryId", "4"}, {"title", "Кітапбаян: Абай жолы"}})}}},
      {"other course", [&] { service().trackCourseOpen(lecture, "video", "media_catalog_video"); },
       Json{{"eventType", "open"},
            {"contentType", "video"},
            {"contentId", "c2"},
            {"source", "media_catalog_video"},
            {"metadataJson", meta(Json{{"categoryName", "Тарих"}, {"title", "Дәріс"}})}}},
      {"song open", [&] { service().trackSongOpen(song); },
       Json{{"eventType", "open"},
            {"contentType", "song"},
            {"contentId", "s1"},
            {"source", "songs_player"},
            {"metadataJson", meta(songMeta)}}},
      {"song skipped", [&] { service().trackSongSkipped(song, 35, 61); },
       Json{{"eventType", "skip"},
            {"contentType", "song"},
            {"contentId", "s1"},
            {"source", "songs_player"},
            {"percent", 35},
            {"seconds", 61},
            {"metadataJson", meta(songMeta)}}},
      {"song completed", [&] { service().trackSongCompleted(song, 200); },
       Json{{"eventType", "complete"},
            {"contentType", "song"},
            {"contentId", "s1"},
            {"source", "songs_player"},
            {"percent", 100},
            {"seconds", 200},
            {"metadataJson", meta(songMeta)}}},
  };
  // Clears the requests for each row, so exactly one event must belong to it. The send functions
  // return nothing, which is why the row waits for the request to show up.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.clearRequests();
    row.send();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kEventsPath).size() == 1; }, "the event"));
    EXPECT_EQ(parseJson(requestsTo(kEventsPath).front().body), row.body);
  }
  // Books, articles and the book-summary course went to the interests; the
  // other course and the songs did not.
  ASSERT_TRUE(waitUntil([] { return HomeInterestService::instance().entries().contains("guest"); }, "interests"));
  // Joins kind and id in the order of recording. The course is kept as kind "media" with "course_"
  // before its id. The entries are under "guest" although a token is set.
  QStringList recorded;
  for (const Json& entry : HomeInterestService::instance().entries().at("guest"))
    recorded << fromStd(entry.at("k").get<std::string>()) + u':' + fromStd(entry.at("id").get<std::string>());
  EXPECT_EQ(recorded, QStringList({"book:b1", "book:b2", "article:a1", "media:course_c1"}));
}

TEST_F(RecommendationTest, NoLogLineCarriesTheTokenOrTheAuthorizationHeader) {
  // Has to exist before the first call, or early warnings would be missed. The calls after it go
  // through one kind of trouble each: undecodable bytes, a 500, two timeouts, a cache that cannot
  // be written and a server that is gone.
  WarningCapture warnings;
  signIn();
  storeFeed();
  fake.route("GET", kFeedPath, FakeAnswer::json(QByteArray("\xff\xfe"), 200));
  runTask(service().fetchFeed(20));
  fake.route("GET", kNextPath + "a", FakeAnswer::json(Json{{"m", 1}}, 500));
  runTask(service().fetchNextToReadArticles("a"));
  timedOut("GET", kFeedPath, service().fetchFeed(20));
  timedOut("POST", kEventsPath, service().trackEvent("a", "book", "open", {}, "x"));
  // The answer that follows is good and only saving it fails, so this reaches the warning of the
  // cache write and not that of the request.
  prefs->failWrites = true;
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"items", Json::array({feedItem("book", "b")})}}));
  runTask(service().fetchFeed(20));
  fake.stop();
  runTask(service().fetchFeed(20));
  runTask(service().trackEvent("a", "book", "open", {}, "x"));

  // Without at least one captured line the loop below would check nothing and still pass.
  EXPECT_FALSE(warnings.messages().isEmpty());
  for (const QString& line : warnings.messages()) {
    EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
    // The scheme and header name are looked for in any letter case, since a dumped header may be
    // written differently.
    EXPECT_FALSE(line.contains(u"Bearer", Qt::CaseInsensitive)) << line.toStdString();
    EXPECT_FALSE(line.contains(u"Authorization", Qt::CaseInsensitive)) << line.toStdString();
  }
}

// --- Ranking ----------------------------------------------------------------------------

TEST_F(RecommendationTest, RankingPutsTheRecommendedIdsFirst) {
  // Each title is made from its id, which later tells the first of two equal books from the
  // second.
  const auto books = [](const QStringList& ids) {
    QList<BookModel> out;
    for (const QString& id : ids) {
      BookModel b;
      b.id = id;
      b.title = id + "-title";
      out << b;
    }
    return out;
  };
  const auto bookIds = [](const QList<BookModel>& list) {
    return idsBy(list, [](const BookModel& b) { return b.id; });
  };
  // " C ", "X", "A" puts C and A first, passes over the unknown X and lets B follow in its old
  // place. Without ids the list comes back untouched, blank and repeated ids included. With ids it
  // is cleaned: "A", " ", "A", "B" by "B" gives B, A. A book matched by its trimmed id keeps its
  // own spelling, as " A " shows.
  const struct {
    QStringList books, ids, expected;
  } bookRows[] = {
      {{"A", "B", "C"}, {" C ", "X", "A"}, {"C", "A", "B"}}, {{"A", "B", "C"}, {}, {"A", "B", "C"}},
      {{"A", " ", "A", "B"}, {}, {"A", " ", "A", "B"}},      {{"A", " ", "A", "B"}, {"B"}, {"B", "A"}},
      {{" A ", "B"}, {"A", "A", "B"}, {" A ", "B"}},         {{}, {"A"}, {}},
  };
  for (const auto& row : bookRows)
    EXPECT_EQ(bookIds(RecommendationService::rankBooksByRecommendationIds(books(row.books), row.ids)), row.expected)
        << row.books.join(',').toStdString() << " by " << row.ids.join(',').toStdString();
  // The first book of a repeated id is the one kept.
  QList<BookModel> twice = books({"A", "A"});
  // Both books have the id A, so only the title can show which one was kept.
  twice[1].title = "second";
  EXPECT_EQ(RecommendationService::rankBooksByRecommendationIds(twice, {"A"}).front().title, "A-title");

  const auto articles = [](const QStringList& ids) {
    QList<ArticleModel> out;
    for (const QString& id : ids) {
      ArticleModel a;
      a.id = id;
      out << a;
    }
    return out;
  };
  // Articles differ from books when there are no ids to rank by: the list is cleaned even then, so
  // "A", "", "A", "B" and a blank id give A, B.
  const struct {
    QStringList articles, ids, expected;
  } articleRows[] = {
      {{"A", "B", "C"}, {"C", "X", " A"}, {"C", "A", "B"}},
      {{"A", "", "A", "B", "  "}, {}, {"A", "B"}},
      {{}, {}, {}},
  };
  for (const auto& row : articleRows)
    EXPECT_EQ(idsOf(RecommendationService::rankArticlesByRecommendationIds(articles(row.articles), row.ids)),
              row.expected)
        << row.articles.join(',').toStdString();

  const auto courses = [](const QStringList& ids) {
    QList<Course> out;
    for (const QString& id : ids) {
      Course c;
      c.courseId = id;
      out << c;
    }
    return out;
  };
  const auto courseIds = [](const QList<Course>& list) {
    return idsBy(list, [](const Course& c) { return c.courseId; });
  };
  // Courses follow the rule for books: untouched without ids, cleaned of blanks and repeats once
  // there is something to rank by.
  const struct {
    QStringList courses, ids, expected;
  } courseRows[] = {
      {{"A", "B", "C"}, {"C", "X", "A"}, {"C", "A", "B"}},
      {{"A", "", "A"}, {}, {"A", "", "A"}},
      {{"A", "", "A", "B"}, {"B"}, {"B", "A"}},
  };
  for (const auto& row : courseRows)
    EXPECT_EQ(courseIds(RecommendationService::rankCoursesByRecommendationIds(courses(row.courses), row.ids)),
              row.expected)
        << row.courses.join(',').toStdString();
}

TEST_F(RecommendationTest, ASeparateServiceHasItsOwnClientAndDisposingItEndsItsRequests) {
  signIn();
  fake.route("GET", kFeedPath, FakeAnswer::json(Json{{"items", Json::array({feedItem("book", "b1")})}}));
  // A second instance beside the process-wide one. The two share token and preferences through the
  // storage, but not the HTTP client.
  RecommendationService own;
  EXPECT_EQ(runTask(own.fetchFeed(20))->recommendedBookIds, QStringList({"b1"}));
  own.dispose();
  // Closed: its reads fall back to the cache the first read saved.
  fake.clearRequests();
  // The answer is the same as before disposal, so only the request count tells that it came from
  // the cache.
  EXPECT_EQ(runTask(own.fetchFeed(20))->recommendedBookIds, QStringList({"b1"}));
  EXPECT_EQ(fake.requestCount(), 0);
  // The process-wide one still reaches the server.
  EXPECT_TRUE(runTask(service().fetchFeed(20)).has_value());
  // Exactly one request since the clearing, the one of the process-wide service: disposing one
  // instance leaves the other's client working.
  EXPECT_EQ(fake.requestCount(), 1);
}

}  // namespace
}  // namespace maralen::testing
