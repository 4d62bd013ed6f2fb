// The media hub page's rules without pixels, against the fake service, on
// preferences in memory and the virtual clock: the uploads that are really
// course lessons, the rights of each role and the badges they see, both
// deletions with their questions and messages, the tabs, chips, sections
// and body, the card texts, and the daily card's pick and copy.
#include "controllers/media/media_hub_state.h"

#include "services/account_fixture.h"
#include "services/daily_discovery_service.h"
#include "services/home_discovery_selection.h"
#include "services/media_progress_service.h"
#include "support/gate.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Tests store uploads under this key before a hub opens and read it back after a deletion, so both
// sides must use the key the hub itself uses.
const QString kUploadsKey = QString::fromLatin1(MediaHubState::kUploadsKey);

// Fields in extra replace the defaults of the same name. With no extra, the lesson has only an id
// and a title, so a media id or video address must be passed in for a test that matches on one.
Json lesson(const std::string& id, const std::string& title, Json extra = Json::object()) {
  Json out = {{"contentId", id}, {"title", title}, {"contentType", "Video"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
  return out;
}

// By default the course has neither sections nor standalone contents, which is the shape that
// makes the hub ask the server for the whole course.
Json courseJson(const std::string& id, const std::string& title, Json extra = Json::object()) {
  Json course = {{"courseId", id}, {"title", title}, {"isPublished", true}, {"createdAt", "2026-01-10T00:00:00Z"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) course[it.key()] = it.value();
  return course;
}

// The fallback address is built from the id, so two uploads never share a file by accident, and
// all of them carry the same upload time.
Json uploadJson(const std::string& id, const std::string& title, const std::string& type = "video",
                Json extra = Json::object()) {
  Json item = {{"id", id},
               {"mediaType", type},
               {"title", title},
               {"uploadedAt", "2026-01-14T09:00:00.000Z"},
               {"fallbackMediaUrl", "https://cdn.example.test/" + id + ".mp4"}};
  // The extras are applied last so that a test can replace even the derived address, as the
  // "by-guid" upload does.
  for (auto it = extra.begin(); it != extra.end(); ++it) item[it.key()] = it.value();
  return item;
}

// The order of the list is kept, so comparing the result also checks the order of display unless
// the test sorts it first.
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

QStringList keysOf(const QList<MediaCatalogSection>& sections) {
  QStringList out;
  for (const MediaCatalogSection& s : sections) out << s.key;
  return out;
}

MediaVideoPlatformResult result(MediaVideoPlatform platform, MediaVideoPublishStatus status) {
  MediaVideoPlatformResult out;
  out.platform = platform;
  out.status = status;
  return out;
}

class MediaHubPageStateTest : public AccountTest {
 protected:
  // The base fixture goes first because the routes below are set on its fake server. The empty
  // lists let any hub load to the end, and a test then replaces only the answers it cares about.
  void SetUp() override {
    AccountTest::SetUp();
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), FakeAnswer::json(Json::array()));
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"), FakeAnswer::json(Json::array()));
    answerCourses(Json::array());
  }
  void TearDown() override {
    // The hubs go before the base fixture they work against, and the event loop runs once more in
    // between, so work still queued by them ends while the fake services exist.
    states.clear();
    letEventsRun(20);
    AccountTest::TearDown();
  }
  // Each hub is held through its own pointer, so the returned reference stays valid when a later
  // call makes the vector grow. Tests that open one hub per role depend on this.
  MediaHubState& open(std::optional<UserModel> user = std::nullopt) {
    states.push_back(std::make_unique<MediaHubState>(
        std::move(user), [](const QList<MediaBookSummary>&) {}, false));
    MediaHubState& state = *states.back();
    // The question is recorded before it is answered, so a refused question counts too. The answer
    // is read at the moment of asking, which lets a test change answerYes between two deletions of
    // the same hub.
    state.setQuestionDialog([this](MediaHubQuestion question) -> QCoro::Task<bool> {
      questions << question;
      co_return answerYes;
    });
    return state;
  }
  // Setting the route again replaces the earlier answer, so a test can change what the server
  // lists between two loads.
  void answerCourses(const Json& items) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"), FakeAnswer::json(Json{{"items", items}}));
  }
  // It must run before the hub restores its uploads. The assertion leaves only this helper when it
  // fails, not the test that called it.
  void storeUploads(const Json& items) {
    ASSERT_TRUE(runTask(prefs->setString(kUploadsKey, QString::fromUtf8(dumpJson(items)))));
  }
  // The uploads from the store, then the server's courses and categories.
  void loadAll(MediaHubState& state) {
    // Priming can return while requests it started are still running, so the helper also waits for
    // the count of pending work to reach zero before a test looks at the lists.
    runTask(state.primeMediaHub());
    ASSERT_TRUE(waitUntil([&] { return state.pendingWork() == 0; }, "the hub settled"));
  }
  // A null role leaves the roles field out, which gives a signed-in user without rights, unlike a
  // hub opened with no user. The id is fixed as "u1", and the daily copy's keys are checked
  // against it.
  static UserModel user(const char* role) {
    Json json = {{"id", "u1"}, {"username", "asel"}};
    if (role) json["roles"] = {role};
    return UserModel::fromJson(json);
  }

  std::vector<std::unique_ptr<MediaHubState>> states;
  QList<MediaHubQuestion> questions;
  bool answerYes = true;
};

