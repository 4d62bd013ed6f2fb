// The book repository's merge on a real SQLite file: a catalogue of 10,000
// books that the server sends again unchanged (goal: under 300 ms, nothing
// written and no change announced), and the same catalogue with every book
// changed, written in one upsert batch.
#include "services/book_repository.h"
#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "utils/app_context.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

namespace {

using maralen::BookModel;
using maralen::BookRepository;
using maralen::Json;

constexpr int kBooks = 10'000;

// Runs the event loop until the task is done, so `waitFor` then only hands over the result.
// `WaitForMoreEvents` sleeps between events instead of spinning, so the task's progress has to
// arrive as an event on this thread.
template <typename T>
T drive(QCoro::Task<T>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return QCoro::waitFor(task);
}

template <typename T>
T drive(QCoro::Task<T>&& task) {
  // The named parameter is an lvalue here, so this picks the overload above and does not call
  // itself. The caller's temporary task lives until the whole call returns.
  return drive(task);
}

// The catalogue as the server sends it, read by the same reader.
QList<BookModel> serverCatalogue(qint64 updatedAtBase) {
  QList<BookModel> books;
  books.reserve(kBooks);
  for (int i = 0; i < kBooks; ++i) {
    const std::string id = QStringLiteral("book-%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
    // Everything but `updatedAt` depends on `i` alone, so two catalogues with different bases
    // differ only in that stamp. For i = 10 `createdAt` is 2023-03-03T10:00:00Z; days stop at 28,
    // so each date exists in its month.
    const Json object = {
        {"id", id},
        {"title", QStringLiteral("Абай жолы, %1-том").arg(i).toStdString()},
        {"categoryId", "category-" + std::to_string(i % 12)},
        {"author", "Мұхтар Әуезов"},
        {"thumbnailUrl", "/uploads/" + id + "/thumb.png"},
        {"coverUrl", "/uploads/" + id + "/cover.png"},
        {"bookSegmentsPath", "/uploads/" + id + "/book.json"},
        {"imagePaths", Json::array({"/uploads/" + id + "/1.png"})},
        {"description", "Қазақ әдебиетінің классикалық туындысы."},
        {"createdAt", QStringLiteral("20%1-%2-%3T10:00:00Z")
                          .arg(16 + (i * 7) % 9)
                          .arg(1 + (i * 5) % 12, 2, 10, QLatin1Char('0'))
                          .arg(1 + (i * 3) % 28, 2, 10, QLatin1Char('0'))
                          .toStdString()},
        {"updatedAt", updatedAtBase + i},
    };
    books.append(BookModel::fromJson(object));
  }
  return books;
}

struct Announcements {
  explicit Announcements(BookRepository& repository) {
    // `guard` is the connection's context object: its destruction disconnects the lambda, which
    // holds `this`, before a later run attaches its own counter to the same repository.
    QObject::connect(&repository, &BookRepository::booksChanged, &guard, [this] { ++books; });
  }
  QObject guard;
  int books = 0;
};

void BM_MergeTenThousandUnchangedBooks(benchmark::State& state) {
  BookRepository& repository = BookRepository::instance();
  // The database is shared by both benchmarks and by repeated runs of each, so every run starts by
  // emptying it.
  drive(maralen::BookLocalDb::instance().clearOfflineData());
  const QList<BookModel> books = serverCatalogue(1'700'000'000'000);
  drive(repository.mergeIncomingBooks(books));
  // Attached after the seeding merge, which does write, so that only the measured merges are
  // counted.
  Announcements announced(repository);
  for (auto _ : state) drive(repository.mergeIncomingBooks(books));
  if (announced.books != 0) state.SkipWithError("an unchanged catalogue was written");
  state.SetItemsProcessed(state.iterations() * kBooks);
}
// Wall time, because the time spent asleep in the event loop waiting for a merge would not show as
// this thread's CPU time.
BENCHMARK(BM_MergeTenThousandUnchangedBooks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeTenThousandChangedBooksInOneBatch(benchmark::State& state) {
  BookRepository& repository = BookRepository::instance();
  drive(maralen::BookLocalDb::instance().clearOfflineData());
  drive(repository.mergeIncomingBooks(serverCatalogue(1'700'000'000'000)));
  Announcements announced(repository);
  qint64 base = 1'800'000'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    const QList<BookModel> changed = serverCatalogue(base);
    // Moves past the stamps just used (base to base + 9,999), so every book is newer than its
    // stored copy in each iteration.
    base += kBooks;
    state.ResumeTiming();
    drive(repository.mergeIncomingBooks(changed));
  }
  // One upsert batch, one announcement, per merge.
  if (announced.books != int(state.iterations())) state.SkipWithError("not one batch per merge");
  state.SetItemsProcessed(state.iterations() * kBooks);
}
BENCHMARK(BM_MergeTenThousandChangedBooksInOneBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
