/*
 * Runs the book summary service against scripted HTTP answers and stored preferences, and checks
 * both the lists it emits and the JSON it leaves behind. A test seeds caches and routes answers,
 * then listen drains the stream into a Heard. The first list comes from the caches; the second
 * merges fresh answers with the cached part of a side whose request failed. Reads of the store
 * right after load work because the service writes before it yields the second list. The fixture
 * shares one preferences object between the service's store and the assertions, so both see the
 * same text.
 */
#include "services/media_book_summary_service.h"

#include "account_fixture.h"
#include "storage/shared_prefs_store.h"

#include <memory>

namespace maralen::testing {
namespace {

const QString kSnapshotKey = QString::fromLatin1(MediaBookSummaryService::kSnapshotKey);
const QString kUploadsKey = QString::fromLatin1(MediaBookSummaryService::kUploadsKey);

// Builds a course with one section and one lesson, whose ids derive from the course id: c1 gives
// section c1-s, lesson c1-l1 and media file c1-m1. The fresh-list test reuses c1-m1 as an upload
// id, so the suffixes must stay in step with it.
Json course(const char* id, const char* title, bool published = true) {
  return Json{{"courseId", id},
              {"title", title},
              {"isPublished", published},
              {"sections",
               {{{"sectionId", std::string(id) + "-s"},
                 {"orderIndex", 1},
                 {"contents",
                  {{{"contentId", std::string(id) + "-l1"},
                    {"title", std::string(title) + " сабақ"},
                    {"contentType", "Audio"},
                    {"mediaFileId", std::string(id) + "-m1"}}}}}}}};
}

// Builds an upload row as the server sends it. Keys in extra are assigned last, so they replace a
// default, as mediaType audio does for video, or join the row, as topic and courseId do.
Json upload(const std::string& id, const std::string& title, Json extra = Json::object()) {
  Json row = {{"id", id}, {"mediaType", "video"}, {"title", title}, {"localUrl", "/api/MediaFile/" + id + "/stream"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
  return row;
}

QStringList idsOf(const QList<MediaBookSummary>& list) {
  QStringList out;
  for (const MediaBookSummary& s : list) out << s.id();
  return out;
}

// What a listener saw: the lists' ids in order, and the error that ended
// the stream, when one did.
struct Heard {
  QList<QStringList> lists;
  std::optional<QString> error;
};

// Takes the generator by value, so it lives in this coroutine's frame and is destroyed when
// listening ends. Breaking before the increment means the load is not resumed past the last wanted
// list. Heard sits outside the try, so lists received before an error are kept next to it.
QCoro::Task<Heard> listen(QCoro::AsyncGenerator<QList<MediaBookSummary>> lists, int stopAfter) {
  Heard heard;
  try {
    auto it = co_await lists.begin();
    while (it != lists.end()) {
      heard.lists << idsOf(*it);
      if (heard.lists.size() == stopAfter) break;
      co_await ++it;
    }
  } catch (const std::exception& error) {
    heard.error = QString::fromUtf8(error.what());
  }
  co_return heard;
}

// The service against the fake service, with its caches in the real
// preferences file of the test's application folder.
class MediaBookSummaryServiceTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    preferences = runTask(PlatformPreferences::getInstance());
    StoreFactory::useStoreForTests(std::make_shared<SharedPrefsStore>(preferences));
  }
  void TearDown() override {
    summaries.dispose();
    AccountTest::TearDown();
  }

  Heard load(int stopAfter = 2) { return runTask(listen(summaries.load(), stopAfter)); }

  void answerCourses(const FakeAnswer& answer) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"), answer);
  }
  void answerUploads(const FakeAnswer& answer) {
    // The route is the bare path, yet it also answers the real request, which adds take=50 as a
    // query.
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"), answer);
  }
  void storeText(const QString& key, const Json& value) {
    ASSERT_TRUE(runTask(preferences->setString(key, QString::fromUtf8(dumpJson(value)))));
  }
  std::optional<Json> storedJson(const QString& key) {
    const std::optional<QString> text = preferences->getString(key);
    return text ? std::optional<Json>(parseJson(*text)) : std::nullopt;
  }
  // A snapshot of the media hub's, with a key of its own, and a cached
  // upload.
  void storeCaches() {
    // Written through fromJson and toJson so that the course has its stored form, not the
    // server's. The keys recommendedMediaIds and hubOrder stand before and after the service's
    // two, so a lost or moved key shows up when the order is compared.
    storeText(kSnapshotKey, Json{{"recommendedMediaIds", {"m9"}},
                                 {"courses", {Course::fromJson(course("old", "Кітапбаян: ескі")).toJson()}},
                                 {"updatedAtUtc", "2025-01-01T00:00:00.000Z"},
                                 {"hubOrder", 3}});
    storeText(kUploadsKey,
              Json::array({UploadedMediaItem::fromServerJson(upload("cached", "Кітапбаян: сақталған")).toJson()}));
  }

