// The lesson player's progress: when the store is written, which "progress"
// and "complete" events the service receives, where a lesson resumes, the
// forced saves on hide and on close, and the move to the next audio lesson.
// A scripted audio player reports the positions; one test plays a real
// clip to its end on libmpv.
#include "controllers/courses/lesson_player_fixture.h"

namespace maralen::testing {
namespace {

// The lessons a state asked to be replaced by, in order.
struct Advances {
  // The receiver is the connection's context object, so the connection ends with this recorder and
  // the lambda cannot run on a destroyed one.
  explicit Advances(LessonPlayerState& state) {
    QObject::connect(&state, &LessonPlayerState::advanceRequested, &receiver,
                     [this](const LessonPlayerInput& next) { seen.append(next); });
  }
  QObject receiver;
  QList<LessonPlayerInput> seen;
};

// Counts the store's change signals as saves. Tests open a lesson with ready(), which resets the
// counters, then move it with at() and compare savesSettled() with the number of saves expected so
// far.
class LessonPlayerProgressTest : public LessonPlayerTest {
 protected:
  void SetUp() override {
    LessonPlayerTest::SetUp();
    // The service is a shared instance that outlives the test, so the connection is tied to
    // listener and ends with the fixture.
    QObject::connect(&MediaProgressService::instance(), &MediaProgressService::changes, &listener, [this] { ++saves; });
  }
  // An audio lesson on the scripted player, ready.
  LessonPlayerState& ready(const CourseContent& content, qint64 playerDurationMs, QList<CourseContent> playlist = {},
                           std::optional<int> index = std::nullopt) {
    servePlay(content.contentId, Json{{"playUrl", "/api/MediaFile/a1/stream"}});
    // Must be set before the state opens, since the scripted player reads it while it opens the
    // URL. With 0 the player's length stays unknown.
    script->durationMs = playerDurationMs;
    LessonPlayerState& state = open(inputFor(content, std::move(playlist), index), scriptedEngine());
    EXPECT_TRUE(settled(state));
    EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
    // The "open" event has to arrive before the requests are cleared, or it could land later and
    // be counted among the test's own events.
    EXPECT_TRUE(waitUntil([&] { return events().contains(QStringLiteral("open lesson_player")); }, "the open"));
    letEventsRun(20);
    fake.clearRequests();
    saves = 0;
    return state;
  }
  // Reports a position and lets the save and the event land.
  void at(qint64 seconds) {
    // Filled in when a scripted player is constructed, so this stops a test that has no live one
    // before the pointer is used.
    ASSERT_NE(script->last, nullptr);
    script->last->reportPosition(seconds * 1000);
    letEventsRun(30);
  }
  // The saves so far, once the store has written those expected (a first
  // write takes longer: it makes the preferences file).
  int savesSettled(int expected = 0) {
    if (expected > 0) {
      EXPECT_TRUE(waitUntil([&] { return saves >= expected; }, "the saves"));
    }
    // Runs on after the expected count is reached, so that a surplus save shows up in the returned
    // number. With 0 expected this is the whole wait.
    letEventsRun(60);
    return saves;
  }

