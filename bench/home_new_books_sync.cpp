// The home's new-books sync of 500 books against loopback while the user
// scrolls: the sync itself (fetch, database merge, 500 cover tasks queued)
// and then a stretch of alternating scrolling and rest while the covers
// arrive. The goals: no queued task starts while the scroll flag is set
// (the program stops with an error when one does), and while scrolling the
// UI loop never goes longer than a 60 fps frame (16.7 ms) without serving
// its timer.
#include "config/testing/test_hooks.h"
#include "controllers/home/home_page_state.h"
#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/memory_token_vault.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace maralen;
using maralen::bench::drive;
using maralen::bench::StallMonitor;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeService;

// Sizes both the book list and the cover routes set up in main, so each thumbnail address in the
// list has an answer.
constexpr int kBooks = 500;
// Scroll and rest lengths with the round count fix the run's length: 5 rounds of 900 + 400 ms are
// 6.5 s, besides the sync and the teardown.
constexpr qint64 kScrollMs = 900;
constexpr qint64 kRestMs = 400;
constexpr int kRounds = 5;

// Points at main's local service and must be set before books() runs, which asks it for the cover
// addresses.
FakeService* fake = nullptr;

// Creation times are ten minutes apart and rise with the index: book 0 has 1'700'000'000 and book
// 499 has 1'700'299'400. Each book has a cover address of its own.
Json books() {
  Json list = Json::array();
  for (int i = 0; i < kBooks; ++i)
    list.push_back(Json{
        {"id", toStd(QStringLiteral("nb-%1").arg(i))},
        {"title", toStd(QStringLiteral("Жаңа кітап %1").arg(i))},
        {"createdAt", toStd(QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 600, Qt::UTC).toString(Qt::ISODate))},
        {"thumbnailUrl", toStd(fake->url(QStringLiteral("/covers/%1.png").arg(i)).toString())}});
  return list;
}

// Keeps serving events instead of sleeping, so timers, replies and queued tasks go on. With
// nothing pending processEvents returns at once and the loop spins; the last pass can overrun the
// given time a little.
void runFor(qint64 ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_NewBooksSyncWhileScrolling(benchmark::State& state) {
  double syncMs = 0;
  double longestScrollGap = 0;
  double longestScrollCpu = 0;
  int startedWhileScrolling = 0;
  int coverTasks = 0;
  qsizetype published = 0;
  for (auto _ : state) {
    QCoro::waitFor(BookLocalDb::instance().clearOfflineData());
    auto home = std::make_unique<HomePageState>();
    // The callback refers to counters declared outside the loop, which outlive each home. It reads
    // the scroll flag at the moment a task starts, so a start in a rest is not counted against the
    // goal.
    home->backgroundQueue().setOnTaskStarted([&, raw = home.get()](const QString& name) {
      if (raw->isScrolling()) ++startedWhileScrolling;
      if (name.startsWith(u"book-cover:")) ++coverTasks;
    });
    QElapsedTimer timer;
    timer.start();
    auto sync = home->runIncrementalNewBooksSync();
    drive(sync);
    syncMs = std::max(syncMs, double(timer.nsecsElapsed()) / 1e6);
    // Started only after the sync's time is taken, which keeps the cover work out of sync_ms.
    home->backgroundQueue().start();
    for (int round = 0; round < kRounds; ++round) {
      // The flag is set before the monitor starts and cleared after it stops, so work done in the
      // rests cannot enter the scroll figures.
      home->setScrolling(true);
      StallMonitor monitor;
      monitor.start();
      runFor(kScrollMs);
      longestScrollGap = std::max(longestScrollGap, monitor.stop());
      longestScrollCpu = std::max(longestScrollCpu, monitor.longestCpuMs());
      home->setScrolling(false);
      runFor(kRestMs);
    }
    // Read before dispose, while the home still holds its list.
    published = home->books().size();
    // The events served after dispose give work still under way time to end before the home is
    // destroyed at the end of the iteration.
    home->dispose();
    runFor(300);
  }
  if (startedWhileScrolling > 0) state.SkipWithError("a task started while the home was scrolling");
  // Without this check a queue that ran no cover at all would meet the scrolling goal trivially.
  if (coverTasks == 0) state.SkipWithError("no cover task ran in the rests");
  state.counters["sync_ms"] = syncMs;
  state.counters["longest_scroll_gap_ms"] = longestScrollGap;
  state.counters["longest_scroll_ui_cpu_ms"] = longestScrollCpu;
  state.counters["tasks_started_while_scrolling"] = startedWhileScrolling;
  state.counters["cover_tasks_run"] = coverTasks;
  state.counters["books_published"] = double(published);
}

// The same stretch with nothing to do: the loop's own floor on this machine.
void BM_IdleLoopFloor(benchmark::State& state) {
  double longest = 0;
  for (auto _ : state) {
    StallMonitor monitor;
    monitor.start();
    runFor(kScrollMs);
    longest = std::max(longest, monitor.stop());
  }
  state.counters["longest_gap_ms"] = longest;
}

// One fixed iteration, since a run takes seconds. The time reported covers the whole iteration,
// rests and teardown included; the sync alone is in sync_ms.
BENCHMARK(BM_NewBooksSyncWhileScrolling)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleLoopFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // Keeps a system proxy from taking the loopback requests.
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  // Declared before the context, so it is destroyed after it and the directory outlasts what the
  // context holds.
  QTemporaryDir root;
  AppContext context;
  AppPaths::setRoot(root.path());
  AppContext::current().get<StoreFactory::State>().chosen = std::make_shared<MemoryStore>();

  FakeService::Options options;
  options.keepAlive = true;
  FakeService service(options);
  fake = &service;
  QImage cover(60, 90, QImage::Format_RGB32);
  cover.fill(QColor(60, 120, 90));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  cover.save(&buffer, "PNG");
  for (int i = 0; i < kBooks; ++i)
    service.route(QStringLiteral("GET"), QStringLiteral("/covers/%1.png").arg(i),
                  FakeAnswer::text(png, QStringLiteral("image/png")));
  service.route(QStringLiteral("GET"), QStringLiteral("/api/Books"), FakeAnswer::json(books()));
  // A path without a route gets a 503 at once, so a request outside the benchmark's data fails
  // quickly.
  service.setFallback([](const maralen::testing::FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
  maralen::installLoopbackServers(service);
  auto vault = std::make_shared<maralen::testing::MemoryTokenVault>();
  TokenStore::useInstanceForTests(std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>()));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing_hooks::resetServerSettings();
  return 0;
}