// Three matches are covered: an identifier inside a video address, a media file id, and a title.
// The comparison ignores case, outer spaces and, for titles, punctuation.
TEST_F(MediaHubPageStateTest, UploadsThatAreCourseLessonsAreNotListed) {
  const std::string guid = "ABCDEF12-3456-7890-ABCD-EF1234567890";
  answerCourses(Json::array(
      {courseJson("listed", "Кітапбаян: бірінші",
                  {{"sections",
                    {{{"sectionId", "s1"},
                      {"courseId", "listed"},
                      {"title", "Бөлім"},
                      {"contents",
                       {lesson("l1", "Абай", {{"videoUrl", "https://cdn.example.test/v/" + guid + "/index.m3u8"}}),
                        lesson("l2", "Ән", {{"mediaFileId", " MEDIA-77 "}})}}}}}}),
       courseJson("bare", "Кітапбаян: екінші"), courseJson("broken", "Кітапбаян: үшінші")}));
  // A course listed without lessons is asked for whole; one that fails is used as listed.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/bare"),
             FakeAnswer::json(courseJson("bare", "Кітапбаян: екінші",
                                         {{"standaloneContents", {lesson("l3", "Көксерек: бірінші сабақ!")}}})));
  // The failed request must not stop the refresh: the checks below still find the matches gathered
  // from the other two courses.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/broken"), FakeAnswer::json(Json::object(), 500));
  // The first three uploads should each be hidden by one lesson: "by-guid" by l1's address,
  // "media-77" by l2's padded upper-case file id, and "by-title" by l3's title. "Ән" equals a
  // lesson's title but is too short to count, and "free" matches nothing.
  storeUploads(Json::array(
      {uploadJson("by-guid", "Бейне", "video",
                  {{"fallbackMediaUrl", "https://cdn.example.test/u/abcdef12-3456-7890-abcd-ef1234567890.mp4"}}),
       uploadJson("media-77", "Басқа"), uploadJson("by-title", "көксерек бірінші сабақ"),
       uploadJson("short-title", "Ән"), uploadJson("free", "Кітапбаян: бөлек")}));
  MediaHubState& state = open();
  loadAll(state);
  // Only the course without lessons costs an extra request; the one listed with its sections is
  // used as it came.
  EXPECT_FALSE(requestsTo(QStringLiteral("/api/Course/bare")).isEmpty());
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/Course/listed")).isEmpty());
  EXPECT_FALSE(state.isRefreshingCourseContentIds());
  EXPECT_TRUE(state.courseContentMediaIds().contains(QString::fromStdString(guid).toLower()));
  EXPECT_TRUE(state.courseContentMediaIds().contains(QStringLiteral("media-77")));
  EXPECT_TRUE(state.courseContentTitles().contains(QStringLiteral("көксерекбіріншісабақ")));
  EXPECT_TRUE(state.courseContentTitles().contains(QStringLiteral("абай")));
  // A title of three characters never matches by title.
  EXPECT_FALSE(state.courseContentTitles().contains(QStringLiteral("ән")));
  EXPECT_EQ(idsOf(state.visibleUploadedVideos()), QStringList({"short-title", "free"}));
  // Hiding is a filter on the view: the stored list keeps all five uploads, and only the visible
  // list drops the three that are lessons.
  EXPECT_EQ(state.uploadedVideos().size(), 5);
}

TEST_F(MediaHubPageStateTest, IdCandidatesAndTitlesAreNormalised) {
  // The call adds to the set it is given. The missing and blank values add nothing, " Lesson-ID "
  // is trimmed and lowered, and the address gives only the identifier inside it, not the address
  // itself.
  QSet<QString> ids;
  MediaHubState::addMediaIdCandidates(
      ids, {std::nullopt, QStringLiteral("   "), QStringLiteral(" Lesson-ID "),
            QStringLiteral("https://cdn.example.test/a/0A1B2C3D-0000-1111-2222-333344445555.mp4"), QString(65, u'x'),
            QStringLiteral("HTTPish-name")});
  // Texts that begin with "http" (any case) and long ones give only their identifiers.
  EXPECT_EQ(ids, QSet<QString>({"lesson-id", "0a1b2c3d-0000-1111-2222-333344445555"}));
  // Only letters and digits stay, in lower case; spaces, dashes, underscores and quotes go. "ё"
  // and the Kazakh letters are kept as they are, not folded to similar ones, and a title of
  // punctuation alone becomes empty.
  const struct {
    const char* text;
    const char* normalised;
  } titles[] = {
      {"Көксерек: 1-сабақ!", "көксерек1сабақ"},
      {"  ЁЛКА — Tree_2 ", "ёлкаtree2"},
      {"Ғылым, Құран; Һикая", "ғылымқұранһикая"},
      {"«»—…", ""},
  };
  for (const auto& t : titles)
    EXPECT_EQ(MediaHubState::normalizeTitle(QString::fromUtf8(t.text)), QString::fromUtf8(t.normalised)) << t.text;
}

