// Article lists with content, as the home rows ask for them: 200 articles
// of about 50 KiB of content each (about 10 MB of JSON).
// - BM_FirstFetchArticleList: the process's first fetch, as the home's first
//   row makes it: a new connection with its TLS set-up, the transfer and the
//   decode. It runs first, once: only the first fetch of a process is cold.
// - BM_FetchArticleList: fetchArticles against the fake service on
//   loopback, on the system clock, over a connection already open: the
//   transfer, then the decode on a worker. "max_ui_stall_ms" is the
//   longest the UI loop went without serving a 1 ms timer meanwhile, and
//   "max_ui_busy_ms" the UI thread's own processor time in such a gap (the
//   rest of a gap is waiting for a processor on a loaded machine).
// - BM_TransferOnly: the same exchange read to its end, not decoded.
// - BM_DecodeOnWorker: the decode alone, on a worker, with the same stall
//   measure.
// - BM_DecodeOnCallingThread: the same decode where it would stall the UI
//   loop, for comparison.
// - BM_IdleLoopFloor: the monitor on an idle loop, the floor of what it
//   can see on this machine at this moment.
#include "config/testing/test_hooks.h"
#include "platform/app_paths.h"
#include "services/article_service.h"
#include "services/routing_http_client.h"
#include "storage/worker_job.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"

#include <QCoreApplication>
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

constexpr int kArticles = 200;

QByteArray listBody() {
  const QString paragraph =
      QStringLiteral("Абай Құнанбайұлы қара сөздерінде еңбек, білім және ар-ұят туралы толғанады. ");
  Json list = Json::array();
  for (int i = 0; i < kArticles; ++i) {
    QString content = QStringLiteral("[");
    int n = 0;
    while (content.size() < 31 * 1024)
      content += QStringLiteral("{\"type\":\"paragraph\",\"text\":\"%1 %2\"},").arg(paragraph).arg(n++);
    content += QStringLiteral("{\"type\":\"paragraph\",\"text\":\"Соңы\"}]");
    list.push_back(Json{{"id", std::to_string(i)},
                        {"title", toStd(QStringLiteral("Мақала %1").arg(i))},
                        {"summary", toStd(paragraph)},
                        {"thumbnailUrl", "/uploads/articles/" + std::to_string(i) + ".jpg"},
                        {"contentJson", toStd(content)},
                        {"publishedAt", "2025-01-01T10:00:00Z"},
                        {"categories", Json::array({Json{{"id", 3}, {"name", "Әдебиет"}}})}});
  }
  return dumpJson(Json{{"items", list}});
}

const QByteArray& body() {
  static const QByteArray bytes = listBody();
  return bytes;
}

void check(const QList<ArticleModel>& list) {
  if (list.size() != kArticles || !list.back().hasContent()) std::abort();
}

void BM_FirstFetchArticleList(benchmark::State& state) {
  double longest = 0;
  double busiest = 0;
  for (auto _ : state) {
    ArticleService service;
    StallMonitor monitor;
    monitor.start();
    auto fetching = service.fetchArticles(kArticles, {.includeContent = true});
    check(drive(fetching));
    longest = std::max(longest, monitor.stop());
    busiest = std::max(busiest, monitor.longestCpuMs());
  }
  state.counters["max_ui_stall_ms"] = longest;
  state.counters["max_ui_busy_ms"] = busiest;
}

void BM_FetchArticleList(benchmark::State& state) {
  ArticleService service;
  // The connection and its TLS handshake are made once, outside the
  // measure: the home rows ask over a connection already open.
  auto warming = service.fetchArticles(kArticles, {.includeContent = true});
  check(drive(warming));
  double longest = 0;
  double busiest = 0;
  for (auto _ : state) {
    StallMonitor monitor;
    monitor.start();
    auto fetching = service.fetchArticles(kArticles, {.includeContent = true});
    check(drive(fetching));
    longest = std::max(longest, monitor.stop());
    busiest = std::max(busiest, monitor.longestCpuMs());
  }
  state.counters["max_ui_stall_ms"] = longest;
  state.counters["max_ui_busy_ms"] = busiest;
  state.counters["body_mb"] = double(body().size()) / (1 << 20);
}

// The same exchange read to its end without decoding: what the transport
// itself costs the UI loop.
void BM_TransferOnly(benchmark::State& state) {
  const std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  const QUrl url = ArticleService::articlesUrl(kArticles, {.includeContent = true});
  const auto exchange = [&client, &url]() -> QCoro::Task<HttpResponse> {
    HttpRequest request(QStringLiteral("GET"), url);
    request.setDeadlineMs(30000);
    StreamedResponse response = co_await client->send(std::move(request));
    co_return co_await readFully(std::move(response));
  };
  auto warming = exchange();
  drive(warming);
  double longest = 0;
  double busiest = 0;
  for (auto _ : state) {
    StallMonitor monitor;
    monitor.start();
    auto reading = exchange();
    if (drive(reading).body.size() != body().size()) std::abort();
    longest = std::max(longest, monitor.stop());
    busiest = std::max(busiest, monitor.longestCpuMs());
  }
  client->close();
  state.counters["max_ui_stall_ms"] = longest;
  state.counters["max_ui_busy_ms"] = busiest;
}

void BM_DecodeOnWorker(benchmark::State& state) {
  double longest = 0;
  double busiest = 0;
  for (auto _ : state) {
    StallMonitor monitor;
    monitor.start();
    std::function<QList<ArticleModel>()> job = [] { return ArticleService::decodeArticleList(body()); };
    auto decoding = runOnWorker<QList<ArticleModel>>(nullptr, std::move(job));
    check(drive(decoding));
    longest = std::max(longest, monitor.stop());
    busiest = std::max(busiest, monitor.longestCpuMs());
  }
  state.counters["max_ui_stall_ms"] = longest;
  state.counters["max_ui_busy_ms"] = busiest;
}

void BM_DecodeOnCallingThread(benchmark::State& state) {
  for (auto _ : state) check(ArticleService::decodeArticleList(body()));
}

void BM_IdleLoopFloor(benchmark::State& state) {
  double longest = 0;
  double busiest = 0;
  for (auto _ : state) {
    StallMonitor monitor;
    monitor.start();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, monitor.stop());
    busiest = std::max(busiest, monitor.longestCpuMs());
  }
  state.counters["max_ui_stall_ms"] = longest;
  state.counters["max_ui_busy_ms"] = busiest;
}

BENCHMARK(BM_FirstFetchArticleList)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FetchArticleList)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TransferOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DecodeOnWorker)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DecodeOnCallingThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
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
  service.route(QStringLiteral("GET"), QStringLiteral("/api/Articles"), FakeAnswer::json(body()));
  maralen::installLoopbackServers(service);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing_hooks::resetServerSettings();
  return 0;
}
