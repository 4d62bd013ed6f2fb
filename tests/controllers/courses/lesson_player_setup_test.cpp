// The lesson player's set-up against the fake service with real libmpv on
// media made by ffmpeg: where the address comes from, the refusals, the
// content types, the video attempts with their preflight, the fall-back of
// a stream without pictures to audio, the audio conversions, one set-up at
// a time, and the offline copy that serves the second set-up.
#include "controllers/courses/lesson_player_fixture.h"
#include "controllers/courses/lesson_video_controls.h"
#include "services/media_stream_access_probe.h"
#include "services/offline_media_cache.h"

namespace maralen::testing {
namespace {

// The empty derived class only gives these tests a suite name of their own. The fake service, the
// hand-driven clock, the event log and the list of open states come from LessonPlayerTest.
class LessonPlayerSetupTest : public LessonPlayerTest {};

// Follows one audio lesson from the play answer to a ready player. The route is registered under a
// bare path, so a request that shows up there proves that the blanks were trimmed and that the
// relative address was joined to the primary server.
TEST_F(LessonPlayerSetupTest, AnAudioLessonPlaysTheRelativePlayAddressOnThePrimaryServer) {
  serveMedia(QStringLiteral("/api/MediaFile/a1/stream"), mp3(), QStringLiteral("audio/mpeg"));
  servePlay(QStringLiteral("l1"), Json{{"playUrl", " /api/MediaFile/a1/stream "}, {"hasAccess", true}});
  LessonPlayerState& state = open(inputFor(lesson(QStringLiteral("l1"), QStringLiteral("Audio"))));
  // This has to be read before settled() runs the events, because open() returns while the set-up
  // is still under way.
  EXPECT_TRUE(state.isLoading());
  ASSERT_TRUE(settled(state));
  ASSERT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
  EXPECT_FALSE(state.playAsVideo());
  ASSERT_NE(state.audioPlayer(), nullptr);
  EXPECT_EQ(state.videoController(), nullptr);
  // The summary keeps the scheme and the host and replaces the rest with dots, so neither the port
  // nor the media path shows.
  EXPECT_EQ(state.resolvedMediaUrlSummary(), QStringLiteral("https://localhost/..."));
  // Each step reads +0ms because the times come from the test clock, which nothing here advances.
  // However long libmpv really takes to open the file, the text stays the same, so the whole order
  // of steps can be compared exactly.
  EXPECT_EQ(state.initTimeline(), QStringLiteral("resume+0ms → playInfo+0ms → access+0ms → url+0ms → audioReady+0ms"));
  const QList<FakeRequest> media = fake.requests();
  // The loop below checks nothing when no request matches, so this flag is what makes the header
  // checks count.
  bool sawStream = false;
  for (const FakeRequest& r : media) {
    if (r.path != QStringLiteral("/api/MediaFile/a1/stream")) continue;
    sawStream = true;
    // The header comes back as an optional, and comparing it with a filled optional makes a
    // missing header fail just like a wrong one.
    EXPECT_EQ(r.header(u"User-Agent"), std::optional<QString>(QStringLiteral("Maralen/1.0 (Qt Audio Player)")));
    EXPECT_TRUE(r.header(u"Authorization").has_value());
  }
  EXPECT_TRUE(sawStream);
  // The event is waited for rather than read at once, since it may be logged after the state has
  // become Ready.
  ASSERT_TRUE(waitUntil([&] { return events().contains(QStringLiteral("open lesson_player")); }, "the open event"));
}

// Covers two ways of losing the play information: an answer that is final at once and one that is
// tried again. Each block uses its own lesson id, so the request counts of one do not run into the
// other.
TEST_F(LessonPlayerSetupTest, WithoutPlayInformationTheLessonsOwnFieldsGiveTheAddress) {
  serveMedia(QStringLiteral("/api/MediaFile/m9/stream"), mp3(), QStringLiteral("audio/mpeg"));
  serveMedia(QStringLiteral("/media/own.mp3"), mp3(), QStringLiteral("audio/mpeg"));
  {
    // A 404 is final: one request, and the media file id makes the address.
    servePlay(QStringLiteral("l1"), Json{{"message", "not found"}}, 404);
    CourseContent content = lesson(QStringLiteral("l1"), QStringLiteral("audio"));
    // No content address is passed for this lesson, so the id is what leads to
    // /api/MediaFile/m9/stream.
    content.mediaFileId = QStringLiteral("m9");
    LessonPlayerState& state = open(inputFor(content));
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
    EXPECT_EQ(requestsTo(playPath(QStringLiteral("l1"))), 1);
    // Only a lower bound is checked, because a media engine may ask for the same stream several
    // times. The play information above is counted exactly, since a second request there would
    // mean a retry.
    EXPECT_GE(requestsTo(QStringLiteral("/api/MediaFile/m9/stream")), 1);
    EXPECT_TRUE(state.initTimeline().contains(QStringLiteral("playInfo(fail)+0ms")));
  }
  {
    // Three failures, with pauses of 300 ms and 600 ms, then the content
    // address.
    servePlay(QStringLiteral("l2"), Json{{"message", "boom"}}, 500);
    // The content address is absolute and points at the fake service, so the fall-back can really
    // be played and the set-up can end as Ready.
    LessonPlayerState& state = open(inputFor(
        lesson(QStringLiteral("l2"), QStringLiteral("Audio"), fake.url(QStringLiteral("/media/own.mp3")).toString())));
    const QString path = playPath(QStringLiteral("l2"));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(path) == 1; }, "the first try"));
    // The pause starts once the answer is in, not when the service counts
    // the request.
    ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == 300; }, "the pause after the first try"));
    // The advances of 299 and 1 ms enclose the limit: nothing may happen one millisecond early,
    // and the second try must come at exactly 300 ms.
    clock->advance(299);
    // Gives a request sent too early the time to reach the service. Without this the count would
    // still be 1 simply because no event had run.
    letEventsRun(20);
    EXPECT_EQ(requestsTo(path), 1);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(path) == 2; }, "the second try"));
    ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == 600; }, "the pause after the second try"));
    // The same bracket for the longer pause, 599 ms and then 1 ms. The clock may move only after
    // the new pause is registered, which the wait for nextDueInMs() ensures.
    clock->advance(599);
    letEventsRun(20);
    EXPECT_EQ(requestsTo(path), 2);
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(path) == 3; }, "the third try"));
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
    // The advances add up to 299 + 1 + 599 + 1 = 900 ms, and the failed step carries all of it.
    // The three requests themselves cost no time on the test clock.
    EXPECT_TRUE(state.initTimeline().startsWith(QStringLiteral("resume+0ms → playInfo(fail)+900ms")))
        << state.initTimeline().toStdString();
    // The player is ready by now, so this last stretch of events would bring out a fourth try.
    letEventsRun(50);
    EXPECT_EQ(requestsTo(path), 3);
  }
}