TEST_F(MediaHubPageStateTest, EachRoleHasItsRightsAndSeesItsBadges) {
  UploadedMediaItem item;
  item.id = QStringLiteral("u1");
  item.title = QStringLiteral("Кітапбаян: сынақ");
  item.mediaCategoryName = QStringLiteral("Әдебиет");
  item.fallbackMediaUrl = QStringLiteral("https://cdn.example.test/u1.mp4");
  // Of these seven, "Жаңа видео", the padded " ВИДЕО ", the blank one and "әдебиет" are left out,
  // the last because it repeats the category name in another case. The other three keep their
  // order.
  item.platformBadges = {QStringLiteral("Жаңа видео"),  QStringLiteral(" ВИДЕО "),
                         QStringLiteral("әдебиет"),     QStringLiteral("YouTube арнасы"),
                         QStringLiteral("TENCENT vod"), QStringLiteral("Таңдаулы"),
                         QStringLiteral("  ")};
  item.platformResults = {result(MediaVideoPlatform::youtube, MediaVideoPublishStatus::failed),
                          result(MediaVideoPlatform::tencent, MediaVideoPublishStatus::pending)};
  // The badges for platform results come after the item's own: the failed and the pending result
  // each add one, so three kept badges become five.
  EXPECT_EQ(MediaHubState::buildUploadedVideoBadges(item),
            QStringList({"YouTube арнасы", "TENCENT vod", "Таңдаулы", "YouTube: қате", "Tencent: кезекте"}));
  // An upload's delete action goes with the upload right and a course's with the course right, so
  // an editor can remove uploads but not courses. Without the right to see platform names, all
  // four badges that name one disappear and only "Таңдаулы" is left.
  const struct {
    const char* role;
    bool upload, platforms, courses;
    QStringList badges;
  } roles[] = {
      {"admin", true, true, true, {"YouTube арнасы", "TENCENT vod", "Таңдаулы", "YouTube: қате", "Tencent: кезекте"}},
      {"editor", true, false, false, {"Таңдаулы"}},
      {nullptr, false, false, false, {"Таңдаулы"}},
  };
  for (const auto& r : roles) {
    SCOPED_TRACE(r.role ? r.role : "guest");
    MediaHubState& state = open(user(r.role));
    EXPECT_EQ(state.canUploadVideo(), r.upload);
    EXPECT_EQ(state.canSeePlatformNames(), r.platforms);
    EXPECT_EQ(state.canDeleteCourses(), r.courses);
    EXPECT_EQ(state.visibleUploadedVideoBadges(item), r.badges);
    const MediaCatalogEntry entry = state.buildUploadedCatalogEntry(item);
    // A card carries at most three badges, so the administrator's two result badges are cut off
    // there although the full list has them.
    EXPECT_EQ(entry.badges, r.badges.mid(0, 3));
    // The right is expressed by the callback itself: an entry whose delete action is not set
    // offers no deletion.
    EXPECT_EQ(bool(entry.onDelete), r.upload);
    Course course;
    course.courseId = QStringLiteral("c1");
    course.title = QStringLiteral("Кітапбаян");
    EXPECT_EQ(bool(state.buildCourseCatalogEntry(course).onDelete), r.courses);
  }
  // Nobody signed in at all.
  MediaHubState& nobody = open();
  EXPECT_FALSE(nobody.canUploadVideo());
  EXPECT_FALSE(nobody.canDeleteCourses());
}

TEST_F(MediaHubPageStateTest, OpeningAnUploadAsksTheViewWithItsSubtitleBadgesAndRights) {
  MediaHubState& state = open(user("editor"));
  QList<MediaUploadOpenRequest> asked;
  // The signal is delivered directly on the same thread, so the request is already in the list
  // when openUploadedVideo returns and no waiting is needed.
  QObject::connect(&state, &MediaHubState::uploadOpenRequested,
                   [&asked](const MediaUploadOpenRequest& request) { asked << request; });
  UploadedMediaItem item;
  item.id = QStringLiteral("u1");
  item.mediaType = QStringLiteral("audio");
  item.title = QStringLiteral("Кітапбаян");
  // The time is taken from the fixture's clock, not the system's, and turned from milliseconds
  // into the microseconds the record keeps. Two hours back is 7200 seconds, which the subtitle
  // shows as "2 hours ago".
  item.uploadedAt.microsSinceEpoch = Clock::current().nowUtc().addSecs(-7'200).toMSecsSinceEpoch() * 1000;
  item.platformBadges = {QStringLiteral("Таңдаулы"), QStringLiteral("YouTube")};
  item.platformResults = {result(MediaVideoPlatform::youtube, MediaVideoPublishStatus::pending)};
  state.openUploadedVideo(item);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].item.id, QStringLiteral("u1"));
  // An editor may not see platform names, so the pending result appears only as the general status
  // at the start of the subtitle, and the YouTube badges are missing from the list below.
  EXPECT_EQ(asked[0].subtitle, QStringLiteral("Статус: жарияланып жатыр • Maralen Audio • 2 hours ago"));
  EXPECT_EQ(asked[0].badges, QStringList({"Таңдаулы"}));
  EXPECT_TRUE(asked[0].canDelete);
  EXPECT_FALSE(asked[0].allowPlatformOverride);
}

// The media type chooses the noun in the question, and the platform links decide which places are
// named besides the server. With no link, as for the audio item, the server stands alone.
TEST_F(MediaHubPageStateTest, TheDeleteQuestionsNameTheItemItsKindAndItsPlatforms) {
  UploadedMediaItem item;
  item.title = QStringLiteral("Абай");
  item.mediaType = QStringLiteral("audio");
  MediaHubQuestion question = MediaHubState::deleteUploadQuestion(item);
  EXPECT_EQ(question.title, QStringLiteral("Медианы түбегейлі өшіру"));
  EXPECT_EQ(question.text, QStringLiteral("\"Абай\" аудионы өшірсек, ол серверден түбегейлі өшіріледі."));
  EXPECT_EQ(question.noLabel, QStringLiteral("Бас тарту"));
  EXPECT_EQ(question.yesLabel, QStringLiteral("Түбегейлі өшіру"));
  item.mediaType = QStringLiteral("video");
  item.youtubeUrl = QStringLiteral("https://yt.example.test/v");
  item.tencentUrl = QStringLiteral("https://vod.example.test/v");
  EXPECT_EQ(MediaHubState::deleteUploadQuestion(item).text,
            QStringLiteral("\"Абай\" видеоны өшірсек, ол серверден және YouTube / Tencent-тен түбегейлі өшіріледі."));
  // A link of spaces counts as no link, so YouTube drops out of the sentence while Tencent stays.
  item.youtubeUrl = QStringLiteral("  ");
  EXPECT_EQ(MediaHubState::deleteUploadQuestion(item).text,
            QStringLiteral("\"Абай\" видеоны өшірсек, ол серверден және Tencent-тен түбегейлі өшіріледі."));
  Course course;
  course.title = QStringLiteral("Көксерек");
  question = MediaHubState::deleteCourseQuestion(course);
  EXPECT_EQ(question.title, QStringLiteral("Курсты түбегейлі өшіру"));
  EXPECT_EQ(question.text, QStringLiteral("\"Көксерек\" курсын өшірсек, ол серверден түбегейлі өшіріледі."));
}