  std::shared_ptr<PlatformPreferences> preferences;
  MediaBookSummaryService summaries;
};

// A failed request is not an error for the listener: the stream still yields its two lists.
// Neither key may appear afterwards, since nothing was received that could be stored.
TEST_F(MediaBookSummaryServiceTest, WithNothingCachedAndNoNetworkTwoEmptyLists) {
  answerCourses(FakeAnswer::json(Json::object(), 500));
  answerUploads(FakeAnswer::json(Json::object(), 503));
  const Heard heard = load();
  EXPECT_EQ(heard.error, std::nullopt);
  EXPECT_EQ(heard.lists, (QList<QStringList>{{}, {}}));
  EXPECT_FALSE(preferences->containsKey(kSnapshotKey));
  EXPECT_FALSE(preferences->containsKey(kUploadsKey));
  EXPECT_EQ(runTask(summaries.readCached()).size(), 0);
}

TEST_F(MediaBookSummaryServiceTest, TheCachedListComesFirstThenTheFreshOneIsStored) {
  signIn();
  storeCaches();
  // Three courses part the rules: c1 matches in its hyphenated spelling, c2 matches but is
  // unpublished, and c3 is published but no match. The list therefore shows c1 alone, while the
  // snapshot stores c1 and c3.
  Json catalogue = {
      {"items",
       {course("c1", "Кітап-баян: Абай жолы"), course("c2", "Кітапбаян: жоба", false), course("c3", "Роман")}}};
  answerCourses(FakeAnswer::json(catalogue));
  Json rows = Json::array();
  for (int i = 0; i < 22; ++i) rows.push_back(upload("u" + std::to_string(i), "Видео " + std::to_string(i)));
  // Matches through its topic alone, as the title lacks the word; the audio type does not keep it
  // out.
  rows[0] = upload("u0", "Қозы Көрпеш", {{"topic", "кітапбаян"}, {"mediaType", "audio"}});
  // Matches by title but is left out of the list because it names a course.
  rows[1] = upload("u1", "Кітапбаян: сабақ", {{"courseId", "c1"}});
  rows[2] = upload("c1-m1", "Кітапбаян: сабақ файлы");  // a lesson's media file
  // Index 21 lies past the 20 rows that are stored, so this upload appears in the fresh list and
  // is gone at the next start.
  rows[21] = upload("u21", "Кітапбаян: соңғы");
  rows.push_back(7);
  answerUploads(FakeAnswer::json(rows));

  const Heard heard = load();
  EXPECT_EQ(heard.error, std::nullopt);
  ASSERT_EQ(heard.lists.size(), 2);
  EXPECT_EQ(heard.lists[0], QStringList({"course_old", "upload_cached"}));
  // All fresh uploads count, though only 20 are kept.
  EXPECT_EQ(heard.lists[1], QStringList({"course_c1", "upload_u0", "upload_u21"}));

  // The media list was asked for once, with the token.
  const QList<FakeRequest> asked = requestsTo(QStringLiteral("/api/media/list"));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].target, QStringLiteral("/api/media/list?take=50"));
  EXPECT_EQ(asked[0].header(u"Authorization"), "Bearer " + *storedAccess());
  ASSERT_EQ(requestsTo(QStringLiteral("/api/Course")).size(), 1);

  // The snapshot: the hub's keys kept in place, published courses only.
  const Json snapshot = *storedJson(kSnapshotKey);
  std::vector<std::string> keys;
  for (auto it = snapshot.begin(); it != snapshot.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"recommendedMediaIds", "courses", "updatedAtUtc", "hubOrder"}));
  EXPECT_EQ(snapshot["recommendedMediaIds"], Json({"m9"}));
  EXPECT_EQ(snapshot["hubOrder"], Json(3));
  EXPECT_EQ(snapshot["updatedAtUtc"], "2026-01-15T09:00:00.000Z");
  ASSERT_EQ(snapshot["courses"].size(), 2u);
  EXPECT_EQ(snapshot["courses"][0], Course::fromJson(course("c1", "Кітап-баян: Абай жолы")).toJson());
  EXPECT_EQ(snapshot["courses"][1]["courseId"], "c3");

  // The uploads: the first 20 in their written form.
  const Json uploads = *storedJson(kUploadsKey);
  // The cut counts rows as received, before any are left out for the list: u1 and c1-m1 keep their
  // places, which is why index 19 is still u19.
  ASSERT_EQ(uploads.size(), 20u);
  EXPECT_EQ(uploads[0], UploadedMediaItem::fromServerJson(rows[0]).toJson());
  EXPECT_EQ(uploads[19]["id"], "u19");

  // The next start shows the new caches at once, without the network.
  fake.clearRequests();
  EXPECT_EQ(idsOf(runTask(summaries.readCached())), QStringList({"course_c1", "upload_u0"}));
  PlatformPreferences::resetForTests();
  MediaBookSummaryService next;
  // Stopping at the first list ends the load before it sends a request, so the count below stays
  // at 0.
  EXPECT_EQ(runTask(listen(next.load(), 1)).lists, (QList<QStringList>{{"course_c1", "upload_u0"}}));
  next.dispose();
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(MediaBookSummaryServiceTest, AFailedRequestLeavesItsCacheInUseAndUnwritten) {
  const FakeAnswer goodCourses = FakeAnswer::json(Json{{"items", {course("c1", "Кітапбаян: жаңа")}}});
  const FakeAnswer goodUploads = FakeAnswer::json(Json::array({upload("u1", "Кітапбаян: жаңа видео")}));
  // Each side falls back on its own: when one request fails, second mixes the cached part of that
  // side with the fresh part of the other. A status of 201, a body that is not JSON and an object
  // around the list all count as failures for uploads. An empty array is a valid answer, so it
  // removes upload_cached and is stored.
  const struct {
    const char* name;
    FakeAnswer courses;
    FakeAnswer uploads;
    QStringList second;
    bool snapshotWritten;
    bool uploadsWritten;
  } cases[] = {
      {"course request fails",
       FakeAnswer::json(Json::object(), 500),
       goodUploads,
       {"course_old", "upload_u1"},
       false,
       true},
      {"upload request fails",
       goodCourses,
       FakeAnswer::json(Json::object(), 500),
       {"course_c1", "upload_cached"},
       true,
       false},
      {"uploads not a list",
       goodCourses,
       FakeAnswer::json(Json{{"items", Json::array()}}),
       {"course_c1", "upload_cached"},
       true,
       false},
      {"uploads not JSON", goodCourses, FakeAnswer::text("<html>"), {"course_c1", "upload_cached"}, true, false},
      {"uploads 201", goodCourses, FakeAnswer::json(Json::array(), 201), {"course_c1", "upload_cached"}, true, false},
      {"an empty upload list is fresh", goodCourses, FakeAnswer::json(Json::array()), {"course_c1"}, true, true},
      {"both fail",
       FakeAnswer::json(Json::object(), 404),
       FakeAnswer::json(Json::object(), 404),
       {"course_old", "upload_cached"},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeCaches();
    const QString snapshotBefore = *preferences->getString(kSnapshotKey);
    const QString uploadsBefore = *preferences->getString(kUploadsKey);
    answerCourses(c.courses);
    answerUploads(c.uploads);
    const Heard heard = load();
    EXPECT_EQ(heard.error, std::nullopt);
    ASSERT_EQ(heard.lists.size(), 2);
    EXPECT_EQ(heard.lists[0], QStringList({"course_old", "upload_cached"}));
    EXPECT_EQ(heard.lists[1], c.second);
    // Comparing the change with the flag checks both directions: a failed side must keep its exact
    // text, and a good one must differ.
    EXPECT_EQ(*preferences->getString(kSnapshotKey) != snapshotBefore, c.snapshotWritten);
    EXPECT_EQ(*preferences->getString(kUploadsKey) != uploadsBefore, c.uploadsWritten);
  }
}

TEST_F(MediaBookSummaryServiceTest, AStalledUploadRequestGivesUpAfterTwelveSeconds) {
  storeCaches();
  answerCourses(FakeAnswer::json(Json::object(), 500));
  const auto gate = std::make_shared<FakeGate>();
  answerUploads(FakeAnswer::stalled(gate));
  QCoro::Task<Heard> listening = listen(summaries.load(), 2);
  // The clock may move once both requests are out; seconds advanced before the limit started would
  // not count towards it.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() > 0 && requestsTo(QStringLiteral("/api/Course")).size() == 1; },
                        "the requests went out"));
  for (int second = 1; second < 12; ++second) {
    clock.clock.advance(1'000);
    // Lets a timer that has come due be handled before the check, which would otherwise pass
    // simply because nothing had run yet.
    letEventsRun(20);
    ASSERT_FALSE(listening.isReady()) << "gave up after " << second << " s";
  }
  clock.clock.advance(1'000);
  const Heard heard = runTask(listening);
  // Opened after the result is in, so the second list cannot stem from a late answer.
  gate->release();
  ASSERT_EQ(heard.lists.size(), 2);
  EXPECT_EQ(heard.lists[1], QStringList({"course_old", "upload_cached"}));
}

TEST_F(MediaBookSummaryServiceTest, AListenerThatStopsAfterTheCachedListStopsTheLoad) {
  storeCaches();
  const QString snapshotBefore = *preferences->getString(kSnapshotKey);
  // Both answers are good and would empty the caches, so a load that went on would change the
  // snapshot and leave requests behind.
  answerCourses(FakeAnswer::json(Json{{"items", Json::array()}}));
  answerUploads(FakeAnswer::json(Json::array()));
  EXPECT_EQ(load(1).lists, (QList<QStringList>{{"course_old", "upload_cached"}}));
  letEventsRun(50);
  EXPECT_EQ(fake.requestCount(), 0);
  EXPECT_EQ(*preferences->getString(kSnapshotKey), snapshotBefore);
}

TEST_F(MediaBookSummaryServiceTest, UnreadableCachesGiveEmptyParts) {
  // In the last row the first element of each list is readable and matches, and the second has a
  // wrongly typed field, contentId as a number or platformBadges as a string. One such element
  // empties its whole list, unlike an element that is not an object.
  const struct {
    const char* name;
    QString snapshot;
    QString uploads;
  } cases[] = {
      {"garbage", QStringLiteral("{not json"), QStringLiteral("]]")},
      {"wrong shapes", QStringLiteral("[1]"), QStringLiteral("{\"items\":[]}")},
      {"courses not a list", QStringLiteral("{\"courses\":{}}"), QStringLiteral("\"x\"")},
      {"a bad element spoils its list",
       QStringLiteral(R"({"courses":[{"courseId":"k","title":"Кітапбаян","isPublished":true},)"
                      R"({"courseId":"c-2","sections":[{"sectionId":"s1","contents":[{"contentId":12}]}]}]})"),
       QStringLiteral(R"([{"id":"a","title":"Кітапбаян","fallbackMediaUrl":"https://cdn.example.test/a"},)"
                      R"({"id":"b","platformBadges":"x"}])")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(runTask(preferences->setString(kSnapshotKey, c.snapshot)));
    ASSERT_TRUE(runTask(preferences->setString(kUploadsKey, c.uploads)));
    EXPECT_TRUE(runTask(summaries.readCached()).isEmpty());
  }
  EXPECT_TRUE(MediaBookSummaryService::decodeUploads(cases[3].uploads).isEmpty());
  EXPECT_TRUE(MediaBookSummaryService::decodeCourses(cases[3].snapshot).isEmpty());
  // Non-object elements are skipped, the rest read.
  EXPECT_EQ(MediaBookSummaryService::decodeUploads(QStringLiteral(R"([1,null,{"id":"a"}])")).size(), 1);
  EXPECT_EQ(MediaBookSummaryService::decodeCourses(QStringLiteral(R"({"courses":[2,{"courseId":"k"}]})")).size(), 1);
  // An unreadable snapshot is replaced by a fresh object.
  ASSERT_TRUE(runTask(preferences->setString(kSnapshotKey, QStringLiteral("{not json"))));
  answerCourses(FakeAnswer::json(Json{{"items", {course("c1", "Кітапбаян: жаңа")}}}));
  answerUploads(FakeAnswer::json(Json::array()));
  EXPECT_EQ(load().lists, (QList<QStringList>{{}, {"course_c1"}}));
  const Json snapshot = *storedJson(kSnapshotKey);
  // The two keys are the time and the courses; nothing of the old text remains. In a new object
  // the time is set first, whereas a seeded snapshot keeps its own order.
  EXPECT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot.begin().key(), "updatedAtUtc");
}

TEST_F(MediaBookSummaryServiceTest, AFailingStoreEndsTheStreamWithItsError) {
  // The service was built with the fixture, before this store was set, so it takes the store when
  // it needs it and not at construction.
  const auto failing = std::make_shared<ScriptedStore>();
  failing->failingKeys = {kSnapshotKey};
  StoreFactory::useStoreForTests(failing);
  answerCourses(FakeAnswer::json(Json{{"items", {course("c1", "Кітапбаян: жаңа")}}}));
  answerUploads(FakeAnswer::json(Json::array()));
  const Heard heard = load();
  // The empty cached list arrives first; the failure then ends the stream before a second list,
  // and its text names the key.
  EXPECT_EQ(heard.lists, (QList<QStringList>{{}}));
  ASSERT_TRUE(heard.error);
  EXPECT_TRUE(heard.error->contains(kSnapshotKey)) << heard.error->toStdString();
}

}  // namespace
}  // namespace maralen::testing
