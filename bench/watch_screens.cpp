// The watch screens on the UI thread. PlayingSurface720p: a 720p picture
// arriving with three change notices per display frame while the native
// surface is shown; each iteration is one display frame, so the time per
// iteration is the UI-thread work of a frame (the goal: under 4 ms) and the
// counter paints_per_frame must stay at 1 or below. OpenVideoScreen and
// OpenAudioScreen: building a watch screen and drawing its first frame (the
// goal: under 16 ms). Times are CPU time, so other work on a shared machine
// does not count against them.
#include "controllers/media/video_watch_state.h"
#include "platform/video_playback.h"
#include "screens/media/audio_watch_screen.h"
#include "screens/media/video_watch_screen.h"
#include "utils/app_context.h"
#include "widgets/media/native_video_surface.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace maralen;

// Hands out a new 720p picture when told; tells its followers like a
// decoder that reports more often than the display shows.
class FramePump final : public VideoController {
 public:
  FramePump() {
    for (int i = 0; i < 2; ++i) {
      QImage image(1280, 720, QImage::Format_RGB32);
      image.fill(i ? QColor(0x20, 0x60, 0x40) : QColor(0xC0, 0xA0, 0x30));
      QPainter(&image).fillRect(100 + i * 400, 100, 300, 300, Qt::white);
      pictures[i] = image;
    }
  }
  QCoro::Task<void> initialize() override { co_return; }
  void play() override { value_.playing = true; }
  void pause() override { value_.playing = false; }
  QCoro::Task<void> dispose() override { co_return; }
  bool isInitialized() const override { return true; }
  bool isPlaying() const override { return value_.playing; }
  double aspectRatio() const override { return 16.0 / 9.0; }
  QImage currentFrame() const override { return pictures[index_ % 2]; }
  VideoPlayerValue value() const override {
    VideoPlayerValue v = value_;
    v.initialized = true;
    return v;
  }
  void advance() {
    ++index_;
    value_.positionMs += 16;
    value_.durationMs = 600'000;
    for (int i = 0; i < 3; ++i) notifyChanged();
  }

 private:
  QImage pictures[2];
  int index_ = 0;
  VideoPlayerValue value_;
};

void BM_PlayingSurface720p(benchmark::State& state) {
  auto pump = std::make_shared<FramePump>();
  NativeVideoSurface surface(pump, {});
  surface.resize(960, 540);
  surface.show();
  QCoreApplication::processEvents();
  const int before = surface.paintCount();
  for (auto _ : state) {
    pump->advance();
    // One display frame: whatever was asked for is painted now.
    QCoreApplication::processEvents();
  }
  state.counters["paints_per_frame"] = double(surface.paintCount() - before) / double(state.iterations());
}
BENCHMARK(BM_PlayingSurface720p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

VideoWatchServices quietVideoServices() {
  VideoWatchServices services;
  services.countryCode = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("KZ"); };
  services.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  services.makePlayer = [](const QUrl&, const VideoPlayerOptions&) { return std::make_shared<FramePump>(); };
  services.packageName = [] { return QStringLiteral("kz.maralen.app"); };
  return services;
}

void BM_OpenVideoScreen(benchmark::State& state) {
  VideoWatchInputs inputs;
  inputs.title = QStringLiteral("Қара сөздер: бірінші бөлім");
  inputs.subtitle = QStringLiteral("Видео кітапбаян");
  inputs.introduction = QStringLiteral("Қара сөздердің мазмұны туралы бейне.");
  inputs.articleId = QStringLiteral("a1");
  inputs.articleTitle = QStringLiteral("Абайдың қара сөздері");
  inputs.badges = {QStringLiteral("Әдебиет"), QStringLiteral("Жаңа")};
  inputs.allowPlatformOverride = true;
  QImage frame(480, 900, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    VideoWatchScreen screen(inputs, quietVideoServices());
    screen.resize(480, 900);
    QPainter painter(&frame);
    screen.render(&painter);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_OpenVideoScreen)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_OpenAudioScreen(benchmark::State& state) {
  AudioWatchInputs inputs;
  inputs.id = QStringLiteral("a1");
  inputs.title = QStringLiteral("Кітапбаян: Қыз Жібек");
  inputs.subtitle = QStringLiteral("Аудио кітапбаян");
  inputs.introduction = QStringLiteral("Жырдың қысқаша аудио баяндамасы.");
  inputs.badges = {QStringLiteral("Жыр"), QStringLiteral("Аудио")};
  QImage frame(480, 900, QImage::Format_ARGB32_Premultiplied);
  AudioWatchServices services;
  services.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  for (auto _ : state) {
    AudioWatchScreen screen(inputs, services);
    screen.resize(480, 900);
    QPainter painter(&frame);
    screen.render(&painter);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_OpenAudioScreen)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