TEST_F(MediaHubPageStateTest, DeletingAnUploadRemovesItStoresTheListAndClearsBothProgressKeys) {
  // The deletion needs a stored token: it is sent as the Bearer header checked below, and without
  // one no request goes out.
  signIn();
  storeUploads(Json::array({uploadJson("a1", "Кітапбаян: аудио", "audio"), uploadJson("v1", "Кітапбаян: видео")}));
  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/media/a1"), FakeAnswer::json(Json::object()));
  // Progress for the same media id is saved under both the audio and the video pseudo-course. The
  // deletion has to clear both, so checking only the one that fits the item's type would miss a
  // leftover.
  for (const char* course : {"uploaded-audio", "uploaded-video"})
    runTask(MediaProgressService::instance().saveProgress(QString::fromLatin1(course), QStringLiteral("Аудио"),
                                                          QStringLiteral("a1"), QStringLiteral("Аудио"),
                                                          QStringLiteral("audio"), std::nullopt, 40, 40, 100, false));
  ASSERT_EQ(runTask(MediaProgressService::instance().loadEntries()).size(), 2);
  MediaHubState& state = open(user("editor"));
  // Only the stored uploads are restored here, without a full load. The stored order is kept, so
  // index 0 is "a1" in both calls that follow.
  runTask(state.restoreUploadedVideos());
  ASSERT_EQ(state.uploadedVideos().size(), 2);
  // "No" sends nothing.
  answerYes = false;
  runTask(state.confirmDeleteUploadedMedia(state.uploadedVideos()[0]));
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/media/a1")).isEmpty());
  answerYes = true;
  runTask(state.confirmDeleteUploadedMedia(state.uploadedVideos()[0]));
  // Two questions were asked but only one request was sent, because the first answer was no.
  ASSERT_EQ(questions.size(), 2);
  EXPECT_EQ(questions[1].title, QStringLiteral("Медианы түбегейлі өшіру"));
  const QList<FakeRequest> deletes = requestsTo(QStringLiteral("/api/media/a1"));
  ASSERT_EQ(deletes.size(), 1);
  EXPECT_EQ(deletes[0].method, QStringLiteral("DELETE"));
  EXPECT_TRUE(deletes[0].header(u"Authorization").value_or(QString()).startsWith(QStringLiteral("Bearer ")));
  EXPECT_EQ(idsOf(state.uploadedVideos()), QStringList({"v1"}));
  // The shorter list must also reach the preferences; otherwise the deleted upload would come back
  // at the next start.
  EXPECT_EQ(parseJson(*prefs->getString(kUploadsKey)).size(), 1u);
  EXPECT_TRUE(runTask(MediaProgressService::instance().loadEntries()).isEmpty());
  ASSERT_FALSE(state.notices().isEmpty());
  EXPECT_EQ(state.notices().last().text, QStringLiteral("Аудио өшірілді"));
}

TEST_F(MediaHubPageStateTest, AFailedUploadDeletionSaysWhyAndKeepsTheItem) {
  signIn();
  storeUploads(Json::array({uploadJson("v1", "Кітапбаян: видео")}));
  // The body is longer than what a notice shows, so the cut can be tested: exactly 300 of the 400
  // letters must appear, and 301 in a row must not.
  const QByteArray longBody = QByteArray(400, 'z');
  // Both refusals of access give the same request to sign in again, shown for the long time.
  // Another failure gives its own text and sets no duration, which leaves the notice to its
  // default.
  const struct {
    int status;
    QString shown;
    std::optional<qint64> duration;
  } cases[] = {
      {401, QStringLiteral("Өшіру үшін аккаунтқа қайта кіріңіз"), MediaHubState::kLongMessageMs},
      {403, QStringLiteral("Өшіру үшін аккаунтқа қайта кіріңіз"), MediaHubState::kLongMessageMs},
      {500, QStringLiteral("Медиа өшірілмеді: "), std::nullopt},
  };
  MediaHubState& state = open(user("admin"));
  runTask(state.restoreUploadedVideos());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/media/v1"),
               FakeAnswer::text(longBody, QStringLiteral("text/plain"), c.status));
    EXPECT_FALSE(runTask(state.deleteUploadedMedia(state.uploadedVideos()[0])));
    ASSERT_FALSE(state.notices().isEmpty());
    const ScreenNotice& notice = state.notices().last();
    EXPECT_TRUE(notice.text.startsWith(c.shown)) << notice.text.toStdString();
    EXPECT_EQ(notice.kind, ScreenNotice::Kind::Error);
    EXPECT_EQ(notice.durationMs, c.duration);
    if (c.status == 500) {
      EXPECT_TRUE(notice.text.contains(QStringLiteral("500")));
      // Only the start of the body.
      EXPECT_TRUE(notice.text.contains(QString(300, u'z')));
      EXPECT_FALSE(notice.text.contains(QString(301, u'z')));
    }
    // The item is removed only after the server agrees, so each failure leaves the list as it was
    // and the next case can use the same upload.
    EXPECT_EQ(state.uploadedVideos().size(), 1);
  }
  // Signed out: nothing is sent.
  runTask(tokens->writeToken(std::nullopt));
  runTask(tokens->writeRefreshToken(std::nullopt));
  // The three failed attempts above are still recorded, so they are cleared before the check that
  // a signed-out deletion sends nothing.
  fake.clearRequests();
  EXPECT_FALSE(runTask(state.deleteUploadedMedia(state.uploadedVideos()[0])));
  EXPECT_EQ(state.notices().last().text, QStringLiteral("Өшіру үшін аккаунтқа қайта кіріңіз"));
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/media/v1")).isEmpty());
}

