/*
 * Checks how TokenStore keeps the access and refresh tokens in step across three places: its own
 * memory, the vault, and a blocked flag in the preferences. Most tests fill or break one of these,
 * run a write, delete or read, and then look at the vault entries, the preferences and what a
 * restarted store reads. A restart builds a new store over the same in-memory vault and the same
 * preferences file, so only what was really stored can answer. Failure switches, a gate and call
 * counters on the vault make failing, overlapping and unneeded calls visible.
 */
#include "storage/token_store.h"
#include "storage/shared_prefs_store.h"
#include "storage_test_support.h"
#include "warning_capture.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

const QString kAccess = QStringLiteral("auth_token");
const QString kRefresh = QStringLiteral("refresh_token");
// While this flag is true, a restarted store reads no access token, whatever the vault holds.
const QString kAccessBlocked = QStringLiteral("native_auth_token_blocked");

class TokenStoreTest : public StorageTest {
 protected:
  TokenStoreTest() : vault_(std::make_shared<MemoryTokenVault>()), prefs_(runTask(SharedPrefsStore::create())) {}

  // A new process over the same vault and preferences file.
  std::unique_ptr<TokenStore> restart() {
    // The reset must come first, or create() could hand back preferences already loaded in this
    // process. prefs_ is replaced as well, so later checks look at the newly loaded values; vault_
    // keeps its entries and counters.
    PlatformPreferences::resetForTests();
    prefs_ = runTask(SharedPrefsStore::create());
    return std::make_unique<TokenStore>(vault_, prefs_);
  }

  // The raw bytes of the file, so a token would be found under whatever key it was written.
  QByteArray prefsFile() const { return readAll(PlatformPreferences::defaultFilePath()); }

  std::shared_ptr<MemoryTokenVault> vault_;
  std::shared_ptr<SharedPrefsStore> prefs_;
};

