// The lesson player on libmpv with null outputs, against the fake service
// over HTTPS, with media made by ffmpeg:
// - from 90 % on, with the engine's own position stream: "store_writes"
//   against "position_events" (goal: at most one write per event, the
//   player layer's rate), and the UI thread's share of one save
//   ("save_ui_ms", the manual time; goal: under 2 ms);
// - the set-up of a lesson whose audio has a local copy, while the media
//   address is dead and the play information answers 404 at once: the time
//   to "audioReady" (goal: under 250 ms).
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/courses/lesson_player_state.h"
#include "platform/app_paths.h"
#include "platform/mpv_library.h"
#include "services/media_progress_service.h"
#include "services/offline_media_cache.h"
#include "support/fake_media.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/test_media.h"
#include "utils/app_context.h"
#include "utils/async.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace maralen;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeService;
using maralen::testing::TestMedia;

FakeService* fake = nullptr;
// Both clips are made in main before the benchmarks run. The long one is served over HTTPS, the
// short one is only written into the offline cache.
QByteArray longClip;
QByteArray shortClip;

// Returns the condition's last value, so false means the limit passed. With a condition that is
// always false it serves as a plain pause during which events are still handled.
bool runUntil(const std::function<bool()>& done, int limitMs = 30'000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  return done();
}

LessonPlayerEngine engine() {
  LessonPlayerEngine e;
  e.caFile = FakeService::caCertificatePath();
  e.audioOutput = QStringLiteral("null");
  return e;
}

LessonPlayerInput inputFor(const QString& id, std::optional<QString> contentUrl = std::nullopt) {
  LessonPlayerInput input;
  input.courseId = QStringLiteral("bench");
  input.courseTitle = QStringLiteral("Курс");
  input.content.contentId = id;
  input.content.title = QStringLiteral("Сабақ");
  input.content.contentType = QStringLiteral("Audio");
  input.content.contentUrl = std::move(contentUrl);
  // The playlist takes a copy of the content, so every field, the address included, has to be set
  // before this line.
  input.playlist = {input.content};
  input.initialIndex = 0;
  return input;
}

