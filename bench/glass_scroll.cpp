// A list scrolling inside a glass card over the gradient backdrop, drawn
// frame by frame at 1280 x 720: with the blur kept per place (what the
// views do) and, as the yardstick, with the blur made again every frame.
// The counter frames_per_second is the rate of whole frames; blurs_made
// counts how often the blur was computed. The rate is taken on CPU time, so
// that other work on a shared machine does not count against it.
//
// GlassBarOverScrollingText is the reader's case: a frosted bar across the
// top of the window while the page under it scrolls.
#include "utils/app_context.h"
#include "widgets/discovery_glass.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

struct Page {
  Page() {
    window.resize(1280, 720);
    backdrop = new maralen::DiscoveryBackdrop(nullptr, &window);
    backdrop->resize(window.size());
    list = new QListWidget;
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    for (int i = 0; i < 600; ++i) list->addItem(QStringLiteral("Кітап %1 — Абай жолы, %2-тарау").arg(i).arg(i % 40));
    glass = new maralen::DiscoveryGlass(list, QMargins(16, 16, 16, 16), 28, true, std::nullopt, backdrop);
    glass->setGeometry(140, 40, 1000, 640);
    window.show();
    frame = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
  }
  void drawFrame(int step) {
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue((bar->value() + step) % std::max(1, bar->maximum()));
    QPainter painter(&frame);
    window.render(&painter);
  }

  QWidget window;
  maralen::DiscoveryBackdrop* backdrop;
  maralen::DiscoveryGlass* glass;
  QListWidget* list;
  QImage frame;
};

void BM_GlassListScroll(benchmark::State& state) {
  Page page;
  const bool recomputeEveryFrame = state.range(0) == 1;
  for (auto _ : state) {
    if (recomputeEveryFrame) page.glass->invalidateBackdrop();
    page.drawFrame(3);
    benchmark::DoNotOptimize(page.frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["blurs_made"] = page.glass->blurComputations();
}
BENCHMARK(BM_GlassListScroll)->Arg(0)->Arg(1)->ArgName("blur_every_frame")->Unit(benchmark::kMillisecond);

struct ReaderPage {
  ReaderPage() {
    window.resize(1280, 720);
    backdrop = new maralen::DiscoveryBackdrop(nullptr, &window);
    backdrop->resize(window.size());
    page = new QListWidget(backdrop);
    page->setFrameShape(QFrame::NoFrame);
    page->setGeometry(backdrop->rect());
    for (int i = 0; i < 3000; ++i)
      page->addItem(
          QStringLiteral("%1. Абай Құнанбайұлы 1845 жылы Шыңғыстау бөктерінде дүниеге келген, «Қара сөздер».").arg(i));
    bar = new maralen::DiscoveryGlass(nullptr, QMargins(), 0, true, QColor(Qt::white), backdrop);
    bar->setShadowVisible(false);
    bar->setGeometry(0, 0, 1280, 56);
    window.show();
    frame = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
  }
  void drawFrame(int step) {
    QScrollBar* scroll = page->verticalScrollBar();
    scroll->setValue((scroll->value() + step) % std::max(1, scroll->maximum()));
    QPainter painter(&frame);
    window.render(&painter);
  }

  QWidget window;
  maralen::DiscoveryBackdrop* backdrop;
  QListWidget* page;
  maralen::DiscoveryGlass* bar;
  QImage frame;
};

void BM_GlassBarOverScrollingText(benchmark::State& state) {
  ReaderPage page;
  for (auto _ : state) {
    page.drawFrame(2);
    benchmark::DoNotOptimize(page.frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["blurs_made"] = page.bar->blurComputations();
}
BENCHMARK(BM_GlassBarOverScrollingText)->Unit(benchmark::kMillisecond);

}  // namespace
