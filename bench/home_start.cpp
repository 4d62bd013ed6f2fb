// The home's start-up on the UI thread: the time to the first hydrated rows
// from a 2 MB stored preview (decoded on a worker; the figure that matters
// is the longest time the UI loop went without serving a 1 ms timer), and
// the cost of one queued task, which is the idle gate (one 120 ms poll) and
// one frame end, nothing more.
#include "controllers/home/home_page_state.h"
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
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace maralen;
using maralen::bench::drive;
using maralen::bench::StallMonitor;

std::shared_ptr<KvStore> freshStore(const char* name) {
  const QString folder = QDir(AppPaths::applicationSupport()).filePath(QString::fromLatin1(name));
  QDir(folder).removeRecursively();
  auto made = FileContentCacheStore::create(folder, {}, std::make_shared<MemoryStore>());
  std::shared_ptr<KvStore> store = drive(made);
  AppContext::current().get<StoreFactory::State>().chosen = store;
  return store;
}

// Four rows of 60 articles with long summaries and 60 books with built-in
// covers: about 2 MB of JSON.
QString previewText() {
  const QString summary =
      QStringLiteral("Абай Құнанбайұлы қара сөздерінде еңбек, білім және ар-ұят туралы толғанады. ").repeated(50);
  Json object{{"generatedAt", "2025-03-20T08:00:00.000Z"}};
  const char* rows[] = {"articles", "authorArticles", "storyArticles", "currentAffairsArticles"};
  const char* types[] = {nullptr, nullptr, "story", "current_affairs"};
  for (int r = 0; r < 4; ++r) {
    Json list = Json::array();
    for (int i = 0; i < 60; ++i) {
      Json a{{"id", toStd(QStringLiteral("%1-%2").arg(r).arg(i))},
             {"title", toStd(QStringLiteral("Мақала %1").arg(i))},
             {"summary", toStd(summary)},
             {"createdAt",
              toStd(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 3600, Qt::UTC).toString(Qt::ISODateWithMs))}};
      if (types[r]) a["articleType"] = types[r];
      list.push_back(a);
    }
    object[rows[r]] = list;
  }
  Json books = Json::array();
  for (int i = 0; i < 60; ++i)
    books.push_back(Json{{"id", toStd(QStringLiteral("book-%1").arg(i))},
                         {"title", toStd(QStringLiteral("Кітап %1").arg(i))},
                         {"thumbnailUrl", "assets/offline/images/books/cover.png"},
                         {"description", toStd(summary)},
                         {"createdAt", "2025-01-01T00:00:00Z"}});
  object["books"] = books;
  return QString::fromStdString(object.dump());
}

void BM_HomeRowsFromATwoMegabytePreview(benchmark::State& state) {
  const AppContext context;
  std::shared_ptr<KvStore> store = freshStore("home_preview");
  const QString text = previewText();
  const QString key = QString::fromLatin1(OfflineSnapshotService::kHomePreviewKey);
  StallMonitor monitor;
  double longest = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A text the decode cache has not seen, as after a start.
    auto write = PrefsStore(store).setString(key, text + QString(++round % 2 ? u' ' : u'\n'));
    drive(write);
    auto home = std::make_unique<HomePageState>();
    state.ResumeTiming();
    monitor.start();
    home->startUp();
    while (home->books().isEmpty() || home->articles().isEmpty())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, monitor.stop());
    state.PauseTiming();
    home->dispose();
    home.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["max_ui_stall_ms"] = longest;
  state.counters["preview_mb"] = double(text.toUtf8().size()) / (1 << 20);
}
BENCHMARK(BM_HomeRowsFromATwoMegabytePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Ten empty tasks through the home's queue with its own idle gate; the
// frame end of a home without a window is one turn of the event loop.
void BM_HomeQueuePerTaskOverhead(benchmark::State& state) {
  const AppContext context;
  freshStore("home_queue");
  constexpr int kTasks = 10;
  double perTask = 0;
  for (auto _ : state) {
    HomePageState home;
    home.backgroundQueue().start();
    std::vector<Completion<void>> done;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kTasks; ++i)
      done.push_back(home.queueHomeTask(QStringLiteral("t%1").arg(i), []() -> QCoro::Task<void> { co_return; }));
    while (!done.back().isDone()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    perTask = double(clock.nsecsElapsed()) / 1e6 / kTasks;
    home.dispose();
  }
  state.counters["per_task_ms"] = perTask;
  state.counters["beyond_poll_ms"] = perTask - double(HomePageState::kIdlePollMs);
}
BENCHMARK(BM_HomeQueuePerTaskOverhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