// The table separates the JSON boolean false from values that merely resemble it. The string
// "false" and null both let the lesson play, and the text of a refusal comes from the answer only
// if something is left of it after trimming.
TEST_F(LessonPlayerSetupTest, OnlyTheJsonValueFalseRefusesTheLesson) {
  serveMedia(QStringLiteral("/api/MediaFile/a1/stream"), mp3(), QStringLiteral("audio/mpeg"));
  // A refused lesson looks up its enrolment. canEnroll is true here while the other two flags are
  // false, so the check below can tell that this answer arrived.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/CourseEnrollment/c1/status"),
             FakeAnswer::json(Json{{"hasEnrolled", false}, {"hasAccess", false}, {"canEnroll", true}}));
  const struct {
    Json answer;
    // An empty value means that the lesson is expected to open; otherwise this is the exact text
    // shown to the user.
    std::optional<const char*> refusal;
  } cases[] = {
      {Json{{"hasAccess", false}, {"accessDenialReason", "  Курсқа жазылыңыз  "}}, "Курсқа жазылыңыз"},
      {Json{{"hasAccess", false}, {"accessDenialReason", "   "}}, "Бұл сабаққа рұқсат жоқ."},
      {Json{{"hasAccess", false}}, "Бұл сабаққа рұқсат жоқ."},
      {Json{{"hasAccess", "false"}, {"playUrl", "/api/MediaFile/a1/stream"}}, std::nullopt},
      {Json{{"hasAccess", nullptr}, {"playUrl", "/api/MediaFile/a1/stream"}}, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    // Every case gets a lesson id of its own, r1 to r5, so that no play answer is shared between
    // cases.
    const QString id = QStringLiteral("r%1").arg(++n);
    servePlay(id, c.answer);
    LessonPlayerState& state = open(inputFor(lesson(id, QStringLiteral("Audio"))));
    ASSERT_TRUE(settled(state));
    if (c.refusal) {
      // A refusal is a phase of its own and not a failure: hasError() stays false, the text is in
      // accessDenialMessage(), and no audio player has been built.
      EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Refused);
      EXPECT_TRUE(state.accessDenied());
      EXPECT_FALSE(state.hasError());
      EXPECT_EQ(state.accessDenialMessage(), QString::fromUtf8(*c.refusal));
      EXPECT_EQ(state.audioPlayer(), nullptr);
      // The access panel gets the enrolment status.
      ASSERT_TRUE(waitUntil([&] { return state.enrollmentStatus().has_value(); }, "the enrolment status"));
      EXPECT_TRUE(state.enrollmentStatus()->canEnroll);
    } else {
      EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
    }
  }
}