  QObject listener;
  int saves = 0;
};

// Saves and events keep separate distances. A save needs 5 s of movement in either direction from
// the last save, an event 30 s forward from the last event, so one position can cause either, both
// or neither.
TEST_F(LessonPlayerProgressTest, SavesFollowFiveSecondsOfMovementAndEventsThirtySeconds) {
  LessonPlayerState& state = ready(lesson(QStringLiteral("l1"), QStringLiteral("Audio")), 1'000'000);
  // 1 s of 1000 s rounds to 0 %: nothing.
  at(1);
  EXPECT_EQ(savesSettled(0), 0);
  EXPECT_FALSE(state.lastSavedPositionSeconds());
  at(100);
  EXPECT_EQ(savesSettled(1), 1);
  // 4 s past the save at 100 is too little; 105 makes it 5 s and saves.
  at(104);
  EXPECT_EQ(savesSettled(1), 1);
  at(105);
  EXPECT_EQ(savesSettled(2), 2);
  // 129 is 24 s past the save at 105, so it saves, but it is only 29 s past the event at 100. 130
  // is the reverse: 1 s past the save, 30 s past the event. That makes three saves and two events.
  at(129);
  at(130);
  EXPECT_EQ(savesSettled(3), 3);
  // A backward seek: a save, but no event until 30 s past the last one.
  at(50);
  // 159 saves, being far from the save at 50, but is 29 s past the event at 130. 160 sends the
  // third event and is not saved.
  at(159);
  at(160);
  ASSERT_TRUE(waitUntil([&] { return events().size() >= 3; }, "three progress events"));
  // Three events are already in; the extra run gives an unwanted fourth the time to arrive before
  // the exact comparison.
  letEventsRun(50);
  EXPECT_EQ(sortedEvents(),
            QStringList({"progress lesson_player_progress 10 100", "progress lesson_player_progress 13 130",
                         "progress lesson_player_progress 16 160"}));
  const std::optional<MediaProgressEntry> entry = stored(QStringLiteral("l1"));
  ASSERT_TRUE(entry);
  // The last save was at 159, as 160 lay only 1 s further on. 159 of 1000 s is 15.9 %, stored as
  // 16.
  EXPECT_EQ(entry->positionSeconds, 159);
  EXPECT_EQ(entry->durationSeconds, 1000);
  EXPECT_EQ(entry->progressPercent, 16);
  EXPECT_EQ(entry->contentType, QStringLiteral("audio"));
  EXPECT_FALSE(entry->isCompleted);
}

// The player reports 200 s, so 178 s is 89 % and 180 s is exactly 90 %, the point where the lesson
// counts as complete.
TEST_F(LessonPlayerProgressTest, NinetyPercentCompletesOnceAndEverySaveAfterIsCompleted) {
  LessonPlayerState& state = ready(lesson(QStringLiteral("l1"), QStringLiteral("Audio")), 200'000);
  at(100);
  at(178);
  EXPECT_FALSE(state.completionTracked());
  at(180);
  EXPECT_TRUE(state.completionTracked());
  const int afterCompletion = 4;  // 100, 178, and 180 twice: the completion's and its own
  EXPECT_EQ(savesSettled(afterCompletion), afterCompletion);
  // Each of these lies 1 s after the one before, which would be too close for an ordinary save.
  at(181);
  at(182);
  EXPECT_EQ(savesSettled(afterCompletion + 2), afterCompletion + 2);  // every update from 90 % on
  ASSERT_TRUE(waitUntil([&] { return events().size() >= 3; }, "the events"));
  letEventsRun(50);
  // 180 sends "complete" but no "progress", being only 2 s past the event at 178. 181 and 182 add
  // no second "complete".
  EXPECT_EQ(sortedEvents(), QStringList({"complete lesson_player 90 180", "progress lesson_player_progress 50 100",
                                         "progress lesson_player_progress 89 178"}));
  std::optional<MediaProgressEntry> entry = stored(QStringLiteral("l1"));
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->isCompleted);
  // The store keeps a completed lesson at its end.
  EXPECT_EQ(entry->positionSeconds, 200);
  EXPECT_EQ(entry->progressPercent, 100);
  // A seek back below 90 %: ordinary saves again, not completed.
  at(100);
  ASSERT_TRUE(waitUntil([&] { return !stored(QStringLiteral("l1"))->isCompleted; }, "an ordinary save"));
  EXPECT_EQ(stored(QStringLiteral("l1"))->positionSeconds, 100);
  // Going back to 100 sends nothing: it lies behind the last progress event, and the completion
  // was already reported.
  EXPECT_EQ(events().size(), 3);
}

TEST_F(LessonPlayerProgressTest, WithoutThePlayersLengthTheLessonsLengthCountsAndNothingCompletes) {
  LessonPlayerState& state = ready(lesson(QStringLiteral("l1"), QStringLiteral("Audio"), std::nullopt, qint64(200)), 0);
  // 190 of the lesson's own 200 s is 95 %, past the completion mark, yet completion is not tracked
  // because the player itself gave no length.
  at(190);
  EXPECT_FALSE(state.completionTracked());
  ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("l1")).has_value(); }, "the save"));
  const std::optional<MediaProgressEntry> entry = stored(QStringLiteral("l1"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->durationSeconds, 200);
  // Saved as completed past 89 %, never reported.
  EXPECT_TRUE(entry->isCompleted);
  EXPECT_EQ(entry->positionSeconds, 200);
  letEventsRun(50);
  EXPECT_TRUE(events().isEmpty());

  // No length anywhere: nothing is stored and nothing is sent.
  LessonPlayerState& unknown = ready(lesson(QStringLiteral("l2"), QStringLiteral("Audio")), 0);
  // Opening l2 made a newer player, so at() now drives that one, and ready() has set the save
  // count back to 0.
  at(40);
  EXPECT_EQ(savesSettled(0), 0);
  EXPECT_FALSE(unknown.lastSavedPositionSeconds());
  EXPECT_TRUE(events().isEmpty());
}

