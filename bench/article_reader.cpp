// The article reader's costs: a 500-segment article laid out once and its
// first screenful drawn (the first paint waits on what is in sight; the rest
// is laid out in idle slices afterwards, whose longest turn of the UI loop
// is measured apart), the fuzzy look-up of a book link over a catalogue of
// 5,000 keys, and the display list's preparation of such an article with
// links in it. Runs offscreen.
#include "controllers/articles/article_book_links.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "widgets/segments/article_segments_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <memory>

#include <time.h>

namespace {

using maralen::ArticleBookLinks;
using maralen::BookModel;
using maralen::BookSlugIndex;
using maralen::Segment;

QList<Segment> articleSegments(int count, bool withLinks) {
  QList<Segment> out;
  for (int i = 0; i < count; ++i) {
    Segment segment;
    segment.type = QStringLiteral("paragraph");
    segment.index = i;
    QString text = QStringLiteral(
                       "Киіз үйдің ең биік тұсында тұратын дөңгелек шаңырақ ерте заманнан бері отбасының "
                       "тұтастығын білдіреді. Абзац %1.")
                       .arg(i);
    if (withLinks && i % 50 == 0) text += QStringLiteral(" [LINK url=\"/books/kitap-%1\"]").arg(i);
    segment.text = text;
    out << segment;
  }
  return out;
}

// About 5,000 keys: a slug, an id and a title key for each book.
BookSlugIndex catalogue() {
  QList<BookModel> books;
  for (int i = 0; i < 1'700; ++i) {
    BookModel book;
    book.id = QStringLiteral("id%1").arg(i);
    book.slug = QStringLiteral("kitap-%1-dala").arg(i);
    book.title = QStringLiteral("Book Number %1").arg(i);
    books << book;
  }
  BookSlugIndex index;
  index.indexBooks(books);
  return index;
}

// Every segment made and measured at once, as outside a scroll view: the
// work the reader spreads over idle slices after its first paint.
void BM_LayOutA500SegmentArticle(benchmark::State& state) {
  const QList<Segment> segments = articleSegments(500, false);
  for (auto _ : state) {
    maralen::ArticleSegmentsView::Inputs inputs;
    inputs.segments = segments;
    maralen::ArticleSegmentsView view(inputs);
    view.resize(480, 100);
    view.show();
    view.adjustSize();
    benchmark::DoNotOptimize(view.sizeHint());
    if (!view.isLaidOut()) state.SkipWithError("the column was not laid out");
  }
}
BENCHMARK(BM_LayOutA500SegmentArticle)->Unit(benchmark::kMillisecond);

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A fresh scroll view over a 500-segment column, shown and drawn once.
std::unique_ptr<QScrollArea> firstPaint(const QList<Segment>& segments, QImage& frame) {
  auto scroll = std::make_unique<QScrollArea>();
  scroll->resize(480, 860);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  maralen::ArticleSegmentsView::Inputs inputs;
  inputs.segments = segments;
  scroll->setWidget(new maralen::ArticleSegmentsView(inputs));
  scroll->show();
  QPainter painter(&frame);
  scroll->render(&painter);
  painter.end();
  return scroll;
}

// What the reader waits on before its first picture: the view made, laid
// out at the page's width inside its scroll view (what is in sight), and the
// first screenful drawn.
void BM_FirstPaintOfA500SegmentArticle(benchmark::State& state) {
  const QList<Segment> segments = articleSegments(500, false);
  QImage frame(480, 860, QImage::Format_ARGB32_Premultiplied);
  // Once a process: later runs of this function are warm. The thread's own
  // processor time beside the wall time, which on a loaded machine also
  // holds waits for a processor.
  static double coldMs = -1;
  static double coldCpuMs = -1;
  for (auto _ : state) {
    QElapsedTimer first;
    first.start();
    const double cpuAtStart = threadCpuMs();
    auto scroll = std::make_unique<QScrollArea>();
    scroll->resize(480, 860);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    maralen::ArticleSegmentsView::Inputs inputs;
    inputs.segments = segments;
    scroll->setWidget(new maralen::ArticleSegmentsView(inputs));
    scroll->show();
    QPainter painter(&frame);
    scroll->render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
    // The program's first page meets cold fonts and caches, as a user does.
    if (coldMs < 0) {
      coldMs = double(first.nsecsElapsed()) / 1e6;
      coldCpuMs = threadCpuMs() - cpuAtStart;
    }
    // Closing the page is not part of its first paint.
    state.PauseTiming();
    scroll.reset();
    state.ResumeTiming();
  }
  state.counters["cold_ms"] = coldMs;
  state.counters["cold_cpu_ms"] = coldCpuMs;
}
BENCHMARK(BM_FirstPaintOfA500SegmentArticle)->Unit(benchmark::kMillisecond);

// After the first paint: the rest of the column laid out in idle slices
// until the whole extent is measured. The time is the whole of that work;
// the longest turn of the UI loop it makes is what the reader feels.
void BM_RestOfA500SegmentArticleInIdleSlices(benchmark::State& state) {
  const QList<Segment> segments = articleSegments(500, false);
  QImage frame(480, 860, QImage::Format_ARGB32_Premultiplied);
  double stall = 0;
  double stallCpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<QScrollArea> scroll = firstPaint(segments, frame);
    auto* view = static_cast<maralen::ArticleSegmentsView*>(scroll->widget());
    state.ResumeTiming();
    maralen::bench::StallMonitor monitor;
    monitor.start();
    while (!view->isLaidOut()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    stall = std::max(stall, monitor.stop());
    stallCpu = std::max(stallCpu, monitor.longestCpuMs());
    state.PauseTiming();
    scroll.reset();
    state.ResumeTiming();
  }
  state.counters["max_ui_turn_ms"] = stall;
  state.counters["max_ui_turn_cpu_ms"] = stallCpu;
}
BENCHMARK(BM_RestOfA500SegmentArticleInIdleSlices)->Unit(benchmark::kMillisecond);

void BM_FindBookBySlugOver5000Keys(benchmark::State& state) {
  const BookSlugIndex index = catalogue();
  state.counters["keys"] = index.size();
  int i = 0;
  for (auto _ : state) {
    // Never an exact key: every look-up scores the whole index.
    benchmark::DoNotOptimize(index.findBookBySlug(QStringLiteral("dala-kitap-%1-x").arg(i++ % 1'700)));
  }
}
BENCHMARK(BM_FindBookBySlugOver5000Keys)->Unit(benchmark::kMicrosecond);

void BM_MaterializeLinksOfA500SegmentArticle(benchmark::State& state) {
  const QList<Segment> segments = articleSegments(500, true);
  const BookSlugIndex index = catalogue();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ArticleBookLinks::materializeBookLinks(segments, [&](const QString& slug) {
      std::optional<maralen::BookCardData> card;
      if (const std::optional<BookModel> book = index.findBookBySlug(slug)) card = ArticleBookLinks::bookCardOf(*book);
      return card;
    }));
  }
}
BENCHMARK(BM_MaterializeLinksOfA500SegmentArticle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  maralen::AppContext context;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