TEST_F(MediaHubPageStateTest, OnlyAnAdministratorDeletesACourse) {
  signIn();
  answerCourses(Json::array({courseJson("c1", "Кітапбаян: бірінші"), courseJson("c2", "Кітапбаян: екінші")}));
  MediaHubState& editor = open(user("editor"));
  runTask(editor.loadMediaHub());
  // The right is checked before the question is put, so an editor sees no dialog and no request is
  // sent.
  runTask(editor.confirmDeleteCourse(editor.courses()[0]));
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/Course/c1")).isEmpty());

  MediaHubState& admin = open(user("admin"));
  runTask(admin.loadMediaHub());
  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(Json::object(), 500));
  // This call deletes without asking. That is why the questions list holds just one entry after
  // the confirmed deletion below.
  EXPECT_FALSE(runTask(admin.deleteCourse(admin.courses()[0])));
  EXPECT_TRUE(admin.notices().last().text.startsWith(QStringLiteral("Қате: ")))
      << admin.notices().last().text.toStdString();
  // A failed deletion leaves both courses listed, so index 0 is still "c1" for the second attempt.
  EXPECT_EQ(admin.courses().size(), 2);
  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(Json::object()));
  runTask(admin.confirmDeleteCourse(admin.courses()[0]));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0].title, QStringLiteral("Курсты түбегейлі өшіру"));
  ASSERT_EQ(admin.courses().size(), 1);
  EXPECT_EQ(admin.courses()[0].courseId, QStringLiteral("c2"));
  EXPECT_EQ(admin.notices().last().text, QStringLiteral("Курс өшірілді"));
  EXPECT_EQ(admin.notices().last().durationMs, std::optional<qint64>(MediaHubState::kLongMessageMs));
}

// The page is made again from what it keeps of the lists (the summaries,
// each course's kind and category) only when one of them changed.
TEST_F(MediaHubPageStateTest, ThePageFollowsEachChangeOfItsUploadsCoursesAndCategories) {
  signIn();
  answerCourses(Json::array(
      {courseJson("c1", "Кітапбаян: бірінші", {{"categoryName", "тарих"}}), courseJson("c2", "Кітапбаян: екінші")}));
  storeUploads(Json::array({uploadJson("a1", "Кітапбаян: аудио", "audio"), uploadJson("v1", "Кітапбаян: видео")}));
  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/media/a1"), FakeAnswer::json(Json::object()));
  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(Json::object()));
  MediaHubState& state = open(user("admin"));
  loadAll(state);
  // The ids are sorted because this test is about which entries are present, not their order. Each
  // call asks for the page again, so it sees what the hub holds at that moment.
  const auto shown = [&] {
    QStringList ids = idsOf(state.page().inView);
    ids.sort();
    return ids;
  };
  const auto categoryOf = [&](const QString& id) {
    for (const MediaCatalogEntry& entry : state.page().inView)
      if (entry.id == id) return entry.categoryLabel;
    return QString();
  };
  ASSERT_EQ(shown(), QStringList({"course_c1", "course_c2", "upload_a1", "upload_v1"}));
  // The second call comes with nothing changed in between, so a page that is kept and not made
  // again must give the same entries.
  EXPECT_EQ(shown(), QStringList({"course_c1", "course_c2", "upload_a1", "upload_v1"}));
  // No category is configured yet, so this is the label the course has on its own. It is kept to
  // prove at the end that the configured name really replaced it.
  const QString unconfigured = categoryOf(QStringLiteral("course_c1"));

  runTask(state.confirmDeleteUploadedMedia(state.uploadedVideos()[0]));
  EXPECT_EQ(shown(), QStringList({"course_c1", "course_c2", "upload_v1"}));
  runTask(state.confirmDeleteCourse(state.courses()[0]));
  EXPECT_EQ(shown(), QStringList({"course_c2", "upload_v1"}));

  // A configured category the course now matches.
  answerCourses(Json::array(
      {courseJson("c1", "Кітапбаян: бірінші", {{"categoryName", "тарих"}}), courseJson("c2", "Кітапбаян: екінші")}));
  // Categories are asked for separately by media type, so the answer depends on the query; a
  // single fixed answer would put the video category in the audio list as well.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), [](const FakeRequest& r) {
    if (r.queryValue(u"mediaType") == QStringLiteral("audio")) return FakeAnswer::json(Json::array());
    return FakeAnswer::json(Json::array({{{"id", 3}, {"name", "Тарих"}, {"mediaType", "video"}}}));
  });
  runTask(state.loadMediaHub());
  ASSERT_TRUE(waitUntil([&] { return state.pendingWork() == 0; }, "the hub settled"));
  // The course returns because the server lists it again, while the deleted upload stays away,
  // since a reload does not bring back what was removed from the stored list.
  EXPECT_EQ(shown(), QStringList({"course_c1", "course_c2", "upload_v1"}));
  // The course says "тарих" and the category "Тарих": they match regardless of case, and the entry
  // then shows the configured spelling.
  EXPECT_EQ(categoryOf(QStringLiteral("course_c1")), QStringLiteral("Тарих"));
  EXPECT_NE(unconfigured, QStringLiteral("Тарих")) << unconfigured.toStdString();
}

