// The article thumbnail cache filling an empty folder: cacheMissingThumbnails
// over 50 articles whose 60 KiB pictures the fake service serves on
// loopback, on the system clock. "pacing_ms" is the 50 pauses of 60 ms the
// run must take; "overhead_ms" what it takes beyond them (transfers, file
// checks and writes); "max_ui_stall_ms" the longest the UI loop went
// without serving a 1 ms timer meanwhile (file work and hashing run on
// workers). The reader is signed in, so each request carries the token. A
// second round over the same articles finds every file sound
// and fetches nothing. Read the stalls against BM_IdleLoopFloor.
#include "config/testing/test_hooks.h"
#include "platform/app_paths.h"
#include "services/article_thumbnail_cache_service.h"
#include "storage/memory_store.h"
#include "storage/token_store.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/memory_token_vault.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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

constexpr int kArticles = 50;

FakeService* fake = nullptr;

QList<ArticleModel> articles() {
  QList<ArticleModel> out;
  for (int i = 0; i < kArticles; ++i) {
    ArticleModel article;
    article.id = QStringLiteral("bench-%1").arg(i);
    article.title = QStringLiteral("Мақала %1").arg(i);
    article.thumbnailUrl = fake->url(QStringLiteral("/uploads/thumbs/%1.png").arg(i)).toString();
    out << article;
  }
  return out;
}

QString folder() {
  return QDir(AppPaths::applicationSupport()).filePath(ArticleThumbnailCacheService::kFolderName);
}

void BM_CacheMissingThumbnails(benchmark::State& state) {
  const QList<ArticleModel> list = articles();
  double longestStall = 0;
  double overhead = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QDir(folder()).removeRecursively();
    state.ResumeTiming();
    StallMonitor monitor;
    monitor.start();
    QElapsedTimer timer;
    timer.start();
    auto run = ArticleThumbnailCacheService::instance().cacheMissingThumbnails(list, kArticles);
    const int written = drive(run);
    overhead = std::max(overhead, double(timer.nsecsElapsed()) / 1e6 - kArticles * 60.0);
    longestStall = std::max(longestStall, monitor.stop());
    if (written != kArticles) std::abort();
  }
  state.counters["pacing_ms"] = kArticles * 60.0;
  state.counters["overhead_ms"] = overhead;
  state.counters["max_ui_stall_ms"] = longestStall;
}

// Every file is there and sound: the run is the pauses and 50 file checks.
void BM_CacheMissingThumbnailsAllFresh(benchmark::State& state) {
  const QList<ArticleModel> list = articles();
  auto fill = ArticleThumbnailCacheService::instance().cacheMissingThumbnails(list, kArticles);
  drive(fill);
  const int requests = fake->requestCount();
  double longestStall = 0;
  for (auto _ : state) {
    StallMonitor monitor;
    monitor.start();
    auto run = ArticleThumbnailCacheService::instance().cacheMissingThumbnails(list, kArticles);
    if (drive(run) != 0) std::abort();
    longestStall = std::max(longestStall, monitor.stop());
  }
  if (fake->requestCount() != requests) std::abort();
  state.counters["max_ui_stall_ms"] = longestStall;
}

// The monitor on an idle loop for as long as a run takes: the floor of
// what it can see on this machine at this moment.
void BM_IdleLoopFloor(benchmark::State& state) {
  double longest = 0;
  for (auto _ : state) {
    StallMonitor monitor;
    monitor.start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kArticles * 60) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, monitor.stop());
  }
  state.counters["max_ui_stall_ms"] = longest;
}

BENCHMARK(BM_CacheMissingThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CacheMissingThumbnailsAllFresh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IdleLoopFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root;
  AppContext context;
  AppPaths::setRoot(root.path());

  FakeService::Options options;
  options.keepAlive = true;
  FakeService service(options);
  fake = &service;
  QByteArray picture = QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(60 * 1024, 'p');
  for (int i = 0; i < kArticles; ++i)
    service.route(QStringLiteral("GET"), QStringLiteral("/uploads/thumbs/%1.png").arg(i),
                  FakeAnswer::text(picture, QStringLiteral("image/png")));
  maralen::installLoopbackServers(service);
  // A signed-in reader, with the token in memory: the keyring is not what
  // is measured.
  auto vault = std::make_shared<maralen::testing::MemoryTokenVault>();
  auto tokens = std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>());
  TokenStore::useInstanceForTests(tokens);
  QCoro::waitFor(tokens->writeToken(QStringLiteral("bench-token")));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing_hooks::resetServerSettings();
  return 0;
}
