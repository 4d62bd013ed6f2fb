#pragma once

#include "platform/http_client.h"
#include "utils/async.h"

#include <QString>

#include <functional>
#include <memory>

namespace maralen {

// Chooses the server that cacheable reads go to: fetches the routing
// settings from the primary server, then probes the primary server and the
// regional candidates at once; the first healthy one becomes the selected
// read base. Probes go through a plain platform client of their own, so
// they carry no country, identity or credential headers.
class ServerSelector {
 public:
  ServerSelector() = delete;

  static constexpr qint64 kRoutingTimeoutMs = 1'000;
  static constexpr qint64 kProbeTimeoutMs = 3'000;

  // Never fails. A call made while a selection runs joins it.
  static QCoro::Task<void> selectFastest();

  // Status 200 and a JSON object whose "success" is true; a server that says
  // it is a "replica" must also say it is configured and healthy.
  static bool isHealthyProbe(const HttpResponse& response);

  using ClientFactory = std::function<std::shared_ptr<HttpClient>()>;

 private:
  friend class ServerSelectorTestAccess;
  // Tests only (defined in the test support library): where each run gets
  // its client (a platform client when empty).
  static void setClientFactory(ClientFactory factory);

  // The application context's slot: the running selection, and the
  // factory tests set.
  struct State {
    SingleFlight<void> running;
    ClientFactory clientFactory;
  };
  static State& state();

  static QCoro::Task<void> runSelection();
  static QCoro::Task<void> refreshRoutingSettings(std::shared_ptr<HttpClient> client);
  static QCoro::Task<bool> probeReadServer(std::shared_ptr<HttpClient> client, QString baseUrl);
};

}  // namespace maralen