void BM_SavesFromNinetyPercent(benchmark::State& state) {
  fake->route("GET", "/api/Course/bench/contents/long/play",
              FakeAnswer::json(Json{{"playUrl", "/api/MediaFile/long/stream"}}));
  LessonPlayerState player(inputFor(QStringLiteral("long")), engine());
  // The duration is awaited too, because the seek target is worked out from it and would be 0
  // without it.
  if (!runUntil([&] { return !player.isLoading() && player.durationMs() > 0; }) ||
      player.phase() != LessonPlayerState::Phase::Ready) {
    state.SkipWithError("the lesson did not start");
    return;
  }
  int writes = 0;
  // Owns the connection below. It is declared after the counter, so it is destroyed first and no
  // late signal can write to a dead variable.
  QObject listener;
  QObject::connect(&MediaProgressService::instance(), &MediaProgressService::changes, &listener, [&] { ++writes; });
  int events = 0;
  PlaybackController::Subscription positions =
      player.audioPlayer()->subscribe({.onPosition = [&](qint64) { ++events; }});
  // For the 20,000 ms clip this is 18,200 ms: past the 90 % mark, with 1,800 ms left to play,
  // which is enough for the window below.
  const qint64 ninety = player.durationMs() * 91 / 100;
  player.seekTo(ninety);
  runUntil([&] { return player.positionMs() >= ninety; });
  // Drops what was counted during the start and the seek, so the counters hold the steady stream
  // alone.
  writes = 0;
  events = 0;
  // The engine's own stream for a while, then single saves as the UI pays
  // for them.
  QElapsedTimer window;
  window.start();
  runUntil([&] { return window.elapsed() >= 1'000; }, 1'000);
  // A little longer, so that a write begun near the end of the window can still be reported and
  // counted.
  runUntil([&] { return false; }, 100);
  // Copied now because the single saves below go on raising the same counter.
  const int streamEvents = events;
  const int streamWrites = writes;
  for (auto _ : state) {
    const int before = writes;
    QElapsedTimer ui;
    ui.start();
    player.syncPlaybackProgress(ninety);
    // Read before the event loop runs again, so it holds only what the call costs the UI thread
    // and not the part of the save that finishes later.
    const qint64 ns = ui.nsecsElapsed();
    state.SetIterationTime(double(ns) / 1e9);
    // Waits for the write to be reported, so that one save's remaining work does not run into the
    // next measurement.
    runUntil([&] { return writes > before; }, 5'000);
  }
  state.counters["position_events"] = streamEvents;
  state.counters["store_writes"] = streamWrites;
  state.counters["writes_per_event"] = streamEvents > 0 ? double(streamWrites) / streamEvents : 0.0;
  player.dispose();
  // Lets events left over from dispose() run while the player still exists.
  runUntil([&] { return false; }, 100);
}
BENCHMARK(BM_SavesFromNinetyPercent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SetUpFromTheLocalCopy(benchmark::State& state) {
  fake->route("GET", "/api/Course/bench/contents/local/play", FakeAnswer::json(Json{{"message", "none"}}, 404));
  {
    OfflineMediaCache cache;
    bool saved = false;
    // The lambda captures nothing and takes its variables as parameters. A coroutine's captures
    // live in the lambda object, which may be gone when it resumes, while its parameters are kept
    // in the coroutine's own frame. They are references here, so the wait below must finish before
    // the block ends.
    spawn(
        [](OfflineMediaCache& c, bool& done) -> QCoro::Task<void> {
          // The key ends in the course id and the content id that inputFor gives this lesson,
          // "bench" and "local". If either changes, the key has to change too.
          co_await c.saveMedia(QStringLiteral("lesson_audio_bench_local"), shortClip);
          done = true;
        }(cache, saved),
        QStringLiteral("bench: local copy"));
    runUntil([&] { return saved; });
    cache.close();
  }
  // Nothing listens here: any media request would fail.
  const QString dead = QStringLiteral("https://127.0.0.1:9/api/MediaFile/gone/stream");
  for (auto _ : state) {
    QElapsedTimer clock;
    // The clock starts before the player is built, so the constructor's work counts as part of the
    // set-up.
    clock.start();
    LessonPlayerState player(inputFor(QStringLiteral("local"), dead), engine());
    if (!runUntil([&] { return !player.isLoading(); }, 10'000) || player.phase() != LessonPlayerState::Phase::Ready) {
      state.SkipWithError("the local copy did not play");
      return;
    }
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    // Confirms through the player's own timeline that the audio did become ready, so a round
    // cannot pass on the phase alone.
    if (!player.initTimeline().endsWith(QStringLiteral("ms")) ||
        !player.initTimeline().contains(QStringLiteral("audioReady"))) {
      state.SkipWithError("no audioReady mark");
      return;
    }
    // Each round makes a new player, so the old one is wound down here, after its time has been
    // recorded.
    player.dispose();
    runUntil([&] { return false; }, 30);
  }
}
BENCHMARK(BM_SetUpFromTheLocalCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    AppContext context;
    AppPaths::setRoot(root.path());
    if (!mpvApi().loaded()) {
      std::fprintf(stderr, "%s\n", qPrintable(mpvApi().error));
      return 1;
    }
    QTemporaryDir dir;
    FakeService service;
    fake = &service;
    maralen::installLoopbackServers(service);
    longClip = TestMedia::sineMp3(dir.path(), 20'000);
    shortClip = TestMedia::sineMp3(dir.path(), 2'000);
    if (longClip.isEmpty() || shortClip.isEmpty()) {
      std::fprintf(stderr, "%s\n", TestMedia::kMissing);
      return 1;
    }
    // Only the long clip gets a route. The short one has none, so the local-copy benchmark cannot
    // get its audio from the service.
    service.route("GET", "/api/MediaFile/long/stream", maralen::testing::fakeMedia(longClip, "audio/mpeg"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    // Takes the root back before the temporary directory behind it is removed at the end of main.
    AppPaths::setRoot(QString());
  }
  return status;
}
