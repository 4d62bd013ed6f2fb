// The reader saves its place as the user turns pages: one integer written to
// a preferences file that already holds what a long-used install keeps
// (3,000 entries: reading positions, flags, cached texts of a few hundred
// bytes to a few kilobytes). Timed on the UI thread's CPU clock from the call
// to the completion of the write, with the UI thread's longest turn
// meanwhile (its own CPU time: the machine's load does not count); the file
// itself is written on the storage worker.
#include "storage/platform_preferences.h"
#include "platform/app_paths.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

namespace {

using maralen::PlatformPreferences;
using maralen::bench::drive;

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::shared_ptr<PlatformPreferences> filledPreferences(const QString& path) {
  std::mt19937 random(5);
  const QString letters = QStringLiteral("абвгғдеёжзийкқлмнңоөпрстуұүфхһцчшщъыіьэюя ");
  maralen::Json document = maralen::Json::object();
  for (int i = 0; i < 3000; ++i) {
    switch (i % 3) {
      case 0: document[QStringLiteral("reading_progress_%1").arg(random()).toStdString()] = qint64(random()); break;
      case 1: document[QStringLiteral("flag_%1").arg(random()).toStdString()] = i % 2 == 0; break;
      default: {
        QString text;
        const int length = 300 + int(random() % 3000);
        for (int c = 0; c < length; ++c) text.append(letters[qsizetype(random() % std::size_t(letters.size()))]);
        document[QStringLiteral("cached_text_%1").arg(random()).toStdString()] = text.toStdString();
      }
    }
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(maralen::dumpJson(document)) < 0) std::abort();
  file.close();
  auto load = PlatformPreferences::load(path);
  return drive(load);
}

void BM_ReadingProgressWrite(benchmark::State& state) {
  QTemporaryDir dir;
  std::shared_ptr<PlatformPreferences> preferences =
      filledPreferences(QDir(dir.path()).filePath(QStringLiteral("shared_preferences.json")));
  double longestTurnMs = 0;
  qint64 page = 0;
  for (auto _ : state) {
    const double before = threadCpuMs();
    QCoro::Task<bool> write = preferences->setInt(QStringLiteral("reading_progress_book"), ++page);
    double longest = threadCpuMs() - before;
    while (!write.isReady()) {
      const double turn = threadCpuMs();
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      longest = std::max(longest, threadCpuMs() - turn);
    }
    const bool written = QCoro::waitFor(write);
    const double uiMs = threadCpuMs() - before;
    longestTurnMs = std::max(longestTurnMs, longest);
    if (!written) state.SkipWithError("the preferences were not written");
    state.SetIterationTime(uiMs / 1e3);
  }
  state.counters["longest_ui_turn_ms"] = longestTurnMs;
  state.counters["entries"] = double(preferences->getKeys().size());
}
BENCHMARK(BM_ReadingProgressWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
