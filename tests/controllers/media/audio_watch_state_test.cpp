// The audio watch screen's logic: the offline copy first, else the network
// through the stream access probe (with a real libmpv on media made by
// ffmpeg, served by the fake service), resume, the progress throttle and
// the forced saves (with a scripted player and its reported positions), the
// offline copy kept after a full play and the delete.
#include "controllers/media/audio_watch_state.h"

#include "platform/lifecycle_source.h"
#include "platform/mpv_library.h"
#include "services/media_progress_service.h"
#include "services/media_stream_access_probe.h"
#include "services/offline_media_cache.h"
#include "support/fake_media.h"
#include "support/test_media.h"
#include "watch_fixture.h"

#include <QTemporaryDir>

namespace maralen::testing {
namespace {

// A player whose reports the test sends.
class ReportingPlayer final : public MediaPlayer {
 public:
  explicit ReportingPlayer(std::shared_ptr<QStringList> log) : log_(std::move(log)) {}
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<void> load(QString path) override {
    log_->append(QStringLiteral("load"));
    Q_UNUSED(path);
    co_return;
  }
  QCoro::Task<void> open(QString path) override {
    log_->append(QStringLiteral("open ") + path);
    co_return;
  }
  QCoro::Task<void> openUrl(QUrl url, HttpHeaders) override {
    log_->append(QStringLiteral("openUrl ") + url.path());
    if (events_.onDuration) events_.onDuration(100'000);
    co_return;
  }
  void setVolume(double) override {}
  QCoro::Task<void> play() override {
    log_->append(QStringLiteral("play"));
    state_.playing = true;
    if (events_.onState) events_.onState(state_);
    co_return;
  }
  QCoro::Task<void> pause() override {
    log_->append(QStringLiteral("pause"));
    state_.playing = false;
    if (events_.onState) events_.onState(state_);
    co_return;
  }
  QCoro::Task<void> seek(qint64 ms) override {
    log_->append(QStringLiteral("seek %1").arg(ms));
    co_return;
  }
  QCoro::Task<void> dispose() override {
    log_->append(QStringLiteral("dispose"));
    co_return;
  }
  MediaPlayerState state() const override { return state_; }
  void setEvents(MediaPlayerEvents events) override { events_ = std::move(events); }
  void report(qint64 ms) {
    if (events_.onPosition) events_.onPosition(ms);
  }

 private:
  std::shared_ptr<QStringList> log_;
  MediaPlayerEvents events_;
  MediaPlayerState state_;
};

class AudioWatchStateTest : public WatchTest {
 protected:
  void SetUp() override {
    WatchTest::SetUp();
    QObject::connect(&MediaProgressService::instance(), &MediaProgressService::changes, &listener, [this] { ++saves; });
    LifecycleSource::setInstance(&lifecycle);
  }
  void TearDown() override {
    LifecycleSource::setInstance(nullptr);
    WatchTest::TearDown();
  }

  QString streamPath(const QString& id) const {
    return QStringLiteral("/api/MediaFile/") + id + QStringLiteral("/stream");
  }

  AudioWatchInputs inputs(const QString& id) const {
    AudioWatchInputs in;
    in.id = id;
    in.title = QStringLiteral("Қыз Жібек");
    in.audioUrl = fake.url(streamPath(id)).toString();
    return in;
  }

  AudioWatchServices services(bool realPlayer) {
    AudioWatchServices s;
    s.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    s.playerOptions.caFile = FakeService::caCertificatePath();
    s.playerOptions.audioOutput = QStringLiteral("null");
    s.cache = cache;
    s.lifecycle = &lifecycle;
    if (!realPlayer) {
      s.playerFactory = [this](const MediaPlayerOptions&) {
        auto player = std::make_unique<ReportingPlayer>(log);
        reporting = player.get();
        return player;
      };
    }
    return s;
  }

  std::optional<MediaProgressEntry> stored(const QString& id) {
    return runTask(MediaProgressService::instance().loadEntry(AudioWatchState::kProgressCourseId, id));
  }

  int streamRequests(const QString& id) const {
    int n = 0;
    for (const FakeRequest& r : fake.requests()) n += r.path == streamPath(id) ? 1 : 0;
    return n;
  }

