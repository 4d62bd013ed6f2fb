// The stream players on libmpv with null outputs, media made by ffmpeg and
// served by the fake service over HTTPS:
// - disposing players whose stream hangs: "ui_block_ms" is how long the
//   dispose call and the destructor hold the UI thread, "longest_stall_ms"
//   the longest gap of the UI loop until the engines are gone (goal: under
//   16 ms);
// - one 1080p picture through the software renderer, as the render worker
//   draws it off the UI thread (goal: under 16 ms), and the view painting
//   it on the UI thread (goal: under 4 ms);
// - how often position notices reach a listener while a stream plays
//   ("per_second", goal: about 5 at most).
#include "platform/media_player.h"
#include "platform/mpv_library.h"
#include "platform/mpv_media_player.h"
#include "platform/playback_controller.h"
#include "support/fake_media.h"
#include "support/fake_service.h"
#include "support/stall_monitor.h"
#include "support/test_media.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "widgets/media/video_view_with_controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QThread>

#include <algorithm>
#include <clocale>
#include <memory>
#include <vector>

namespace {

using namespace maralen;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeGate;
using maralen::testing::FakeService;
using maralen::testing::TestMedia;

// Points at the service that lives on main's stack. It is null until main sets it, so the
// benchmarks may run only after that.
FakeService* fake = nullptr;
QByteArray clip1080;

// The options every video player here opens with: the fake service's own certificate authority, so
// that its HTTPS address can be verified, and a null audio output, so that no sound device is
// needed.
VideoPlayerOptions videoOptions() {
  VideoPlayerOptions options;
  options.caFile = FakeService::caCertificatePath();
  options.audioOutput = QStringLiteral("null");
  options.headers = HttpHeaders{{"User-Agent", "Maralen/1.0 (Qt Video Player)"}};
  return options;
}

// Checks the condition before each pass of the event loop, so one that already holds returns at
// once. On reaching the limit it returns just as it does on success; a caller that cares must look
// at the state itself.
void runUntil(const std::function<bool()>& done, int limitMs = 30'000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Each round opens a video and an audio player on the same stalled address, waits until both have
// asked for it, then disposes and destroys them. The counters keep the worst value of all rounds,
// not the mean.
void BM_DisposeHangingStreams(benchmark::State& state) {
  auto gate = std::make_shared<FakeGate>();
  fake->route("GET", "/hang.mp4", FakeAnswer::text("never", "video/mp4").withStall(gate));
  MpvMediaPlayerBackend backend;
  double blocked = 0;
  double stalled = 0;
  for (auto _ : state) {
    // The count runs on across rounds, so the wait below is relative: with 2 requests already
    // made, it ends at 4.
    const int before = fake->requestCount();
    std::shared_ptr<VideoController> video = backend.createVideoController(fake->url("/hang.mp4"), videoOptions());
    // Spawned rather than driven to its end, because the gate holds the answer back for as long as
    // the rounds last.
    spawn(video->initialize(), QStringLiteral("bench.open"));
    MediaPlayerOptions audioOptions;
    audioOptions.audioOutput = QStringLiteral("null");
    audioOptions.caFile = FakeService::caCertificatePath();
    auto audio = PlaybackController::create({}, audioOptions);
    spawn(audio->openUrl(fake->url("/hang.mp4"), {}), QStringLiteral("bench.open"));
    runUntil([&] { return fake->requestCount() >= before + 2; });

    // Started only once both streams hang, so that opening the players does not count as a stall.
    bench::StallMonitor monitor;
    monitor.start();
    QElapsedTimer call;
    call.start();
    auto disposeVideo = video->dispose();
    auto disposeAudio = audio->dispose();
    // Only the two calls themselves are timed, up to the return of their tasks. Driving the tasks
    // to their end comes after and shows up in the stall figure alone.
    blocked = std::max(blocked, double(call.nsecsElapsed()) / 1e6);
    bench::drive(disposeVideo);
    bench::drive(disposeAudio);
    // The destructors get a reading of their own: calls of 3 ms and destructors of 5 ms give 5,
    // not 8.
    call.restart();
    video.reset();
    audio.reset();
    blocked = std::max(blocked, double(call.nsecsElapsed()) / 1e6);
    stalled = std::max(stalled, monitor.stop());
  }
  // Released only after the last round, so every round disposes players still waiting for their
  // answer.
  gate->release();
  state.counters["ui_block_ms"] = blocked;
  state.counters["longest_stall_ms"] = stalled;
}

// The renderer's own work for one 1080p picture, as the render worker does it.
void BM_Render1080pFrameOffTheUiThread(benchmark::State& state) {
  const MpvApi& api = mpvApi();
  // libmpv refuses to create a handle unless numbers use the C locale, and QApplication has taken
  // the locale from the environment by now.
  std::setlocale(LC_NUMERIC, "C");
  mpv_handle* handle = api.create();
  applyMpvFixedOptions(api, handle, FakeService::caCertificatePath());
  applyMpvSourceOptions(api, handle, {}, false);
  // The render API needs the libmpv video output. Decoding stays in software, and the pause keeps
  // playback from moving on between draws. These are set before initialize, as some options take
  // no effect later.
  for (const auto& [name, value] :
       {std::pair{"vo", "libmpv"}, std::pair{"ao", "null"}, std::pair{"hwdec", "no"}, std::pair{"pause", "yes"}})
    api.setOptionString(handle, name, value);
  api.initialize(handle);
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  // The context has to exist before the file is loaded, since the libmpv video output cannot start
  // without one.
  mpv_render_context* render = nullptr;
  api.renderCreate(&render, handle, params);
  const QByteArray address = fake->url("/1080.mp4").toString().toUtf8();
  const char* load[] = {"loadfile", address.constData(), nullptr};
  api.command(handle, load);
  // Wait until the picture is there.
  for (int i = 0; i < 3'000; ++i) {
    int64_t w = 0;
    // The width cannot be read until the video is set up, and the call then returns a negative
    // error. The loop gives up after 3,000 tries of 2 ms, about 6 s.
    if (api.getProperty(handle, "dwidth", MPV_FORMAT_INT64, &w) >= 0 && w > 0) break;
    QThread::msleep(2);
  }
  // Four bytes a pixel in the order red, green, blue, unused, which is what "rgb0" names below. A
  // row is 1920 x 4 = 7680 bytes, and mpv writes straight into this memory.
  QImage image(QSize(1920, 1080), QImage::Format_RGBX8888);
  int dimensions[2] = {1920, 1080};
  size_t stride = size_t(image.bytesPerLine());
  mpv_render_param draw[] = {{MPV_RENDER_PARAM_SW_SIZE, dimensions},
                             {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                             {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                             {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                             {MPV_RENDER_PARAM_INVALID, nullptr}};
  std::vector<double> times;
  for (auto _ : state) {
    double ms = 0;
    // On a worker, as the players draw.
    QThread* worker = QThread::create([&] {
      // The clock runs inside the worker, so starting and joining the thread stay out of the
      // figure. The join also comes before ms is read.
      QElapsedTimer clock;
      clock.start();
      api.renderUpdate(render);
      api.render(render, draw);
      ms = double(clock.nsecsElapsed()) / 1e6;
    });
    worker->start();
    worker->wait();
    delete worker;
    times.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  std::sort(times.begin(), times.end());
  // With 30 rounds this is times[15], the upper of the two middle values.
  state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
  // The render context must be freed before its player is destroyed.
  api.renderFree(render);
  api.terminateDestroy(handle);
}

// A view showing a 1080p picture: one paint on the UI thread.
class StillVideo final : public VideoController {
 public:
  QCoro::Task<void> initialize() override { co_return; }
  void play() override {}
  void pause() override {}
  QCoro::Task<void> dispose() override { co_return; }
  bool isInitialized() const override { return true; }
  bool isPlaying() const override { return true; }
  double aspectRatio() const override { return 16.0 / 9.0; }
  QImage currentFrame() const override { return frame; }
  VideoPlayerValue value() const override {
    VideoPlayerValue v;
    v.initialized = true;
    v.playing = true;
    v.positionMs = 30'000;
    v.durationMs = 120'000;
    v.size = frame.size();
    return v;
  }
  // Lets the benchmark send the change notice itself, as no playback is there to cause one.
  void tell() { notifyChanged(); }
  QImage frame;
};

void BM_Paint1080pFrameOnTheUiThread(benchmark::State& state) {
  auto player = std::make_shared<StillVideo>();
  player->frame = QImage(QSize(1920, 1080), QImage::Format_RGBX8888);
  player->frame.fill(QColor(0x20, 0x60, 0xA0));
  VideoViewWithControls view(player);
  view.resize(1280, 720);
  // A notice sent before the view has subscribed would reach nobody.
  runUntil([&] { return player->subscriberCount() > 0; });
  player->tell();
  QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Paints straight into the image, so the view is never shown.
    view.render(&target);
    benchmark::DoNotOptimize(target.bits());
  }
}

// Plays the clip once to its end and divides the notices by the seconds played: 15 notices in 3 s
// give 5.
void BM_PositionNoticesWhilePlaying(benchmark::State& state) {
  double perSecond = 0;
  for (auto _ : state) {
    MediaPlayerOptions options;
    options.audioOutput = QStringLiteral("null");
    options.keepOpen = true;
    options.caFile = FakeService::caCertificatePath();
    auto audio = PlaybackController::create({}, options);
    int notices = 0;
    PlaybackController::Listener listener;
    listener.onPosition = [&](qint64) { ++notices; };
    auto subscription = audio->subscribe(listener);
    auto open = audio->openUrl(fake->url("/sine.mp3"), {});
    bench::drive(open);
    auto play = audio->play();
    bench::drive(play);
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return audio->state().processing == MediaProcessingState::Completed; });
    perSecond = notices / (double(clock.elapsed()) / 1000.0);
    auto done = audio->dispose();
    bench::drive(done);
  }
  state.counters["per_second"] = perSecond;
}

BENCHMARK(BM_DisposeHangingStreams)->Unit(benchmark::kMillisecond)->Iterations(5);
// Manual time makes the benchmark report the worker's own reading in place of the loop's.
BENCHMARK(BM_Render1080pFrameOffTheUiThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_Paint1080pFrameOnTheUiThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionNoticesWhilePlaying)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Set before the application is made, because its constructor picks the platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  AppContext context;
  if (!mpvApi().loaded()) {
    std::fprintf(stderr, "%s\n", qPrintable(mpvApi().error));
    return 1;
  }
  QTemporaryDir dir;
  FakeService service;
  fake = &service;
  clip1080 = TestMedia::testPatternMp4(dir.path(), 1920, 1080, 2'000);
  const QByteArray sine = TestMedia::sineMp3(dir.path(), 3'000);
  // Empty bytes mean a clip could not be made, so the program ends before any route or benchmark
  // uses it.
  if (clip1080.isEmpty() || sine.isEmpty()) {
    std::fprintf(stderr, "%s\n", TestMedia::kMissing);
    return 1;
  }
  service.route("GET", "/1080.mp4", maralen::testing::fakeMedia(clip1080, "video/mp4"));
  service.route("GET", "/sine.mp3", maralen::testing::fakeMedia(sine, "audio/mpeg"));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
