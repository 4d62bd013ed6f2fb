// The stream players on real libmpv with null outputs, fed by the fake
// service over HTTPS with its test CA: media made by ffmpeg plays with its
// position, duration, completion, seek and speed; the engine's requests
// carry exactly the headers it was given; refusals name their HTTP status;
// a limit on the virtual clock cancels a load; only http(s) is opened.
#include "platform/media_player.h"
#include "platform/mpv_library.h"
#include "platform/mpv_media_player.h"
#include "platform/playback_controller.h"
#include "platform/qt_http_client.h"

#include "support/coro_helpers.h"
#include "support/fake_media.h"
#include "support/fake_service.h"
#include "support/test_media.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The two values with commas matter: mpv's header option is a comma-separated list, so a value
// handed over unescaped would break at its comma. "Bearer a,b" would then arrive as "Bearer a",
// and expectSentAsGiven would see the difference.
const HttpHeaders kHeaders{{"Accept", "*/*"},
                           {"User-Agent", "Maralen/1.0 (Qt Video Player)"},
                           {"Authorization", "Bearer a,b"},
                           {"X-List", "one, two"}};

// Googletest builds a new fixture for each test, so routes and recorded requests do not carry
// over. The players are locals of the test bodies and go before the service and the backend
// declared here.
class StreamPlayersTest : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so a missing engine is told once
  // with its own error text and not as a row of failed loads.
  void SetUp() override {
    ASSERT_TRUE(mpvApi().loaded()) << mpvApi().error.toStdString();
    ASSERT_TRUE(dir.isValid());
  }
  // The CA file lets the engine verify the fake service's certificate, and the null output needs
  // no sound device. Headers are part of the options here, while the audio player takes them with
  // each openUrl call.
  VideoPlayerOptions videoOptions(HttpHeaders headers = kHeaders) const {
    VideoPlayerOptions options;
    options.headers = std::move(headers);
    options.caFile = FakeService::caCertificatePath();
    options.audioOutput = QStringLiteral("null");
    return options;
  }
  MediaPlayerOptions audioOptions() const {
    MediaPlayerOptions options;
    options.audioOutput = QStringLiteral("null");
    options.keepOpen = true;
    options.caFile = FakeService::caCertificatePath();
    return options;
  }
  // The requests the engine made for `path`.
  QList<FakeRequest> requestsFor(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r;
    return out;
  }
  // Checks each request made for the path, since an engine may ask more than once for one stream.
  // Headers the engine adds by itself pass; a given one must be there exactly once and unchanged.
  // A failed ASSERT leaves only this helper, and the calling test goes on.
  void expectSentAsGiven(const QString& path, const HttpHeaders& given) const {
    const QList<FakeRequest> seen = requestsFor(path);
    ASSERT_FALSE(seen.isEmpty());
    for (const FakeRequest& r : seen) {
      for (const auto& [name, value] : given) {
        // HTTP header names ignore case, so "user-agent" counts as "User-Agent". An engine default
        // sent beside the given value would make the count 2 and fail.
        int count = 0;
        for (const auto& [sentName, sentValue] : r.headers)
          if (sentName.compare(name, Qt::CaseInsensitive) == 0) {
            ++count;
            EXPECT_EQ(sentValue, value) << name.toStdString();
          }
        EXPECT_EQ(count, 1) << name.toStdString();
      }
    }
  }

  QTemporaryDir dir;
  FakeService fake;
  MpvMediaPlayerBackend backend;
};