// The first block opens a real video and the second goes through types that have no player. The
// address is the same working one in both, so the failures can only come from the type.
TEST_F(LessonPlayerSetupTest, TheContentTypeDecidesThePlayerInAnyCase) {
  const QByteArray clip = TestMedia::testPatternMp4(dir.path(), 320, 180, 1'500);
  // An empty clip means that the test file could not be made. Stopping here reports that cause
  // instead of a puzzling player error further on.
  ASSERT_FALSE(clip.isEmpty()) << TestMedia::kMissing;
  serveMedia(QStringLiteral("/api/MediaFile/v1/stream"), clip, QStringLiteral("video/mp4"));
  const QString address = fake.url(QStringLiteral("/api/MediaFile/v1/stream")).toString();
  {
    LessonPlayerState& state = open(inputFor(lesson(QStringLiteral("l1"), QStringLiteral("Video"), address)));
    ASSERT_TRUE(settled(state));
    ASSERT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
    EXPECT_TRUE(state.playAsVideo());
    EXPECT_TRUE(state.shouldUseVideoPlayer());
    ASSERT_TRUE(state.videoControls());
    // The controls have to drive the very player that the state reports; with a second instance
    // the buttons and the state would drift apart.
    EXPECT_EQ(state.videoControls()->player().get(), state.videoController());
    EXPECT_TRUE(state.initTimeline().endsWith(QStringLiteral("videoReady+0ms")));
    // The test picture is 320 by 180, a ratio of about 1.7778. The tolerance only allows for
    // floating-point error.
    EXPECT_NEAR(state.currentAspectRatio(), 320.0 / 180.0, 1e-9);
    // The controls started it.
    ASSERT_TRUE(waitUntil([&] { return state.isPlaying(); }, "playing"));
    for (const FakeRequest& r : fake.requests()) {
      if (r.path == QStringLiteral("/api/MediaFile/v1/stream")) {
        // Video streams carry a user agent different from the one checked for audio lessons, so
        // the service can tell the two players apart.
        EXPECT_EQ(r.header(u"User-Agent"), std::optional<QString>(QStringLiteral("Maralen/1.0 (Qt Video Player)")));
      }
    }
    ASSERT_TRUE(waitUntil([&] { return events().contains(QStringLiteral("open lesson_player")); }, "the open"));
  }
  // The three spellings differ in letter case, and the message must repeat each one exactly as the
  // lesson has it, not a lower-cased form.
  for (const char* type : {"Quiz", "TEXT", "pdf"}) {
    SCOPED_TRACE(type);
    LessonPlayerState& state = open(inputFor(lesson(QStringLiteral("t"), QString::fromLatin1(type), address)));
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Failed);
    EXPECT_EQ(state.errorMessage(),
              QStringLiteral("Медиа файл жүктелмеді: Exception: Қолдау көрсетілмейтін медиа түрі: ") +
                  QString::fromLatin1(type));
  }
}

