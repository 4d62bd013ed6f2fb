// A bookshelf of 500 cover cards in a scrolling window, each showing a
// cached cover file (a real SQLite catalogue and real files), redrawn as a
// parent does on every change: each card is handed its book again and the
// window is painted. Counters: lookups_per_redraw (database look-ups of stored cover
// paths per redraw: must stay 0), cache_requests_per_redraw (caching asked
// of the repository per redraw: must stay 0), decodes_on_ui_thread (must
// stay 0) and widest_decode (pixels; no wider than a card).
#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "services/cover_image_cache.h"
#include "utils/app_context.h"
#include "widgets/shelf/book_thumbnail.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace maralen;

constexpr int kCards = 500;
constexpr int kColumns = 10;

template <typename T>
T drive(QCoro::Task<T>&& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return QCoro::waitFor(task);
}

void drive(QCoro::Task<void>&& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QCoro::waitFor(task);
}

void BM_RedrawShelfOfFiveHundredCovers(benchmark::State& state) {
  AppContext context;
  QTemporaryDir root;
  AppPaths::setRoot(root.path());
  const QString folder = AppPaths::ensure(QDir(AppPaths::applicationSupport()).filePath("book_covers"));
  QList<BookModel> books;
  for (int i = 0; i < kCards; ++i) {
    BookModel book;
    book.id = QStringLiteral("book-%1").arg(i);
    book.title = QStringLiteral("Кітап %1").arg(i);
    book.createdAt = QStringLiteral("2024-01-01T00:00:00Z");
    const QString path = QDir(folder).filePath(book.id + ".jpg");
    QImage image(300, 450, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i % 360, 140, 200));
    if (!image.save(path, "JPG", 80)) std::abort();
    book.localCoverPath = path;
    books << book;
  }
  drive(BookLocalDb::instance().upsertBooks(books));

  // The shelf scrolls inside a window of a phone's height, as the bookshelf
  // screen shows it.
  QScrollArea area;
  area.resize(720, 1000);
  auto* shelf = new QWidget;
  auto* grid = new QGridLayout(shelf);
  grid->setSpacing(8);
  std::vector<BookThumbnail*> cards;
  for (int i = 0; i < kCards; ++i) {
    BookThumbnail::Options options;
    options.useBuiltInCover = true;
    auto* card = new BookThumbnail(books[i], options);
    card->setFixedSize(60, 90);
    grid->addWidget(card, i / kColumns, i % kColumns);
    cards.push_back(card);
  }
  area.setWidget(shelf);
  area.setWidgetResizable(true);
  area.show();
  // The cards in sight settle on their files before the redraws are
  // measured; the others read nothing until scrolled to.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    bool pending = false;
    const QRect sight = area.viewport()->rect();
    for (BookThumbnail* card : cards) {
      const QRect at(card->mapTo(area.viewport(), QPoint()), card->size());
      if (sight.intersects(at) && card->shown() != BookThumbnail::Shown::Picture) pending = true;
    }
    // Each card looks its path up once when shown and once after the
    // repository's caching; both are behind it before the measuring.
    if (BookThumbnail::stats().resolutions < 2 * kCards) pending = true;
    if (!pending) break;
    if (waited.elapsed() > 120'000) {
      state.SkipWithError("the covers did not settle");
      return;
    }
  }
  const BookThumbnail::Stats before = BookThumbnail::stats();
  int redraws = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCards; ++i) cards[i]->setBook(books[i]);
    QImage frame = area.grab().toImage();
    benchmark::DoNotOptimize(frame);
    QCoreApplication::processEvents();
    ++redraws;
  }
  const BookThumbnail::Stats after = BookThumbnail::stats();
  const CoverImageCache::Stats covers = CoverImageCache::stats();
  state.counters["lookups_per_redraw"] = double(after.resolutions - before.resolutions) / qMax(1, redraws);
  state.counters["cache_requests_per_redraw"] = double(after.cacheRequests - before.cacheRequests) / qMax(1, redraws);
  state.counters["decodes_on_ui_thread"] = covers.decodesOnUiThread;
  state.counters["widest_decode"] = covers.widestDecoded;
  if (after.resolutions != before.resolutions) state.SkipWithError("a redraw looked the cover paths up again");
  // The repository's caching that the cards asked for ends before the
  // context does, as the program's loop would let it.
  area.hide();
  QElapsedTimer draining;
  draining.start();
  while (draining.elapsed() < 3'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  AppPaths::setRoot(QString());
}
BENCHMARK(BM_RedrawShelfOfFiveHundredCovers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
