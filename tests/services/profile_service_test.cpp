/*
 * Runs the profile overview and the course client against a fake server that answers by path. A
 * fetch asks five sources, turns their answers into counts and a quota, and stores the result in
 * the preferences together with its owner's id. That write can land after the fetch returns, so
 * tests wait for the entry before reading it. Loading gives the entry back only to the signed-in
 * owner, and a sign-out or a revoked session removes it. The course client is stricter: it throws
 * where the overview would settle for zero.
 */
#include "services/profile_service.h"
#include "account_fixture.h"
#include "platform/qt_http_client.h"
#include "services/account_security_client.h"
#include "services/course_service.h"

namespace maralen::testing {
namespace {

using Door = FakeListener;

const QString kCacheKey = QString::fromLatin1(ProfileOverview::kCacheKey);
const QString kCourses = QStringLiteral("/api/Course/my-courses");
const QString kBooks = QStringLiteral("/api/Book/my-books");
const QString kLikes = QStringLiteral("/api/User/likes");
const QString kFavorites = QStringLiteral("/api/User/favorites");
const QString kUsage = QStringLiteral("/api/rate-limit/deepseek");

// Starts from a plain title and id; `fields` are laid over them, so a key given there wins. The
// same helper feeds both the served list and the reading rule.
Json book(const char* id, Json fields = Json::object()) {
  Json out = {{"id", id}, {"title", "Кітап"}};
  for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = it.value();
  return out;
}

class ProfileServiceTest : public AccountTest {
 protected:
  // The services are disposed before the base fixture takes down what they work with.
  void TearDown() override {
    for (auto& profile : profiles) profile->dispose();
    AccountTest::TearDown();
  }

  // Each call makes a new service, so a value written through one and read through another must
  // have come from the preferences. The fixture owns them, which keeps a service alive while its
  // fetch is still running, and the pointers keep returned references valid as the vector grows.
  ProfileService& profile() {
    profiles.push_back(std::make_unique<ProfileService>());
    return *profiles.back();
  }

  // The five sources, each held at `gate` when one is given.
  void serveEverything(const std::shared_ptr<FakeGate>& gate) {
    // The books hold one string among three objects, and only b1 (40 percent) and b2 (status 1)
    // count as being read. The quota gives its limit as text and its remainder as a number, so
    // both forms are read.
    const std::pair<QString, FakeAnswer> answers[] = {
        {kCourses, FakeAnswer::json(Json::array({{{"id", "c1"}}, {{"id", "c2"}}}))},
        {kBooks, FakeAnswer::json(Json{{"items",
                                        {book("b1", {{"progressPercentage", 40}}), book("b2", {{"readingStatus", 1}}),
                                         book("b3"), Json("not a book")}}})},
        {kLikes, FakeAnswer::json(Json::array({1, 2, 3, 4}))},
        {kFavorites, FakeAnswer::json(Json::array({1}))},
        {kUsage, FakeAnswer::json(Json{{"limit", "20"}, {"remainingRequests", 5}, {"plan", "free"}})},
    };
    for (auto [path, answer] : answers) fake.route(Door::Primary, "GET", path, answer.withStall(gate));
  }

  // Reads the stored entry directly, past the service; nullopt means there is none, which is what
  // the waits poll for.
  std::optional<Json> kept() {
    const std::optional<QString> text = prefs->getString(kCacheKey);
    if (!text) return std::nullopt;
    return parseJson(*text);
  }