// An address can come from the play answer or from the lesson itself, and both ways must end in
// the same message whatever the scheme and whichever player was asked for.
TEST_F(LessonPlayerSetupTest, AnAddressThatIsNotHttpFailsAsAnInvalidOne) {
  const QString invalid = QStringLiteral("Медиа файл жүктелмеді: Exception: Медиа URL форматы дұрыс емес");
  const struct {
    const char* type;
    const char* url;
    // True puts the address into the play answer. False makes that answer a 404 and puts the
    // address into the lesson's own field.
    bool fromPlayInfo;
  } cases[] = {{"Audio", "ftp://files.example.kz/a.mp3", true},
               {"Video", "file:///etc/passwd", true},
               {"Audio", "data:audio/mp3;base64,AAAA", false},
               {"Video", "rtmp://media.example.kz/live", false},
               {"Audio", "file:///tmp/lesson.mp3", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const QString id = QStringLiteral("x%1").arg(++n);
    std::optional<QString> own;
    if (c.fromPlayInfo) {
      servePlay(id, Json{{"playUrl", c.url}});
    } else {
      // The status matters: a 404 is final, while a 500 would start the retry pauses, and this
      // test never advances the clock to end them.
      servePlay(id, Json::object(), 404);
      own = QString::fromLatin1(c.url);
    }
    LessonPlayerState& state = open(inputFor(lesson(id, QString::fromLatin1(c.type), own)));
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Failed);
    EXPECT_EQ(state.errorMessage(), invalid);
    // A player whose stream fails stays in place, as AudioStreamFailuresAreConverted shows, so a
    // null pointer here means that the address was turned down before an audio player was made.
    EXPECT_EQ(state.audioPlayer(), nullptr);
    EXPECT_EQ(state.videoController(), nullptr);
  }
}

