// The media hub's state without pixels, against the fake service, on
// preferences in memory and the virtual clock: the cache first, then the
// server; the cache's form and cap; ranking and entry order; the summaries
// handed to home; the failures; the uploads' registration, status sync and
// de-duplication.
#include "controllers/media/media_hub_state.h"

#include "config/video_platform_hosts.h"
#include "services/account_fixture.h"
#include "services/network_region_service.h"
#include "support/fake_service_demo.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>

namespace maralen::testing {
namespace {

// Both keys come from the state's own constants, so a test that seeds or reads the preferences
// directly touches the same entries as the class under test.
const QString kCatalogKey = QString::fromLatin1(MediaHubState::kCatalogKey);
const QString kUploadsKey = QString::fromLatin1(MediaHubState::kUploadsKey);

// Builds a course as the server would send it, published unless told otherwise. Without createdAt
// the key is left out entirely, which the ranking treats differently from an old date.
Json courseJson(const std::string& id, const std::string& title, const char* createdAt = nullptr,
                Json extra = Json::object()) {
  Json course = {{"courseId", id}, {"title", title}, {"isPublished", true}};
  if (createdAt) course["createdAt"] = createdAt;
  // Runs after the defaults are set, so a key in extra wins over them: {"isPublished", false}
  // turns the published course into a hidden one.
  for (auto it = extra.begin(); it != extra.end(); ++it) course[it.key()] = it.value();
  return course;
}

// Takes the upload time in minutes so that tests can order items with small numbers; minute 5
// becomes 300'000'000 microseconds. The address is derived from the id, so two items with
// different ids are no duplicates by address unless a test makes them so.
UploadedMediaItem upload(const QString& id, qint64 minute, const QString& title = QStringLiteral("Кітапбаян: жаңа")) {
  UploadedMediaItem item;
  item.id = id;
  item.title = title;
  item.uploadedAt.microsSinceEpoch = minute * 60'000'000;
  item.fallbackMediaUrl = QStringLiteral("https://cdn.example.test/") + id + QStringLiteral(".mp4");
  return item;
}

// Reduces a list to its ids in list order, so one comparison checks content, order and length
// together. The overloads below do the same for uploads and courses.
QStringList idsOf(const QList<MediaCatalogEntry>& entries) {
  QStringList out;
  for (const MediaCatalogEntry& e : entries) out << e.id;
  return out;
}

QStringList idsOf(const QList<UploadedMediaItem>& items) {
  QStringList out;
  for (const UploadedMediaItem& i : items) out << i.id;
  return out;
}

QStringList idsOf(const QList<Course>& courses) {
  QStringList out;
  for (const Course& c : courses) out << c.courseId;
  return out;
}

// Gives each test the signed-out account environment of AccountTest plus any number of hub states,
// and records what those states hand to home.
class MediaHubStateTest : public AccountTest {
 protected:
  // The base must run first, because it prepares the fake service used here. Empty lists for
  // categories and uploads let the side requests of a load succeed; a test that cares about them
  // routes the same path again.
  void SetUp() override {
    AccountTest::SetUp();
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), FakeAnswer::json(Json::array()));
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"), FakeAnswer::json(Json::array()));
  }
  // The states go first, while the service, the preferences and the handed list they may still use
  // exist. The event loop then gets a moment for work already queued, before the base takes its
  // environment down.
  void TearDown() override {
    states.clear();
    letEventsRun(20);
    AccountTest::TearDown();
  }
  // Each call adds another state on the same service and preferences, so a second one can stand
  // for a later start of the hub. The returned reference stays valid when more are opened, because
  // the vector moves the pointers and not the states.
  MediaHubState& open(std::optional<UserModel> user = std::nullopt) {
    states.push_back(std::make_unique<MediaHubState>(
        std::move(user), [this](const QList<MediaBookSummary>& list) { handed << list; }, false));
    return *states.back();
  }
  // Wraps the courses in the "items" object in which the course list is answered. A later call
  // replaces the earlier answer, which is how a test changes the server between two loads.
  void answerCourses(const Json& items, int status = 200) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"), FakeAnswer::json(Json{{"items", items}}, status));
  }
  // Seeds the preferences as if an earlier run had written them. It returns void because gtest's
  // fatal assertions can stand only in functions that return nothing.
  void store(const QString& key, const Json& value) {
    ASSERT_TRUE(runTask(prefs->setString(key, QString::fromUtf8(dumpJson(value)))));
  }
  // An absent key gives nullopt, so a test can tell "never written" from an empty stored value.
  std::optional<Json> stored(const QString& key) {
    const std::optional<QString> text = prefs->getString(key);
    return text ? std::optional<Json>(parseJson(*text)) : std::nullopt;
  }
  ::testing::AssertionResult settled(MediaHubState& state) {
    // A finished load task is not yet the end of what it started: cache writes and the upload sync
    // are waited for here. Call it before looking at stored values or at the requests of
    // background work.
    return waitUntil([&] { return state.pendingWork() == 0; }, "the hub settled");
  }
  // A user with the fixed id u1 and a single role. The role decides what the hub offers, such as
  // platform badges or the upload dialog.
  static UserModel staff(const char* role) {
    return UserModel::fromJson(Json{{"id", "u1"}, {"username", "asel"}, {"roles", {role}}});
  }

  // Cleared in TearDown and not left to the destructor: members are destroyed in reverse order, so
  // handed would otherwise be gone before the states whose callback appends to it.
  std::vector<std::unique_ptr<MediaHubState>> states;
  // One inner list per hand-over, in the order of the calls; last() is what home would be showing
  // now.
  QList<QList<MediaBookSummary>> handed;
};

