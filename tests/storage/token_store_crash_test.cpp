#include "storage/shared_prefs_store.h"
#include "storage/token_store.h"
#include "storage_test_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace maralen::testing {
namespace {

// Calls `step` before every change it forwards, so a test sees what is on
// disk at each moment a crash could strike.
class SteppedPreferences final : public KvStore {
 public:
  SteppedPreferences(std::shared_ptr<KvStore> inner, std::function<void()> step)
      : inner_(std::move(inner)), step_(std::move(step)) {}
  bool refuseFlags = false;

  std::optional<KvValue> find(const QString& key, KvType as) const override { return inner_->find(key, as); }
  QCoro::Task<void> put(QString key, KvValue value) override {
    step_();
    if (refuseFlags && std::holds_alternative<bool>(value)) throw KvNotStored(QStringLiteral("flag refused"));
    return inner_->put(key, std::move(value));
  }
  QCoro::Task<void> erase(QString key) override {
    step_();
    return inner_->erase(key);
  }
  QSet<QString> keys() const override { return inner_->keys(); }

 private:
  std::shared_ptr<KvStore> inner_;
  std::function<void()> step_;
};

class SteppedVault final : public TokenVault {
 public:
  explicit SteppedVault(std::function<void()> step) : step_(std::move(step)) {}
  std::map<QString, QString> entries;

  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return QString(it->second);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    step_();
    entries[key] = value;
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    step_();
    entries.erase(key);
    co_return;
  }

 private:
  std::function<void()> step_;
};

// What is on disk at one moment, and what the running process showed then.
struct Moment {
  std::map<QString, QString> vault;
  QByteArray preferences;
  std::optional<QString> shown;
};

class TokenStoreCrashTest : public StorageTest {
 protected:
  TokenStoreCrashTest() {
    auto step = [this] { capture(); };
    vault_ = std::make_shared<SteppedVault>(step);
    prefs_ = std::make_shared<SteppedPreferences>(runTask(SharedPrefsStore::create()), step);
    store_ = std::make_unique<TokenStore>(vault_, prefs_);
  }

  // The token as the running process gives it right now: from memory, with
  // no wait.
  std::optional<QString> shown() {
    QCoro::Task<std::optional<QString>> read = store_->readToken();
    EXPECT_TRUE(read.isReady()) << "a read during a write waited";
    return read.isReady() ? runTask(read) : std::nullopt;
  }

  void capture() {
    if (!capturing_) return;
    moments_.push_back({vault_->entries, readAll(PlatformPreferences::defaultFilePath()), shown()});
  }

  // What a new process started on the disk of `moment` reads.
  std::optional<QString> restartAt(const Moment& moment) {
    const QString copy = supportPath(QStringLiteral("crash/shared_preferences.json"));
    QFile::remove(copy);
    if (!moment.preferences.isNull()) writeAll(copy, moment.preferences);
    auto vault = std::make_shared<MemoryTokenVault>();
    vault->entries = moment.vault;
    auto prefs = std::make_shared<SharedPrefsStore>(runTask(PlatformPreferences::load(copy)));
    TokenStore restarted(vault, prefs);
    return runTask(restarted.readToken());
  }

  // Runs `change` from `before` to `after`, and checks a restart at every
  // moment in between: it reads `after` or nothing, and `before` only as
  // long as the running process still showed `before`.
  void expectNoWayBack(const char* name, const std::optional<QString>& before, const std::optional<QString>& after,
                       const std::function<QCoro::Task<void>()>& change) {
    SCOPED_TRACE(name);
    ASSERT_EQ(shown(), before);
    moments_.clear();
    capturing_ = true;
    runTask(change());
    capturing_ = false;
    moments_.push_back({vault_->entries, readAll(PlatformPreferences::defaultFilePath()), shown()});
    ASSERT_GE(moments_.size(), 2u);
    bool shownAfter = false;
    for (size_t i = 0; i < moments_.size(); ++i) {
      SCOPED_TRACE("crash before step " + std::to_string(i));
      const Moment& moment = moments_[i];
      EXPECT_TRUE(moment.shown == before || moment.shown == after);
      // Once shown, never taken back in this process either.
      if (moment.shown == after) shownAfter = true;
      if (shownAfter) {
        EXPECT_EQ(moment.shown, after);
      }
      const std::optional<QString> restarted = restartAt(moment);
      if (restarted && restarted == before && before != after) {
        EXPECT_NE(moment.shown, after) << "the replaced token came back after a crash";
      } else {
        EXPECT_TRUE(!restarted || restarted == after) << restarted.value_or(QString()).toStdString();
      }
    }
    EXPECT_EQ(moments_.back().shown, after);
  }

  std::shared_ptr<SteppedVault> vault_;
  std::shared_ptr<SteppedPreferences> prefs_;
  std::unique_ptr<TokenStore> store_;
  std::vector<Moment> moments_;
  bool capturing_ = false;
};

TEST_F(TokenStoreCrashTest, AReplacedOrDeletedTokenNeverComesBackAfterACrashAtAnyStep) {
  const std::optional<QString> none;
  const QString a = QStringLiteral("token-a");
  const QString b = QStringLiteral("token-b");
  const QString c = QStringLiteral("token-c");
  expectNoWayBack("first write", none, a, [&] { return store_->writeToken(a); });
  EXPECT_EQ(restartAt(moments_.back()), a);
  expectNoWayBack("replacing write", a, b, [&] { return store_->writeToken(b); });
  EXPECT_EQ(restartAt(moments_.back()), b);
  expectNoWayBack("delete", b, none, [&] { return store_->deleteToken(); });
  EXPECT_EQ(restartAt(moments_.back()), none);
  expectNoWayBack("write after the delete", none, c, [&] { return store_->writeToken(c); });
  EXPECT_EQ(restartAt(moments_.back()), c);

  // Without a flag the token can stay in memory only, but the old one must
  // still not come back.
  prefs_->refuseFlags = true;
  expectNoWayBack("write without the flag", c, a, [&] { return store_->writeToken(a); });
  EXPECT_EQ(restartAt(moments_.back()), none);
  prefs_->refuseFlags = false;
  expectNoWayBack("write once the flag works again", a, b, [&] { return store_->writeToken(b); });
  EXPECT_EQ(restartAt(moments_.back()), b);
  prefs_->refuseFlags = true;
  expectNoWayBack("delete without the flag", b, none, [&] { return store_->deleteToken(); });
  EXPECT_EQ(restartAt(moments_.back()), none);
}

}  // namespace
}  // namespace maralen::testing
