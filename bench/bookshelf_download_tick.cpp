// One download's progress tick on a bookshelf of 2,000 books at 1280 x 720,
// with a book in view downloading: the state records the step, its row
// changes, and the window paints what changed. Each iteration is one tick
// and its paint, on the UI thread. Counters: card_paints_per_tick (cards the
// list painted per tick: one, the downloading book's) and covers_alive
// (cover views exist for the cards in view only).
#include "controllers/bookshelf/bookshelf_list_model.h"
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "platform/app_paths.h"
#include "services/recommendation_service.h"
#include "utils/app_context.h"
#include "widgets/shelf/bookshelf_list_view.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace maralen;

// No feed: nothing leaves the process.
class NoRecommendations final : public RecommendationService {
 public:
  QCoro::Task<std::optional<RecommendationFeedResult>> fetchFeed(int) override { co_return std::nullopt; }
  void trackBookOpen(const BookModel&, const QString&) override {}
};

QList<BookModel> manyBooks(int count) {
  QList<BookModel> books;
  books.reserve(count);
  for (int i = 0; i < count; ++i) {
    BookModel book;
    book.id = QStringLiteral("b%1").arg(i);
    book.title = QStringLiteral("Абай жолы, %1-кітап").arg(i);
    book.author = QStringLiteral("Мұхтар Әуезов");
    book.description = QStringLiteral("Қазақ әдебиетінің інжу-маржаны, ұлы ақынның өмірі туралы роман-эпопея.");
    book.createdAt = QStringLiteral("2024-01-01T00:00:00Z");
    book.isDownloaded = i % 3 == 0;
    book.readingProgress = (i % 10) / 10.0;
    books << book;
  }
  return books;
}

void BM_BookshelfDownloadTick(benchmark::State& state) {
  QTemporaryDir root;
  AppPaths::setRoot(root.path());
  {
    BookshelfSeams seams;
    seams.watchRepository = false;
    seams.recommendations = std::make_shared<NoRecommendations>();
    BookshelfScreenState shelf(BookshelfParams{}, seams);
    shelf.onBooks(manyBooks(int(state.range(0))));
    BookshelfListModel model(&shelf);
    BookshelfListView list(&model, nullptr);
    list.resize(1280, 720);
    list.show();
    // The second card is in view and not downloaded.
    const QString id = model.bookAt(1).id;
    shelf.updateDownloadStatus(id, QStringLiteral("Кітап мазмұны жүктелуде..."), 0.0);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const qint64 paintsBefore = list.rowPaints();
    double progress = 0;
    for (auto _ : state) {
      progress = progress >= 1 ? 0 : progress + 0.001;
      shelf.updateDownloadStatus(id, QStringLiteral("Кітап мазмұны жүктелуде..."), progress);
      // The paint the tick asked for, as the event loop runs it.
      const qint64 before = list.rowPaints();
      for (int turn = 0; turn < 1'000 && list.rowPaints() == before; ++turn) QCoreApplication::processEvents();
    }
    const double ticks = double(std::max<qint64>(1, state.iterations()));
    state.counters["card_paints_per_tick"] = double(list.rowPaints() - paintsBefore) / ticks;
    state.counters["covers_alive"] = list.coverCount();
    if (list.rowPaints() - paintsBefore != state.iterations())
      state.SkipWithError("a tick painted other cards than its own, or none");
    shelf.dispose();
  }
  AppPaths::setRoot(QString());
}
BENCHMARK(BM_BookshelfDownloadTick)->Arg(2'000)->ArgName("books")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  AppContext context;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
