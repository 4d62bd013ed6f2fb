// The offline home snapshot on the UI thread: a full save (four rows of 60
// articles with 50 KB bodies and 60 books, merged and encoded on workers)
// and the read of a 5 MB stored snapshot (decoded on a worker). The figure
// is the longest time the UI loop went without serving a 1 ms timer, with
// the UI thread's own processor time in its longest turn.
#include "platform/app_paths.h"
#include "services/offline_snapshot_service.h"
#include "storage/content_cache_store_io.h"
#include "storage/memory_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace maralen;
using maralen::bench::drive;
using maralen::bench::StallMonitor;

// Builds a JSON array of paragraphs as text. The size is counted in QString's two-byte units, so
// 50 kilobytes means going on until 25,600 of them are reached, and the result runs slightly over.
// The seed numbers the first paragraph, so that bodies with different seeds differ.
QString bodyOf(int kilobytes, int seed) {
  QString paragraph = QStringLiteral("Абай Құнанбайұлы қара сөздерінде еңбек, білім және ар-ұят туралы толғанады. ");
  QString text = QStringLiteral("[");
  int i = seed;
  while (text.size() < kilobytes * 1024 / 2)
    text += QStringLiteral("{\"type\":\"paragraph\",\"text\":\"%1 %2\"},").arg(paragraph).arg(i++);
  // Each paragraph in the loop ends with a comma, so this last one, without a comma, is what keeps
  // the array valid JSON.
  text += QStringLiteral("{\"type\":\"paragraph\",\"text\":\"Соңы\"}]");
  return text;
}

// The prefix keeps ids apart between rows, as in "g-0" and "a-0", while the body depends on the
// index alone: article 3 has the same text in each row of equal body size.
QList<ArticleModel> row(const QString& prefix, int count, int bodyKilobytes) {
  QList<ArticleModel> articles;
  for (int i = 0; i < count; ++i) {
    ArticleModel a;
    a.id = QStringLiteral("%1-%2").arg(prefix).arg(i);
    a.title = QStringLiteral("Мақала %1").arg(i);
    a.summary = QStringLiteral("Қысқаша мазмұны");
    a.contentJson = bodyOf(bodyKilobytes, i);
    // One hour apart, so no two articles of a row share a time and the highest index is the
    // newest.
    a.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 3600, Qt::UTC).toString(Qt::ISODateWithMs);
    articles << a;
  }
  return articles;
}

QList<BookModel> books(int count) {
  QList<BookModel> out;
  for (int i = 0; i < count; ++i) {
    BookModel b;
    b.id = QStringLiteral("book-%1").arg(i);
    b.title = QStringLiteral("Кітап %1").arg(i);
    b.localCoverPath = QStringLiteral("/covers/%1.jpg").arg(i);
    b.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 60, Qt::UTC).toString(Qt::ISODateWithMs);
    out << b;
  }
  return out;
}

// A fresh file-backed store in a folder of its own for each benchmark.
std::shared_ptr<KvStore> freshStore(const char* name) {
  // Leftovers of an earlier run under the same name go before the store opens the folder;
  // otherwise it would start with old entries.
  const QString folder = QDir(AppPaths::applicationSupport()).filePath(QString::fromLatin1(name));
  QDir(folder).removeRecursively();
  auto made = FileContentCacheStore::create(folder, {}, std::make_shared<MemoryStore>());
  std::shared_ptr<KvStore> store = drive(made);
  // The store is put into the current AppContext, so the caller must have made its context first.
  // The benchmarks read the service's snapshot back through this same store.
  AppContext::current().get<StoreFactory::State>().chosen = store;
  return store;
}

// The update is built once, outside the timed loop, and the same one is saved in each iteration.
// The stall figures are the worst of all iterations, not a mean.
void BM_HomeSaveOfFourFullRows(benchmark::State& state) {
  const AppContext context;
  std::shared_ptr<KvStore> store = freshStore("home_save");
  const HomeSnapshotUpdate update{.books = books(60),
                                  .articles = row(QStringLiteral("g"), 60, 50),
                                  .authorArticles = row(QStringLiteral("a"), 60, 50),
                                  .storyArticles = row(QStringLiteral("s"), 60, 50),
                                  .currentAffairsArticles = row(QStringLiteral("c"), 60, 50)};
  OfflineSnapshotService& service = OfflineSnapshotService::instance();
  StallMonitor monitor;
  double longest = 0;
  double longestCpu = 0;
  for (auto _ : state) {
    monitor.start();
    auto save = service.saveHomeSnapshot(update);
    drive(save);
    longest = std::max(longest, monitor.stop());
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
  }
  const std::optional<QString> text =
      PrefsStore(store).getString(QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotKey));
  // The limit is 240 articles at 20,000 characters, 4,800,000 in all, which is below the 25,600 or
  // more that bodyOf gives each article.
  if (!text || text->size() < 4 * 60 * 20'000) state.SkipWithError("the snapshot was not saved");
  state.counters["max_ui_stall_ms"] = longest;
  state.counters["max_ui_turn_cpu_ms"] = longestCpu;
  // Measured in UTF-8, where a Cyrillic letter takes two bytes, so the character count would give
  // too low a figure.
  state.counters["snapshot_mb"] = text ? double(text->toUtf8().size()) / (1 << 20) : 0;
}
BENCHMARK(BM_HomeSaveOfFourFullRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_HomeReadOfAFiveMegabyteSnapshot(benchmark::State& state) {
  const AppContext context;
  std::shared_ptr<KvStore> store = freshStore("home_read");
  OfflineSnapshotService& service = OfflineSnapshotService::instance();
  // Four rows of 25 articles make 100 bodies of about 50 KB, which is where the 5 MB come from.
  // This save only prepares the stored text and is not timed.
  auto save = service.saveHomeSnapshot({.articles = row(QStringLiteral("g"), 25, 50),
                                        .authorArticles = row(QStringLiteral("a"), 25, 50),
                                        .storyArticles = row(QStringLiteral("s"), 25, 50),
                                        .currentAffairsArticles = row(QStringLiteral("c"), 25, 50)});
  drive(save);
  const QString key = QString::fromLatin1(OfflineSnapshotService::kHomeSnapshotKey);
  const QString text = PrefsStore(store).getString(key).value_or(QString());
  StallMonitor monitor;
  double longest = 0;
  double longestCpu = 0;
  // Chooses the character added to the stored text: a space in odd rounds, a newline in even ones,
  // so each text differs from the one just before it.
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A text the decode cache has not seen, as after a start.
    auto write = PrefsStore(store).setString(key, text + QString(++round % 2 ? u' ' : u'\n'));
    drive(write);
    // The monitor starts only after the rewrite is done, so neither the time nor the stall figures
    // include it.
    state.ResumeTiming();
    monitor.start();
    auto read = service.readHomeSnapshot();
    const HomeSnapshotData data = drive(read);
    longest = std::max(longest, monitor.stop());
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
    if (data.articles.size() != 25) state.SkipWithError("the snapshot did not read back");
  }
  state.counters["max_ui_stall_ms"] = longest;
  state.counters["max_ui_turn_cpu_ms"] = longestCpu;
  state.counters["snapshot_mb"] = double(text.toUtf8().size()) / (1 << 20);
}
BENCHMARK(BM_HomeReadOfAFiveMegabyteSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
