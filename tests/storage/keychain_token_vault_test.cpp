#include "storage/keychain_token_vault.h"
#include "storage/shared_prefs_store.h"
#include "storage/token_store.h"
#include "storage_test_support.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// These run against the real keyring: gnome-keyring, unlocked, inside a
// private D-Bus session (the test script starts one around the whole run).
class KeychainTest : public StorageTest {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
      FAIL() << "the keyring tests need an unlocked Secret Service keyring: install gnome-keyring and dbus, then run "
                "the tests inside `dbus-run-session` with `gnome-keyring-daemon --unlock --components=secrets`";
  }

  // A service name of this run alone, so runs never see each other's entries.
  const QString service = QStringLiteral("Maralen tests ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(KeychainTest, WritesReadsAndDeletesSecrets) {
  KeychainTokenVault vault(service);
  EXPECT_FALSE(runTask(vault.read(QStringLiteral("auth_token"))));
  runTask(vault.write(QStringLiteral("auth_token"), QStringLiteral("сыр-token-1")));
  EXPECT_EQ(runTask(vault.read(QStringLiteral("auth_token"))), QStringLiteral("сыр-token-1"));
  runTask(vault.write(QStringLiteral("auth_token"), QStringLiteral("token-2")));
  EXPECT_EQ(runTask(KeychainTokenVault(service).read(QStringLiteral("auth_token"))), QStringLiteral("token-2"));
  runTask(vault.remove(QStringLiteral("auth_token")));
  EXPECT_FALSE(runTask(vault.read(QStringLiteral("auth_token"))));
  runTask(vault.remove(QStringLiteral("auth_token")));  // a missing entry deletes fine
}

// What the program does as it closes: work still waiting on the keyring
// goes on to its end instead of being cut off with the event loop.
TEST_F(KeychainTest, WaitingForTheJobsInFlightLetsTheWorkOnThemEnd) {
  KeychainTokenVault vault(service);
  bool stored = false;
  auto store = [&vault, &stored]() -> QCoro::Task<void> {
    co_await vault.write(QStringLiteral("auth_token"), QStringLiteral("closing-token"));
    co_await vault.write(QStringLiteral("refresh_token"), QStringLiteral("closing-refresh"));
    stored = true;
  };
  auto running = store();
  EXPECT_EQ(KeychainTokenVault::jobsInFlight(), 1);
  EXPECT_TRUE(KeychainTokenVault::waitForJobs(QDeadlineTimer(kWallClockBoundMs)));
  EXPECT_EQ(KeychainTokenVault::jobsInFlight(), 0);
  EXPECT_TRUE(stored);
  EXPECT_EQ(runTask(vault.read(QStringLiteral("refresh_token"))), QStringLiteral("closing-refresh"));
  runTask(vault.remove(QStringLiteral("auth_token")));
  runTask(vault.remove(QStringLiteral("refresh_token")));
  // Nothing in flight: it answers at once, even past its deadline.
  EXPECT_TRUE(KeychainTokenVault::waitForJobs(QDeadlineTimer(0)));
}

TEST_F(KeychainTest, TokensMoveOutOfThePreferencesIntoTheKeyringAndStayThere) {
  auto prefs = runTask(SharedPrefsStore::create());
  ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("refresh_token"), QStringLiteral("plain-refresh-secret"))));
  {
    TokenStore store(std::make_shared<KeychainTokenVault>(service), prefs);
    EXPECT_EQ(runTask(store.readRefreshToken()), QStringLiteral("plain-refresh-secret"));
    runTask(store.writeToken(QStringLiteral("Bearer access-secret")));
  }
  const QByteArray file = readAll(PlatformPreferences::defaultFilePath());
  EXPECT_FALSE(file.contains("secret")) << file.toStdString();
  EXPECT_FALSE(prefs->getKeys().contains(QStringLiteral("native_auth_token_blocked")));

  // The next process finds both in the keyring.
  PlatformPreferences::resetForTests();
  TokenStore next(std::make_shared<KeychainTokenVault>(service), runTask(SharedPrefsStore::create()));
  EXPECT_EQ(runTask(next.readToken()), QStringLiteral("access-secret"));
  EXPECT_EQ(runTask(next.readRefreshToken()), QStringLiteral("plain-refresh-secret"));
  runTask(next.deleteToken());
  runTask(next.deleteRefreshToken());
  EXPECT_FALSE(runTask(KeychainTokenVault(service).read(QStringLiteral("auth_token"))));
}

TEST_F(KeychainTest, TheProcessWideStoreUsesTheKeyring) {
  std::shared_ptr<TokenStore> store = runTask(TokenStore::getInstance());
  EXPECT_EQ(runTask(TokenStore::getInstance()), store);
  runTask(store->writeRefreshToken(QStringLiteral("process-wide")));
  EXPECT_EQ(runTask(KeychainTokenVault().read(QStringLiteral("refresh_token"))), QStringLiteral("process-wide"));
  runTask(store->deleteRefreshToken());
  EXPECT_FALSE(runTask(KeychainTokenVault().read(QStringLiteral("refresh_token"))));
}

}  // namespace
}  // namespace maralen::testing