// Two video categories, one audio one; a video course, an audio course
// (its category matches nothing), uploads of both kinds.
class MediaHubChipsTest : public MediaHubPageStateTest {
 protected:
  // The base set-up runs first and answers with empty lists; the routes here then replace those
  // answers.
  void SetUp() override {
    MediaHubPageStateTest::SetUp();
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), [](const FakeRequest& r) {
      if (r.queryValue(u"mediaType") == QStringLiteral("audio"))
        return FakeAnswer::json(Json::array({{{"id", 9}, {"name", "Аудио кітап"}, {"mediaType", "audio"}}}));
      // The two categories are sent against their sort order on purpose, so chips in the right
      // order show that the hub sorts them itself.
      return FakeAnswer::json(
          Json::array({{{"id", 2}, {"name", "Тарих"}, {"mediaType", "video"}, {"sortOrder", 2}},
                       {{"id", 1}, {"name", "Жалпы"}, {"mediaType", "video"}, {"slug", "jalpy"}, {"sortOrder", 1}}}));
    });
    answerCourses(Json::array({courseJson("vc", "Кітапбаян: тарих", {{"categoryName", "тарих"}}),
                               courseJson("ac", "Аудио кітапбаян: ертегі", {{"categoryName", "Ертегі"}})}));
    // The first upload is placed by category id and the third by name. The second names an unknown
    // category and falls to "Жалпы", so "Тарих" counts v1 and the course vc, "Жалпы" only v2, and
    // "Аудио кітап" a1 and the course ac.
    storeUploads(Json::array({uploadJson("v1", "Кітапбаян: бір", "video", {{"mediaCategoryId", 2}}),
                              uploadJson("v2", "Кітапбаян: екі", "video", {{"mediaCategoryName", "Басқа"}}),
                              uploadJson("a1", "Кітапбаян: үн", "audio", {{"mediaCategoryName", "Аудио кітап"}})}));
  }
};

TEST_F(MediaHubChipsTest, ChipsSectionsAndBodyFollowTheTabAndTheCategory) {
  MediaHubState& state = open();
  loadAll(state);
  ASSERT_EQ(state.configuredCategories().size(), 3);
  const QString all = QString::fromLatin1(MediaHubState::kAllCategories);
  // A configured category's key is made of its media type and its id, so equal ids in the audio
  // and the video list would not collide.
  const QString history = QStringLiteral("media_category_video_2");
  const QString general = QStringLiteral("media_category_video_1");
  const QString audioBook = QStringLiteral("media_category_audio_9");
  // The audio course matched no name: it takes the audio default.
  const struct {
    MediaPrimaryTab tab;
    QString category;
    QList<MediaCategoryChipData> chips;
    // The key the page really filters by can differ from the one selected, as the last case shows.
    QString effective;
    QStringList courses;
    QStringList sections;
    // This count follows the tab and not the category: with "Тарих" selected on the first tab only
    // that section is shown, yet the count stays 5 and the chips keep their numbers.
    int shown;
  } cases[] = {
      {MediaPrimaryTab::all,
       all,
       {{audioBook, "Аудио кітап", 2}, {general, "Жалпы", 1}, {history, "Тарих", 2}},
       all,
       {"course_ac", "course_vc"},
       {audioBook, general, history},
       5},
      {MediaPrimaryTab::all,
       history,
       {{audioBook, "Аудио кітап", 2}, {general, "Жалпы", 1}, {history, "Тарих", 2}},
       history,
       {"course_vc"},
       {history},
       5},
      {MediaPrimaryTab::video,
       all,
       {{general, "Жалпы", 1}, {history, "Тарих", 2}},
       all,
       {"course_vc"},
       {general, history},
       3},
      {MediaPrimaryTab::audio, all, {{audioBook, "Аудио кітап", 2}}, all, {"course_ac"}, {audioBook}, 2},
      // A category without a chip on this tab shows everything.
      {MediaPrimaryTab::audio, history, {{audioBook, "Аудио кітап", 2}}, all, {"course_ac"}, {audioBook}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.tab));
    SCOPED_TRACE(c.category.toStdString());
    state.selectPrimaryTab(c.tab);
    // Choosing a tab must come before choosing a category, because it resets the category to the
    // one that shows everything.
    EXPECT_EQ(state.selectedCategoryKey(), all);
    state.selectCategory(c.category);
    const MediaHubPage page = state.page();
    EXPECT_EQ(page.chips, c.chips);
    EXPECT_EQ(page.effectiveCategory, c.effective);
    EXPECT_EQ(idsOf(page.courses), c.courses);
    EXPECT_EQ(keysOf(page.uploadSections), c.sections);
    EXPECT_EQ(page.shownCount, c.shown);
    EXPECT_EQ(page.totalCount, 5);
    // The stored key is kept even when it has no chip.
    EXPECT_EQ(state.selectedCategoryKey(), c.category);
  }
  // The tab tap resets the category.
  state.selectPrimaryTab(MediaPrimaryTab::audio);
  // The audio tab was already open and the last case had left the history key stored, so a tap on
  // the current tab resets it too.
  EXPECT_EQ(state.selectedCategoryKey(), all);
}