// Walks through a start with a cache: restore, a publish that must stay silent while priming, then
// the server's answer replacing the cached list.
TEST_F(MediaHubStateTest, TheCacheShowsFirstThenTheServerAndHomeHearsOnlyAfterPriming) {
  // The seeded cache mixes good and bad values. The ids " old2 ", "old2", "" and 5 are to become
  // "old2" and "5": trimmed, without repeats or blanks, numbers turned into text. The course with
  // a blank id and the bare 7 are to be skipped one by one, without losing their neighbours.
  store(kCatalogKey,
        Json{{"updatedAtUtc", "2026-01-01T00:00:00.000Z"},
             {"recommendedMediaIds", {" old2 ", "old2", "", 5}},
             {"courses",
              {courseJson("old1", "Кітапбаян: бірінші", "2025-01-01T00:00:00Z"),
               courseJson("old2", "Кітапбаян: екінші", "2024-01-01T00:00:00Z"), courseJson(" ", "Жоқ"), 7}}});
  // Three cases in one answer: a published book summary, an unpublished one that must vanish, and
  // a published course whose title lacks the "Кітапбаян" prefix, which stays in the course list
  // but is no catalog entry.
  answerCourses(Json::array({courseJson("new1", "Кітапбаян: жаңа", "2026-01-10T00:00:00Z"),
                             courseJson("hidden", "Кітапбаян: жасырын", nullptr, {{"isPublished", false}}),
                             courseJson("plain", "Роман", "2026-01-11T00:00:00Z")}));
  MediaHubState& state = open();
  EXPECT_TRUE(state.isLoading());
  runTask(state.restoreCachedMediaHub());
  // old1 is a year newer, so by date it would lead. That old2 comes first shows that the restored
  // recommendations take part in the ranking.
  EXPECT_EQ(idsOf(state.courses()), QStringList({"old2", "old1"}));  // the cached order ranks first
  EXPECT_EQ(state.recommendedMediaIds(), QStringList({"old2", "5"}));
  EXPECT_FALSE(state.isLoading());
  EXPECT_TRUE(state.isPriming());
  // Restoring alone does not end the priming, so this explicit publish has to be swallowed;
  // otherwise home would receive the stale cached list.
  state.publishBookSummaries();
  EXPECT_TRUE(handed.isEmpty());

  runTask(state.primeMediaHub());
  ASSERT_TRUE(settled(state));
  EXPECT_FALSE(state.isPriming());
  // The server's list replaces the cached one and is not merged with it: old1 and old2 are gone.
  // Neither new course is recommended, so the later date, 11 January, leads.
  EXPECT_EQ(idsOf(state.courses()), QStringList({"plain", "new1"}));
  ASSERT_FALSE(handed.isEmpty());
  QStringList last;
  for (const MediaBookSummary& s : handed.last()) last << s.id();
  EXPECT_EQ(last, QStringList({"course_new1"}));
  // Only book summaries are entries.
  EXPECT_EQ(idsOf(state.courseCatalogEntries()), QStringList({"course_new1"}));

  const std::optional<Json> cache = stored(kCatalogKey);
  ASSERT_TRUE(cache);
  // The key order is compared as well. Sorted by name, "courses" would come first, so the expected
  // list holds only if the order of writing survives storing and parsing.
  QStringList keys;
  for (auto it = cache->begin(); it != cache->end(); ++it) keys << fromStd(it.key());
  EXPECT_EQ(keys, QStringList({"updatedAtUtc", "recommendedMediaIds", "courses"}));
  // The exact time can be expected because it comes from the virtual clock. The format, UTC with
  // three digits of milliseconds and a Z, is part of the cache's form.
  EXPECT_EQ((*cache)["updatedAtUtc"], "2026-01-15T09:00:00.000Z");
  // The unpublished course is not stored either, so a later restore cannot bring it back.
  EXPECT_EQ((*cache)["courses"].size(), 2u);
}

// Each text breaks the cache at another depth: cut-off JSON, a list where an object belongs, an
// object where the course list belongs, and a course with a broken section. In the last one the
// good course "a" must not be restored alone.
TEST_F(MediaHubStateTest, MalformedCachesRestoreNothing) {
  for (const QString& text :
       {QStringLiteral("{"), QStringLiteral("[]"), QStringLiteral(R"({"courses": {}})"),
        QStringLiteral(
            R"({"courses": [{"courseId": "a", "title": "x"}, {"courseId": "b", "sections": [{"title": 5}]}]})")}) {
    SCOPED_TRACE(text.toStdString());
    // The same text goes under both keys, so the upload list is tested against the same damage as
    // the catalog.
    ASSERT_TRUE(runTask(prefs->setString(kCatalogKey, text)));
    ASSERT_TRUE(runTask(prefs->setString(kUploadsKey, text)));
    MediaHubState& state = open();
    runTask(state.restoreCachedMediaHub());
    runTask(state.restoreUploadedVideos());
    EXPECT_TRUE(state.courses().isEmpty());
    EXPECT_TRUE(state.uploadedVideos().isEmpty());
    // With nothing restored there is nothing to show, so the loading state must stay up until a
    // load ends it. A usable cache lowers it, as the first test shows.
    EXPECT_TRUE(state.isLoading());
  }
}

// The cap applies to what is stored, not to what is shown: all 85 courses stay in the list while
// the cache holds the first 80 in ranked order.
TEST_F(MediaHubStateTest, TheCacheKeepsEightyCoursesAndALoadWithoutCoursesLeavesIt) {
  Json many = Json::array();
  for (int i = 0; i < 85; ++i)
    many.push_back(courseJson("c" + std::to_string(i), "Кітапбаян " + std::to_string(i), "2025-06-01T00:00:00Z"));
  answerCourses(many);
  MediaHubState& state = open();
  runTask(state.loadMediaHub());
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(state.courses().size(), 85);
  const std::optional<Json> cache = stored(kCatalogKey);
  ASSERT_TRUE(cache);
  EXPECT_EQ((*cache)["courses"].size(), 80u);
  // Ties on the date go by title.
  EXPECT_EQ((*cache)["courses"][0]["courseId"], "c0");
  EXPECT_EQ((*cache)["courses"][1]["courseId"], "c1");
  // Titles compare as text and not by number, so "Кітапбаян 10" sorts before "Кітапбаян 2" and c10
  // takes the third place.
  EXPECT_EQ((*cache)["courses"][2]["courseId"], "c10");

  // A second state receives an empty course list. The stored text must stay identical to the
  // character, so that an empty answer does not wipe out the courses the next start would show.
  const QString before = *prefs->getString(kCatalogKey);
  answerCourses(Json::array());
  MediaHubState& empty = open();
  runTask(empty.loadMediaHub());
  ASSERT_TRUE(settled(empty));
  EXPECT_EQ(*prefs->getString(kCatalogKey), before);
}