// The cases fix the order of the steps: "Bearer null" gives nothing, so placeholders are
// recognised after the prefix is cut off. The prefix matches in any case but needs a space after
// it, and the token's own case is kept.
TEST(TokenNormalisation, PlaceholdersAndBearerPrefixes) {
  const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
      {std::nullopt, std::nullopt},
      {QStringLiteral("abc.def"), QStringLiteral("abc.def")},
      {QStringLiteral("  Bearer abc  "), QStringLiteral("abc")},
      {QStringLiteral("bEaReR   AbC"), QStringLiteral("AbC")},
      {QStringLiteral("Bearer null"), std::nullopt},
      {QStringLiteral(" null "), std::nullopt},
      {QStringLiteral("N/A"), std::nullopt},
      {QStringLiteral("undefined"), std::nullopt},
      {QStringLiteral("None"), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {QStringLiteral("Bearerabc"), QStringLiteral("Bearerabc")},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(TokenStore::normalizeTokenValue(input), expected)
        << input.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(TokenStoreTest, AWrittenTokenIsReadBackAndSurvivesARestartInTheVaultOnly) {
  auto store = restart();
  runTask(store->writeToken(QStringLiteral("Bearer secret-access")));
  runTask(store->writeRefreshToken(QStringLiteral("secret-refresh")));
  EXPECT_EQ(runTask(store->readToken()), QStringLiteral("secret-access"));
  EXPECT_EQ(vault_->entries[kAccess], QStringLiteral("secret-access"));
  EXPECT_FALSE(prefsFile().contains("secret"));
  // After a write that succeeded the flag is gone altogether, not stored as false.
  EXPECT_FALSE(prefs_->getKeys().contains(kAccessBlocked));

  auto next = restart();
  EXPECT_EQ(runTask(next->readToken()), QStringLiteral("secret-access"));
  EXPECT_EQ(runTask(next->readRefreshToken()), QStringLiteral("secret-refresh"));
}

TEST_F(TokenStoreTest, ABlankWriteDeletes) {
  auto store = restart();
  runTask(store->writeToken(QStringLiteral("t1")));
  runTask(store->writeToken(QStringLiteral("  ")));
  EXPECT_FALSE(runTask(store->readToken()));
  EXPECT_FALSE(vault_->entries.count(kAccess));
  // A delete leaves the flag standing, so the next start does not depend on the vault entry being
  // gone.
  EXPECT_EQ(prefs_->getBool(kAccessBlocked), true);
  runTask(store->writeToken(std::nullopt));
  EXPECT_FALSE(runTask(restart()->readToken()));
}

// The vault, blocked and plain fields are the state before the start, with std::nullopt for an
// entry that is missing. plainRemains tells whether the plain copy is still in the preferences
// after the first read.
struct RestartCase {
  const char* name;
  std::optional<QString> vault;
  std::optional<bool> blocked;
  std::optional<QString> plain;
  std::optional<QString> expected;
  bool plainRemains;
};

TEST_F(TokenStoreTest, TheFirstReadAfterAStartFollowsVaultFlagAndPlainCopy) {
  // A true flag wins over both copies and leaves the plain one alone. Next comes the vault token,
  // whose read removes the plain copy. Only with an empty vault is the plain copy used: "Bearer p"
  // is moved to the vault as "p", while a placeholder gives nothing and stays.
  const std::vector<RestartCase> cases = {
      {"vault token", QStringLiteral("v"), std::nullopt, QStringLiteral("p"), QStringLiteral("v"), false},
      {"vault token, flag false", QStringLiteral("v"), false, std::nullopt, QStringLiteral("v"), false},
      // An untidy vault copy is stored again as it reads.
      {"untidy vault token", QStringLiteral("  Bearer v "), std::nullopt, std::nullopt, QStringLiteral("v"), false},
      {"blocked", QStringLiteral("v"), true, QStringLiteral("p"), std::nullopt, true},
      {"plain copy only", std::nullopt, std::nullopt, QStringLiteral("Bearer p"), QStringLiteral("p"), false},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {"placeholder plain copy", std::nullopt, std::nullopt, QStringLiteral("null"), std::nullopt, true},
  };
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one vault and one preferences file, so both are emptied before each case.
    vault_->entries.clear();
    if (c.vault) vault_->entries[kRefresh] = *c.vault;
    for (const QString& key : prefs_->getKeys()) ASSERT_TRUE(runTask(prefs_->remove(key)));
    if (c.blocked) {
      ASSERT_TRUE(runTask(prefs_->setBool(QStringLiteral("native_refresh_token_blocked"), *c.blocked)));
    }
    if (c.plain) {
      ASSERT_TRUE(runTask(prefs_->setString(kRefresh, *c.plain)));
    }

    auto store = restart();
    EXPECT_EQ(runTask(store->readRefreshToken()), c.expected);
    // Must be checked before the next restart() replaces prefs_.
    EXPECT_EQ(prefs_->getKeys().contains(kRefresh), c.plainRemains);
    if (c.expected) {
      EXPECT_EQ(vault_->entries[kRefresh], *c.expected);
      // Read from the vault thereafter, after another start too.
      EXPECT_EQ(runTask(restart()->readRefreshToken()), c.expected);
    }
  }
}

TEST_F(TokenStoreTest, AfterADeleteARestartReadsNothingEvenIfTheVaultKeptTheToken) {
  auto store = restart();
  runTask(store->writeToken(QStringLiteral("old")));
  vault_->failRemoves = true;
  // The failing removal does not reach the caller; the flag alone has to keep the old token away.
  runTask(store->deleteToken());
  EXPECT_EQ(vault_->entries[kAccess], QStringLiteral("old"));
  EXPECT_FALSE(runTask(store->readToken()));
  auto next = restart();
  EXPECT_FALSE(runTask(next->readToken()));
  // The flag is looked at before the vault, so neither store has read the vault up to here.
  EXPECT_EQ(vault_->reads, 0);
  // A write that succeeds clears the way again.
  vault_->failRemoves = false;
  runTask(next->writeToken(QStringLiteral("fresh")));
  EXPECT_EQ(runTask(restart()->readToken()), QStringLiteral("fresh"));
}

TEST_F(TokenStoreTest, ConcurrentReadsMakeOneVaultRead) {
  vault_->entries[kAccess] = QStringLiteral("shared");
  auto store = restart();
  // The gate holds the vault's answer back, so the second read starts while the first is still
  // waiting. The third read, after both, is answered without another vault read.
  vault_->readGate = std::make_shared<Gate>();
  QCoro::Task<std::optional<QString>> first = store->readToken();
  QCoro::Task<std::optional<QString>> second = store->readToken();
  vault_->readGate->open();
  EXPECT_EQ(runTask(first), QStringLiteral("shared"));
  EXPECT_EQ(runTask(second), QStringLiteral("shared"));
  EXPECT_EQ(runTask(store->readToken()), QStringLiteral("shared"));
  EXPECT_EQ(vault_->reads, 1);
}

TEST_F(TokenStoreTest, AWriteOrDeleteDuringAPendingVaultReadDecides) {
  vault_->entries[kAccess] = QStringLiteral("stale");
  vault_->entries[kRefresh] = QStringLiteral("stale");
  auto store = restart();
  vault_->readGate = std::make_shared<Gate>();
  QCoro::Task<std::optional<QString>> reading = store->readToken();
  QCoro::Task<std::optional<QString>> readingRefresh = store->readRefreshToken();
  // Both changes finish while the gate is still shut, so they do not wait for the pending reads.
  // Those reads must then return the newer state and not the "stale" entry they were fetching.
  runTask(store->writeToken(QStringLiteral("new")));
  runTask(store->deleteRefreshToken());
  vault_->readGate->open();
  EXPECT_EQ(runTask(reading), QStringLiteral("new"));
  EXPECT_FALSE(runTask(readingRefresh));
  EXPECT_EQ(runTask(store->readToken()), QStringLiteral("new"));
  EXPECT_FALSE(runTask(store->readRefreshToken()));
}

TEST_F(TokenStoreTest, WhenTheVaultFailsTheTokenStaysInMemoryOnly) {
  auto store = restart();
  vault_->failWrites = true;
  runTask(store->writeToken(QStringLiteral("memory-only")));
  EXPECT_EQ(runTask(store->readToken()), QStringLiteral("memory-only"));
  // The flag stays true after the failed write, so a restart would not take up an older token left
  // in the vault.
  EXPECT_EQ(prefs_->getBool(kAccessBlocked), true);
  EXPECT_FALSE(prefsFile().contains("memory-only"));
  vault_->failWrites = false;
  EXPECT_FALSE(runTask(restart()->readToken()));

  // A vault that cannot be read gives nothing and is tried again later.
  vault_->entries[kRefresh] = QStringLiteral("r");
  auto failing = restart();
  vault_->failReads = true;
  // The failed read must not be remembered as "no token", or the read after it would not find "r".
  EXPECT_FALSE(runTask(failing->readRefreshToken()));
  vault_->failReads = false;
  EXPECT_EQ(runTask(failing->readRefreshToken()), QStringLiteral("r"));
}

TEST_F(TokenStoreTest, AKeyringThatCannotBeReadIsReportedOnceAndTriedAgain) {
  vault_->entries[kAccess] = QStringLiteral("a");
  auto store = restart();
  vault_->failReads = true;
  WarningCapture warnings;
  // Six rounds with two reads each make 12 failed reads, yet a single warning is expected for both
  // tokens together.
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(runTask(store->readToken()));
    EXPECT_FALSE(runTask(store->readRefreshToken()));
  }
  EXPECT_EQ(warnings.matching(QStringLiteral("the secure store could not be read")).size(), 1);
  // Each read still asks the keyring: once it answers, the token is there.
  vault_->failReads = false;
  EXPECT_EQ(runTask(store->readToken()), QStringLiteral("a"));
}

TEST_F(TokenStoreTest, WithoutTheBlockedFlagNothingReachesTheVault) {
  auto flaky = std::make_shared<ScriptedStore>();
  flaky->answerFalse = true;
  TokenStore store(vault_, flaky);
  runTask(store.writeToken(QStringLiteral("t")));
  EXPECT_EQ(runTask(store.readToken()), QStringLiteral("t"));
  // The flag has to be stored before the vault is touched. If that fails, the token is kept in
  // memory only and the vault sees no write.
  EXPECT_EQ(vault_->writes, 0);

  // A store without preferences has nowhere to keep the flag, so the same rule holds for it.
  TokenStore withoutPreferences(vault_, nullptr);
  runTask(withoutPreferences.writeRefreshToken(QStringLiteral("r")));
  EXPECT_EQ(runTask(withoutPreferences.readRefreshToken()), QStringLiteral("r"));
  EXPECT_EQ(vault_->writes, 0);
}

}  // namespace
}  // namespace maralen::testing