// The lesson says video and so does the content type, yet the file holds sound alone. The set-up
// must notice this once the file is open and move to the audio player, leaving neither a video
// controller nor controls behind.
TEST_F(LessonPlayerSetupTest, AnAudioOnlyMp4OpenedAsVideoPlaysOnTheAudioPlayer) {
  const QByteArray clip = TestMedia::audioOnlyMp4(dir.path(), 1'200);
  ASSERT_FALSE(clip.isEmpty()) << TestMedia::kMissing;
  serveMedia(QStringLiteral("/api/MediaFile/v2/stream"), clip, QStringLiteral("video/mp4"));
  servePlay(QStringLiteral("l1"), Json{{"playUrl", "/api/MediaFile/v2/stream"}});
  LessonPlayerState& state = open(inputFor(lesson(QStringLiteral("l1"), QStringLiteral("video"))));
  ASSERT_TRUE(settled(state));
  ASSERT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
  EXPECT_FALSE(state.playAsVideo());
  EXPECT_FALSE(state.shouldUseVideoPlayer());
  EXPECT_EQ(state.videoController(), nullptr);
  EXPECT_FALSE(state.videoControls());
  ASSERT_NE(state.audioPlayer(), nullptr);
  // The timeline still ends with videoReady and has no audioReady, because the fall-back happens
  // inside the video branch of the set-up.
  EXPECT_TRUE(state.initTimeline().endsWith(QStringLiteral("url+0ms → videoReady+0ms")));
  ASSERT_TRUE(waitUntil([&] { return events().contains(QStringLiteral("open lesson_player")); }, "the open"));
}

// Each case answers the player's GET and the preflight's HEAD with the same status. From it the
// preflight decides between a failure with a text of its own (404, 500) and a refusal (401, 403).
TEST_F(LessonPlayerSetupTest, AfterTwoFailedAttemptsThePreflightExplainsTheFailure) {
  const QString path = QStringLiteral("/api/MediaFile/bad/stream");
  const struct {
    int streamStatus;
    int headStatus;
    LessonPlayerState::Phase phase;
    // The length is 2 because the body is an empty JSON object, "{}". The part "failed: Exception"
    // is present only where the preflight ends in a failure; the refusals record the bare answer.
    const char* preflight;
    // Null for the refusals, whose common text is checked separately through
    // accessDenialMessage().
    const char* message;
  } cases[] = {
      {404, 404, LessonPlayerState::Phase::Failed,
       "status=404, type=application/json; charset=utf-8, length=2; failed: Exception",
       "Медиа файл табылмады\nФайл өшірілген немесе жылжыған болуы мүмкін"},
      {500, 500, LessonPlayerState::Phase::Failed,
       "status=500, type=application/json; charset=utf-8, length=2; failed: Exception",
       "Медиа файл жүктелмеді: Exception: Видео stream тексерісі өтпеді HTTP 500"},
      {403, 403, LessonPlayerState::Phase::Refused, "status=403, type=application/json; charset=utf-8, length=2",
       nullptr},
      {401, 401, LessonPlayerState::Phase::Refused, "status=401, type=application/json; charset=utf-8, length=2",
       nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.streamStatus);
    // All cases share one path, so the log must be emptied each time; otherwise the second case
    // would already count two HEAD requests.
    fake.clearRequests();
    fake.route(QStringLiteral("GET"), path, FakeAnswer::json(Json::object(), c.streamStatus));
    fake.route(QStringLiteral("HEAD"), path, FakeAnswer::json(Json::object(), c.headStatus));
    const QString id = QStringLiteral("v%1").arg(++n);
    servePlay(id, Json{{"playUrl", toStd(path)}});
    LessonPlayerState& state = open(inputFor(lesson(id, QStringLiteral("Video"))));
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.phase(), c.phase);
    EXPECT_EQ(state.videoPreflightStatus(), QString::fromUtf8(c.preflight));
    if (c.message) {
      EXPECT_EQ(state.errorMessage(), QString::fromUtf8(c.message));
    }
    if (c.phase == LessonPlayerState::Phase::Refused) {
      EXPECT_EQ(state.accessDenialMessage(),
                QStringLiteral("Бұл сабаққа рұқсат жоқ. Жүйеге кіруді немесе тіркелуді тексеріңіз."));
    }
    EXPECT_EQ(requestsTo(path) >= 2, true);
    int heads = 0;
    // Each comparison adds 0 or 1. The sum must be exactly one: the preflight runs once after the
    // attempts, not once for each attempt.
    for (const FakeRequest& r : fake.requests()) heads += r.path == path && r.method == QStringLiteral("HEAD");
    EXPECT_EQ(heads, 1);
    // The details repeat the preflight text word for word, so a user's report shows what the
    // service answered.
    EXPECT_TRUE(state.errorDetails().contains(QStringLiteral("VideoPreflight: ") + QString::fromUtf8(c.preflight)));
    EXPECT_EQ(state.videoController(), nullptr);
  }
}

// A service that does not allow HEAD says nothing about the stream itself, so a 405 must neither
// fail nor refuse the lesson.
TEST_F(LessonPlayerSetupTest, A405PreflightLeavesThePlayersOwnFailureAndAnInvalidAddressIsNoted) {
  const QString path = QStringLiteral("/api/MediaFile/nohead/stream");
  // The GET and the HEAD answer with different codes, so the 502 expected in the message can only
  // have come from the player's own attempt.
  fake.route(QStringLiteral("GET"), path, FakeAnswer::json(Json::object(), 502));
  fake.route(QStringLiteral("HEAD"), path, FakeAnswer::json(Json::object(), 405));
  servePlay(QStringLiteral("l1"), Json{{"playUrl", toStd(path)}});
  LessonPlayerState& state = open(inputFor(lesson(QStringLiteral("l1"), QStringLiteral("Video"))));
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Failed);
  EXPECT_TRUE(state.videoPreflightStatus().startsWith(QStringLiteral("status=405")))
      << state.videoPreflightStatus().toStdString();
  EXPECT_FALSE(state.videoPreflightStatus().contains(QStringLiteral("failed")));
  EXPECT_TRUE(state.errorMessage().contains(QStringLiteral("502"))) << state.errorMessage().toStdString();

  // Called directly once the set-up is over, this replaces the earlier status=405. runTask passes
  // exceptions on, so its plain return also shows that a bad address is noted and not thrown.
  runTask(state.preflightVideoStream(QStringLiteral("no address at all"), std::nullopt));
  EXPECT_EQ(state.videoPreflightStatus(), QStringLiteral("invalid-url"));
}