TEST_F(MediaHubStateTest, AFailedCourseListKeepsTheOldListAndShowsItsTextOnlyWithoutUploads) {
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"), FakeAnswer::json(Json::object(), 500));
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), FakeAnswer::json(Json::object(), 500));
  MediaHubState& state = open();
  // The task is started but not yet run to its end. Its pauses hang on the virtual clock, so
  // running it here would wait for time that only this test can move.
  QCoro::Task<void> load = state.loadMediaHub();
  // The course client tries three times, 1 s and 2 s apart.
  ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == 1'000; }, "the first pause"));
  // Each advance follows a wait for the matching pause to be scheduled. Advancing earlier would
  // spend the time before the timer exists, and the task would then stay in its pause.
  clock->advance(1'000);
  ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == 2'000; }, "the second pause"));
  clock->advance(2'000);
  runTask(std::move(load));
  EXPECT_FALSE(state.isLoading());
  // The message shown has to carry the status but not the "Exception: " prefix that the error's
  // text may start with.
  ASSERT_TRUE(state.errorMessage());
  EXPECT_TRUE(state.errorMessage()->contains(QStringLiteral("500"))) << state.errorMessage()->toStdString();
  EXPECT_FALSE(state.errorMessage()->startsWith(QStringLiteral("Exception: ")));
  EXPECT_TRUE(state.configuredCategories().isEmpty());
  // A failed load writes no cache at all, not even an empty one.
  EXPECT_FALSE(prefs->getString(kCatalogKey));
}

TEST_F(MediaHubStateTest, CategoriesComeVideoFirstAndEitherFailureGivesNone) {
  // One request goes out per media type, and the handler answers by the type asked for: id 2 for
  // audio, id 1 otherwise. The ids therefore show which request each option came from.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), [](const FakeRequest& r) {
    const QString type = r.queryValue(u"mediaType").value_or(QString());
    return FakeAnswer::json(
        Json::array({{{"id", type == "audio" ? 2 : 1}, {"name", toStd(type)}, {"mediaType", toStd(type)}}}));
  });
  MediaHubState& state = open();
  QList<MediaCategoryOption> both = runTask(state.loadConfiguredMediaCategories());
  ASSERT_EQ(both.size(), 2);
  EXPECT_EQ(both[0].id, 1);
  EXPECT_EQ(both[1].id, 2);
  // Now only the audio request fails. The video answer is still good, yet the result must be
  // empty: half of the categories is never returned.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), [](const FakeRequest& r) {
    if (r.queryValue(u"mediaType") == QStringLiteral("audio")) return FakeAnswer::json(Json::object(), 500);
    return FakeAnswer::json(Json::array({{{"id", 1}, {"name", "Видео"}}}));
  });
  EXPECT_TRUE(runTask(state.loadConfiguredMediaCategories()).isEmpty());
}

TEST_F(MediaHubStateTest, TheDemoAnswersEachMediaTypeWithItsOwnCategories) {
  // The source directory is read from the environment. If MARALEN_SOURCE_DIR is not set, QDir
  // falls back to the working directory, and the demo data is looked for below that.
  const QString data = QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"));
  DemoAnswers answers(QStringList{data});
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"),
             [&answers](const FakeRequest& request) { return answers.answer(request); });
  MediaHubState& state = open();
  const QList<MediaCategoryOption> both = runTask(state.loadConfiguredMediaCategories());
  QStringList types;
  // A set drops repeated ids, so equal sizes below mean that no id occurs twice across the two
  // types.
  QSet<qint64> ids;
  for (const MediaCategoryOption& option : both) {
    types << option.mediaType;
    ids.insert(option.id);
  }
  // Video first, then audio; no option twice.
  EXPECT_EQ(types, QStringList({"video", "video", "video", "audio", "audio"}));
  EXPECT_EQ(ids.size(), both.size());
  for (const char* type : {"video", "audio"}) {
    // The default for a type is its general category, recognised here by a name that begins with
    // "Жалпы".
    const std::optional<MediaCategoryOption> fallback =
        MediaHubState::defaultConfiguredCategoryForMediaType(both, QString::fromLatin1(type));
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->name.startsWith(QStringLiteral("Жалпы"))) << fallback->name.toStdString();
  }
}

TEST_F(MediaHubStateTest, TheDailyFeedRanksByCourseIdsWhenItHasNoMediaIds) {
  signIn();
  // The only feed item is a course, so there are no media ids to rank by and its content id "b"
  // takes their place.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/recommendations/feed"),
             FakeAnswer::json(Json{{"items", {{{"contentId", "b"}, {"contentType", "course"}}}}}));
  answerCourses(
      Json::array({courseJson("a", "Кітапбаян: а", "2026-01-10T00:00:00Z"),
                   courseJson("b", "Кітапбаян: б", "2025-01-10T00:00:00Z"), courseJson("c", "Кітапбаян: в")}));
  MediaHubState& state = open();
  runTask(state.loadMediaHub());
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(state.recommendedMediaIds(), QStringList({"b"}));
  // The listed one first; a course without dates counts as the newest.
  EXPECT_EQ(idsOf(state.courses()), QStringList({"b", "c", "a"}));
  // The rank is the position in the recommended ids, looked up with the id trimmed. An id that is
  // not listed gets kUnrankedRank, which sorts behind the listed ones.
  EXPECT_EQ(state.recommendationRank(QStringLiteral(" b ")), 0);
  EXPECT_EQ(state.recommendationRank(QStringLiteral("a")), MediaHubState::kUnrankedRank);
  EXPECT_EQ(idsOf(state.courseCatalogEntries()), QStringList({"course_b", "course_c", "course_a"}));
}

TEST_F(MediaHubStateTest, OnlyTheNewestLoadApplies) {
  // The handler copies both shared pointers, so the gate and the counter live as long as the route
  // does, beyond the end of this test body.
  auto gate = std::make_shared<FakeGate>();
  auto served = std::make_shared<std::atomic<int>>(0);
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"), [served, gate](const FakeRequest&) {
    // The first request waits until the second has been answered.
    if (++*served == 1)
      return FakeAnswer::json(Json{{"items", {courseJson("slow", "Кітапбаян: ескі")}}}).withStall(gate);
    return FakeAnswer::json(Json{{"items", {courseJson("fast", "Кітапбаян: жаңа")}}});
  });
  MediaHubState& state = open();
  QCoro::Task<void> first = state.loadMediaHub();
  // The second load may start only when the first request has reached the gate. Otherwise the
  // second could be counted as number one, stall there, and never finish.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
  runTask(state.loadMediaHub());
  EXPECT_EQ(idsOf(state.courses()), QStringList({"fast"}));
  // The older answer now arrives last. The first load has to run to its end without replacing
  // "fast" by "slow".
  gate->release();
  runTask(std::move(first));
  EXPECT_EQ(idsOf(state.courses()), QStringList({"fast"}));
}