  QObject listener;
  int saves = 0;
  LifecycleSource lifecycle;
  std::shared_ptr<OfflineMediaCache> cache = std::make_shared<OfflineMediaCache>();
  std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
  ReportingPlayer* reporting = nullptr;
};

TEST_F(AudioWatchStateTest, ARealPlayTheOfflineCopyAndTheSecondOpeningWithoutARequest) {
  ASSERT_TRUE(mpvApi().loaded()) << mpvApi().error.toStdString();
  QTemporaryDir dir;
  const QByteArray audio = TestMedia::sineMp3(dir.path(), 1'200);
  ASSERT_FALSE(audio.isEmpty()) << TestMedia::kMissing;
  fake.route("GET", streamPath("a1"), fakeMedia(audio, "audio/mpeg"));
  {
    AudioWatchState state(inputs("a1"), services(true));
    state.start();
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }, "the set-up"));
    ASSERT_FALSE(state.errorText()) << state.errorText()->toStdString();
    EXPECT_FALSE(state.playsLocalCopy());
    EXPECT_GT(streamRequests("a1"), 0);
    // Played to its end, the audio is fetched once more and kept.
    ASSERT_TRUE(waitUntil([&] { return runTask(cache->hasMedia(state.cacheKey())); }, "the offline copy"));
    EXPECT_GT(state.durationMs(), 900);
    EXPECT_EQ(state.positionMs(), state.durationMs());
  }
  letEventsRun(50);
  fake.clearRequests();
  AudioWatchState again(inputs("a1"), services(true));
  again.start();
  ASSERT_TRUE(waitUntil([&] { return !again.isLoading(); }, "the second set-up"));
  ASSERT_FALSE(again.errorText()) << again.errorText()->toStdString();
  EXPECT_TRUE(again.playsLocalCopy());
  ASSERT_TRUE(waitUntil([&] { return again.isPlaying(); }, "the copy playing"));
  EXPECT_EQ(streamRequests("a1"), 0) << "no media request for a kept copy";
}

TEST_F(AudioWatchStateTest, TheProbeNamesWhyTheServerRefusedTheStream) {
  ASSERT_TRUE(mpvApi().loaded()) << mpvApi().error.toStdString();
  const struct {
    int status;
    QString text;
  } cases[] = {
      {404, MediaStreamUnavailableException::kMissingFileText},
      {401, QStringLiteral("Медианы ашу үшін жүйеге қайта кіріңіз.")},
      {403, QStringLiteral("Бұл медиаға рұқсат жоқ. Курсқа тіркелу күйін тексеріңіз.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake.route("GET", streamPath("r1"), FakeAnswer::json(Json{{"error", "no"}}, c.status));
    AudioWatchState state(inputs("r1"), services(true));
    state.start();
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }, "the set-up"));
    ASSERT_TRUE(state.errorText());
    EXPECT_EQ(*state.errorText(), c.text);
  }
  // No address at all: the player's own failure, never a probe text.
  AudioWatchInputs none = inputs("r2");
  none.audioUrl.clear();
  AudioWatchState state(none, services(true));
  state.start();
  ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
  ASSERT_TRUE(state.errorText());
  EXPECT_FALSE(state.errorText()->isEmpty());
  for (const auto& c : cases) EXPECT_NE(*state.errorText(), c.text);
  EXPECT_FALSE(state.errorText()->contains(QLatin1String("Exception: ")));
}

