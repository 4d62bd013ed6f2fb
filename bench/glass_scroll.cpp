// A list scrolling inside a glass card over the gradient backdrop, drawn
// frame by frame at 1280 x 720: as the views do (nothing but the ground
// behind the card, whose own picture it shows) and, as the yardstick, with
// an empty view under the card and its blur made again every frame.
// The counter frames_per_second is the rate of whole frames; blurs_made
// counts how often the blur was computed. The rate is taken on CPU time, so
// that other work on a shared machine does not count against it.
//
// GlassBarOverScrollingText is the reader's case: a frosted bar across the
// top of the window while the page under it scrolls.
//
// HomeCardsCarriedOverTheGround is the home's scroll at 1400 x 900: the
// header's cards and the day's pick ride on the feed over nothing but the
// backdrop's ground, 7 pixels further each frame. With behind:1 an empty
// view lies under them, so each blurs what is behind it again at every
// place, as they all did before they took the ground's own picture. The
// counter longest_frame_ms is the slowest frame.
//
// HomeGlassFirstFrame is the home's first frame at 1400 x 900, cold: every
// glass of it blurs what lies behind it for the first time (the header's
// round buttons, search pill and tab strip, the day's pick, and the
// navigation bar, which sits outside the page and so grabs the page under
// it). The time is that one frame, one turn of the UI thread; the counter
// longest_turn_ms is the slowest of the runs (longest_turn_cpu_ms: its
// processor time), after one such frame drawn for the fonts and styles.
#include "utils/app_context.h"
#include "widgets/discovery_glass.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include <time.h>

namespace {

struct Page {
  explicit Page(bool viewBehind = false) {
    window.resize(1280, 720);
    backdrop = new maralen::DiscoveryBackdrop(nullptr, &window);
    backdrop->resize(window.size());
    if (viewBehind) (new QWidget(backdrop))->setGeometry(backdrop->rect());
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
  const bool recomputeEveryFrame = state.range(0) == 1;
  Page page(recomputeEveryFrame);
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

// The home header's glass on `parent`, where the home puts it (sections
// 1280 wide, centred, at 1400): the round buttons, the search pill, the tab
// strip and the day's pick.
void placeHeaderCards(QWidget* parent, std::vector<maralen::DiscoveryGlass*>& cards) {
  const auto glass = [&](QRect place, qreal radius, bool shadow, std::optional<QColor> tint = std::nullopt) {
    auto* card = new maralen::DiscoveryGlass(nullptr, QMargins(), radius, true, tint, parent);
    card->setShadowVisible(shadow);
    card->setGeometry(place);
    cards.push_back(card);
  };
  glass(QRect(1236, 18, 44, 44), 22, false);
  glass(QRect(1286, 18, 44, 44), 22, false);
  glass(QRect(60, 82, 1280, 52), 26, false);
  glass(QRect(60, 150, 1280, 62), 25, true);
  glass(QRect(60, 234, 1280, 236), 24, true, QColor(0xf4, 0xf1, 0xea));
}

int blursOf(const std::vector<maralen::DiscoveryGlass*>& cards) {
  int made = 0;
  for (const maralen::DiscoveryGlass* card : cards) made += card->blurComputations();
  return made;
}

struct CarriedCards {
  explicit CarriedCards(bool viewBehind) {
    window.resize(1400, 900);
    backdrop = new maralen::DiscoveryBackdrop(nullptr, &window);
    backdrop->setGeometry(window.rect());
    column = new QWidget(backdrop);
    column->setGeometry(0, 0, 1400, 2400);
    if (viewBehind) (new QWidget(column))->setGeometry(column->rect());
    placeHeaderCards(column, cards);
    window.show();
    frame = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
  }
  void drawFrame(int step) {
    offset = (offset + step) % 600;
    column->move(0, -offset);
    QPainter painter(&frame);
    window.render(&painter);
  }
  int blurs() const { return blursOf(cards); }

  QWidget window;
  maralen::DiscoveryBackdrop* backdrop;
  QWidget* column;
  std::vector<maralen::DiscoveryGlass*> cards;
  QImage frame;
  int offset = 0;
};

void BM_HomeCardsCarriedOverTheGround(benchmark::State& state) {
  CarriedCards page(state.range(0) == 1);
  page.drawFrame(0);
  double longest = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    page.drawFrame(7);
    longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
    benchmark::DoNotOptimize(page.frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["longest_frame_ms"] = longest;
  state.counters["blurs_made"] = page.blurs();
}
BENCHMARK(BM_HomeCardsCarriedOverTheGround)->Arg(0)->Arg(1)->ArgName("behind")->Unit(benchmark::kMillisecond);

struct HomeFirstScreen {
  HomeFirstScreen() {
    window.resize(1400, 900);
    page = new maralen::DiscoveryBackdrop(nullptr, &window);
    page->setGeometry(window.rect());
    auto* feed = new QListWidget(page);
    feed->setFrameShape(QFrame::NoFrame);
    feed->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    feed->setGeometry(page->rect());
    for (int i = 0; i < 200; ++i) feed->addItem(QStringLiteral("Кітап %1 — Абай жолы, %2-тарау").arg(i).arg(i % 40));
    placeHeaderCards(page, cards);
    // The navigation bar floats over the page, outside it.
    auto* bar = new QWidget(&window);
    bar->setAttribute(Qt::WA_TranslucentBackground);
    bar->setGeometry(0, 900 - 108, 1400, 108);
    auto* navigation = new maralen::DiscoveryGlass(nullptr, QMargins(), 32, true, std::nullopt, bar);
    navigation->setGeometry(414, 8, 572, 76);
    cards.push_back(navigation);
    window.show();
    frame = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
  }
  int blurs() const { return blursOf(cards); }

  QWidget window;
  maralen::DiscoveryBackdrop* page;
  std::vector<maralen::DiscoveryGlass*> cards;
  QImage frame;
};

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_HomeGlassFirstFrame(benchmark::State& state) {
  // The fonts and styles are loaded before the home shows.
  {
    HomeFirstScreen warm;
    QPainter painter(&warm.frame);
    warm.window.render(&painter);
  }
  double longest = 0, longestCpu = 0;
  int blurs = 0;
  for (auto _ : state) {
    auto screen = std::make_unique<HomeFirstScreen>();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    {
      QPainter painter(&screen->frame);
      screen->window.render(&painter);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000);
    longest = std::max(longest, ms);
    longestCpu = std::max(longestCpu, threadCpuMs() - cpu);
    blurs = screen->blurs();
    benchmark::DoNotOptimize(screen->frame.constBits());
  }
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
  state.counters["blurs_made"] = blurs;
}
BENCHMARK(BM_HomeGlassFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
