// The profile's media activity and AI usage: stored progress entries
// against the real progress store, the times, the course looked up on the
// fake service and where an item opens (the player on its lesson or the
// course page), failures, and the usage figures.
#include "controllers/profile/profile_screen_state.h"

#include "services/account_fixture.h"
#include "services/media_progress_service.h"

namespace maralen::testing {
namespace {

// The id doubles as the title, so a failed comparison shows which content it was. An upload status
// is written only when one is given.
Json content(const char* id, int order, bool published = true, const char* upload = nullptr) {
  Json c{{"contentId", id}, {"title", id}, {"contentType", "Video"}, {"orderIndex", order}, {"isPublished", published}};
  if (upload) c["uploadStatus"] = upload;
  return c;
}

// Two standalone contents and two sections, given out of order.
Json course(bool withThumbnail = true) {
  // Seven contents in all: five are plain, "hidden" is unpublished and "encoding" has its upload
  // still in the state Processing.
  Json c{{"courseId", "c1"},
         {"title", "Домбыра"},
         {"coverUrl", "https://media.invalid/cover.jpg"},
         {"standaloneContents", Json::array({content("s2", 2), content("s1", 1)})},
         {"sections", Json::array({Json{{"sectionId", "B"},
                                        {"orderIndex", 2},
                                        {"contents", Json::array({content("b2", 2), content("b1", 1)})}},
                                   Json{{"sectionId", "A"},
                                        {"orderIndex", 1},
                                        {"contents", Json::array({content("a1", 1), content("hidden", 2, false),
                                                                  content("encoding", 3, true, "Processing")})}}})}};
  // Without this key the course has only its cover picture, which is then expected to be handed on
  // instead.
  if (withThumbnail) c["thumbnailUrl"] = "https://media.invalid/thumb.jpg";
  return c;
}

class ProfileMediaCardTest : public AccountTest {
 protected:
  // A request with no route of its own gets a 404 with an empty object, so a test sets up only the
  // answers it cares about. The sign-in has to come before a state is started.
  void SetUp() override {
    AccountTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
    signIn();
    fake.route("GET", "/api/User/profile", FakeAnswer::json(Json{{"id", "u1"}, {"username", "asel"}}));
  }
  void TearDown() override {
    // A test that resets its state itself leaves nothing to close here. Otherwise the state is
    // closed first and destroyed only once its pending work has ended, as that work still uses it.
    // The base fixture goes last because the state talks to the fake service it holds. An EXPECT
    // lets the rest of the teardown run even after a timeout.
    if (state) {
      state->dispose();
      EXPECT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state's work to end"));
    }
    state.reset();
    AccountTest::TearDown();
  }
  // A test must store its progress entries and set its routes before this call if the start is to
  // see them. The reference holds until the state is reset or replaced.
  ProfileScreenState& started() {
    state = std::make_unique<ProfileScreenState>();
    state->start();
    EXPECT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state to settle"));
    return *state;
  }
  void watch(const QString& content, const QString& type, int percent, qint64 position, bool done = false) {
    runTask(MediaProgressService::instance().saveProgress(QStringLiteral("c1"), QStringLiteral("Домбыра"), content,
                                                          QStringLiteral("Сабақ ") + content, type, std::nullopt,
                                                          percent, position, 600, done));
    // The virtual clock stands still by itself; a second between two saves gives each entry its
    // own time, which the newest-first order rests on.
    clock.clock.advance(1'000);
  }
  // Only the two ids are filled in, so opening an item has to work from these alone.
  MediaProgressEntry entryFor(const QString& contentId) {
    MediaProgressEntry entry;
    entry.courseId = QStringLiteral("c1");
    entry.contentId = contentId;
    return entry;
  }

  std::unique_ptr<ProfileScreenState> state;
};

TEST_F(ProfileMediaCardTest, StoredProgressGivesTheCountsAndTheNewestUnfinishedItems) {
  // The items 0 and 3 are audio, the other four video, which gives the 2 and 4 expected below.
  for (int i = 0; i < 6; ++i)
    watch(QStringLiteral("v%1").arg(i), i % 3 == 0 ? QStringLiteral("audio") : QStringLiteral("video"), 10 + i, 60);
  // The finished items are saved last and so are the newest: if they were not left out, they would
  // stand before v5.
  watch(QStringLiteral("done1"), QStringLiteral("video"), 100, 600, true);
  watch(QStringLiteral("done2"), QStringLiteral("audio"), 100, 600, true);
  ProfileScreenState& s = started();
  const MediaProgressSummary& summary = s.mediaProgressSummary();
  EXPECT_EQ(summary.inProgressCount, 6);
  EXPECT_EQ(summary.completedCount, 2);
  EXPECT_EQ(summary.inProgressAudioCount, 2);
  EXPECT_EQ(summary.inProgressVideoCount, 4);
  QStringList ids;
  // The state's list may be longer than what is shown, so the test cuts it by the shown count.
  for (const MediaProgressEntry& e : s.continueWatching().mid(0, ProfileScreenState::kContinueMediaShown))
    ids << e.contentId;
  EXPECT_EQ(ids, QStringList({"v5", "v4", "v3", "v2"})) << "newest first, four shown";
}

TEST_F(ProfileMediaCardTest, TimesArePlainMinutesAndSeconds) {
  // Minutes run on past 59 without an hours part: 3725 s is 62 * 60 + 5, so "62:05". Seconds have
  // two digits, and a negative time counts as zero.
  const struct {
    qint64 seconds;
    const char* shown;
  } cases[] = {{0, "0:00"}, {5, "0:05"}, {125, "2:05"}, {3725, "62:05"}, {-5, "0:00"}};
  for (const auto& c : cases)
    EXPECT_EQ(ProfileScreenState::formatMediaProgressTime(c.seconds), QString::fromUtf8(c.shown)) << c.seconds;
}

TEST_F(ProfileMediaCardTest, ThePlaylistIsStandaloneFirstThenSectionsInOrderPublishedAndPlayableOnly) {
  // Standalone s1 and s2 come first, then section A before B by order index, each sorted inside.
  // "hidden" and "encoding" drop out of A.
  QStringList ids;
  for (const CourseContent& c : ProfileScreenState::buildPlayableMediaContents(Course::fromJson(course())))
    ids << c.contentId;
  EXPECT_EQ(ids, QStringList({"s1", "s2", "a1", "b1", "b2"}));
}

TEST_F(ProfileMediaCardTest, AnItemOpensThePlayerOnItsLessonElseTheCoursePage) {
  // The position is an index into the whole playlist s1, s2, a1, b1, b2, so b1 is 3. "hidden" and
  // "encoding" are in the course but not playable, and "gone" is not in it at all; all three lead
  // to the course page.
  const struct {
    const char* content;
    int position;  // -1: the course page
    bool thumbnail;
    const char* handedPicture;
  } cases[] = {
      {"b1", 3, true, "https://media.invalid/thumb.jpg"},
      {"s1", 0, false, "https://media.invalid/cover.jpg"},
      {"hidden", -1, true, "https://media.invalid/thumb.jpg"},
      {"encoding", -1, true, "https://media.invalid/thumb.jpg"},
      {"gone", -1, true, "https://media.invalid/thumb.jpg"},
  };
  ProfileScreenState& s = started();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The route is replaced for each case while the state stays the same, so the s1 case passes
    // only if the course is asked for again: it expects the cover, not the earlier thumbnail.
    fake.route("GET", "/api/Course/c1", FakeAnswer::json(course(c.thumbnail)));
    const std::optional<ProfileScreenState::MediaOpening> opening =
        runTask(s.resolveContinueMediaEntry(entryFor(QString::fromLatin1(c.content))));
    ASSERT_TRUE(opening.has_value());
    EXPECT_EQ(opening->course.courseId, QStringLiteral("c1"));
    EXPECT_EQ(opening->opensPlayer(), c.position >= 0);
    EXPECT_EQ(opening->position, c.position);
    if (c.position >= 0) {
      // The size is asserted first, since the lookup by position below needs an index within the
      // list.
      ASSERT_EQ(opening->playlist.size(), 5);
      EXPECT_EQ(opening->playlist.at(c.position).contentId, QString::fromLatin1(c.content));
    }
    EXPECT_EQ(opening->thumbnailUrl, std::optional<QString>(QString::fromLatin1(c.handedPicture)));
  }
  // Falling back to the course page is a normal outcome and gives the user no notice.
  EXPECT_TRUE(s.notices().isEmpty());
}

TEST_F(ProfileMediaCardTest, AnUnknownCourseIsSilentAndAFailureSaysSo) {
  ProfileScreenState& s = started();
  fake.route("GET", "/api/Course/c1", FakeAnswer::json(Json{{"title", "Not Found"}}, 404));
  EXPECT_FALSE(runTask(s.resolveContinueMediaEntry(entryFor(QStringLiteral("b1")))).has_value());
  EXPECT_TRUE(s.notices().isEmpty());

  // The body holds an internal address, so the check below can tell that the server's text is not
  // passed on to the user as it came.
  fake.route("GET", "/api/Course/c1", FakeAnswer::text("upstream at http://10.9.8.7/api", "text/plain", 500));
  EXPECT_FALSE(runTask(s.resolveContinueMediaEntry(entryFor(QStringLiteral("b1")))).has_value());
  ASSERT_EQ(s.notices().size(), 1);
  EXPECT_EQ(s.notices().front().kind, ScreenNotice::Kind::Error);
  EXPECT_TRUE(s.notices().front().text.startsWith(QStringLiteral("Медияны ашу мүмкін болмады: ")))
      << s.notices().front().text.toStdString();
  EXPECT_FALSE(s.notices().front().text.contains(u"10.9.8.7"));

  // The text is made fit to show, then cut.
  const QString shown = ProfileScreenState::mediaOpenFailureText(QString(300, u'қ'));
  // The limit of 240 applies to the failure text alone; the prefix and the three dots come on top
  // of it.
  EXPECT_EQ(shown, QStringLiteral("Медияны ашу мүмкін болмады: ") + QString(240, u'қ') + QStringLiteral("..."));

  // A tab closed meanwhile ends quietly.
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer slow = FakeAnswer::json(course());
  // The gate holds the answer back, so that the closing falls between the request and its answer.
  slow.stall = gate;
  fake.route("GET", "/api/Course/c1", slow);
  QCoro::Task<std::optional<ProfileScreenState::MediaOpening>> opening =
      s.resolveContinueMediaEntry(entryFor(QStringLiteral("b1")));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the course request"));
  // The state is closed before the gate opens; the other way round the answer could be used before
  // the closing. The fixture still owns the object, so the task can run to its end.
  s.dispose();
  gate->release();
  EXPECT_FALSE(runTask(std::move(opening)).has_value());
  // The one notice is still that of the 500 above.
  EXPECT_EQ(s.notices().size(), 1);
}

TEST_F(ProfileMediaCardTest, UsageFiguresForLimitsAndRemainingCounts) {
  // Used is limit less remaining: 50 - 20 = 30, a share of 0.6. A missing number leaves both
  // unknown, and a limit of 0 gives no share, as there is nothing to divide by. Used is held
  // between 0 and the limit, but the share is not: 12 left of 10 gives 0 and -0.2, -2 left gives
  // 10 and 1.2.
  const struct {
    std::optional<qint64> limit;
    std::optional<qint64> remaining;
    std::optional<qint64> used;
    std::optional<double> share;
  } cases[] = {
      {50, 20, 30, 0.6},
      {std::nullopt, 20, std::nullopt, std::nullopt},
      {50, std::nullopt, std::nullopt, std::nullopt},
      {0, 0, 0, std::nullopt},
      {10, 12, 0, -0.2},
      {10, -2, 10, 1.2},
  };
  for (const auto& c : cases) {
    ProfileOverview overview;
    overview.deepSeekLimit = c.limit;
    overview.deepSeekRemaining = c.remaining;
    const ProfileScreenState::UsageFigures figures = ProfileScreenState::usageFigures(overview);
    // The -99 marks a missing number in the trace text only; it is not a value under test.
    SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.limit.value_or(-99)).arg(c.remaining.value_or(-99)).toStdString());
    EXPECT_EQ(figures.limit, c.limit);
    EXPECT_EQ(figures.remaining, c.remaining);
    EXPECT_EQ(figures.used, c.used);
    ASSERT_EQ(figures.share.has_value(), c.share.has_value());
    if (c.share) {
      EXPECT_DOUBLE_EQ(*figures.share, *c.share);
    }
  }
}

TEST_F(ProfileMediaCardTest, AQuotaOfTheWrongTypeHidesTheUsageCard) {
  // One usable number is enough to show the card, as the second row has no limit. An array, an
  // object, a boolean and a string are not read as numbers.
  const struct {
    Json report;
    bool shown;
  } cases[] = {
      {Json{{"dailyLimit", 20}, {"remaining", 5}}, true},
      {Json{{"remaining", 5}}, true},
      {Json{{"dailyLimit", Json::array({20})}, {"remaining", Json{{"n", 5}}}}, false},
      {Json{{"dailyLimit", true}, {"remaining", "lots"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dumpJson(c.report).toStdString());
    fake.route("GET", "/api/rate-limit/deepseek", FakeAnswer::json(c.report));
    ProfileScreenState& s = started();
    // The start's own full sync may have been dropped, so the figures are loaded explicitly.
    runTask(s.loadUserStats());
    ASSERT_TRUE(s.overview().has_value());
    EXPECT_EQ(s.showsUsageCard(), c.shown);
    // Each case needs a state of its own, closed and drained as in TearDown before it is
    // destroyed.
    state->dispose();
    EXPECT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }));
    state.reset();
  }
}

}  // namespace
}  // namespace maralen::testing