TEST_F(StreamPlayersTest, ATestPatternPlaysSeeksAndKeepsItsLastFrame) {
  const QByteArray clip = TestMedia::testPatternMp4(dir.path(), 320, 180, 1'500);
  ASSERT_FALSE(clip.isEmpty()) << TestMedia::kMissing;
  fake.route("GET", "/api/MediaFile/v1/stream", fakeMedia(clip, "video/mp4"));
  std::shared_ptr<VideoPlayer> player =
      backend.createVideoController(fake.url("/api/MediaFile/v1/stream"), videoOptions());
  runTask(player->initialize());
  VideoPlayerValue value = player->value();
  EXPECT_TRUE(value.initialized);
  EXPECT_FALSE(value.playing);
  EXPECT_EQ(value.size, QSize(320, 180));
  // The duration is waited for separately, because initialize() is not required here to have it
  // ready. The 100 ms of tolerance covers the frame padding an encoder adds.
  ASSERT_TRUE(waitUntil([&] { return player->value().durationMs > 0; }, "a duration"));
  EXPECT_NEAR(double(player->value().durationMs), 1'500, 100);
  expectSentAsGiven("/api/MediaFile/v1/stream", kHeaders);

  // From 1,000 ms there are 500 ms of the 1,500 ms clip left, which last about 250 ms at double
  // speed.
  runTask(player->seek(1'000));
  player->setSpeed(2.0);
  player->play();
  // No events run between play() and this check, so play() has to change the value itself and not
  // wait for the engine to report.
  EXPECT_TRUE(player->value().playing);
  ASSERT_TRUE(waitUntil([&] { return !player->currentFrame().isNull(); }, "a picture"));
  ASSERT_TRUE(waitUntil([&] { return player->value().completed; }, "the end"));
  // Taken again, because the earlier value is a snapshot from before the seek.
  value = player->value();
  EXPECT_FALSE(value.playing);
  // A position below 1,000 would mean that the seek was lost or that the position fell back to the
  // start at the end.
  EXPECT_GE(value.positionMs, 1'000);
  // It does not loop, and the last picture stays.
  letEventsRun(200);
  EXPECT_TRUE(player->value().completed);
  EXPECT_FALSE(player->currentFrame().isNull());
  EXPECT_EQ(player->currentFrame().size(), QSize(320, 180));
  runTask(player->dispose());
  // value() has to stay usable after dispose() and must not go on showing a playing video.
  EXPECT_FALSE(player->value().playing);
}

TEST_F(StreamPlayersTest, AnAudioOnlyMp4HasNoPicture) {
  const QByteArray clip = TestMedia::audioOnlyMp4(dir.path(), 1'000);
  ASSERT_FALSE(clip.isEmpty()) << TestMedia::kMissing;
  fake.route("GET", "/a.mp4", fakeMedia(clip, "audio/mp4"));
  std::shared_ptr<VideoPlayer> player = backend.createVideoController(fake.url("/a.mp4"), videoOptions());
  runTask(player->initialize());
  EXPECT_TRUE(player->value().initialized);
  // With no video track no picture size will ever come, so initialize() must finish without one
  // and leave the size at zero.
  EXPECT_EQ(player->value().size, QSize(0, 0));
  player->play();
  ASSERT_TRUE(waitUntil([&] { return player->value().completed; }, "the end"));
  EXPECT_TRUE(player->currentFrame().isNull());
  EXPECT_NEAR(double(player->value().durationMs), 1'000, 100);
  runTask(player->dispose());
}

TEST_F(StreamPlayersTest, TheAudioPlayerReportsDurationPositionsAndCompletion) {
  const QByteArray sine = TestMedia::sineMp3(dir.path(), 1'200);
  ASSERT_FALSE(sine.isEmpty()) << TestMedia::kMissing;
  fake.route("GET", "/api/MediaFile/s1/stream", fakeMedia(sine, "audio/mpeg"));
  // The controller gets a factory and not a finished player, so it makes the engine's player
  // itself. When that fails it still exists, and hasPlayer() and unavailableReason() tell about
  // it.
  std::unique_ptr<AudioPlayer> audio =
      PlaybackController::create([](const MediaPlayerOptions& o) { return createMpvMediaPlayer(o); }, audioOptions());
  ASSERT_TRUE(audio->hasPlayer()) << audio->unavailableReason().toStdString();
  // The listener's callbacks hold references to these three lists, so they are declared before the
  // subscription and outlive it.
  QList<qint64> positions;
  QList<qint64> durations;
  QList<MediaProcessingState> states;
  PlaybackController::Listener listener;
  listener.onPosition = [&](qint64 ms) { positions << ms; };
  listener.onDuration = [&](qint64 ms) { durations << ms; };
  listener.onProcessingState = [&](MediaProcessingState s) { states << s; };
  PlaybackController::Subscription subscription = audio->subscribe(listener);
  // set() has to replace the copied User-Agent. If it added a second one, the count in
  // expectSentAsGiven would be 2.
  HttpHeaders headers = kHeaders;
  headers.set("User-Agent", "Maralen/1.0 (Qt Audio Player)");
  runTask(audio->openUrl(fake.url("/api/MediaFile/s1/stream"), headers));
  expectSentAsGiven("/api/MediaFile/s1/stream", headers);
  ASSERT_TRUE(waitUntil([&] { return !durations.isEmpty(); }, "a duration"));
  EXPECT_NEAR(double(durations.last()), 1'200, 100);
  EXPECT_EQ(audio->durationMs(), durations.last());
  runTask(audio->play());
  ASSERT_TRUE(waitUntil([&] { return audio->state().processing == MediaProcessingState::Completed; }, "the end"));
  EXPECT_FALSE(audio->state().playing);
  ASSERT_FALSE(positions.isEmpty());
  // Equal neighbours pass, a step back does not. The check comes before the replay below, which
  // rightly starts again from a low position.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(states.last(), MediaProcessingState::Completed);
  // Played again, it starts from its beginning; a seek moves it.
  runTask(audio->play());
  EXPECT_EQ(audio->state().processing, MediaProcessingState::Ready);
  runTask(audio->pause());
  runTask(audio->seek(600));
  // The bound lies 50 ms under the target of 600, so a seek that lands slightly early still
  // counts.
  ASSERT_TRUE(waitUntil([&] { return positions.last() >= 550 || audio->positionMs() >= 550; }, "the seek"));
  runTask(audio->dispose());
}

TEST_F(StreamPlayersTest, SpeedReachesTheEngine) {
  const QByteArray sine = TestMedia::sineMp3(dir.path(), 500);
  ASSERT_FALSE(sine.isEmpty()) << TestMedia::kMissing;
  fake.route("GET", "/s.mp3", fakeMedia(sine, "audio/mpeg"));
  std::unique_ptr<MediaPlayer> player = createMpvMediaPlayer(audioOptions());
  runTask(player->openUrl(fake.url("/s.mp3"), kHeaders));
  for (const double speed : {1.5, 0.75, 2.0}) {
    player->setSpeed(speed);
    // The speed is read back from the engine's own property, so a player that merely remembered
    // the number would fail. Values below and above normal speed are both tried.
    EXPECT_DOUBLE_EQ(mpvMediaPlayerProperty(*player, "speed").toDouble(), speed);
  }
  runTask(player->dispose());
}

TEST_F(StreamPlayersTest, RefusalsNameTheirStatus) {
  for (const int status : {401, 403, 404, 500}) {
    SCOPED_TRACE(status);
    // The same path is routed again for each status, so each round's players meet that round's
    // answer.
    fake.route("GET", "/refused", FakeAnswer::json(Json{{"error", "no"}}, status));
    std::shared_ptr<VideoPlayer> video = backend.createVideoController(fake.url("/refused"), videoOptions());
    try {
      runTask(video->initialize());
      // ADD_FAILURE records the failure without leaving the test, so the player is still disposed
      // of below.
      ADD_FAILURE() << "the video opened";
    } catch (const AppError& e) {
      EXPECT_TRUE(e.message().contains(QString::number(status))) << e.message().toStdString();
    }
    // dispose() must also work on a player whose open has failed.
    runTask(video->dispose());
    std::unique_ptr<MediaPlayer> audio = createMpvMediaPlayer(audioOptions());
    try {
      // The video player refuses with an AppError from initialize(), the audio player with a
      // MediaPlayerError from openUrl(). Both must carry the status number in their text.
      runTask(audio->openUrl(fake.url("/refused"), kHeaders));
      ADD_FAILURE() << "the audio opened";
    } catch (const MediaPlayerError& e) {
      EXPECT_TRUE(e.message().contains(QString::number(status))) << e.message().toStdString();
    }
    runTask(audio->dispose());
  }
}

TEST_F(StreamPlayersTest, OnlyHttpStreamsAndSafeHeadersReachTheEngine) {
  // A playlist served over https that points at a local file and another
  // protocol: the engine opens neither.
  fake.route("GET", "/list.m3u",
             FakeAnswer::text("#EXTM3U\nfile:///etc/hostname\nftp://localhost/x.mp3\n", "audio/x-mpegurl"));
  std::unique_ptr<MediaPlayer> audio = createMpvMediaPlayer(audioOptions());
  // The playlist itself is reached over https, so a check of the first address alone would let its
  // entries through. With both entries refused nothing is left to play, and the open fails.
  EXPECT_THROW(runTask(audio->openUrl(fake.url("/list.m3u"), kHeaders)), MediaPlayerError);
  EXPECT_EQ(audio->state().processing, MediaProcessingState::Idle);
  // These are refused for their scheme. The concat address holds an https one inside, which must
  // not make it acceptable.
  for (const char* address : {"file:///etc/hostname", "concat:https://x.invalid/a|b", "ftp://localhost/a.mp3"})
    EXPECT_THROW(runTask(audio->openUrl(QUrl(QString::fromLatin1(address)), kHeaders)), MediaPlayerError) << address;
  runTask(audio->dispose());

  // The playlist above was fetched from the service, so the record is emptied before the count of
  // 0 at the end can mean anything.
  fake.clearRequests();
  // Written out as it stands, this value would end its own line and add a Host header. Both
  // players must throw before a request leaves, which is why neither path below needs a route.
  const HttpHeaders broken{{"X-Evil", "a\r\nHost: elsewhere"}};
  std::unique_ptr<MediaPlayer> second = createMpvMediaPlayer(audioOptions());
  EXPECT_THROW(runTask(second->openUrl(fake.url("/s.mp3"), broken)), FormatError);
  runTask(second->dispose());
  std::shared_ptr<VideoPlayer> video = backend.createVideoController(fake.url("/v.mp4"), videoOptions(broken));
  EXPECT_THROW(runTask(video->initialize()), FormatError);
  runTask(video->dispose());
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(StreamPlayersTest, ALoadThatHangsIsCancelledAtItsLimitOnTheClock) {
  // Installed before the players are made, so that their open limits are measured on this clock
  // and no real minute passes.
  ScopedVirtualClock clock;
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/hang.mp4", FakeAnswer::text("never", "video/mp4").withStall(gate));
  VideoPlayerOptions options = videoOptions();
  options.openTimeoutMs = 60'000;
  std::shared_ptr<VideoPlayer> video = backend.createVideoController(fake.url("/hang.mp4"), options);
  // A QCoro task starts running when it is called, so both loads are under way while the test goes
  // on and keeps their tasks.
  auto videoOpen = video->initialize();
  MediaPlayerOptions audioLimit = audioOptions();
  audioLimit.openTimeoutMs = 60'000;
  std::unique_ptr<MediaPlayer> audio = createMpvMediaPlayer(audioLimit);
  auto audioOpen = audio->openUrl(fake.url("/hang.mp4"), kHeaders);
  // The clock stands still until both requests have arrived, so the limit strikes loads that are
  // truly waiting for an answer.
  ASSERT_TRUE(fake.waitForRequests(2));
  // One millisecond short of the limit: 59,999 must leave both loads waiting, and the 1 added
  // below makes 60,000 and ends them. The events run between let a cancel that came too early show
  // itself.
  clock->advance(59'999);
  letEventsRun(50);
  EXPECT_FALSE(videoOpen.isReady());
  EXPECT_FALSE(audioOpen.isReady());
  clock->advance(1);
  for (auto* task : {&videoOpen, &audioOpen}) {
    try {
      runTask(*task);
      ADD_FAILURE() << "a hanging load opened";
    } catch (const TimeoutError& e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("TimeoutException"))) << e.message().toStdString();
    }
  }
  EXPECT_EQ(audio->state().processing, MediaProcessingState::Idle);
  runTask(video->dispose());
  runTask(audio->dispose());
  // Released after both players are gone, so the stalled answer can end without reaching a load.
  gate->release();
}

// A player whose engine fails to end.
class FailingDisposePlayer final : public MediaPlayer {
 public:
  // The counter belongs to the test and has to outlive the player.
  explicit FailingDisposePlayer(int* disposed) : disposed_(disposed) {}
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<void> load(QString) override { co_return; }
  void setVolume(double) override {}
  QCoro::Task<void> play() override { co_return; }
  QCoro::Task<void> pause() override { co_return; }
  QCoro::Task<void> seek(qint64) override { co_return; }
  QCoro::Task<void> dispose() override {
    ++*disposed_;
    throw MediaPlayerError(QStringLiteral("the engine would not stop"));
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the plain call and not come out of the awaited task.
    co_return;
  }

 private:
  int* disposed_;
};

TEST(StreamPlayersDisposal, GoesOnPastAFailingPlayer) {
  int disposed = 0;
  QStringList reported;
  // The handler serves the whole process and refers to a local list, so it must be taken out
  // before the test returns. The checks below are EXPECTs, which do not leave early and skip that.
  setSpawnFailureHandler([&reported](const QString& name, const QString&) { reported << name; });
  std::vector<std::unique_ptr<AudioPlayer>> players;
  for (int i = 0; i < 3; ++i)
    players.push_back(std::make_unique<PlaybackController>(std::make_shared<FailingDisposePlayer>(&disposed)));
  // The player's error must not come out of the controller's dispose(); it goes to the handler
  // above instead.
  for (auto& player : players) EXPECT_NO_THROW(runTask(player->dispose()));
  EXPECT_EQ(disposed, 3);
  for (auto& player : players) EXPECT_TRUE(player->isDisposed());
  // Each failure is told, not dropped.
  EXPECT_EQ(reported.size(), 3);
  setSpawnFailureHandler({});
}

// A wrong LIBMPV_LIBRARY_PATH: the players fail clearly, the rest runs.
// The test starts its own program again with the variable set, since the
// engine is loaded once a process.
TEST(MpvLibraryPath, AWrongPathFailsThePlayersClearlyWhileTheRestRuns) {
  const QString bogus = QStringLiteral("/nonexistent/libmpv-missing.so");
  // Taken in the child process, and also when the test is started with this very path already set.
  // The return at the end of the branch keeps a child from starting another one.
  if (qEnvironmentVariable("LIBMPV_LIBRARY_PATH") == bogus) {
    EXPECT_FALSE(mpvApi().loaded());
    EXPECT_TRUE(mpvApi().error.contains(QStringLiteral("LIBMPV_LIBRARY_PATH"))) << mpvApi().error.toStdString();
    try {
      createMpvMediaPlayer({});
      ADD_FAILURE() << "a player was made";
    } catch (const MediaPlayerError& e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("libmpv could not be loaded"))) << e.message().toStdString();
    }
    // Making the player directly throws, but the controller is still created without one and fails
    // later, when play() is called.
    std::unique_ptr<AudioPlayer> audio = PlaybackController::create({});
    EXPECT_FALSE(audio->hasPlayer());
    EXPECT_THROW(runTask(audio->play()), MediaPlayerError);
    std::shared_ptr<VideoPlayer> video =
        VideoPlayback::backend().createVideoController(QUrl("https://localhost/v.mp4"), VideoPlayerOptions());
    try {
      // Creating the video controller does not throw without an engine; the failure comes from
      // initialize(), where the caller can show it.
      runTask(video->initialize());
      ADD_FAILURE() << "a video opened";
    } catch (const AppError& e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("the media engine is not available")))
          << e.message().toStdString();
    }
    // The rest of the program goes on: a request to the fake service.
    FakeService fake;
    fake.route("GET", "/alive", FakeAnswer::text("yes"));
    QtHttpClient http;
    EXPECT_EQ(runTask(http.get(fake.url("/alive"))).body, QByteArray("yes"));
    return;
  }
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LIBMPV_LIBRARY_PATH"), bogus);
  // The child needs no display this way.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  // Both output streams are read as one, so a failure message shows all the child wrote.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The filter spells out this test's full name and must be changed together with it.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=MpvLibraryPath.AWrongPathFailsThePlayersClearlyWhileTheRestRuns")});
  ASSERT_TRUE(child.waitForFinished(kWallClockBoundMs));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A filter that matches nothing can also end with exit code 0, so the line about one passed test
  // proves that the child ran the checks.
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

}  // namespace
}  // namespace maralen::testing