TEST_F(LessonPlayerSetupTest, APreflightThatGetsNoAnswerIn15SecondsNamesTheTimeLimit) {
  const QString path = QStringLiteral("/api/MediaFile/slow/stream");
  // The gate holds the answer back until release() and counts the requests that have reached it.
  // It is shared because the route needs it as well as the test.
  const auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("HEAD"), path, FakeAnswer::stalled(gate));
  servePlay(QStringLiteral("l1"), Json{{"playUrl", toStd(path)}});
  LessonPlayerState& state = open(inputFor(lesson(QStringLiteral("l1"), QStringLiteral("Video"))), scriptedEngine());
  // Straight to the preflight, as after two failed attempts.
  auto preflight = state.preflightVideoStream(fake.url(path).toString(), std::nullopt);
  // The clock must not move before the request is out, or the advance could come before the time
  // limit has started to count.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the HEAD request"));
  // At 14,999 ms the task must still be pending, and one more millisecond makes the full 15,000.
  clock->advance(14'999);
  letEventsRun(20);
  EXPECT_FALSE(preflight.isReady());
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return preflight.isReady(); }, "the time limit"));
  // A ready task may hold an exception, and runTask is what brings it out here.
  EXPECT_THROW(runTask(preflight), std::exception);
  // No answer came, so the status keeps its initial "not-run" and only the kind of failure is
  // appended.
  EXPECT_EQ(state.videoPreflightStatus(), QStringLiteral("not-run; failed: TimeoutException"));
  // Lets the held request finish, so that it is not left waiting when the fixture is taken down.
  gate->release();
}

// Unlike video, the audio path needs no HEAD route here: the status of the stream request alone
// leads to the text. 401 and 403 refuse the lesson with two different texts, and 404 fails it.
TEST_F(LessonPlayerSetupTest, AudioStreamFailuresAreConverted) {
  const QString missing = MediaStreamUnavailableException::kMissingFileText;
  const struct {
    int status;
    LessonPlayerState::Phase phase;
    QString text;
  } cases[] = {
      {401, LessonPlayerState::Phase::Refused, QStringLiteral("Медианы ашу үшін жүйеге қайта кіріңіз.")},
      {403, LessonPlayerState::Phase::Refused,
       QStringLiteral("Бұл медиаға рұқсат жоқ. Курсқа тіркелу күйін тексеріңіз.")},
      {404, LessonPlayerState::Phase::Failed, missing},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The status is part of the path, as in /api/MediaFile/s401/stream, so each case has a route
    // of its own.
    const QString path = QStringLiteral("/api/MediaFile/s%1/stream").arg(c.status);
    fake.route(QStringLiteral("GET"), path, FakeAnswer::json(Json::object(), c.status));
    const QString id = QStringLiteral("a%1").arg(++n);
    servePlay(id, Json{{"playUrl", toStd(path)}});
    LessonPlayerState& state = open(inputFor(lesson(id, QStringLiteral("Audio"))));
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.phase(), c.phase);
    // The text goes to a different place in each phase: a refusal fills accessDenialMessage(), a
    // failure errorMessage().
    if (c.phase == LessonPlayerState::Phase::Refused) {
      EXPECT_EQ(state.accessDenialMessage(), c.text);
    } else {
      EXPECT_EQ(state.errorMessage(), c.text);
    }
    // Whatever failed stays until the next set-up, which ends it.
    EXPECT_NE(state.audioPlayer(), nullptr);
  }
}