TEST_F(MediaHubChipsTest, WithoutConfiguredCategoriesTheChipsAreTheSectionsLargestFirst) {
  // The failed request leaves no configured categories but does not stop the load, so uploads and
  // courses are still there to be grouped.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), FakeAnswer::json(Json::object(), 500));
  MediaHubState& state = open();
  loadAll(state);
  ASSERT_TRUE(state.configuredCategories().isEmpty());
  const MediaHubPage page = state.page();
  // Each entry keeps its own label and the label's key: the upload with an
  // id but no name is labelled by its type.
  QStringList labels;
  int sum = 0;
  for (const MediaCategoryChipData& chip : page.chips) {
    labels << chip.label + u' ' + QString::number(chip.count);
    sum += chip.count;
    EXPECT_EQ(chip.key, MediaHubState::normalizeCategoryKey(chip.label));
  }
  // An equal sum means that every entry shown is counted under exactly one chip.
  EXPECT_EQ(sum, page.shownCount);
  // All of one size: by title.
  EXPECT_EQ(labels, QStringList({"Аудио кітап 1", "Басқа 1", "Видео 1", "Ертегі 1", "тарих 1"}));
  // Sections hold uploads only, so the two course labels have chips but no section. The key is the
  // label in lower case with a hyphen for the space.
  EXPECT_EQ(keysOf(page.uploadSections), QStringList({"аудио-кітап", "басқа", "видео"}));
  state.selectCategory(QStringLiteral("басқа"));
  EXPECT_EQ(keysOf(state.page().uploadSections), QStringList({"басқа"}));
  EXPECT_TRUE(state.page().courses.isEmpty());
}

// These texts come from static functions that are given the current time, so the test needs
// neither the fixture nor its clock.
TEST(MediaHubCardTexts, StatusSummariesMetaLinesAndCardBadges) {
  const auto withResults = [](QList<MediaVideoPlatformResult> results) {
    UploadedMediaItem item;
    item.platformResults = std::move(results);
    return MediaHubState::buildUploadedVideoStatusSummary(item);
  };
  using S = MediaVideoPublishStatus;
  const auto yt = MediaVideoPlatform::youtube;
  const auto tc = MediaVideoPlatform::tencent;
  EXPECT_EQ(withResults({}), std::nullopt);
  // A failure beside a publication that is still waiting is reported as partly ready, while a
  // failure beside a success, in the last case, is reported as an error. A success beside a
  // waiting one gives no status line at all.
  EXPECT_EQ(withResults({result(yt, S::pending), result(tc, S::failed)}), QStringLiteral("Статус: жартылай дайын"));
  EXPECT_EQ(withResults({result(yt, S::succeeded), result(tc, S::pending)}), std::nullopt);
  EXPECT_EQ(withResults({result(yt, S::pending), result(tc, S::inProgress)}),
            QStringLiteral("Статус: жарияланып жатыр"));
  EXPECT_EQ(withResults({result(yt, S::failed), result(tc, S::succeeded)}), QStringLiteral("Статус: қате бар"));

  const QDateTime now = QDateTime::fromString(QStringLiteral("2026-01-15T09:00:00Z"), Qt::ISODate);
  Course course;
  // An empty course shows just the default name, with no separators for the parts it lacks: the
  // instructor, the views and the age.
  EXPECT_EQ(MediaHubState::buildVideoMetaLine(course, now), QStringLiteral("Maralen Video"));
  course.instructorName = QStringLiteral(" Асан ");
  course.studentCount = 12'300;
  RecordDateTime at;
  at.microsSinceEpoch = now.addDays(-3).toMSecsSinceEpoch() * 1000;
  course.updatedAt = at;
  // The instructor's name is trimmed and takes the place of the default, 12,300 students are
  // shortened to whole thousands, and the age is counted from the last update.
  EXPECT_EQ(MediaHubState::buildVideoMetaLine(course, now), QStringLiteral("Асан • 12K views • 3 days ago"));
  UploadedMediaItem item;
  item.uploadedAt.microsSinceEpoch = now.addSecs(-30).toMSecsSinceEpoch() * 1000;
  EXPECT_EQ(MediaHubState::buildUploadedVideoMetaLine(item, now), QStringLiteral("Maralen Studio • Just now"));

  MediaCatalogEntry entry;
  entry.mediaType = QStringLiteral("audio");
  entry.categoryLabel = QStringLiteral(" Әдебиет ");
  // "АУДИО" repeats the entry's type and "әдебиет" its category, so both go, as does the empty
  // badge. " Жаңа " is trimmed, and the second "жаңа" is a duplicate in another case. "Видео"
  // stays because this entry is audio.
  entry.badges = {QStringLiteral("АУДИО"), QStringLiteral("әдебиет"), QStringLiteral(" Жаңа "),
                  QStringLiteral("жаңа"),  QStringLiteral(""),        QStringLiteral("Видео")};
  EXPECT_EQ(MediaHubState::visibleCardBadges(entry), QStringList({"Жаңа", "Видео"}));
}

class MediaHubDailyTest : public MediaHubPageStateTest {
 protected:
  // The fake service is put in before anything is loaded, because a load is what asks for the
  // copy.
  MediaHubState& openWithCopies(std::optional<UserModel> who = std::nullopt) {
    MediaHubState& state = open(std::move(who));
    state.setDailyDiscoveryService(std::make_unique<DailyDiscoveryService>(
        [this](QList<DailyDiscoveryCandidate> candidates, QDateTime, QString owner,
               QString scope) -> QCoro::Task<DailyDiscoveryCopy> {
          // The request is written down before the wait at the gate, so a test can see that it was
          // made while its answer is still held back. The text reads owner, scope and number of
          // candidates, such as "guest/media/1".
          asked << owner + u'/' + scope + u'/' + QString::number(candidates.size());
          // An owner without a gate gets a null pointer and is answered at once. The local copy
          // keeps the gate alive while the coroutine waits on it.
          auto gate = gates.value(owner);
          if (gate) co_await gate->wait();
          DailyDiscoveryCopy copy;
          // The reason names the owner, so a test can tell whose answer was kept. Taking the first
          // candidate requires that the list is not empty.
          copy.reasons.insert(candidates.front().id, QStringLiteral("Себебі: ") + owner);
          co_return copy;
        }));
    return state;
  }
  QStringList asked;
  QHash<QString, std::shared_ptr<Gate>> gates;
};

