/*
 * Picks the base URL for reads by racing HTTP probes and hands the winner to ApiConfig. With fewer
 * than two candidates the selection is cleared; otherwise the run goes through a single flight
 * held in the application context. A run first tries to apply the primary server's routing
 * settings, then starts one probe chain per preferred candidate. The chains share a client and a
 * flag: the first to get a healthy answer sets the flag, and the others give up at their next look
 * at it.
 */
#include "services/server_selector.h"

#include "config/api_config.h"
#include "platform/qt_http_client.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "utils/json.h"
#include "utils/url_parts.h"

#include <QDebug>

#include <optional>
#include <vector>

namespace maralen {
namespace {

// The run's client, closed once the run and every probe chain are done with
// it, also when a step failed.
struct RunClient {
  std::shared_ptr<HttpClient> client;
  explicit RunClient(std::shared_ptr<HttpClient> c) : client(std::move(c)) {}
  ~RunClient() { client->close(); }
  RunClient(const RunClient&) = delete;
  RunClient& operator=(const RunClient&) = delete;
};

// Strict about the type: an absent key, 1 or the text "true" all count as false.
bool isTrue(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

ServerSelector::State& ServerSelector::state() {
  return AppContext::current().get<State>();
}

QCoro::Task<void> ServerSelector::selectFastest() {
  // One candidate leaves nothing to race, so an earlier selection is dropped and no request is
  // sent.
  if (ApiConfig::readCandidates().size() < 2) {
    ApiConfig::clearReadBaseSelection();
    co_return;
  }
  const std::function<QCoro::Task<void>()> start = [] { return runSelection(); };
  co_await state().running.run(start);
}

bool ServerSelector::isHealthyProbe(const HttpResponse& response) {
  if (response.statusCode != 200) return false;
  const auto body = tryParseJson(response.body);
  // A server that names no role, or a role other than "replica", passes on "success" alone.
  // {"success": true, "role": "replica"} without the two replica flags is unhealthy.
  if (!body || !body->is_object() || !isTrue(*body, "success")) return false;
  const auto role = body->find("role");
  const bool replica = role != body->end() && role->is_string() && role->get<std::string>() == "replica";
  if (!replica) return true;
  return isTrue(*body, "replicaConfigured") && isTrue(*body, "replicaHealthy");
}

namespace {

// Probes a candidate and then its regional fallbacks, one after another,
// until one is healthy or another chain has already found the winner.
QCoro::Task<std::optional<QString>> probeChain(std::shared_ptr<RunClient> run, QString candidate,
                                               std::shared_ptr<bool> decided,
                                               QCoro::Task<bool> (*probe)(std::shared_ptr<HttpClient>, QString)) {
  // The candidate comes first, then its fallbacks in order. A candidate that does not parse as a
  // URL is still probed, just without fallbacks.
  QStringList entries{candidate};
  if (const auto base = url::parse(candidate))
    for (const QUrl& fallback : ApiConfig::regionalReadFallbacks(*base)) entries << url::text(fallback);
  for (const QString& entry : entries) {
    if (*decided) co_return std::nullopt;
    const bool healthy = co_await probe(run->client, entry);
    if (!healthy) continue;
    // Another chain may have won while this probe was suspended. Nothing suspends between this
    // check and setting the flag, so chains resumed on the same thread cannot both win.
    if (*decided) co_return std::nullopt;
    *decided = true;
    co_return entry;
  }
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<void> ServerSelector::runSelection() {
  const ClientFactory& factory = state().clientFactory;
  auto run = std::make_shared<RunClient>(factory ? factory() : std::make_shared<QtHttpClient>());

  // Awaited before the candidates are read below, so settings applied here are in place when the
  // list is built.
  co_await refreshRoutingSettings(run->client);

  auto decided = std::make_shared<bool>(false);
  std::vector<QCoro::Task<std::optional<QString>>> chains;
  for (const QString& candidate : ApiConfig::preferredReadCandidates())
    chains.push_back(probeChain(run, candidate, decided, &ServerSelector::probeReadServer));
  // The chains keep the client while they still probe; it closes after the
  // last of them.
  run.reset();

  // When every chain ends without a healthy server there is no winner, and the primary server is
  // selected.
  const std::optional<QString> winner = co_await firstValueOf(std::move(chains));
  ApiConfig::selectReadBaseUrl(winner.value_or(ApiConfig::primaryBaseUrl()));
}

QCoro::Task<void> ServerSelector::refreshRoutingSettings(std::shared_ptr<HttpClient> client) {
  const QString primary = ApiConfig::primaryBaseUrl();
  const auto primaryUrl = url::parse(primary);
  // Routing settings are taken only over HTTPS; with any other primary address the run goes on
  // without them.
  if (!primaryUrl || !url::isHttps(*primaryUrl)) co_return;
  try {
    HttpRequest request(QStringLiteral("GET"), QUrl(primary + QStringLiteral("/api/network/routing")));
    // A redirect is not followed, so its 3xx status fails the check for 200 below and its target
    // cannot supply settings.
    request.setFollowRedirects(false);
    request.setDeadlineMs(kRoutingTimeoutMs);
    StreamedResponse streamed = co_await client->send(std::move(request));
    const HttpResponse response = co_await readFully(std::move(streamed));
    if (response.statusCode != 200) co_return;
    const auto settings = tryParseJson(response.body);
    if (settings && settings->is_object()) ApiConfig::applyRemoteRoutingSettings(*settings);
  } catch (...) {
    // The previous settings stay; the probes still run.
    qDebug().noquote() << "[ServerSelector] routing settings not applied:"
                       << describeException(std::current_exception());
  }
}

QCoro::Task<bool> ServerSelector::probeReadServer(std::shared_ptr<HttpClient> client, QString baseUrl) {
  try {
    HttpRequest request(QStringLiteral("GET"), QUrl(baseUrl + QStringLiteral("/api/network/ping")));
    request.setDeadlineMs(kProbeTimeoutMs);
    StreamedResponse streamed = co_await client->send(std::move(request));
    const HttpResponse response = co_await readFully(std::move(streamed));
    co_return isHealthyProbe(response);
  } catch (...) {
    // A failed or timed-out probe counts as unhealthy, so the chain moves on to its next entry
    // instead of ending with an exception.
    co_return false;
  }
}

}  // namespace maralen
