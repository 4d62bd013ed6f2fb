#pragma once

#include "config/api_config.h"
#include "config/testing/test_hooks.h"
#include "services/device_id_service.h"
#include "services/network_region_service.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "storage/token_vault.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace maralen::testing {

// A secure store in memory: the keyring is not what these tests are about.
class MemoryVault final : public TokenVault {
 public:
  std::map<QString, QString> values;

  QCoro::Task<std::optional<QString>> read(QString key) override {
    const auto it = values.find(key);
    co_return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    values[key] = value;
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    values.erase(key);
    co_return;
  }
};

// The preferences in memory, with writes and removals that fail on demand.
class FlakyStore final : public KvStore {
 public:
  std::set<QString> failingKeys;
  QStringList attempts;  // every key written or removed, in order

  std::optional<QString> getString(const QString& key) const override { return inner_.getString(key); }
  QCoro::Task<bool> setString(QString key, QString value) override {
    check(key);
    co_return co_await inner_.setString(key, value);
  }
  std::optional<qint64> getInt(const QString& key) const override { return inner_.getInt(key); }
  QCoro::Task<bool> setInt(QString key, qint64 value) override {
    check(key);
    co_return co_await inner_.setInt(key, value);
  }
  std::optional<double> getDouble(const QString& key) const override { return inner_.getDouble(key); }
  QCoro::Task<bool> setDouble(QString key, double value) override {
    check(key);
    co_return co_await inner_.setDouble(key, value);
  }
  std::optional<bool> getBool(const QString& key) const override { return inner_.getBool(key); }
  QCoro::Task<bool> setBool(QString key, bool value) override {
    check(key);
    co_return co_await inner_.setBool(key, value);
  }
  std::optional<QStringList> getStringList(const QString& key) const override { return inner_.getStringList(key); }
  QCoro::Task<bool> setStringList(QString key, QStringList value) override {
    check(key);
    co_return co_await inner_.setStringList(key, value);
  }
  QCoro::Task<bool> remove(QString key) override {
    check(key);
    co_return co_await inner_.remove(key);
  }
  QSet<QString> getKeys() const override { return inner_.getKeys(); }

 private:
  void check(const QString& key) {
    attempts << key;
    if (failingKeys.count(key)) throw AppError(QStringLiteral("cannot write %1").arg(key));
  }
  MemoryStore inner_;
};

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
  std::shared_ptr<FlakyStore> prefs = std::make_shared<FlakyStore>();
  std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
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