TEST_F(MediaHubStateTest, EntriesOrderByRankThenDateThenTitleAndCarryTheirCategory) {
  MediaHubState& state = open(staff("admin"));
  // The course names no media type itself; it follows from the one published content, "Audio", and
  // comes out in lower case. The category " Әдебиет " is trimmed for the label and also
  // lower-cased for the key.
  Course audio = Course::fromJson(
      courseJson("au", "Кітапбаян: тыңда", "2026-01-01T00:00:00Z",
                 {{"categoryName", " Әдебиет "},
                  {"lessonCount", 3},
                  {"sections",
                   {{{"sectionId", "s"},
                     {"contents", {{{"contentId", "l"}, {"contentType", "Audio"}, {"isPublished", true}}}}}}}}));
  const MediaCatalogEntry course = state.buildCourseCatalogEntry(audio);
  EXPECT_EQ(course.mediaType, QStringLiteral("audio"));
  EXPECT_EQ(course.categoryLabel, QStringLiteral("Әдебиет"));
  EXPECT_EQ(course.categoryKey, QStringLiteral("әдебиет"));
  EXPECT_EQ(course.badges, QStringList({"3 бөлім"}));
  EXPECT_EQ(course.actionLabel, QStringLiteral("Ашу"));
  EXPECT_TRUE(course.onOpen);

  UploadedMediaItem item = upload(QStringLiteral("u1"), 5);
  item.platformBadges = {QStringLiteral("Жаңа видео"), QStringLiteral("YouTube дайын"), QStringLiteral("Таңдаулы")};
  item.mediaCategoryId = 12;
  // The "new" mark is not a card badge; platform names are for administrators.
  EXPECT_EQ(state.buildUploadedCatalogEntry(item).badges, QStringList({"YouTube дайын", "Таңдаулы"}));
  // The same item is built for an editor, so any difference in badges comes from the role:
  // "YouTube дайын" disappears and "Таңдаулы" stays.
  MediaHubState& viewer = open(staff("editor"));
  const MediaCatalogEntry entry = viewer.buildUploadedCatalogEntry(item);
  EXPECT_EQ(entry.badges, QStringList({"Таңдаулы"}));
  EXPECT_EQ(entry.actionLabel, QStringLiteral("Көру"));
  // The item carries category id 12, but this state has loaded no categories to look it up in, so
  // the label falls back to the one for the media type.
  EXPECT_EQ(entry.categoryLabel, QStringLiteral("Видео"));
  // Without an address and with a pending status there is nothing to play yet: the action reads
  // "Күту", and onOpen stays unset so that the card cannot be opened.
  UploadedMediaItem waiting = item;
  waiting.fallbackMediaUrl.reset();
  waiting.serverStatus = QStringLiteral("pending");
  EXPECT_EQ(viewer.buildUploadedCatalogEntry(waiting).actionLabel, QStringLiteral("Күту"));
  EXPECT_FALSE(viewer.buildUploadedCatalogEntry(waiting).onOpen);

  QList<MediaCatalogEntry> entries;
  // id and sourceId are set alike, so the rank lookup below recognises "ranked" by either of them.
  const auto make = [](const char* id, qint64 micros, const char* title) {
    MediaCatalogEntry e;
    e.id = e.sourceId = QString::fromLatin1(id);
    e.publishedAt.microsSinceEpoch = micros;
    e.title = QString::fromUtf8(title);
    return e;
  };
  entries << make("old", 1, "a") << make("new", 9, "b") << make("tieB", 5, "Б") << make("tieA", 5, "а")
          << make("ranked", 0, "z");
  // "ranked" leads although its date is the oldest, then the dates fall from 9 to 5 to 1. The tie
  // at 5 goes by title without regard to case: by code point "Б" would come before "а", yet tieA
  // is expected first.
  MediaHubState::sortEntries(entries,
                             [](const QString& id) { return id == u"ranked" ? 0 : MediaHubState::kUnrankedRank; });
  EXPECT_EQ(idsOf(entries), QStringList({"ranked", "new", "tieA", "tieB", "old"}));
}

TEST_F(MediaHubStateTest, ConfiguredCategoriesMatchByIdThenNameOrSlugThenTheDefault) {
  const auto option = [](qint64 id, const char* name, const char* type, std::optional<qint64> sort = {},
                         std::optional<QString> slug = {}) {
    MediaCategoryOption o;
    o.id = id;
    o.name = QString::fromUtf8(name);
    o.mediaType = QString::fromLatin1(type);
    o.sortOrder = sort;
    o.slug = slug;
    return o;
  };
  // Option 2 is the general video category but deliberately not the first, so a fallback to it
  // cannot be mistaken for taking the first video option. Audio has a single option and no general
  // one.
  const QList<MediaCategoryOption> options = {option(1, "Тарих", "video", 1), option(2, "Жалпы видео", "video", 2),
                                              option(3, "Поэзия", "video", 3, QStringLiteral("poeziya")),
                                              option(4, "Әуен", "audio")};
  // The id beats the name: "Тарих" is option 1, but id 3 is given and decides.
  EXPECT_EQ(MediaHubState::matchConfiguredCategory(options, QStringLiteral("Тарих"), "video", 3)->id, 3);
  // Id 99 matches nothing, so the name is tried, trimmed and without regard to case. The next line
  // finds option 3 by its slug in the same way.
  EXPECT_EQ(MediaHubState::matchConfiguredCategory(options, QStringLiteral("  тарих "), "video", 99)->id, 1);
  EXPECT_EQ(MediaHubState::matchConfiguredCategory(options, QStringLiteral("POEZIYA"), "video")->id, 3);
  // An unknown name ends at the general category, option 2. For audio, which has none, the only
  // option of that type is taken; with no options at all there is no match.
  EXPECT_EQ(MediaHubState::matchConfiguredCategory(options, QStringLiteral("белгісіз"), "video")->id, 2);
  EXPECT_EQ(MediaHubState::matchConfiguredCategory(options, std::nullopt, "audio")->id, 4);
  EXPECT_FALSE(MediaHubState::matchConfiguredCategory({}, QStringLiteral("Тарих"), "video"));
  EXPECT_EQ(MediaHubState::mediaCategoryKey(options[0]), QStringLiteral("media_category_video_1"));
  // The key is lower case, with each run of blanks or underscores turned into one hyphen, and with
  // no hyphen or punctuation left at the ends: "--Әдебиет__Тарих--" becomes "әдебиет-тарих".
  EXPECT_EQ(MediaHubState::normalizeCategoryKey(QStringLiteral("  Жалпы  курстар! ")), QStringLiteral("жалпы-курстар"));
  EXPECT_EQ(MediaHubState::normalizeCategoryKey(QStringLiteral("--Әдебиет__Тарих--")), QStringLiteral("әдебиет-тарих"));
}