  std::vector<std::unique_ptr<ProfileService>> profiles;
};

TEST_F(ProfileServiceTest, TheOverviewCountsItsFiveSourcesAskedAtOnce) {
  signIn(QStringLiteral("u1"));
  // Each source waits until all five have been asked.
  auto gate = std::make_shared<FakeGate>();
  serveEverything(gate);
  auto fetching = profile().fetchOverview();
  // If the sources were asked one after another, the first would be held at the gate, the count
  // would stay at 1 and this wait would fail.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 5; }, "all five sources to be asked"));
  gate->release();
  const ProfileOverview overview = runTask(std::move(fetching));
  EXPECT_EQ(overview.purchasedCourseCount, 2);
  // Four items were served; the string is skipped and does not spoil the rest.
  EXPECT_EQ(overview.purchasedBookCount, 3);
  EXPECT_EQ(overview.readingBookCount, 2);
  EXPECT_EQ(overview.likedCount, 4);
  EXPECT_EQ(overview.favoritedCount, 1);
  EXPECT_EQ(overview.deepSeekLimit, std::optional<qint64>(20));
  EXPECT_EQ(overview.deepSeekRemaining, std::optional<qint64>(5));
  // The report is kept as received: the limit is still the text "20" here, although the parsed
  // field holds 20.
  EXPECT_EQ(overview.deepSeekRaw,
            std::optional<Json>(Json{{"limit", "20"}, {"remainingRequests", 5}, {"plan", "free"}}));

  // Every source carried the user's token; the books asked for this app.
  for (const FakeRequest& r : fake.requests())
    EXPECT_TRUE(r.header(u"Authorization").has_value()) << r.path.toStdString();
  ASSERT_EQ(requestsTo(kBooks).size(), 1);
  EXPECT_EQ(requestsTo(kBooks).front().queryValue(u"appId"), std::optional<QString>("kazakh_cyrillic"));

  // Kept for its user, and given back to them.
  ASSERT_TRUE(waitUntil([&] { return kept().has_value(); }, "the overview to be kept"));
  // The stored form is the overview's own JSON plus the owner's id, which decides later who may
  // read it.
  Json expected = overview.toJson();
  expected["ownerId"] = "u1";
  EXPECT_EQ(*kept(), expected);
  EXPECT_EQ(runTask(profile().loadCachedOverview()), std::optional<ProfileOverview>(overview));
}

// A failed source counts as zero and an unread quota as null, so the fetch itself does not throw
// even when all five answer 500.
TEST_F(ProfileServiceTest, EverySourceFailingGivesZerosAndIsStillKept) {
  signIn(QStringLiteral("u1"));
  fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json{{"message", "no"}}, 500); });
  const ProfileOverview overview = runTask(profile().fetchOverview());
  EXPECT_EQ(overview, ProfileOverview{});
  EXPECT_EQ(overview.toJson(), Json::parse(R"({"purchasedCourseCount":0,"purchasedBookCount":0,"readingBookCount":0,
      "likedCount":0,"favoritedCount":0,"deepSeekLimit":null,"deepSeekRemaining":null,"deepSeekRaw":null})"));
  ASSERT_TRUE(waitUntil([&] { return kept().has_value(); }, "the overview to be kept"));
  EXPECT_EQ(kept()->at("ownerId"), "u1");

  // A report whose numbers are no integers gives no quota.
  fake.route(Door::Primary, "GET", kUsage, FakeAnswer::json(Json{{"dailyLimit", 20.0}, {"remaining", true}}));
  const ProfileOverview second = runTask(profile().fetchOverview());
  EXPECT_EQ(second.deepSeekLimit, std::nullopt);
  EXPECT_EQ(second.deepSeekRemaining, std::nullopt);
  EXPECT_TRUE(second.deepSeekRaw.has_value());
}

