#pragma once

// The fake service on loopback in place of every server address (the
// country look-up services left out), so nothing a benchmark runs leaves
// the machine.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "support/fake_service.h"

namespace maralen {

inline void installLoopbackServers(const testing::FakeService& service) {
  ServerSettings servers = ServerSettings::builtIn();
  servers.primaryBaseUrl = service.baseUrl().toString();
  servers.regionalReadBaseUrl = service.mirrorHttpsUrl().toString();
  servers.regionalReadHttpBaseUrl = service.mirrorHttpUrl().toString();
  servers.geoServiceUrls.clear();
  testing_hooks::installServerSettings(servers);
}

}  // namespace maralen