TEST_F(MediaHubStateTest, TextHelpers) {
  EXPECT_EQ(MediaHubState::shortenText(QStringLiteral("  a   b "), 110), QStringLiteral("a b"));
  EXPECT_EQ(MediaHubState::shortenText(QStringLiteral("   ")), std::nullopt);
  // With the blanks collapsed this is 108 + 1 + 90 = 199 characters, over the limit of 110.
  // Leaving one place for the ellipsis would keep 109, the last of them the blank; it must go too,
  // so the ellipsis follows the last x directly.
  const QString longer = QString(108, u'x') + QStringLiteral("  ") + QString(90, u'y');
  EXPECT_EQ(MediaHubState::shortenText(longer, 110), QString(108, u'x') + QStringLiteral("…"));
  // Small multiples keep one decimal, even a zero one as in 2.0M, while 12 and 25 have none. The
  // unit is chosen before rounding: 999'999 is still counted in thousands and therefore reads
  // 1000K, not 1.0M.
  for (const auto& [count, text] : std::vector<std::pair<qint64, QString>>{{999, "999"},
                                                                           {1'500, "1.5K"},
                                                                           {12'345, "12K"},
                                                                           {999'999, "1000K"},
                                                                           {2'000'000, "2.0M"},
                                                                           {25'000'000, "25M"}})
    EXPECT_EQ(MediaHubState::formatCompactCount(count), text) << count;
  const QDateTime now = clock->nowUtc();
  // Ages are cut down to whole units: 90 minutes give 1 hour and 125 seconds give 2 minutes. A
  // time ahead of now, as when two clocks disagree, reads "Just now" and never as a negative age.
  EXPECT_EQ(MediaHubState::formatRelativeAge(now.addSecs(-90 * 60), now), QStringLiteral("1 hour ago"));
  EXPECT_EQ(MediaHubState::formatRelativeAge(now.addSecs(-30), now), QStringLiteral("Just now"));
  EXPECT_EQ(MediaHubState::formatRelativeAge(now.addSecs(600), now), QStringLiteral("Just now"));
  EXPECT_EQ(MediaHubState::formatRelativeAge(now.addDays(-3), now), QStringLiteral("3 days ago"));
  EXPECT_EQ(MediaHubState::formatRelativeAge(now.addSecs(-125), now), QStringLiteral("2 min ago"));
  Course song;
  // Only the title is set, so the course has to be recognised as music by its words, and the
  // category label has to follow from that.
  song.title = QStringLiteral("Халық әндері");
  EXPECT_TRUE(MediaHubState::isMusicCourse(song));
  EXPECT_EQ(MediaHubState::resolveCourseCategoryLabel(song), QStringLiteral("Музыка"));
}

TEST_F(MediaHubStateTest, FailedUserRequestsKeepTheUserReachedSoFarAndTheSyncStillStarts) {
  // Two different users are in play: u7 is stored by the sign-in, and u1 is passed in when the
  // state is opened. The id checked below tells which of them was kept.
  signIn(QStringLiteral("u7"));
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/User/profile"), FakeAnswer::json(Json::object(), 500));
  MediaHubState& state = open(staff("admin"));
  runTask(state.loadCurrentUser());
  ASSERT_TRUE(state.currentUser());
  // The stored user replaced the opener's; the server's failure changed nothing.
  EXPECT_EQ(state.currentUser()->id, std::optional<QString>(QStringLiteral("u7")));
  // The sync is not part of the task that just ended, so its request is looked for only once the
  // pending work is done.
  ASSERT_TRUE(settled(state));
  EXPECT_FALSE(requestsTo(QStringLiteral("/api/media/list")).isEmpty());
}

TEST_F(MediaHubStateTest, AFailedCountryRequestLeavesTheCountryAsItWas) {
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/network/region"),
             FakeAnswer::json(Json{{"countryCode", "KZ"}}));
  MediaHubState& state = open();
  runTask(state.loadCountryCode());
  EXPECT_EQ(state.countryCode(), std::optional<QString>(QStringLiteral("KZ")));
  // Later every source fails.
  fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/network/region"), FakeAnswer::json(Json::object(), 500));
  // The region service reuses a recent answer. One millisecond past that span forces a new
  // request; otherwise "KZ" could simply come from the earlier answer and the failure would never
  // be met.
  clock->advance(NetworkRegionService::kRecentMs + 1);
  fake.clearRequests();
  runTask(state.loadCountryCode());
  // Proves that the country was really asked for again. The requests were cleared just before, so
  // the one from the successful call cannot satisfy this check.
  EXPECT_FALSE(requestsTo(QStringLiteral("/api/network/region")).isEmpty());
  EXPECT_EQ(state.countryCode(), std::optional<QString>(QStringLiteral("KZ")));
}

TEST_F(MediaHubStateTest, AFailedCacheWriteIsIgnored) {
  // A write to a failing key is counted but leaves nothing stored, hence one write and no value
  // below. One write also means that the failure is not followed by another attempt.
  prefs->failingKeys.insert(kCatalogKey);
  answerCourses(Json::array({courseJson("a", "Кітапбаян: а", "2026-01-10T00:00:00Z")}));
  MediaHubState& state = open();
  runTask(state.primeMediaHub());
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(prefs->writes[kCatalogKey], 1);
  EXPECT_FALSE(prefs->getString(kCatalogKey));
  EXPECT_EQ(idsOf(state.courses()), QStringList({"a"}));
  EXPECT_FALSE(state.isLoading());
  EXPECT_FALSE(state.errorMessage());
  EXPECT_FALSE(handed.isEmpty());
}

TEST_F(MediaHubStateTest, AnyOtherFailureInALoadEndsTheLoadingShowsItsTextAndStillHandsOverAndSyncs) {
  answerCourses(Json::array({courseJson("a", "Кітапбаян: а", "2026-01-10T00:00:00Z")}));
  // The pass without an upload has to come first: a registered upload is stored in the preferences
  // that both passes share.
  for (const bool withUpload : {false, true}) {
    SCOPED_TRACE(withUpload);
    // The last check of a pass looks at the recorded requests, so those of the pass before are
    // dropped.
    fake.clearRequests();
    // Home's hand-over fails once, inside the load's own update.
    auto calls = std::make_shared<int>(0);
    // Shared pointers, because the state keeps the callback until TearDown, long after this turn
    // of the loop and its local variables have ended.
    auto armed = std::make_shared<bool>(false);
    states.push_back(std::make_unique<MediaHubState>(
        std::nullopt,
        [calls, armed](const QList<MediaBookSummary>&) {
          ++*calls;
          // The exchange disarms before it throws, so exactly one hand-over fails and the next one
          // goes through.
          if (std::exchange(*armed, false)) throw AppError(QStringLiteral("Exception: home refused the list"));
        },
        false));
    MediaHubState& state = *states.back();
    runTask(state.primeMediaHub());  // nothing cached: the first hand-over, then the load
    // A registered upload gives the hub something to show, and then the error text of a failed
    // load is held back, as the check below expects.
    if (withUpload) {
      MediaInsertResult result;
      result.url = QStringLiteral("https://cdn.example.test/u.mp4");
      result.title = QStringLiteral("Кітапбаян: жүктелген");
      state.registerUploadedVideo(result);
    }
    ASSERT_TRUE(settled(state));
    *calls = 0;
    *armed = true;
    // The state is already primed and settled, so the calls counted from here belong to this load
    // and what follows from it.
    runTask(state.loadMediaHub());
    ASSERT_TRUE(settled(state));
    EXPECT_FALSE(state.isLoading());
    if (withUpload) {
      EXPECT_FALSE(state.errorMessage());
    } else {
      ASSERT_TRUE(state.errorMessage());
      EXPECT_EQ(*state.errorMessage(), QStringLiteral("home refused the list"));
    }
    // The hand-over of the load's end ran again, and the sync started.
    EXPECT_GE(*calls, 2);
    EXPECT_FALSE(requestsTo(QStringLiteral("/api/media/list")).isEmpty());
  }
}

TEST_F(MediaHubStateTest, DiagnosticLinesShowAddressesEmptyOrCut) {
  // The prefix has 25 characters, and 156 more make 181, one over the limit. Cutting it to 180
  // gives the longest address that is still shown whole.
  const QString long181 = QStringLiteral("https://cdn.example.test/") + QString(156, u'a');
  ASSERT_EQ(long181.size(), 181);
  const QString exactly180 = long181.left(180);
  // Absent and blank addresses both read "empty"; others are trimmed first. A cut keeps 177
  // characters and adds three dots, so the line is never longer than 180.
  const struct {
    std::optional<QString> address;
    QString shown;
  } cases[] = {
      {std::nullopt, QStringLiteral("empty")},
      {QStringLiteral("   "), QStringLiteral("empty")},
      {QStringLiteral(" https://cdn.example.test/a.mp4 "), QStringLiteral("https://cdn.example.test/a.mp4")},
      {exactly180, exactly180},
      {long181, long181.left(177) + QStringLiteral("...")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.value_or(QStringLiteral("<none>")).toStdString());
    EXPECT_EQ(MediaHubState::describeAddressForLog(c.address), c.shown);
  }
  EXPECT_EQ(MediaHubState::describeAddressForLog(long181).size(), 180);
}

TEST_F(MediaHubStateTest, ARegisteredUploadJoinsTheListAndIsStored) {
  MediaHubState& state = open(staff("editor"));
  // The values arrive untidy on purpose. The id and the category name have blanks to trim, the
  // address is relative and needs the service's base in front, and no title is given, so the file
  // name has to serve as one.
  MediaInsertResult result;
  result.url = QStringLiteral("/api/MediaFile/m7/stream");
  result.mediaType = QStringLiteral("audio");
  result.mediaFileId = QStringLiteral(" m7 ");
  result.fileName = QStringLiteral("song.mp3");
  result.youtubeUrl = primaryBase() + QStringLiteral("/api/MediaFile/m7/stream");
  result.mediaCategoryName = QStringLiteral(" Әдебиет ");
  result.thumbnailBytes = QByteArray("jpg");
  state.registerUploadedVideo(result);
  ASSERT_TRUE(settled(state));
  ASSERT_EQ(state.uploadedVideos().size(), 1);
  const UploadedMediaItem& item = state.uploadedVideos()[0];
  EXPECT_EQ(item.id, QStringLiteral("m7"));
  EXPECT_EQ(item.mediaType, QStringLiteral("audio"));
  EXPECT_EQ(item.title, QStringLiteral("song.mp3"));
  EXPECT_EQ(item.fallbackMediaUrl, primaryBase() + QStringLiteral("/api/MediaFile/m7/stream"));
  EXPECT_EQ(item.youtubeUrl, std::nullopt);  // the service's own stream is no platform address
  // The first badge marks the item as new, worded by its media type; the category name follows,
  // trimmed.
  EXPECT_EQ(item.platformBadges, QStringList({"Жаңа аудио", "Әдебиет"}));
  EXPECT_EQ(item.thumbnailBytes, QByteArray("jpg"));
  const std::optional<Json> list = stored(kUploadsKey);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["id"], "m7");

  // With neither an address nor an id there is nothing to play or to find again, so registering
  // this result must change nothing.
  MediaInsertResult nothing;
  nothing.mediaType = QStringLiteral("video");
  state.registerUploadedVideo(nothing);
  EXPECT_EQ(state.uploadedVideos().size(), 1);

  // Covers from the YouTube address, short-link and shorts forms.
  MediaInsertResult shortLink;
  // The video id is taken from the path, "abc" here and "xyz" in the shorts address below, and put
  // into the image address.
  shortLink.youtubeUrl = QStringLiteral("https://") + VideoPlatformHosts::youtubeShortDomain() + QStringLiteral("/abc");
  EXPECT_EQ(
      MediaHubState::resolveUploadedThumbnailUrl(shortLink),
      QStringLiteral("https://") + VideoPlatformHosts::youtubeImageHost() + QStringLiteral("/vi/abc/hqdefault.jpg"));
  MediaInsertResult shorts;
  shorts.youtubeUrl = QStringLiteral("https://") + VideoPlatformHosts::youtubeWebHost() + QStringLiteral("/shorts/xyz");
  EXPECT_EQ(
      MediaHubState::resolveUploadedThumbnailUrl(shorts),
      QStringLiteral("https://") + VideoPlatformHosts::youtubeImageHost() + QStringLiteral("/vi/xyz/hqdefault.jpg"));
}

TEST_F(MediaHubStateTest, TheUploadDialogIsGuardedAndItsResultReloads) {
  // Without a user the dialog must not even be called. The counter proves that, since a cancelled
  // dialog would leave the same visible state.
  MediaHubState& guest = open();
  int opened = 0;
  guest.setUploadDialog([&](QString) -> QCoro::Task<std::optional<MediaInsertResult>> {
    ++opened;
    co_return std::nullopt;
  });
  runTask(guest.openMediaUploadDialog(QStringLiteral("video")));
  EXPECT_EQ(opened, 0);

  answerCourses(Json::array());
  MediaHubState& state = open(staff("admin"));
  QStringList types;
  state.setUploadDialog([&](QString type) -> QCoro::Task<std::optional<MediaInsertResult>> {
    types << type;
    // No result stands for a cancelled dialog: no notice and no upload may follow from it.
    if (type == u"audio") co_return std::nullopt;
    MediaInsertResult result;
    result.url = QStringLiteral("https://cdn.example.test/v.mp4");
    result.mediaType = QStringLiteral("video");
    co_return result;
  });
  runTask(state.openMediaUploadDialog(QStringLiteral("audio")));
  EXPECT_TRUE(state.notices().isEmpty());
  EXPECT_TRUE(state.uploadedVideos().isEmpty());
  runTask(state.openMediaUploadDialog(QStringLiteral("video")));
  EXPECT_FALSE(state.isUploading());
  ASSERT_EQ(state.notices().size(), 1);
  EXPECT_EQ(state.notices()[0].text, QStringLiteral("Видео жүктелді"));
  EXPECT_EQ(types, QStringList({"audio", "video"}));
  // The reload goes on after the dialog's task has ended, so the counts below need the hub to be
  // idle first.
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(state.uploadedVideos().size(), 1);
  EXPECT_GE(requestsTo(QStringLiteral("/api/Course")).size(), 1);
  EXPECT_GE(requestsTo(QStringLiteral("/api/media/list")).size(), 1);
}

TEST_F(MediaHubStateTest, TheStatusSyncMergesTheServerRowsAndStoresTheList) {
  signIn();
  // The thumbnail and the "new" badge exist only locally. The server's row for m1 has neither, so
  // the merge must not clear them.
  UploadedMediaItem local = upload(QStringLiteral("m1"), 10);
  local.thumbnailBytes = QByteArray("jpg");
  local.platformBadges = {QStringLiteral("Жаңа видео")};
  store(kUploadsKey, Json::array({local.toJson()}));
  // The three rows cover an update of a known item, a row without an id that must be skipped, and
  // an item this machine has not seen yet.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"),
             FakeAnswer::json(
                 Json::array({{{"id", "m1"},
                               {"status", "Uploading"},
                               {"youtubeUrl", "https://yt.example.test/watch?v=q"},
                               {"title", "Кітапбаян: жаңартылған"}},
                              {{"id", ""}, {"title", "жоқ"}},
                              {{"id", "m2"}, {"title", "Кітапбаян: серверден"}, {"localUrl", "/uploads/m2.mp4"}}})));
  MediaHubState& state = open();
  // The stored uploads must be in place before the sync, because the server's rows are merged into
  // the list the state holds.
  runTask(state.restoreUploadedVideos());
  runTask(state.syncUploadedVideoStatuses());
  ASSERT_EQ(idsOf(state.uploadedVideos()).size(), 2);
  // Looked up by id and not by position, since m2 comes without a date and this test makes no
  // claim about the order.
  const UploadedMediaItem* merged = nullptr;
  for (const UploadedMediaItem& item : state.uploadedVideos())
    if (item.id == u"m1") merged = &item;
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->title, QStringLiteral("Кітапбаян: жаңартылған"));
  EXPECT_EQ(merged->youtubeUrl, QStringLiteral("https://yt.example.test/watch?v=q"));
  EXPECT_EQ(merged->serverStatus, QStringLiteral("Uploading"));
  // What only this machine knows stays.
  EXPECT_EQ(merged->thumbnailBytes, QByteArray("jpg"));
  EXPECT_EQ(merged->platformBadges, QStringList({"Жаңа видео"}));
  // The item had no platform results, so this one is made from the address. A YouTube address
  // counts as published and outweighs the status "Uploading".
  ASSERT_EQ(merged->platformResults.size(), 1);
  EXPECT_EQ(merged->platformResults[0].status, MediaVideoPublishStatus::succeeded);
  EXPECT_EQ(merged->platformResults[0].message, QStringLiteral("YouTube дайын"));
  const std::optional<Json> list = stored(kUploadsKey);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  const QList<FakeRequest> sent = requestsTo(QStringLiteral("/api/media/list"));
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(sent.last().queryValue(u"take"), QStringLiteral("50"));
  EXPECT_EQ(sent.last().header(u"Authorization"), QStringLiteral("Bearer ") + *storedAccess());

  // A failed list leaves everything as it was.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"), FakeAnswer::json(Json::object(), 200));
  // The answer above has status 200 but an object where the list belongs. It has to count as a
  // failure, not as an empty list that would alter the uploads.
  const QList<UploadedMediaItem> before = state.uploadedVideos();
  runTask(state.syncUploadedVideoStatuses());
  EXPECT_EQ(state.uploadedVideos(), before);
}