TEST_F(ProfileServiceTest, TheKeptOverviewBelongsToItsUserOnly) {
  // Writes the entry past the service, so that broken and foreign ones can be planted. A failed
  // ASSERT leaves only this lambda, not the test.
  const auto keep = [&](const QByteArray& text) {
    ASSERT_TRUE(runTask(prefs->setString(kCacheKey, QString::fromUtf8(text))));
  };
  const QByteArray mine = R"({"likedCount":3,"ownerId":"u1"})";

  // A guest sees no overview, whoever's it is.
  keep(mine);
  EXPECT_EQ(runTask(profile().loadCachedOverview()), std::nullopt);

  signIn(QStringLiteral("u1"));
  // `liked` is what loading should give, with nullopt for no overview. Only an ownerId equal to
  // the signed-in user's is accepted; a null or absent one belongs to nobody, and unreadable text
  // counts as no entry instead of an error.
  const struct {
    const char* name;
    QByteArray entry;
    std::optional<qint64> liked;
  } cases[] = {
      {"mine", mine, 3},
      {"another user's", R"({"likedCount":3,"ownerId":"u2"})", std::nullopt},
      {"a guest's", R"({"likedCount":3,"ownerId":null})", std::nullopt},
      {"without an owner", R"({"likedCount":3})", std::nullopt},
      {"not JSON", "{\"likedCount\":", std::nullopt},
      {"a list", "[1]", std::nullopt},
      {"blank", "   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keep(c.entry);
    const std::optional<ProfileOverview> read = runTask(profile().loadCachedOverview());
    EXPECT_EQ(read ? std::optional<qint64>(read->likedCount) : std::nullopt, c.liked);
  }

  // Signing out takes it away.
  keep(mine);
  // The entry must be gone once the logout task is done, so the check below needs no wait.
  runTask(service().logout());
  EXPECT_EQ(prefs->getString(kCacheKey), std::nullopt);

  // So does a revocation.
  keep(mine);
  // The entry was planted again after the logout, so its removal now can only come from the
  // SESSION_REVOKED answer seen by the security client. The caller still receives the 401, and the
  // removal may follow later, hence the wait.
  fake.route(Door::Primary, "GET", "/api/User/profile", FakeAnswer::json(Json{{"code", "SESSION_REVOKED"}}, 401));
  auto chain = std::make_shared<AccountSecurityClient>(std::make_shared<QtHttpClient>());
  EXPECT_EQ(runTask(chain->get(primaryUrl("/api/User/profile"), {{"Authorization", "Bearer x"}})).statusCode, 401);
  EXPECT_TRUE(waitUntil([&] { return !prefs->getString(kCacheKey).has_value(); }, "the overview to go"));
  chain->close();
}

// The sign-out falls between the questions and their answers: all five requests are held, the user
// leaves, and only then are the answers let through. Storing the result would bring back data that
// the logout had just cleared.
TEST_F(ProfileServiceTest, AnOverviewFetchedAcrossASignOutIsNotKept) {
  signIn(QStringLiteral("u1"));
  auto gate = std::make_shared<FakeGate>();
  fake.setFallback([gate](const FakeRequest&) { return FakeAnswer::json(Json::array()).withStall(gate); });
  auto fetching = profile().fetchOverview();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 5; }, "the sources to be asked"));
  runTask(service().logout());
  gate->release();
  runTask(std::move(fetching));
  // An absence cannot be waited for, so the event loop runs for a while to give a late write its
  // chance to show up.
  letEventsRun(50);
  EXPECT_EQ(prefs->getString(kCacheKey), std::nullopt);
}