TEST_F(MediaHubDailyTest, ThePickIsRememberedPerTabAndMovesOnlyWithTheSlot) {
  answerCourses(Json::array({courseJson("c1", "Кітапбаян: бірінші"), courseJson("c2", "Кітапбаян: екінші"),
                             courseJson("c3", "Аудио кітапбаян: үшінші")}));
  MediaHubState& state = openWithCopies();
  loadAll(state);
  const QList<MediaCatalogEntry> inView = state.page().inView;
  ASSERT_EQ(inView.size(), 3);
  // A slot lasts three hours. At hour 10 it is 3, which picks index 0 of three entries and, once
  // one is gone, index 1 of the remaining two.
  const int slot = state.discoveryTime().time().hour() / 3;
  std::optional<MediaCatalogEntry> pick = state.dailyPickFor(inView);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->id, inView[slot % 3].id);
  EXPECT_EQ(state.dailyPick(MediaPrimaryTab::all), pick->id);
  // The pick stays while it is a candidate, whatever the order.
  QList<MediaCatalogEntry> reversed(inView.rbegin(), inView.rend());
  EXPECT_EQ(state.dailyPickFor(reversed)->id, pick->id);
  // Once it is gone, the slot picks again and is remembered.
  QList<MediaCatalogEntry> without;
  for (const MediaCatalogEntry& e : inView)
    if (e.id != pick->id) without << e;
  const QString next = state.dailyPickFor(without)->id;
  EXPECT_EQ(next, without[slot % 2].id);
  EXPECT_EQ(state.dailyPick(MediaPrimaryTab::all), next);
  // Another tab keeps a pick of its own.
  state.selectPrimaryTab(MediaPrimaryTab::audio);
  const QList<MediaCatalogEntry> audio = state.page().inView;
  ASSERT_EQ(audio.size(), 1);
  EXPECT_EQ(state.dailyPickFor(audio)->id, QStringLiteral("course_c3"));
  EXPECT_EQ(state.dailyPick(MediaPrimaryTab::all), next);
  // Nothing playable: no card.
  QList<MediaCatalogEntry> unplayable = audio;
  // An entry with no open action cannot be played, so it is no candidate even when it is the only
  // one.
  unplayable[0].onOpen = nullptr;
  EXPECT_FALSE(state.dailyPickFor(unplayable));

  // A refresh in the same slot keeps every pick; after the slot, all go.
  const QDateTime before = state.discoveryTime();
  runTask(state.refresh());
  EXPECT_EQ(state.discoveryTime(), before);
  EXPECT_EQ(state.dailyPick(MediaPrimaryTab::all), next);
  // This counts whole hours to the next multiple of three: at hour 10 it is two hours, at hour 9
  // three. It is never zero, so the clock always lands in the following slot, whatever the
  // minutes.
  const qint64 toNextSlot = (3 - state.discoveryTime().time().hour() % 3) * 3'600'000LL;
  clock->advance(toNextSlot);
  runTask(state.refresh());
  EXPECT_NE(state.discoveryTime(), before);
  // The picks of both tabs are dropped by the refresh itself, before either tab asks for a new
  // one.
  EXPECT_FALSE(state.dailyPick(MediaPrimaryTab::all));
  EXPECT_FALSE(state.dailyPick(MediaPrimaryTab::audio));
}

TEST_F(MediaHubDailyTest, TheCopyIsAskedOncePerOwnerAndDayAndALateOneIsDropped) {
  answerCourses(Json::array({courseJson("c1", "Кітапбаян: бірінші")}));
  // Holding the guest's answer back makes it arrive after the change of user, which is the order
  // this test needs.
  gates.insert(QStringLiteral("guest"), std::make_shared<Gate>());
  MediaHubState& state = openWithCopies();
  runTask(state.primeMediaHub());
  ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }, "the guest's copy asked"));
  EXPECT_EQ(asked, QStringList({"guest/media/1"}));
  const QString day = HomeDiscoverySelection::dayKey(state.discoveryTime());
  // The key is set when the copy is asked for, not when it arrives: the guest's answer is still
  // waiting here. That is what keeps the second load from asking again.
  EXPECT_EQ(state.dailyDiscoveryCopyKey(), QStringLiteral("guest:") + day);
  // Another load of the same owner and day asks nothing more.
  runTask(state.loadMediaHub());
  EXPECT_EQ(asked.size(), 1);
  // The user signs in: the next load asks under the new owner, and the
  // guest's late answer is dropped.
  state.setCurrentUser(user("editor"));
  runTask(state.loadMediaHub());
  // Only the user's answer can end this wait, since the guest's is still behind its gate.
  ASSERT_TRUE(waitUntil([&] { return state.dailyDiscoveryReasons().size() == 1; }, "the user's copy"));
  EXPECT_EQ(state.dailyDiscoveryCopyKey(), QStringLiteral("u1:") + day);
  EXPECT_EQ(state.dailyDiscoveryReasons().value(QStringLiteral("course_c1")), QStringLiteral("Себебі: u1"));
  gates.value(QStringLiteral("guest"))->open();
  // With no work pending, the guest's late answer has been handled, so the last check proves that
  // it was dropped and not merely still on its way.
  ASSERT_TRUE(waitUntil([&] { return state.pendingWork() == 0; }, "the hub settled"));
  EXPECT_EQ(state.dailyDiscoveryReasons().value(QStringLiteral("course_c1")), QStringLiteral("Себебі: u1"));
}

}  // namespace
}  // namespace maralen::testing