// Of 600 s, 35 saves and sends an event. 45 saves, being 10 s on, but is too near for a second
// event. The forced saves and events then ignore both distances.
TEST_F(LessonPlayerProgressTest, HidingAndClosingForceASaveAndAnEvent) {
  LessonPlayerState& state = ready(lesson(QStringLiteral("l1"), QStringLiteral("Audio")), 600'000);
  at(35);
  at(45);
  ASSERT_TRUE(waitUntil([&] { return events().size() == 1; }, "the first event"));
  EXPECT_EQ(state.lastProgressEventSeconds(), std::optional<qint64>(35));
  const int before = 2;
  EXPECT_EQ(savesSettled(before), before);
  LifecycleSource::instance().setState(AppLifecycleState::Hidden);
  // The position is still 45, the one saved last, so an ordinary update would not have written it
  // again. 45 of 600 s is 7.5 %, sent as 8.
  EXPECT_EQ(savesSettled(before + 1), before + 1);
  ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }, "the forced event"));
  EXPECT_EQ(events().last(), QStringLiteral("progress lesson_player_progress 8 45"));
  LifecycleSource::instance().setState(AppLifecycleState::Resumed);
  // Neither coming back nor turning inactive forces a save; the count stays where hiding left it.
  LifecycleSource::instance().setState(AppLifecycleState::Inactive);
  EXPECT_EQ(savesSettled(before + 1), before + 1);

  at(47);  // within 4 s of the last save: not saved
  EXPECT_EQ(stored(QStringLiteral("l1"))->positionSeconds, 45);
  // Closing writes the 47 that the distance rule had held back and sends it as well, though it is
  // only 2 s past the forced event at 45.
  state.dispose();
  ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("l1"))->positionSeconds == 47; }, "the closing save"));
  ASSERT_TRUE(waitUntil([&] { return events().size() == 3; }, "the closing event"));
  EXPECT_EQ(events().last(), QStringLiteral("progress lesson_player_progress 8 47"));
  // Closed: the player went, later notices change nothing.
  ASSERT_TRUE(waitUntil([&] { return script->log->contains(QStringLiteral("dispose")); }, "the player closed"));
  // Going from inactive to hidden is a real change of state, so a player still listening would
  // save here and raise the count above 4.
  LifecycleSource::instance().setState(AppLifecycleState::Hidden);
  EXPECT_EQ(savesSettled(before + 2), before + 2);
}

