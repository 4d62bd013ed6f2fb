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

void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  const QString support = drive(maralen::DownloadManager::supportFolder()).value();
  maralen::PrefsStore prefs = drive(maralen::PrefsStore::getInstance());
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
    if (i % 3) drive(prefs.setDouble(maralen::BookService::kReadingProgressPrefix + book.id, (i % 97) / 96.0));
  }
  drive(BookLocalDb::instance().upsertBooks(books));
}

void BM_ProfileLocalSyncLongestUiBlock(benchmark::State& state) {
  prepare();
  maralen::ProfileScreenState profile;
  qint64 worstNs = 0;
  for (auto _ : state) {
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
    QCoro::Task<void> sync = profile.syncUserStats(false);
    drive(sync);
    heartbeat.stop();
    longest = std::max(longest, since.nsecsElapsed());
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
