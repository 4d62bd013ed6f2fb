// Book mode's pagination of a long book: the goal is under 30 ms for 50,000
// segments with their lengths cached (measured once per load or edit).
#include "controllers/book_pagination.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using maralen::BookPagination;
using maralen::Segment;

// Paragraphs of mixed lengths with headings, images and tables among them.
QList<Segment> longBook(int count) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(20, 900);
  QList<Segment> segments;
  segments.reserve(count);
  for (int i = 0; i < count; ++i) {
    Segment segment;
    segment.index = i;
    switch (i % 23) {
      case 0: segment.type = QStringLiteral("heading"); break;
      case 7: segment.type = QStringLiteral("image"); break;
      case 15: segment.type = QStringLiteral("table"); break;
      default: segment.type = QStringLiteral("paragraph");
    }
    if (segment.type != QLatin1String("image"))
      segment.text = QStringLiteral("Абай <b>Құнанбайұлы</b> ").repeated(1 + length(random) / 24);
    segments.append(segment);
  }
  return segments;
}

// One pagination over cached lengths, as a layout that must cut again does.
void BM_PaginateCached(benchmark::State& state) {
  BookPagination pagination;
  pagination.setSegments(longBook(int(state.range(0))));
  std::size_t pages = 0;
  for (auto _ : state) {
    BookPagination::Pages cut = pagination.paginate(800, 1000, 20, 1.7);
    pages = std::size_t(cut.size());
    benchmark::DoNotOptimize(cut);
  }
  state.counters["pages"] = double(pages);
}
BENCHMARK(BM_PaginateCached)->Arg(50'000)->Unit(benchmark::kMillisecond);

// A layout that moves the size by 24 or more: cut again, keep the place.
void BM_RepaginateAroundTheAnchor(benchmark::State& state) {
  BookPagination pagination;
  pagination.setSegments(longBook(int(state.range(0))));
  pagination.positionLoaded(400, std::nullopt);
  pagination.ensurePagination(800, 1000, 20, 1.7);
  bool taller = false;
  for (auto _ : state) {
    taller = !taller;
    benchmark::DoNotOptimize(pagination.ensurePagination(taller ? 830 : 800, 1000, 20, 1.7));
  }
}
BENCHMARK(BM_RepaginateAroundTheAnchor)->Arg(50'000)->Unit(benchmark::kMillisecond);

// A layout that changes nothing only compares.
void BM_LayoutThatKeepsThePages(benchmark::State& state) {
  BookPagination pagination;
  pagination.setSegments(longBook(int(state.range(0))));
  pagination.positionLoaded(std::nullopt, std::nullopt);
  pagination.ensurePagination(800, 1000, 20, 1.7);
  for (auto _ : state) benchmark::DoNotOptimize(pagination.ensurePagination(810, 1010, 20, 1.7));
}
BENCHMARK(BM_LayoutThatKeepsThePages)->Arg(50'000);

// Measuring the segments, done once per load or edit.
void BM_MeasureSegments(benchmark::State& state) {
  const QList<Segment> segments = longBook(int(state.range(0)));
  for (auto _ : state) {
    BookPagination pagination;
    pagination.setSegments(segments);
    benchmark::DoNotOptimize(pagination.measures().data());
  }
}
BENCHMARK(BM_MeasureSegments)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