TEST_F(ProfileServiceTest, WhichBooksAreBeingReadNow) {
  // Goes through BookModel::fromJson, so the rows cover the clamping of values as well as the
  // decision.
  const auto reading = [](Json fields) {
    return ProfileService::isBookReadingNow(BookModel::fromJson(book("b", fields)));
  };
  // Status 1 is enough by itself, even at 100 percent. Otherwise progress must lie strictly
  // between 0 and 100, or be 0 with a last-read date that is not blank. So 150 becomes 100 and is
  // not being read, while -5 becomes 0 and its date makes it so.
  const struct {
    const char* name;
    Json fields;
    bool now;
  } cases[] = {
      {"untouched", Json::object(), false},
      {"1 percent", Json{{"progressPercentage", 1}}, true},
      {"99 percent", Json{{"progressPercentage", 99}}, true},
      {"finished, fraction 1 and status 1",
       Json{{"progressPercentage", 100}, {"readingProgress", 1.0}, {"readingStatus", 1}}, true},
      {"finished with a last-read date", Json{{"progressPercentage", 100}, {"lastReadDate", "2026-01-01"}}, false},
      {"150 percent is 100", Json{{"progressPercentage", 150}, {"lastReadDate", "2026-01-01"}}, false},
      {"-5 percent is 0, with a date", Json{{"progressPercentage", -5}, {"lastReadDate", "2026-01-01"}}, true},
      {"0 percent with a date", Json{{"lastReadDate", "2026-01-01"}}, true},
      {"a blank date", Json{{"lastReadDate", "   "}}, false},
      {"a fraction", Json{{"readingProgress", 0.3}}, true},
      {"a fraction past 1 is 1", Json{{"readingProgress", 1.5}}, false},
      {"status 2", Json{{"readingStatus", 2}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(reading(c.fields), c.now) << c.name;

  // Integers and integer text with spaces around it are accepted: " 8 " gives 8. A floating 7.0 is
  // refused although its value is whole, and so are booleans, null, other text and an absent key
  // or report.
  const std::optional<Json> report = Json{{"a", 7}, {"b", " 8 "}, {"c", "x"}, {"d", 7.0}, {"e", false}, {"f", nullptr}};
  EXPECT_EQ(ProfileService::parseIntField(report, "a"), std::optional<qint64>(7));
  EXPECT_EQ(ProfileService::parseIntField(report, "b"), std::optional<qint64>(8));
  for (const char* key : {"c", "d", "e", "f", "missing"})
    EXPECT_EQ(ProfileService::parseIntField(report, key), std::nullopt) << key;
  EXPECT_EQ(ProfileService::parseIntField(std::nullopt, "a"), std::nullopt);

  // "dailyLimit" wins over "limit", "remaining" over "remainingRequests".
  const ProfileOverview both = ProfileService::buildOverview(
      0, {}, Json::array(), Json::array(),
      Json{{"limit", 1}, {"dailyLimit", 2}, {"remainingRequests", 3}, {"remaining", "4"}});
  EXPECT_EQ(both.deepSeekLimit, std::optional<qint64>(2));
  EXPECT_EQ(both.deepSeekRemaining, std::optional<qint64>(4));
}

TEST_F(ProfileServiceTest, TheCourseClient) {
  signIn(QStringLiteral("u1"));
  CourseService courses;
  // A `count` of nullopt means the call must throw, which keeps a failure apart from an empty list
  // with its count of 0. One bad element fails the whole list, unlike the books above. The
  // text/plain row sends the same [] as an empty list, so its content type is what gets it
  // refused.
  const struct {
    const char* name;
    FakeAnswer answer;
    std::optional<int> count;
  } cases[] = {
      {"a list", FakeAnswer::json(Json::array({{{"id", 1}, {"title", "Курс"}}, {{"name", "Екінші"}}})), 2},
      {"empty", FakeAnswer::json(Json::array()), 0},
      {"wrapped is no list", FakeAnswer::json(Json{{"items", Json::array()}}), std::nullopt},
      {"an element that is no object", FakeAnswer::json(Json::array({{{"id", 1}}, 5})), std::nullopt},
      {"not JSON", FakeAnswer::text("[]", "text/plain"), std::nullopt},
      {"500", FakeAnswer::json(Json::array(), 500), std::nullopt},
      {"403", FakeAnswer::json(Json::array(), 403), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round replaces the answer on the same path, and one client serves all the rows.
    fake.route(Door::Primary, "GET", kCourses, c.answer);
    if (c.count) {
      const QList<Course> list = runTask(courses.getMyCourses());
      EXPECT_EQ(list.size(), *c.count);
    } else {
      EXPECT_THROW(runTask(courses.getMyCourses()), CourseServiceException);
    }
  }
  // A numeric courseId comes out as the text "1".
  const QList<Course> read = CourseService::readCourseList(Json::parse(R"([{"courseId":1,"title":"Курс"}])"));
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(read.front().courseId, QStringLiteral("1"));
  EXPECT_EQ(read.front().title, QStringLiteral("Курс"));

  // 401 with a token: one refresh and one repeat with the new token.
  fake.clearRequests();
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "fresh"}}));
  // Only the token handed out by the refresh opens this route, so the call can succeed only if the
  // repeat carries it. The one course is an empty object, which still counts as an element.
  fake.route(Door::Primary, "GET", kCourses, [](const FakeRequest& r) {
    if (r.header(u"Authorization") == QStringLiteral("Bearer fresh"))
      return FakeAnswer::json(Json::array({Json::object()}));
    return FakeAnswer::json(Json::object(), 401);
  });
  EXPECT_EQ(runTask(courses.getMyCourses()).size(), 1);
  // The order matters as well as the number: a refused request, the refresh, then the repeat.
  EXPECT_EQ(pathsSent(), QList<QString>({"GET " + kCourses, "POST /api/Auth/refresh-token", "GET " + kCourses}));

  // A restriction answer is not refreshed.
  fake.clearRequests();
  // The status is 401 again, but the code in the body marks a restriction, so the client throws at
  // once and sends no refresh request.
  fake.route(Door::Primary, "GET", kCourses, FakeAnswer::json(Json{{"code", "DEVICE_ACCOUNT_LIMIT"}}, 401));
  EXPECT_THROW(runTask(courses.getMyCourses()), CourseServiceException);
  EXPECT_EQ(requestsTo("/api/Auth/refresh-token").size(), 0);
  courses.dispose();
}

}  // namespace
}  // namespace maralen::testing
