// The article reader's costs: a 500-segment article laid out once (its
// first paint waits on this), the fuzzy look-up of a book link over a
// catalogue of 5,000 keys, and the display list's preparation of such an
// article with links in it. Runs offscreen.
#include "controllers/articles/article_book_links.h"
#include "utils/app_context.h"
#include "widgets/segments/article_segments_view.h"

#include <QApplication>

#include <benchmark/benchmark.h>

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

void BM_LayOutA500SegmentArticle(benchmark::State& state) {
  const QList<Segment> segments = articleSegments(500, false);
  for (auto _ : state) {
    maralen::ArticleSegmentsView::Inputs inputs;
    inputs.segments = segments;
    maralen::ArticleSegmentsView view(inputs);
    view.resize(480, 100);
    view.adjustSize();
    benchmark::DoNotOptimize(view.sizeHint());
  }
}
BENCHMARK(BM_LayOutA500SegmentArticle)->Unit(benchmark::kMillisecond);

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