TEST_F(MediaHubStateTest, OnlyTheNewestStatusSyncApplies) {
  auto gate = std::make_shared<FakeGate>();
  auto served = std::make_shared<std::atomic<int>>(0);
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"), [served, gate](const FakeRequest&) {
    // The first answer, an older list, comes after the second.
    if (++*served == 1)
      return FakeAnswer::json(Json::array({{{"id", "old"}, {"localUrl", "/uploads/old.mp4"}}})).withStall(gate);
    return FakeAnswer::json(Json::array({{{"id", "new"}, {"localUrl", "/uploads/new.mp4"}}}));
  });
  MediaHubState& state = open();
  QCoro::Task<void> first = state.syncUploadedVideoStatuses();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
  runTask(state.syncUploadedVideoStatuses());
  EXPECT_EQ(idsOf(state.uploadedVideos()), QStringList({"new"}));
  gate->release();
  runTask(std::move(first));
  EXPECT_EQ(idsOf(state.uploadedVideos()), QStringList({"new"}));
  // The storage is checked as well: the late, older list must reach neither the state nor the
  // preferences, or the next start would show it.
  const std::optional<Json> list = stored(kUploadsKey);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0]["id"], "new");
}

TEST_F(MediaHubStateTest, PerPlatformResultsFollowTheStatusTable) {
  using S = MediaVideoPublishStatus;
  // The two platforms begin with different statuses, so a call that leaves them alone can be told
  // from one that sets both.
  MediaVideoPlatformResult youtube{MediaVideoPlatform::youtube, S::inProgress, QStringLiteral("x")};
  MediaVideoPlatformResult tencent{MediaVideoPlatform::tencent, S::pending, QStringLiteral("y")};
  const QList<MediaVideoPlatformResult> previous = {youtube, tencent};
  const auto statuses = [](const QList<MediaVideoPlatformResult>& results) {
    QList<S> out;
    for (const auto& r : results) out << r.status;
    return out;
  };
  const std::optional<QString> none;
  // A warning that names no platform is put down to both of them.
  EXPECT_EQ(
      statuses(MediaHubState::resolvePlatformResultsFromServer(previous, none, QStringLiteral("warning"), none, none)),
      (QList<S>{S::failed, S::failed}));
  // The text names YouTube, so only that platform fails and the other keeps its pending status.
  // The capital in "Warning" must make no difference.
  EXPECT_EQ(statuses(MediaHubState::resolvePlatformResultsFromServer(previous, QStringLiteral("YouTube quota"),
                                                                     QStringLiteral("Warning"), none, none)),
            (QList<S>{S::failed, S::pending}));
  // An address settles its own platform and the status the other: YouTube has an address and
  // succeeds, while "tencentFailed" marks only Tencent.
  EXPECT_EQ(statuses(MediaHubState::resolvePlatformResultsFromServer(
                previous, none, QStringLiteral("tencentFailed"), none, QStringLiteral("https://yt.example.test/v"))),
            (QList<S>{S::succeeded, S::failed}));
  EXPECT_EQ(statuses(MediaHubState::resolvePlatformResultsFromServer(previous, none, QStringLiteral("retryPending"),
                                                                     none, none)),
            (QList<S>{S::pending, S::pending}));
  // A status outside the table changes nothing, so both platforms keep what they had before.
  EXPECT_EQ(
      statuses(MediaHubState::resolvePlatformResultsFromServer(previous, none, QStringLiteral("other"), none, none)),
      (QList<S>{S::inProgress, S::pending}));
  EXPECT_TRUE(
      MediaHubState::resolvePlatformResultsFromServer({}, none, QStringLiteral("warning"), none, none).isEmpty());
  // With no earlier results one is created only for a platform that has an address. The call above
  // has none and gives an empty list; here the Tencent address gives one finished entry despite
  // "uploading".
  const auto made = MediaHubState::resolvePlatformResultsFromServer({}, none, QStringLiteral("uploading"),
                                                                    QStringLiteral("https://vod.example.test/t"), none);
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(made[0].platform, MediaVideoPlatform::tencent);
  EXPECT_EQ(made[0].message, QStringLiteral("Tencent дайын"));

  // A platform address that is the item's own stream or its fallback is not taken.
  UploadedMediaItem local = upload(QStringLiteral("m1"), 1);
  // The first address equals the item's own fallback, the second is a stream of the service
  // itself. The path is in lower case here, so the recognition must not depend on case.
  const UploadedMediaItem same = MediaHubState::mergeUploadedVideoServerState(
      local, Json{{"youtubeUrl", toStd(*local.fallbackMediaUrl)},
                  {"vodPlayUrl", toStd(primaryBase()) + "/api/mediafile/1/x"}});
  EXPECT_EQ(same.youtubeUrl, std::nullopt);
  EXPECT_EQ(same.tencentUrl, std::nullopt);
}

