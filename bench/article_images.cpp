// Scrolling an article of 300 pictures (local files of 1600 x 1000, the
// size of phone photos) in a 600 x 1000 reader: every picture that comes
// into sight is read and decoded on a worker while the UI loop keeps
// serving. Counters: decodes_on_ui_thread (must stay 0), decodes (pictures
// actually read: only those scrolled past), cache_mib (the memory the
// decoded pictures hold, bounded by the loader's cache) and max_ui_stall_ms
// (the longest the loop went without serving a timer, with the UI thread's
// own processor time in that gap beside it, max_ui_stall_cpu_ms). Each
// scroll step is an event of its own, as input is; the turns over 16 ms go
// to standard error with what ran in them.
#include "documents/segment_model.h"
#include "platform/app_paths.h"
#include "services/image_loader.h"
#include "support/screen_walk.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "widgets/resilient_network_image.h"
#include "widgets/segments/article_segments_view.h"
#include "widgets/segments/shared_segment_renderer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace maralen;

constexpr int kPictures = 300;

QList<Segment> articleOf(const QString& folder) {
  QList<Segment> segments;
  for (int i = 0; i < kPictures; ++i) {
    const QString path = QDir(folder).filePath(QStringLiteral("p%1.jpg").arg(i));
    if (!QFileInfo::exists(path)) {
      QImage image(1600, 1000, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i % 360, 120, 200));
      if (!image.save(path, "JPG", 80)) std::abort();
    }
    Json text = {{"type", "paragraph"}, {"text", "Мәтін " + std::to_string(i)}};
    segments << Segment::fromJson(text);
    Json picture = {{"type", "image"}, {"url", ("file://" + path).toStdString()}};
    if (i % 2 == 0) {
      picture["width"] = 1600;
      picture["height"] = 1000;
    }
    segments << Segment::fromJson(picture);
  }
  return segments;
}

void BM_ScrollThreeHundredPictureArticle(benchmark::State& state) {
  AppContext context;
  QTemporaryDir root;
  AppPaths::setRoot(root.path());
  const QString folder = AppPaths::ensure(QDir(AppPaths::documents()).filePath("pictures"));
  const QList<Segment> segments = articleOf(folder);
  double stall = 0, stallCpu = 0;
  ImageLoader::Stats stats;
  for (auto _ : state) {
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(600, 1000);
    ArticleSegmentsView::Inputs inputs;
    inputs.segments = segments;
    inputs.screenHeight = 1000;
    auto* view = new ArticleSegmentsView(inputs);
    area.setWidget(view);
    area.show();
    bench::StallMonitor monitor;
    bench::WatchedTurns watched(QDir(root.path()).filePath(QStringLiteral("turns.jsonl")), "scroll");
    bench::Poster scroll;
    monitor.start();
    QScrollBar* bar = area.verticalScrollBar();
    // A screen at a time, waiting at each stop until what is in sight shows.
    for (int step = 0;; ++step) {
      QCoreApplication::processEvents();
      QElapsedTimer waited;
      waited.start();
      for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool pending = false;
        const QRect sight(0, bar->value(), 600, 1000);
        for (SharedSegmentRenderer* r : view->madeRenderers()) {
          ResilientNetworkImage* image = r->imageView();
          if (!image || !sight.intersects(r->geometry())) continue;
          if (image->phase() == ResilientNetworkImage::Phase::Loading) pending = true;
        }
        if (!pending || waited.elapsed() > 20'000) break;
      }
      if (bar->value() >= bar->maximum()) break;
      // The step arrives as input does, in an event of its own.
      scroll.post([bar] { bar->setValue(bar->value() + 900); });
    }
    stall = std::max(stall, monitor.stop());
    stallCpu = std::max(stallCpu, monitor.longestCpuMs());
    watched.finish();
    stats = ImageLoader::stats();
  }
  AppPaths::setRoot(QString());
  state.counters["decodes_on_ui_thread"] = stats.decodesOnUiThread;
  state.counters["decodes"] = stats.decodes;
  state.counters["cache_mib"] = double(stats.cacheBytes) / (1024.0 * 1024.0);
  state.counters["cache_cap_mib"] = double(ImageLoader::kMemoryCacheBytes) / (1024.0 * 1024.0);
  state.counters["max_ui_stall_ms"] = stall;
  state.counters["max_ui_stall_cpu_ms"] = stallCpu;
}
BENCHMARK(BM_ScrollThreeHundredPictureArticle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  bench::WatchedApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