TEST_F(LessonPlayerProgressTest, TheResumePointFollowsTheStoredEntryAndTheLength) {
  const struct {
    qint64 stored;
    bool completed;
    std::optional<qint64> lessonSeconds;
    std::optional<qint64> resume;
  } cases[] = {
      {2, false, 600, std::nullopt},       {598, false, 600, 595},      {300, true, 600, std::nullopt},
      {3'000, false, std::nullopt, 3'000}, {6, false, 7, std::nullopt}, {120, false, 600, 120},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // A fresh id for each case keeps the stored entries apart.
    const QString id = QStringLiteral("r%1").arg(++n);
    // Stored before the lesson opens, because the set-up looks up the resume point and seeks to
    // it.
    runTask(MediaProgressService::instance().saveProgress(
        QString::fromLatin1(kCourse), QStringLiteral("Курс"), id, QStringLiteral("Сабақ"), QStringLiteral("audio"),
        std::nullopt, c.completed ? 100 : 10, c.stored, 600, c.completed));
    // The cases share one script, so a seek from an earlier case would otherwise still be in the
    // log.
    script->log->clear();
    LessonPlayerState& state = ready(lesson(id, QStringLiteral("Audio"), std::nullopt, c.lessonSeconds), 0);
    EXPECT_EQ(state.resolveResumePosition(), c.resume);
    const bool sought = script->log->contains(QStringLiteral("seek %1").arg(c.resume.value_or(-1) * 1000));
    EXPECT_EQ(sought, c.resume.has_value());
    if (c.resume) {
      EXPECT_EQ(state.positionMs(), *c.resume * 1000);
      // The resume point counts as already saved.
      EXPECT_EQ(state.lastSavedPositionSeconds(), c.resume);
    }
  }
}