TEST_F(MediaHubStateTest, DeduplicationKeepsTheFirstOfAnIdOrAddressesCapsAtTwentyAndSortsNewestFirst) {
  // "twin" repeats the address of "a", and "again" repeats its id with another address. Both are
  // newer than "a", yet both are dropped: the first in the list wins, not the latest.
  UploadedMediaItem a = upload(QStringLiteral("a"), 1);
  UploadedMediaItem twin = upload(QStringLiteral("twin"), 9);
  twin.fallbackMediaUrl = a.fallbackMediaUrl;
  // Two items without an address must not count as sharing one, so both bare items are kept.
  UploadedMediaItem bare1 = upload(QStringLiteral("bare1"), 3);
  bare1.fallbackMediaUrl.reset();
  UploadedMediaItem bare2 = upload(QStringLiteral("bare2"), 4);
  bare2.fallbackMediaUrl.reset();
  UploadedMediaItem again = upload(QStringLiteral("a"), 8, QStringLiteral("later"));
  again.fallbackMediaUrl = QStringLiteral("https://cdn.example.test/other.mp4");
  EXPECT_EQ(idsOf(MediaHubState::dedupeUploadedVideos({a, twin, bare1, bare2, again})),
            QStringList({"bare2", "bare1", "a"}));

  QList<UploadedMediaItem> thirty;
  // 7 and 30 have no common factor, so the thirty times all differ and do not follow the list
  // order. Item 26, for instance, gets minute 98 and is the third newest.
  for (int i = 0; i < 30; ++i) thirty << upload(QStringLiteral("i%1").arg(i), 100 - (i * 7) % 30);
  const QList<UploadedMediaItem> kept = MediaHubState::dedupeUploadedVideos(thirty);
  ASSERT_EQ(kept.size(), 20);
  // The cap takes the first twenty of the list before sorting. Sorting first would have kept item
  // 26 for its date; here the number behind the "i" must stay below 20.
  for (const UploadedMediaItem& item : kept) EXPECT_LT(item.id.mid(1).toInt(), 20) << item.id.toStdString();
  for (qsizetype i = 1; i < kept.size(); ++i)
    EXPECT_GE(kept[i - 1].uploadedAt.microsSinceEpoch, kept[i].uploadedAt.microsSinceEpoch);

  // Twenty unchanged local items and other rows on the server: the list stays.
  QList<UploadedMediaItem> full;
  for (int i = 0; i < 20; ++i) full << upload(QStringLiteral("l%1").arg(i), 200 + i);
  Json rows = Json::array();
  for (int i = 0; i < 5; ++i) rows.push_back({{"id", "s" + std::to_string(i)}, {"localUrl", "/uploads/s.mp4"}});
  // nullopt means that there is nothing to apply, so the caller need not replace or store the
  // list. The twenty local items already fill the cap and leave no room for the server's rows.
  EXPECT_EQ(MediaHubState::mergeMediaList(full, rows), std::nullopt);
}

}  // namespace
}  // namespace maralen::testing
