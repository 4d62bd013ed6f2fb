// What the routing chain adds to a read: 1,000 GETs of a catalogue page
// through the plain platform client and through the routing chain (routed
// to the selected read server), against the fake service on loopback; and
// the same chain over an in-memory client, where only the chain's own work
// is measured. Then what the shared network access manager saves: 100
// sequential GETs, each through a new chain (as every service makes its
// own), over the shared manager and over a manager of each chain's own;
// "median_ms" is the median time of one request.
#include "services/routing_http_client.h"
#include "config/api_config.h"
#include "config/testing/test_hooks.h"
#include "platform/app_paths.h"
#include "platform/http_settings.h"
#include "platform/qt_http_client.h"
#include "services/account_security_client.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace maralen;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeListener;
using maralen::testing::FakeService;

constexpr int kRequests = 1'000;

FakeService* fake = nullptr;

QCoro::Task<int> readAll(std::shared_ptr<HttpClient> client, QUrl url, int count) {
  int bytes = 0;
  for (int i = 0; i < count; ++i) {
    StreamedResponse response = co_await client->send(HttpRequest(QStringLiteral("GET"), url));
    const HttpResponse read = co_await readFully(std::move(response));
    if (read.statusCode != 200) throw AppError(QStringLiteral("unexpected status %1").arg(read.statusCode));
    bytes += int(read.body.size());
  }
  co_return bytes;
}

void run(benchmark::State& state, std::shared_ptr<HttpClient> client, const QUrl& url) {
  for (auto _ : state) {
    ApiConfig::selectReadBaseUrl(fake->mirrorHttpsUrl().toString());
    benchmark::DoNotOptimize(maralen::testing::runTask(readAll(client, url, kRequests), 600'000));
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.counters["per_request"] = benchmark::Counter(double(state.iterations() * kRequests),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  client->close();
}

// The plain client straight to the read server.
void BM_PlainClientToReadServer(benchmark::State& state) {
  run(state, std::make_shared<QtHttpClient>(),
      fake->url(QStringLiteral("/api/Books?page=1"), FakeListener::MirrorHttps));
}

// The routing chain, asked for the primary server's URL.
void BM_RoutedChainToReadServer(benchmark::State& state) {
  run(state, RoutingHttpClient::create(), fake->url(QStringLiteral("/api/Books?page=1")));
}

// Answers at once from memory: no network at all.
class MemoryClient final : public HttpClient {
 public:
  QCoro::Task<StreamedResponse> send(HttpRequest request) override {
    HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    co_return StreamedResponse::fromBytes(200, QStringLiteral("OK"), std::move(headers), body_, request.url());
  }
  void close() override {}

 private:
  QByteArray body_ = R"({"items":[{"id":"b1","title":"Абай жолы"}]})";
};

void BM_PlainMemoryClient(benchmark::State& state) {
  run(state, std::make_shared<MemoryClient>(),
      fake->url(QStringLiteral("/api/Books?page=1"), FakeListener::MirrorHttps));
}

void BM_RoutedChainOverMemoryClient(benchmark::State& state) {
  auto chain =
      std::make_shared<RoutingHttpClient>(std::make_shared<AccountSecurityClient>(std::make_shared<MemoryClient>()));
  run(state, chain, fake->url(QStringLiteral("/api/Books?page=1")));
}

constexpr int kChainRequests = 100;

using ChainMaker = std::shared_ptr<HttpClient> (*)();

// One request through a chain made for it; answers its time in ms.
QCoro::Task<double> timedRequest(ChainMaker makeChain, QUrl url) {
  QElapsedTimer timer;
  timer.start();
  std::shared_ptr<HttpClient> chain = makeChain();
  StreamedResponse response = co_await chain->send(HttpRequest(QStringLiteral("GET"), url));
  const HttpResponse read = co_await readFully(std::move(response));
  if (read.statusCode != 200) throw AppError(QStringLiteral("unexpected status %1").arg(read.statusCode));
  chain.reset();
  co_return double(timer.nsecsElapsed()) / 1e6;
}

QCoro::Task<std::vector<double>> timedRequests(ChainMaker makeChain, QUrl url, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(co_await timedRequest(makeChain, url));
  co_return times;
}

void runChains(benchmark::State& state, ChainMaker makeChain) {
  const QUrl url = fake->url(QStringLiteral("/api/Books?page=1"));
  std::vector<double> all;
  for (auto _ : state) {
    ApiConfig::selectReadBaseUrl(fake->mirrorHttpsUrl().toString());
    const std::vector<double> times = maralen::testing::runTask(timedRequests(makeChain, url, kChainRequests), 600'000);
    all.insert(all.end(), times.begin(), times.end());
  }
  std::sort(all.begin(), all.end());
  state.SetItemsProcessed(state.iterations() * kChainRequests);
  state.counters["median_ms"] = all.empty() ? 0.0 : all[all.size() / 2];
}

// Every chain over the thread's shared manager: connections are reused.
void BM_NewChainPerRequestSharedManager(benchmark::State& state) {
  runChains(state, [] { return std::shared_ptr<HttpClient>(RoutingHttpClient::create()); });
}

// Every chain over a manager of its own: a new connection and TLS handshake
// for each request.
void BM_NewChainPerRequestOwnManager(benchmark::State& state) {
  runChains(state, [] {
    auto platform = std::make_shared<QtHttpClient>(HttpSettings::current(), QtHttpClient::OwnConnections{});
    auto security = std::make_shared<AccountSecurityClient>(std::move(platform), false);
    return std::shared_ptr<HttpClient>(std::make_shared<RoutingHttpClient>(std::move(security)));
  });
}

BENCHMARK(BM_PlainClientToReadServer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RoutedChainToReadServer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainMemoryClient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoutedChainOverMemoryClient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewChainPerRequestSharedManager)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NewChainPerRequestOwnManager)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root;
  // Made before the fake service and ended after it: the service drops the
  // kept-alive connections of the shared manager before it stops.
  AppContext context;
  AppPaths::setRoot(root.path());

  FakeService::Options options;
  options.keepAlive = true;
  FakeService service(options);
  fake = &service;
  service.route(FakeListener::MirrorHttps, QStringLiteral("GET"), QStringLiteral("/api/Books"),
                FakeAnswer::json(QByteArray(R"({"items":[{"id":"b1","title":"Абай жолы"}]})")));
  maralen::installLoopbackServers(service);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing_hooks::resetServerSettings();
  return 0;
}
