#include "platform/app_paths.h"
#include "storage/content_cache_store_io.h"
#include "storage/memory_store.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using maralen::FileContentCacheStore;
using maralen::bench::drive;
using maralen::bench::StallMonitor;

// Each benchmark has a folder of its own, so that in whatever order they run
// none of them sees the files of another.
QString folderOf(const char* benchmark) {
  return QDir(maralen::AppPaths::applicationSupport())
      .filePath(QString::fromLatin1(benchmark) + QLatin1Char('/') +
                QString::fromLatin1(FileContentCacheStore::kFolderName));
}

void writeFile(const QString& folder, const QString& key, const QByteArray& bytes) {
  QFile file(QDir(folder).filePath(maralen::contentCacheFileName(key)));
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  file.write(bytes);
}

QByteArray jsonOfSize(qsizetype bytes, int seed) {
  QByteArray text = "[";
  while (text.size() < bytes - 40) text += "{\"id\":" + QByteArray::number(seed++) + ",\"title\":\"Абай жолы\"},";
  text += "{}]";
  return text;
}

std::shared_ptr<FileContentCacheStore> load(const QString& folder) {
  auto wrapped = std::make_shared<maralen::MemoryStore>();
  auto task = FileContentCacheStore::create(folder, {}, wrapped);
  return drive(task);
}

// Start-up with 499 ordinary content files and one of 8 MB.
void BM_StartupLoadOf500Files(benchmark::State& state) {
  const QString folder = folderOf("startup_load");
  QDir().mkpath(folder);
  for (int i = 0; i < 499; ++i) writeFile(folder, QStringLiteral("article.cache.%1").arg(i), jsonOfSize(6000, i));
  writeFile(folder, QStringLiteral("offline.home_snapshot.v2"), jsonOfSize(8 << 20, 0));

  StallMonitor monitor;
  double longest = 0;
  for (auto _ : state) {
    monitor.start();
    std::shared_ptr<FileContentCacheStore> store = load(folder);
    longest = std::max(longest, monitor.stop());
    if (store->getKeys().size() != 500) state.SkipWithError("not every file was loaded");
  }
  state.counters["max_ui_stall_ms"] = longest;
}
BENCHMARK(BM_StartupLoadOf500Files)->Unit(benchmark::kMillisecond)->UseRealTime();

// One setString of a 4 MB value (encoded and written on a worker).
void BM_SetStringOf4MB(benchmark::State& state) {
  const QString folder = folderOf("set_string");
  QDir().mkpath(folder);
  std::shared_ptr<FileContentCacheStore> store = load(folder);
  const QString value = QString::fromUtf8(jsonOfSize(4 << 20, 7));
  StallMonitor monitor;
  double longest = 0;
  int round = 0;
  for (auto _ : state) {
    const QString changed = value + QString::number(round++);
    monitor.start();
    auto task = store->setString(QStringLiteral("offline.bookshelf_snapshot.guest"), changed);
    if (!drive(task)) state.SkipWithError("the write failed");
    longest = std::max(longest, monitor.stop());
  }
  state.counters["max_ui_stall_ms"] = longest;
}
BENCHMARK(BM_SetStringOf4MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The monitor on an idle loop for 15 ms: the floor of what it can see on
// this machine (scheduling noise), to read the two figures above against.
void BM_IdleLoopFloor(benchmark::State& state) {
  StallMonitor monitor;
  double longest = 0;
  for (auto _ : state) {
    monitor.start();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, monitor.stop());
  }
  state.counters["max_ui_stall_ms"] = longest;
}
BENCHMARK(BM_IdleLoopFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
