#pragma once

#include "config/api_config.h"
#include "config/testing/test_hooks.h"
#include "services/device_id_service.h"
#include "services/network_region_service.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/memory_token_vault.h"
#include "support/scripted_store.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {

// The fake service as the program's servers: the primary on localhost and
// the regional mirror on 127.0.0.1 over HTTPS and plain HTTP. Preferences
// and tokens live in memory; time is virtual. Everything else starts fresh
// with the test's own application context.
class ClientChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerSettings settings = ServerSettings::builtIn();
    settings.primaryBaseUrl = fake.baseUrl().toString();
    settings.regionalReadBaseUrl = fake.mirrorHttpsUrl().toString();
    settings.regionalReadHttpBaseUrl = fake.mirrorHttpUrl().toString();
    settings.legacyDomain = QStringLiteral("legacy.maralen.test");
    settings.geoServiceUrls.clear();
    testing_hooks::installServerSettings(settings);
    StoreFactory::useStoreForTests(prefs);
    TokenStore::useInstanceForTests(tokens);
    ASSERT_EQ(ApiConfig::readCandidates(), QStringList({primaryBase(), mirrorHttpsBase(), mirrorHttpBase()}));
  }

  QString primaryBase() const { return fake.baseUrl().toString(); }
  QString mirrorHttpsBase() const { return fake.mirrorHttpsUrl().toString(); }
  QString mirrorHttpBase() const { return fake.mirrorHttpUrl().toString(); }
  QUrl primaryUrl(const QString& pathAndQuery) const { return fake.url(pathAndQuery); }

  // Lets region detection learn `code` from the service, then forgets its
  // requests.
  void cacheCountry(const QString& code) {
    fake.route(FakeListener::Primary, QStringLiteral("GET"), QStringLiteral("/api/network/region"),
               FakeAnswer::json(Json{{"countryCode", code.toStdString()}}));
    NetworkRegionService region;
    ASSERT_EQ(runTask(region.detectCountryCode(true)), std::optional<QString>(code));
    fake.clearRequests();
  }

  // Where requests for `path` arrived, in order.
  QList<FakeListener> doorsOf(const QString& path) const {
    QList<FakeListener> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r.listener;
    return out;
  }

  ScopedVirtualClock clock;
  FakeService fake;
  std::shared_ptr<ScriptedStore> prefs = std::make_shared<ScriptedStore>();
  std::shared_ptr<MemoryTokenVault> vault = std::make_shared<MemoryTokenVault>();
  std::shared_ptr<TokenStore> tokens = std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>());
};

inline const char* doorName(FakeListener listener) {
  switch (listener) {
    case FakeListener::Primary: return "primary";
    case FakeListener::MirrorHttps: return "mirror-https";
    case FakeListener::MirrorHttp: return "mirror-http";
  }
  return "?";
}

inline std::string doorsText(const QList<FakeListener>& doors) {
  std::string out;
  for (FakeListener d : doors) out += std::string(out.empty() ? "" : ",") + doorName(d);
  return out.empty() ? "(none)" : out;
}

}  // namespace maralen::testing