// The type is compared without regard to case or surrounding spaces, so " AUDIO " counts as audio
// and both spellings of video are passed over.
TEST_F(LessonPlayerProgressTest, TheNextAudioLessonSkipsOtherTypes) {
  const QList<CourseContent> mixed{
      lesson(QStringLiteral("a1"), QStringLiteral("Audio")), lesson(QStringLiteral("v1"), QStringLiteral("Video")),
      lesson(QStringLiteral("v2"), QStringLiteral("video")), lesson(QStringLiteral("a2"), QStringLiteral(" AUDIO ")),
      lesson(QStringLiteral("a3"), QStringLiteral("Audio"))};
  const struct {
    QString current;
    std::optional<int> index;
    std::optional<const char*> next;
  } cases[] = {
      {QStringLiteral("a1"), 0, "a2"},
      {QStringLiteral("a1"), std::nullopt, "a2"},
      {QStringLiteral("a2"), 3, "a3"},
      {QStringLiteral("a3"), 4, std::nullopt},
      {QStringLiteral("zz"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current.toStdString());
    // The open lesson is a quiz here, which shows that its own type plays no part in the choice of
    // the next one.
    LessonPlayerState& state = open(inputFor(lesson(c.current, QStringLiteral("Quiz")), mixed, c.index));
    ASSERT_TRUE(settled(state));
    const std::optional<CourseContent> next = state.resolveNextAudioContent();
    EXPECT_EQ(next ? next->contentId.toStdString() : std::string("none"), std::string(c.next.value_or("none")));
  }

  // At the end of a1 the screen asks to be replaced by a2, once.
  LessonPlayerState& state = ready(mixed[0], 5'000, mixed, 0);
  // Connected before the end is reported, since the request is emitted during that report.
  Advances advanced(state);
  script->last->reportCompleted();
  // A second report of the end must not ask for another move. The check that follows does not run
  // the event loop first, so the request has to come from within the report itself.
  script->last->reportCompleted();
  ASSERT_EQ(advanced.seen.size(), 1);
  const LessonPlayerInput next = advanced.seen[0];
  EXPECT_EQ(next.content.contentId, QStringLiteral("a2"));
  // The index counts the whole playlist, not just its audio lessons, where a2 would be at 1.
  EXPECT_EQ(next.initialIndex, std::optional<int>(3));
  EXPECT_EQ(next.playlist, mixed);
  EXPECT_EQ(next.courseId, QStringLiteral("c1"));
  ASSERT_FALSE(state.notices().isEmpty());
  EXPECT_EQ(state.notices().last().text, QStringLiteral("Келесі аудио: Сабақ a2"));
  EXPECT_EQ(state.notices().last().durationMs, std::optional<qint64>(2'000));

  // The last audio lesson stays where it ended.
  LessonPlayerState& last = ready(mixed[4], 5'000, mixed, 4);
  Advances stays(last);
  // This is the player of a3, the newest one. No audio lesson follows it, so no move is asked for
  // and the trigger stays unset.
  script->last->reportCompleted();
  EXPECT_TRUE(stays.seen.isEmpty());
  EXPECT_FALSE(last.autoAdvanceTriggered());
}

// Runs the default engine with a generated clip of 1.5 s, so length, positions and end come from
// libmpv and not from the test.
TEST_F(LessonPlayerProgressTest, ARealClipPlayedToItsEndOpensCompletesAndAdvances) {
  serveMedia(QStringLiteral("/api/MediaFile/a1/stream"), mp3(1'500), QStringLiteral("audio/mpeg"));
  const QList<CourseContent> playlist{lesson(QStringLiteral("a1"), QStringLiteral("Audio")),
                                      lesson(QStringLiteral("v1"), QStringLiteral("Video")),
                                      lesson(QStringLiteral("a2"), QStringLiteral("Audio"))};
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  LessonPlayerState& state = open(inputFor(playlist[0], playlist, 0));
  // Connected before the wait for the set-up, so that the end of so short a clip cannot go by
  // unseen.
  Advances advanced(state);
  ASSERT_TRUE(settled(state));
  ASSERT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
  ASSERT_TRUE(waitUntil([&] { return advanced.seen.size() == 1; }, "the end of the clip", 20'000));
  EXPECT_EQ(advanced.seen[0].content.contentId, QStringLiteral("a2"));
  EXPECT_TRUE(state.completionTracked());
  ASSERT_TRUE(waitUntil([&] { return events().size() >= 2; }, "the events"));
  const QStringList seen = events();
  EXPECT_EQ(seen.first(), QStringLiteral("open lesson_player"));
  // The percent and seconds are left open, because the exact position a real player last reports
  // is not fixed.
  EXPECT_TRUE(seen.last().startsWith(QStringLiteral("complete lesson_player "))) << seen.last().toStdString();
  // The save and the event travel separately, so the event's arrival does not yet mean that the
  // entry is written.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::optional<MediaProgressEntry> entry = stored(QStringLiteral("a1"));
        return entry && entry->isCompleted;
      },
      "the completed save"));
}

TEST_F(LessonPlayerProgressTest, TheCardsControlsDriveTheActivePlayer) {
  LessonPlayerState& state = ready(lesson(QStringLiteral("l1"), QStringLiteral("Audio")), 20'000);
  EXPECT_EQ(state.sliderMax(), 20);
  at(10);
  // Drops the entries of the set-up, so the log can be compared as a whole.
  script->log->clear();
  // The scripted seek only logs and reports no position, so both jumps start from 10 s. Their
  // targets are the two ends of the 20 s lesson, 20000 and 0 ms.
  state.jumpForward();
  state.jumpBack();
  state.setPlaybackSpeed(1.5);
  // Toggling gives "pause" because the set-up had left the player playing.
  state.togglePlayPause();
  letEventsRun(20);
  EXPECT_EQ(*script->log, QStringList({"seek 20000", "seek 0", "speed 1.5", "pause"}));
  EXPECT_EQ(state.playbackSpeed(), 1.5);
  // Still 10: the position follows what the player reports, not what was asked of it.
  EXPECT_EQ(state.sliderValue(), 10);
  EXPECT_EQ(LessonPlayerState::formatDuration(state.positionMs()) + " / " +
                LessonPlayerState::formatDuration(state.durationMs()),
            QStringLiteral("00:10 / 00:20"));
  // The speed stays over a new set-up of the same screen; the new player
  // starts at its normal speed.
  runTask(state.initializePlayer());
  EXPECT_EQ(state.playbackSpeed(), 1.5);
  // The log spans both players, so a count of 1 shows that the new one was not given the speed
  // again.
  EXPECT_EQ(script->log->count(QStringLiteral("speed 1.5")), 1);
  // Without a player nothing happens and nothing fails.
  state.setPlayerMinimized(true);
  EXPECT_TRUE(state.isPlayerMinimized());
}

}  // namespace
}  // namespace maralen::testing
