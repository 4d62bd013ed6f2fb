// The page curl at 1600 x 1100 physical pixels (a page of 800 x 550 at a
// pixel ratio of 2): one frame of the painter across the turn, with and
// without the next page's print on the back, with the median and 95th
// percentile over single frames of the wall clock, of the calling (UI)
// thread's processor time and of the whole process's processor time (the
// helper threads included); the captures at the start
// of a turn; and 200 whole turns of the view on the virtual clock, counting
// paints of the pages while they turn (none are expected) and the growth of
// the resident memory (images are released after each turn).
#include "platform/reduced_motion.h"
#include "support/virtual_clock.h"
#include "utils/app_context.h"
#include "widgets/reader/book_page_turn_view.h"
#include "widgets/reader/curl_painter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr int kW = 800;
constexpr int kH = 550;
constexpr double kRatio = 2;

double percentile(const std::vector<double>& values, double p) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size() - 1) + 0.5))];
}

double cpuMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A page of text on paper, counting its paints.
class TextPage final : public QWidget {
 public:
  explicit TextPage(int number) {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("%1. Абай Құнанбайұлы 1845 жылы дүниеге келген. Ол ақын, ағартушы және "
                                           "ойшыл болған. Оның «Қара сөздері» адамгершілік, білім және еңбек туралы.")
                                .arg(number)
                                .repeated(6));
    text->setWordWrap(true);
    column->addWidget(text);
  }
  int paints = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return QWidget::event(e);
  }
};

QImage capturedPage() {
  TextPage page(1);
  page.resize(kW, kH);
  QImage image(int(kW * kRatio), int(kH * kRatio), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(kRatio);
  image.fill(Qt::white);
  page.render(&image);
  return image;
}

void BM_CurlFrame(benchmark::State& state) {
  const QImage front = capturedPage();
  const QImage back = front.scaled(int(kW * 1.25), int(kH * 1.25), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage target(int(kW * kRatio), int(kH * kRatio), QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(kRatio);
  QImage scratch;
  std::vector<double> frameMs, threadCpuMs, processCpuMs;
  int frame = 0;
  for (auto _ : state) {
    maralen::CurlPainter::Inputs in;
    in.frontImage = front;
    // Argument 0 leaves out the mirrored print of the next page.
    if (state.range(0)) in.backImage = back;
    // Across the turn, with a slight tilt.
    in.progress = 0.05 + 1.9 * ((frame * 37) % 100) / 100.0;
    in.angle = 0.12;
    in.pixelRatio = kRatio;
    in.paperColor = QColor(0xFB, 0xF7, 0xEE);
    in.shadowColor = QColor(0, 0, 0, 80);
    ++frame;
    target.fill(Qt::white);
    const double threadStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    {
      QPainter painter(&target);
      maralen::CurlPainter(in).paint(painter, QSizeF(kW, kH), &scratch);
    }
    frameMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    threadCpuMs.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - threadStart);
    processCpuMs.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart);
  }
  state.counters["median_ms"] = percentile(frameMs, 0.5);
  state.counters["p95_ms"] = percentile(frameMs, 0.95);
  state.counters["ui_cpu_median_ms"] = percentile(threadCpuMs, 0.5);
  state.counters["ui_cpu_p95_ms"] = percentile(threadCpuMs, 0.95);
  state.counters["all_cpu_median_ms"] = percentile(processCpuMs, 0.5);
  state.counters["all_cpu_p95_ms"] = percentile(processCpuMs, 0.95);
}
BENCHMARK(BM_CurlFrame)->ArgName("back")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(400);

long residentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

struct Turning {
  Turning() {
    maralen::ReducedMotion::setForTests(false);
    maralen::BookPageTurnView::Inputs in;
    for (int i = 0; i < 3; ++i) {
      auto* page = new TextPage(i + 1);
      page->setParent(&holder);
      pages.push_back(page);
    }
    in.pageCount = 3;
    in.page = [this](int index) -> QWidget* { return pages.at(std::size_t(index)); };
    in.initialIndex = 1;
    view = std::make_unique<maralen::BookPageTurnView>(std::move(in));
    view->resize(kW, kH);
    view->show();
    QApplication::processEvents();
  }
  // One turn forward and one back, so the view stays in the middle.
  void turnOnce(bool forward) {
    if (forward)
      view->increase();
    else
      view->decrease();
  }
  void finish() {
    for (int t = 0; t < 520; t += 16) {
      clock->advance(16);
      QApplication::processEvents();
    }
    clock->advance(20);
    QApplication::processEvents();
  }
  maralen::testing::ScopedVirtualClock clock;
  // The pages wait here until the view takes them.
  QWidget holder;
  std::vector<TextPage*> pages;
  std::unique_ptr<maralen::BookPageTurnView> view;
};

void BM_TurnStartCaptures(benchmark::State& state) {
  Turning turning;
  bool forward = true;
  std::vector<double> startMs;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    turning.turnOnce(forward);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000);
    startMs.push_back(ms);
    turning.finish();
    forward = !forward;
  }
  // Each start captures two pages.
  state.counters["per_capture_ms"] = percentile(startMs, 0.5) / 2;
  state.counters["physical_width"] = turning.view->devicePixelRatioF() * kW;
}
BENCHMARK(BM_TurnStartCaptures)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_TwoHundredTurns(benchmark::State& state) {
  Turning turning;
  turning.turnOnce(true);
  turning.finish();
  for (auto _ : state) {
    const long before = residentKb();
    int paintsDuringTurns = 0;
    for (int i = 0; i < 200; ++i) {
      turning.turnOnce(i % 2 == 1);
      for (TextPage* page : turning.pages) page->paints = 0;
      for (int t = 0; t < 500; t += 16) {
        turning.clock->advance(16);
        QApplication::processEvents();
      }
      for (TextPage* page : turning.pages) paintsDuringTurns += page->paints;
      turning.clock->advance(40);
      QApplication::processEvents();
    }
    state.counters["rss_growth_kb"] = double(residentKb() - before);
    state.counters["page_paints_during_turns"] = paintsDuringTurns;
  }
}
BENCHMARK(BM_TwoHundredTurns)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The pages and the view at a pixel ratio of 2, as on a high-density
  // screen.
  qputenv("QT_SCALE_FACTOR", "2");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  maralen::AppContext context;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
