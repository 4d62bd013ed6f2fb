// The image cache's resume check on a folder of 10,000 files: trimming a
// 250 MiB folder to 80 % of its cap, and measuring one under the cap. The
// walks run on a worker; max_ui_stall_ms shows how long the UI loop waited
// meanwhile (read it against BM_IdleLoopFloor).
#include "services/image_cache_manager.h"
#include "platform/app_paths.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

using maralen::AppContext;
using maralen::AppPaths;
using maralen::ImageCacheManager;
using maralen::bench::drive;
using maralen::bench::StallMonitor;

constexpr int kFiles = 10'000;
constexpr qint64 kMiB = 1'048'576;

QString cacheFolder() {
  return QDir(AppPaths::applicationSupport()).filePath(ImageCacheManager::kFolderName);
}

// Brings the folder to `count` files of `total` bytes together, file i
// modified count - i minutes ago (none expired). Files already there are
// kept, so a later round only writes back what the last one deleted.
// `sparse` files take no disk, for the rounds that only measure.
void fillFolder(int count, qint64 total, bool sparse) {
  const QString folder = cacheFolder();
  QDir().mkpath(folder);
  const qint64 each = total / count;
  const QByteArray bytes(each + total % count, 'x');
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (int i = 0; i < count; ++i) {
    const qint64 size = i == count - 1 ? each + total % count : each;
    const QString path = QDir(folder).filePath(QStringLiteral("f%1.img").arg(i, 5, 10, QLatin1Char('0')));
    if (QFileInfo(path).size() == size) continue;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (sparse ? !file.resize(size) : file.write(bytes.constData(), size) != size) std::abort();
    if (!file.setFileTime(now.addSecs(-60 * qint64(count - i)), QFileDevice::FileModificationTime)) std::abort();
  }
}

int filesIn(const QString& folder) {
  return int(QDir(folder).entryList(QDir::Files).size());
}

// Each benchmark has a context and folders of its own, under the program's.
class OwnFolders {
 public:
  explicit OwnFolders(const char* name) : root_(QDir(AppPaths::root()).filePath(QString::fromLatin1(name))) {
    AppPaths::setRoot(root_);
  }
  ~OwnFolders() { QDir(root_).removeRecursively(); }

 private:
  QString root_;  // made before the context, from the program's root
  AppContext context_;
};

void BM_CheckAndCleanCacheTrims250MiBOf10000Files(benchmark::State& state) {
  const OwnFolders folders("image-cache-trim");
  StallMonitor monitor;
  double longest = 0;
  int deleted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fillFolder(kFiles, 250 * kMiB, false);
    state.ResumeTiming();
    monitor.start();
    auto task = ImageCacheManager::checkAndCleanCache();
    drive(task);
    longest = std::max(longest, monitor.stop());
    state.PauseTiming();
    auto size = ImageCacheManager::getCacheSize();
    if (drive(size) > ImageCacheManager::kCleanTargetBytes) state.SkipWithError("the folder was not trimmed");
    deleted = kFiles - filesIn(cacheFolder());
    state.ResumeTiming();
  }
  state.counters["files_deleted"] = deleted;
  state.counters["max_ui_stall_ms"] = longest;
}
BENCHMARK(BM_CheckAndCleanCacheTrims250MiBOf10000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckAndCleanCacheUnderTheCap10000Files(benchmark::State& state) {
  const OwnFolders folders("image-cache-measure");
  fillFolder(kFiles, 150 * kMiB, true);
  StallMonitor monitor;
  double longest = 0;
  for (auto _ : state) {
    monitor.start();
    auto task = ImageCacheManager::checkAndCleanCache();
    drive(task);
    longest = std::max(longest, monitor.stop());
  }
  if (filesIn(cacheFolder()) != kFiles) state.SkipWithError("a file under the cap was deleted");
  state.counters["max_ui_stall_ms"] = longest;
}
BENCHMARK(BM_CheckAndCleanCacheUnderTheCap10000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

// The monitor on an idle loop for 15 ms: the floor of what it can see here.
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

// The cache's debug lines (one per deleted file) would measure the console.
void dropDebugLines(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg) return;
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  qInstallMessageHandler(dropDebugLines);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  AppContext context;
  AppPaths::setRoot(root.path());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AppPaths::setRoot(QString());
  return 0;
}