// Holds the first set-up at its play request and then tries to start another in both possible
// ways, directly and through retry(). The number of play requests tells whether either got
// through.
TEST_F(LessonPlayerSetupTest, ASecondSetUpWhileOneRunsIsDropped) {
  const auto gate = std::make_shared<FakeGate>();
  serveMedia(QStringLiteral("/api/MediaFile/a1/stream"), mp3(), QStringLiteral("audio/mpeg"));
  // The route is a function here, so every request gets a new answer tied to the same gate. The
  // later set-up uses it too, after the gate has been released.
  fake.route(QStringLiteral("GET"), playPath(QStringLiteral("l1")), [gate](const FakeRequest&) {
    FakeAnswer answer = FakeAnswer::json(Json{{"playUrl", "/api/MediaFile/a1/stream"}});
    answer.withStall(gate);
    return answer;
  });
  LessonPlayerState& state = open(inputFor(lesson(QStringLiteral("l1"), QStringLiteral("Audio"))));
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the play request"));
  EXPECT_TRUE(state.isInitializing());
  // A task that is ready at once shows that the call returned without waiting for the set-up in
  // progress.
  auto again = state.initializePlayer();
  EXPECT_TRUE(again.isReady());
  state.retry();
  letEventsRun(50);
  EXPECT_EQ(requestsTo(playPath(QStringLiteral("l1"))), 1);
  gate->release();
  ASSERT_TRUE(settled(state));
  EXPECT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
  // Run again after the first set-up has ended, to show that the dropped calls were not queued for
  // later.
  letEventsRun(50);
  EXPECT_EQ(requestsTo(playPath(QStringLiteral("l1"))), 1);

  // A set-up after it runs, ending the old player first.
  PlaybackController* first = state.audioPlayer();
  ASSERT_NE(first, nullptr);
  runTask(state.initializePlayer());
  // The second play request shows that a new set-up starts from the beginning and does not reuse
  // the earlier answer.
  EXPECT_EQ(requestsTo(playPath(QStringLiteral("l1"))), 2);
  EXPECT_NE(state.audioPlayer(), nullptr);
}

// Opens the same lesson twice. The first opening leaves a copy in the offline store, and the
// second must play without a single request for the stream.
TEST_F(LessonPlayerSetupTest, AudioThatPlayedToItsEndComesFromTheLocalCopyNextTime) {
  const QByteArray clip = mp3(900);
  const QString path = QStringLiteral("/api/MediaFile/a1/stream");
  serveMedia(path, clip, QStringLiteral("audio/mpeg"));
  servePlay(QStringLiteral("l1"), Json{{"playUrl", toStd(path)}});
  const LessonPlayerInput input = inputFor(lesson(QStringLiteral("l1"), QStringLiteral("Audio")));
  // The key is made of the course id c1 and the lesson id l1, so the same lesson in another course
  // has its own entry.
  const QString key = QStringLiteral("lesson_audio_c1_l1");
  {
    LessonPlayerState& state = open(input);
    EXPECT_EQ(state.lessonOfflineEntryKey(), key);
    ASSERT_TRUE(settled(state));
    ASSERT_EQ(state.phase(), LessonPlayerState::Phase::Ready) << state.errorMessage().toStdString();
    // A cache object separate from the player's looks for the entry, so the copy must have reached
    // the common store and not just the player's memory. The long limit leaves room for the clip
    // to play through and be saved.
    OfflineMediaCache cache;
    ASSERT_TRUE(waitUntil([&] { return runTask(cache.hasMedia(key)); }, "the local copy", 20'000));
    cache.close();
    // Ends the first player, so the second opening cannot lean on anything it still holds. The
    // reference from open() must not be used after this, which is why it lives in a block.
    states.clear();
  }
  letEventsRun(50);
  // Empties the log so that the zero at the end speaks for the second opening alone.
  fake.clearRequests();
  LessonPlayerState& again = open(input);
  ASSERT_TRUE(settled(again));
  ASSERT_EQ(again.phase(), LessonPlayerState::Phase::Ready) << again.errorMessage().toStdString();
  EXPECT_TRUE(again.initTimeline().endsWith(QStringLiteral("audioReady+0ms")));
  ASSERT_TRUE(waitUntil([&] { return again.durationMs() > 0; }, "the length of the local copy"));
  // The clip was made 900 ms long. MP3 stores whole frames and encoders add padding, so the length
  // is only near that figure.
  EXPECT_NEAR(double(again.durationMs()), 900, 150);
  // Leaves time for a late request to the service to show up before the count is taken.
  letEventsRun(200);
  EXPECT_EQ(requestsTo(path), 0);
}

}  // namespace
}  // namespace maralen::testing
