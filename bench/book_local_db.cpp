// The local book database on a real SQLite file: one batch upserting 10,000
// books (the whole catalogue after a refresh), and the home shelf's query of
// the 48 newest books over 10,000 rows.
#include "services/book_local_db.h"
#include "platform/app_paths.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

namespace {

using maralen::BookLocalDb;
using maralen::BookModel;

constexpr int kBooks = 10'000;

// Sleeps in the event loop until something arrives, with no time limit, so a finished task has to
// wake this thread's loop for the wait to end.
template <typename T>
T drive(QCoro::Task<T>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return QCoro::waitFor(task);
}

template <typename T>
T drive(QCoro::Task<T>&& task) {
  return drive(task);
}

// Book 1 is created on 2023-06-04: year 16 + 7, month 1 + 5, day 1 + 3. Days stop at 28, so each
// date exists in every month. The dates repeat every 252 books, so many rows tie on createdAt.
QList<BookModel> catalogue(int count) {
  QList<BookModel> books;
  books.reserve(count);
  for (int i = 0; i < count; ++i) {
    BookModel book;
    // Padded to five digits, so that ids sort as text in the order of their numbers.
    book.id = QStringLiteral("book-%1").arg(i, 5, 10, QLatin1Char('0'));
    book.title = QStringLiteral("Абай жолы, %1-том").arg(i);
    book.categoryId = QStringLiteral("category-%1").arg(i % 12);
    book.thumbnailUrl = QStringLiteral("https://api.maralen.invalid/uploads/%1/thumb.png").arg(book.id);
    book.coverUrl = QStringLiteral("https://api.maralen.invalid/uploads/%1/cover.png").arg(book.id);
    book.fileUrl = QStringLiteral("/uploads/%1/book.json").arg(book.id);
    book.updatedAt = 1'700'000'000'000 + i;
    book.author = QStringLiteral("Мұхтар Әуезов");
    // Creation instants spread over 2016-2024, out of id order.
    book.createdAt = QStringLiteral("20%1-%2-%3T10:00:00Z")
                         .arg(16 + (i * 7) % 9)
                         .arg(1 + (i * 5) % 12, 2, 10, QLatin1Char('0'))
                         .arg(1 + (i * 3) % 28, 2, 10, QLatin1Char('0'));
    book.bookSegmentsPath = book.fileUrl;
    book.imagePaths = {QStringLiteral("/uploads/%1/1.png").arg(book.id)};
    book.description = QStringLiteral("Қазақ әдебиетінің классикалық туындысы.");
    // Every fiftieth book, 200 in all, is marked deleted.
    book.deleted = i % 50 == 0;
    books.append(std::move(book));
  }
  return books;
}

void BM_UpsertTenThousandBooksInOneBatch(benchmark::State& state) {
  BookLocalDb& db = BookLocalDb::instance();
  const QList<BookModel> books = catalogue(kBooks);
  for (auto _ : state) {
    // Clearing is left out of the time. Without it, later iterations would write over rows already
    // stored instead of filling an empty table.
    state.PauseTiming();
    drive(db.clearOfflineData());
    state.ResumeTiming();
    drive(db.upsertBooks(books));
  }
  // The books marked deleted count here too: the map must hold all 10,000.
  if (drive(db.getBooksMap()).size() != kBooks) state.SkipWithError("not every book was stored");
  state.SetItemsProcessed(state.iterations() * kBooks);
}
// Real time is used because the thread sleeps in drive() while it waits, and its CPU time would
// leave that out.
BENCHMARK(BM_UpsertTenThousandBooksInOneBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetBooksLimit48OverTenThousandRows(benchmark::State& state) {
  BookLocalDb& db = BookLocalDb::instance();
  // The table is filled once, outside the loop, so only the query is timed.
  drive(db.clearOfflineData());
  drive(db.upsertBooks(catalogue(kBooks)));
  maralen::BookListQuery query;
  query.limit = 48;
  for (auto _ : state) {
    const QList<BookModel> books = drive(db.getBooks(query));
    if (books.size() != 48) state.SkipWithError("not 48 books");
    benchmark::DoNotOptimize(books.front().createdAt);
  }
}
BENCHMARK(BM_GetBooksLimit48OverTenThousandRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
