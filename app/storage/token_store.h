#pragma once

#include "storage/kv_store.h"
#include "storage/serial_queue.h"
#include "storage/token_vault.h"
#include "utils/async.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace maralen {

// The access and refresh tokens, kept in the vault with a copy in memory.
//
// A "blocked" flag per key in the platform preferences ("native_<key>_blocked")
// is set while a write is under way and after a delete, and cleared only when
// a write has fully reached the vault; while it is set, the vault's copy is
// never read. So neither a crash in the middle of a write nor a vault delete
// that failed can bring an old token back. A new token (or a delete) shows in
// memory only once its flag is on disk, so nothing that was seen to replace
// a token can be undone by a crash. Tokens that older versions kept
// as plain preferences are moved into the vault on first read.
//
// No operation fails toward its caller: failures of the vault or the
// preferences leave the token in memory only (and, when not even the flag
// can be set, the old vault copy is deleted first). Tokens are never logged and
// never written to the preferences. The store must outlive the operations
// started on it (the shared one lives as long as the application context).
class TokenStore {
 public:
  static constexpr const char* kAccessTokenKey = "auth_token";
  static constexpr const char* kRefreshTokenKey = "refresh_token";

  // The shared store over the system keyring and the platform preferences
  // (without them when they cannot be loaded), kept in the application
  // context. Never fails.
  static QCoro::Task<std::shared_ptr<TokenStore>> getInstance();
  // Tests only (defined in the test support library): take `store` as the
  // shared one.
  static void useInstanceForTests(std::shared_ptr<TokenStore> store);

  // The application context's slot behind getInstance().
  struct Instance {
    std::shared_ptr<TokenStore> store;
    SingleFlight<std::shared_ptr<TokenStore>> creating;
  };

  // `preferences` is the platform preferences store, or null when it is
  // unavailable.
  TokenStore(std::shared_ptr<TokenVault> vault, std::shared_ptr<KvStore> preferences);

  QCoro::Task<std::optional<QString>> readToken();
  QCoro::Task<std::optional<QString>> readRefreshToken();
  // Nothing, or a blank text, deletes the token.
  QCoro::Task<void> writeToken(std::optional<QString> token);
  QCoro::Task<void> writeRefreshToken(std::optional<QString> token);
  QCoro::Task<void> deleteToken();
  QCoro::Task<void> deleteRefreshToken();

  // Trims, drops a leading "Bearer ", and reads placeholders ("null",
  // "undefined", "none", "n/a") and empty texts as nothing.
  static std::optional<QString> normalizeTokenValue(const std::optional<QString>& value);
  static QString blockedFlagKey(const QString& key);

 private:
  QCoro::Task<std::optional<QString>> read(QString key);
  QCoro::Task<std::optional<QString>> readFromVault(QString key);
  QCoro::Task<void> write(QString key, std::optional<QString> value);
  QCoro::Task<void> persistWrite(QString key, QString token, quint64 generation);
  QCoro::Task<void> remove(QString key);
  QCoro::Task<void> persistRemove(QString key);
  std::optional<QString> cached(const QString& key) const;
  bool holdsPlainCopy(const QString& key) const;
  SerialQueue& persistQueue(const QString& key);

  std::shared_ptr<TokenVault> vault_;
  std::shared_ptr<KvStore> preferences_;
  QHash<QString, QString> cache_;
  // Keys whose vault copy must not be read in this process.
  QSet<QString> barred_;
  // Keys whose vault copy has been read, written or deleted in this process.
  QSet<QString> settled_;
  // A missing or locked keyring fails every read: said once.
  bool readFailureLogged_ = false;
  std::map<QString, SingleFlight<std::optional<QString>>> pendingReads_;
  // Raised by every write and delete, so a vault read that ends afterwards
  // leaves their outcome alone.
  QHash<QString, quint64> generation_;
  // The persisting steps of one key run in call order, so the last write or
  // delete is the one that stays.
  std::map<QString, SerialQueue> persisting_;
};

}  // namespace maralen
