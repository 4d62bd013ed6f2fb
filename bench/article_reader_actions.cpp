// The article reader's share capture and its reading tracker, on a page the
// size a user meets (480 x 860), offscreen, against the fake service on
// loopback.
// - BM_FullLengthScreenshotAtRatio2: the full-length screenshot of an
//   article 30,000 logical pixels tall at pixel ratio 2 (60,000 rows), saved
//   into a Downloads folder in parts. The wall time holds the 120 ms pause
//   before every capture that the page takes to draw (36 of them); busy_ms
//   is the UI thread's own processor time. held_rows is the most canvas
//   rows held at once (bounded by two parts of 8,000 rows), held_mb what
//   they weigh, max_rss_mb the process's peak resident size.
// - BM_ProgressTrackingWhileScrolling: a 500-segment page scrolled by 40
//   pixels a frame with the tracker listening (live figures, the 400 ms
//   position writes, the 900 ms reports): max_step_ms is the longest frame
//   step (the scroll, its listener and the events it left), max_ui_stall_ms
//   the longest the UI loop went without serving a timer meanwhile; both
//   must stay under 16 ms.
#include "config/testing/test_hooks.h"
#include "controllers/articles/article_reader_screen_state.h"
#include "platform/app_paths.h"
#include "platform/save_folders.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "widgets/segments/article_segments_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkProxyFactory>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace maralen;
using maralen::bench::drive;
using maralen::bench::StallMonitor;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeService;

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double maxRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

class BenchFolders final : public SaveFolders {
 public:
  explicit BenchFolders(QString downloads) : downloads_(std::move(downloads)) {}
  std::optional<QString> downloads() const override { return downloads_; }
  std::optional<QString> documents() const override { return std::nullopt; }
  std::optional<QString> home() const override { return std::nullopt; }

 private:
  QString downloads_;
};

// A page of text lines, drawn only where it is exposed.
class TallPage final : public QWidget {
 public:
  explicit TallPage(int height) { setFixedSize(480, height); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(0xFF, 0xFB, 0xF2));
    const int first = event->rect().top() / 28;
    const int last = event->rect().bottom() / 28 + 1;
    for (int line = first; line <= last; ++line)
      painter.drawText(QRect(16, line * 28, 448, 28), Qt::AlignVCenter,
                       QStringLiteral("%1. Киіз үйдің шаңырағы отбасының тұтастығын білдіреді.").arg(line));
  }
};

ArticleModel article(int paragraphs) {
  Json segments = Json::array();
  for (int i = 0; i < paragraphs; ++i)
    segments.push_back(Json{{"type", "paragraph"},
                            {"index", i},
                            {"text", toStd(QStringLiteral("Абзац %1: дала кеңістігі мен көшпелі тұрмыс.").arg(i))}});
  return ArticleModel::fromJson(Json{
      {"id", "bench-1"}, {"title", "Дала"}, {"isActive", true}, {"contentJson", Json{{"segments", segments}}.dump()}});
}

ArticleReaderViewHooks hooksFor(QScrollArea* scroll, double ratio) {
  ArticleReaderViewHooks hooks;
  hooks.scrollMetrics = [scroll]() -> std::optional<ArticleScrollMetrics> {
    const QScrollBar* bar = scroll->verticalScrollBar();
    return ArticleScrollMetrics{double(bar->value()), double(bar->minimum()), double(bar->maximum()),
                                double(scroll->viewport()->height())};
  };
  hooks.jumpTo = [scroll](double offset) { scroll->verticalScrollBar()->setValue(int(std::lround(offset))); };
  hooks.devicePixelRatio = [ratio] { return ratio; };
  hooks.captureViewport = [scroll](double r) {
    QWidget* boundary = scroll->viewport();
    QImage image(boundary->size() * r, QImage::Format_RGB32);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(r);
    image.fill(Qt::white);
    boundary->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  return hooks;
}

void BM_FullLengthScreenshotAtRatio2(benchmark::State& state) {
  QTemporaryDir downloads;
  BenchFolders folders(downloads.path());
  SaveFolders::setInstance(&folders);
  QScrollArea scroll;
  scroll.resize(480, 860);
  scroll.setWidget(new TallPage(30'000));
  scroll.show();
  ArticleReaderScreenState reader(article(40), std::nullopt);
  reader.setViewHooks(hooksFor(&scroll, 2.0));
  double busy = 0;
  for (auto _ : state) {
    const double cpu = threadCpuMs();
    QCoro::Task<void> saving = reader.saveArticleScreenshot();
    drive(saving);
    busy = std::max(busy, threadCpuMs() - cpu);
    if (reader.notices().isEmpty() || reader.notices().back().kind != ScreenNotice::Kind::Success) {
      state.SkipWithError("the screenshot was not saved");
      break;
    }
  }
  const int files = int(QDir(downloads.path()).entryList(QDir::Files).size());
  state.counters["parts"] = double(files) / double(std::max<int64_t>(1, state.iterations()));
  state.counters["busy_ms"] = busy;
  state.counters["held_rows"] = double(reader.lastCapturePeakRows());
  state.counters["held_mb"] = double(reader.lastCapturePeakRows()) * reader.lastCaptureWidth() * 4 / (1024.0 * 1024.0);
  state.counters["max_rss_mb"] = maxRssMb();
  reader.dispose();
  SaveFolders::setInstance(nullptr);
}
BENCHMARK(BM_FullLengthScreenshotAtRatio2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ProgressTrackingWhileScrolling(benchmark::State& state) {
  const ArticleModel record = article(500);
  ArticleReaderScreenState reader(record, std::nullopt);
  QScrollArea scroll;
  scroll.resize(480, 860);
  scroll.setWidgetResizable(true);
  ArticleSegmentsView::Inputs inputs;
  inputs.segments = reader.segments();
  scroll.setWidget(new ArticleSegmentsView(inputs));
  scroll.show();
  QCoreApplication::processEvents();
  reader.setViewHooks(hooksFor(&scroll, 1.0));
  QObject::connect(scroll.verticalScrollBar(), &QScrollBar::valueChanged, &reader,
                   [&reader] { reader.handleContentScrollChanged(); });
  reader.pageShown(record.id);
  while (reader.scrollRestorePending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QScrollBar* bar = scroll.verticalScrollBar();
  StallMonitor monitor;
  double longestStep = 0;
  monitor.start();
  for (auto _ : state) {
    QElapsedTimer step;
    step.start();
    bar->setValue((bar->value() + 40) % std::max(1, bar->maximum()));
    QCoreApplication::processEvents();
    longestStep = std::max(longestStep, double(step.nsecsElapsed()) / 1e6);
    // About one frame of 60 Hz passes, so the timers of the tracker fire.
    QElapsedTimer frame;
    frame.start();
    while (frame.elapsed() < 16) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 16);
  }
  state.counters["max_ui_stall_ms"] = monitor.stop();
  state.counters["max_ui_busy_ms"] = monitor.longestCpuMs();
  state.counters["max_step_ms"] = longestStep;
  state.counters["live_percent"] = reader.liveReadPercent();
  reader.dispose();
}
BENCHMARK(BM_ProgressTrackingWhileScrolling)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root;
  AppContext context;
  AppPaths::setRoot(root.path());
  FakeService service;
  service.setFallback([](const maralen::testing::FakeRequest&) {
    return FakeAnswer::json(Json{{"error", "none"}}, 404);
  });
  maralen::installLoopbackServers(service);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing_hooks::resetServerSettings();
  return 0;
}
