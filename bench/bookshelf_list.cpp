// The bookshelf's list of 2,000 books scrolled frame by frame at
// 1280 x 720: each iteration moves the list and paints the visible viewport
// (cards and their cover views). A frame of 60 per second has 16 ms; the
// counter frames_per_second is the rate on CPU time, and covers_alive shows
// that only the cards in view have cover views.
#include "controllers/bookshelf/bookshelf_list_model.h"
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "platform/app_paths.h"
#include "utils/app_context.h"
#include "widgets/shelf/bookshelf_list_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QList<maralen::BookModel> manyBooks(int count) {
  QList<maralen::BookModel> books;
  books.reserve(count);
  for (int i = 0; i < count; ++i) {
    maralen::BookModel book;
    book.id = QStringLiteral("b%1").arg(i);
    book.title = QStringLiteral("Абай жолы, %1-кітап").arg(i);
    book.author = QStringLiteral("Мұхтар Әуезов");
    book.description = QStringLiteral("Қазақ әдебиетінің інжу-маржаны, ұлы ақынның өмірі туралы роман-эпопея.");
    book.isDownloaded = i % 3 == 0;
    book.readingProgress = (i % 10) / 10.0;
    books << book;
  }
  return books;
}

void BM_BookshelfListScroll(benchmark::State& state) {
  QTemporaryDir root;
  maralen::AppPaths::setRoot(root.path());
  {
    maralen::BookshelfSeams seams;
    seams.watchRepository = false;
    maralen::BookshelfScreenState shelf(maralen::BookshelfParams{}, seams);
    shelf.onBooks(manyBooks(int(state.range(0))));
    maralen::BookshelfListModel model(&shelf);
    maralen::BookshelfListView list(&model, nullptr);
    list.resize(1280, 720);
    list.show();
    QImage frame(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int offset = 0;
    for (auto _ : state) {
      offset = (offset + 37) % std::max(1, list.maximumScrollExtent());
      list.jumpTo(offset);
      QPainter painter(&frame);
      list.viewport()->render(&painter);
      benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["covers_alive"] = list.coverCount();
    shelf.dispose();
  }
  maralen::AppPaths::setRoot(QString());
}
BENCHMARK(BM_BookshelfListScroll)->Arg(2'000)->ArgName("books")->Unit(benchmark::kMillisecond);

}  // namespace