TEST_F(AudioWatchStateTest, ALocalCopyComesFirst) {
  runTask(cache->saveMedia(QStringLiteral("audio_watch_l1"), QByteArray(2048, 'a')));
  AudioWatchState state(inputs("l1"), services(false));
  state.start();
  ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
  EXPECT_TRUE(state.playsLocalCopy());
  ASSERT_FALSE(log->isEmpty());
  EXPECT_TRUE(log->first().startsWith(QLatin1String("open "))) << log->join(u'|').toStdString();
  EXPECT_FALSE(log->join(u'|').contains(QLatin1String("openUrl")));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(AudioWatchStateTest, ResumeFromAStoredPositionAboveTwoSeconds) {
  const struct {
    qint64 stored;
    bool resumes;
  } cases[] = {{2, false}, {3, true}, {85, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const QString id = QStringLiteral("p%1").arg(++n);
    runTask(MediaProgressService::instance().saveProgress(AudioWatchState::kProgressCourseId, "Maralen Audio", id, "t",
                                                          "audio", std::nullopt, int(c.stored), c.stored, 100, false));
    log->clear();
    AudioWatchState state(inputs(id), services(false));
    state.start();
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
    ASSERT_FALSE(state.errorText());
    EXPECT_EQ(log->contains(QStringLiteral("seek %1").arg(c.stored * 1000)), c.resumes)
        << log->join(u'|').toStdString();
    EXPECT_EQ(state.lastSavedPositionSeconds(), c.resumes ? std::optional<qint64>(c.stored) : std::nullopt);
    EXPECT_TRUE(log->contains(QStringLiteral("play")));
  }
}

TEST_F(AudioWatchStateTest, SavesAreThrottledUnlessForced) {
  AudioWatchState state(inputs("t1"), services(false));
  state.start();
  ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
  ASSERT_NE(reporting, nullptr);
  ASSERT_EQ(state.durationMs(), 100'000);
  const struct {
    const char* what;
    std::function<void()> act;
    bool saves;
    qint64 position;  // stored after it
  } steps[] = {
      {"first report", [&] { reporting->report(10'000); }, true, 10},
      {"12 s", [&] { reporting->report(12'000); }, false, 10},
      {"14 s", [&] { reporting->report(14'400); }, false, 10},
      {"15 s", [&] { reporting->report(15'000); }, true, 15},
      {"a seek 1 s on", [&] { state.seek(0.16); }, true, 16},
      {"hidden",
       [&] {
         reporting->report(17'000);
         lifecycle.setState(AppLifecycleState::Hidden);
       },
       true, 17},
      {"paused", [&] { lifecycle.setState(AppLifecycleState::Paused); }, true, 17},
      {"inactive", [&] { lifecycle.setState(AppLifecycleState::Inactive); }, false, 17},
      {"96 s", [&] { reporting->report(96'000); }, true, 96},
      {"1 s before the end", [&] { reporting->report(99'000); }, true, 99},
      {"0 s", [&] { reporting->report(500); }, false, 99},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const int before = saves;
    step.act();
    letEventsRun(5);
    ASSERT_TRUE(waitUntil([&] { return state.pendingWork() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return saves >= before + (step.saves ? 1 : 0); }, "the save"));
    letEventsRun(5);
    EXPECT_EQ(saves, before + (step.saves ? 1 : 0));
    const auto entry = stored("t1");
    ASSERT_TRUE(entry);
    // A completed entry is stored at the end.
    EXPECT_EQ(entry->positionSeconds, step.position >= 90 ? 100 : step.position);
    EXPECT_EQ(entry->durationSeconds, 100);
    EXPECT_EQ(entry->contentType, QStringLiteral("audio"));
    EXPECT_EQ(entry->courseTitle, QStringLiteral("Maralen Audio"));
    EXPECT_EQ(entry->isCompleted, step.position >= 90);
  }
  // 89.6 % rounds to 90 and counts as completed; 89.4 % does not.
  const struct {
    qint64 ms;
    bool completed;
  } ends[] = {{89'400, false}, {89'600, true}};
  for (const auto& end : ends) {
    const int before = saves;
    state.persistProgress(end.ms, true);
    ASSERT_TRUE(waitUntil([&] { return saves > before; }, "the save"));
    EXPECT_EQ(stored("t1")->isCompleted, end.completed) << end.ms;
    EXPECT_EQ(stored("t1")->progressPercent, end.completed ? 100 : 89) << end.ms;
  }
}

TEST_F(AudioWatchStateTest, TimesAndTheDelete) {
  const struct {
    qint64 seconds;
    const char* text;
  } times[] = {{245, "4:05"}, {3725, "1:02:05"}, {40'000'000, "8760:00:00"}, {-3, "0:00"}, {59, "0:59"}};
  for (const auto& t : times) EXPECT_EQ(AudioWatchState::formatDuration(t.seconds), t.text) << t.seconds;

  AudioWatchInputs in = inputs("d1");
  in.canDelete = true;
  in.onDelete = []() -> QCoro::Task<bool> {
    throw AppError(QStringLiteral("refused by https://api.invalid/api/media/d1"));
    co_return true;
  };
  AudioWatchState state(in, services(false));
  EXPECT_FALSE(runTask(state.deleteItem()));
  EXPECT_FALSE(state.isDeleting());
  ASSERT_EQ(state.notices().size(), 1);
  EXPECT_EQ(state.notices().first().text, QStringLiteral("refused by https://api.invalid/..."));
}

}  // namespace
}  // namespace maralen::testing
