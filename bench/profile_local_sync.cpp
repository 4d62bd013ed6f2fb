// The profile's local statistics sync over 2,000 downloaded books on a real
// SQLite file, with every book's document on disk and its progress stored:
// the longest stretch the sync keeps the UI thread from its other events
// (a zero-delay heartbeat timer measures the gaps). The goal is under 5 ms;
// the file checks and the reads of the database run elsewhere.
#include "controllers/profile/profile_screen_state.h"
#include "services/book_local_db.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "storage/prefs_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using maralen::BookLocalDb;
using maralen::BookModel;

constexpr int kBooks = 2'000;

template <typename T>
T drive(QCoro::Task<T>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return QCoro::waitFor(task);
}

template <typename T>
T drive(QCoro::Task<T>&& task) {
  return drive(task);
}

QCoro::Task<void> storeProgress(QList<std::pair<QString, double>> values) {
  maralen::PrefsStore prefs = co_await maralen::PrefsStore::getInstance();
  for (const auto& [id, progress] : values)
    co_await prefs.setDouble(maralen::BookService::kReadingProgressPrefix + id, progress);
}

void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  const QString support = drive(maralen::DownloadManager::supportFolder()).value();
  QList<std::pair<QString, double>> progress;
  QList<BookModel> books;
  books.reserve(kBooks);
  for (int i = 0; i < kBooks; ++i) {
    BookModel book;
    book.id = QStringLiteral("book-%1").arg(i, 5, 10, QLatin1Char('0'));
    book.title = QStringLiteral("Кітап %1").arg((i * 7919) % kBooks);
    book.createdAt = QStringLiteral("2025-01-01T00:00:00Z");
    book.isDownloaded = true;
    book.progressPercentage = i % 100;
    books.append(book);
    const QString path = maralen::DownloadManager::documentPath(support, book.id);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("[]");
    if (i % 3) progress.append({book.id, (i % 97) / 96.0});
  }
  drive(storeProgress(std::move(progress)));
  drive(BookLocalDb::instance().upsertBooks(books));
}

// The longest gap between heartbeats while `run` is driven to its end.
template <typename Run>
qint64 longestBlock(Run&& run) {
  QElapsedTimer since;
  qint64 longest = 0;
  QTimer heartbeat;
  heartbeat.setInterval(0);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    longest = std::max(longest, since.nsecsElapsed());
    since.restart();
  });
  since.start();
  heartbeat.start();
  run();
  heartbeat.stop();
  return std::max(longest, since.nsecsElapsed());
}

// For comparison: the same wait for a worker that keeps one core busy for
// as long as the sync's workers do, with nothing to do on the UI thread;
// what it shows is the machine's own scheduling, not the sync.
void BM_IdleWaitOnWorkerLongestUiBlock(benchmark::State& state) {
  for (auto _ : state) {
    const qint64 longest = longestBlock([&] {
      QFuture<int> busy = QtConcurrent::run([] {
        QElapsedTimer spent;
        spent.start();
        volatile int n = 0;
        while (spent.elapsed() < 150) n = n + 1;
        return int(n);
      });
      while (!busy.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    state.SetIterationTime(double(longest) / 1e9);
  }
}
BENCHMARK(BM_IdleWaitOnWorkerLongestUiBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// For comparison: the database's read of the same rows alone.
void BM_BookRowsReadLongestUiBlock(benchmark::State& state) {
  prepare();
  maralen::BookListQuery query;
  query.includeInactive = true;
  for (auto _ : state) {
    qsizetype count = 0;
    const qint64 longest = longestBlock([&] { count = drive(BookLocalDb::instance().getBooks(query)).size(); });
    state.SetIterationTime(double(longest) / 1e9);
    if (count != kBooks) state.SkipWithError("not every row was read");
  }
}
BENCHMARK(BM_BookRowsReadLongestUiBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The downloaded books alone: the part of the sync that grows with the
// shelf.
void BM_DownloadedBooksLongestUiBlock(benchmark::State& state) {
  prepare();
  maralen::ProfileScreenState profile;
  for (auto _ : state) {
    qsizetype count = 0;
    const qint64 longest = longestBlock([&] { count = drive(profile.collectDownloadedReadingBooks()).size(); });
    state.SetIterationTime(double(longest) / 1e9);
    if (count != kBooks) state.SkipWithError("not every book was listed");
  }
  profile.dispose();
}
BENCHMARK(BM_DownloadedBooksLongestUiBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ProfileLocalSyncLongestUiBlock(benchmark::State& state) {
  prepare();
  maralen::ProfileScreenState profile;
  qint64 worstNs = 0;
  for (auto _ : state) {
    const qint64 longest = longestBlock([&] { drive(profile.syncUserStats(false)); });
    worstNs = std::max(worstNs, longest);
    state.SetIterationTime(double(longest) / 1e9);
    if (profile.downloadedReadingBooks().size() != kBooks) state.SkipWithError("not every book was listed");
  }
  state.counters["books"] = double(profile.downloadedReadingBooks().size());
  state.counters["worst_block_ms"] = double(worstNs) / 1e6;
  profile.dispose();
}
BENCHMARK(BM_ProfileLocalSyncLongestUiBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
