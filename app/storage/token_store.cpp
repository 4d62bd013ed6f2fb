#include "storage/token_store.h"

#include "storage/keychain_token_vault.h"
#include "storage/shared_prefs_store.h"
#include "utils/app_context.h"

#include <QDebug>

#include <utility>

namespace maralen {
namespace {

TokenStore::Instance& instance() {
  return AppContext::current().get<TokenStore::Instance>();
}

}  // namespace

QCoro::Task<std::shared_ptr<TokenStore>> TokenStore::getInstance() {
  Instance& state = instance();
  if (state.store) co_return std::shared_ptr<TokenStore>(state.store);
  auto create = []() -> QCoro::Task<std::shared_ptr<TokenStore>> {
    std::shared_ptr<KvStore> preferences;
    try {
      preferences = co_await SharedPrefsStore::create();
    } catch (const std::exception&) {
      qWarning() << "[TokenStore] the preferences are unavailable; tokens stay in memory";
    }
    auto created = std::make_shared<TokenStore>(std::make_shared<KeychainTokenVault>(), std::move(preferences));
    instance().store = created;
    co_return created;
  };
  std::shared_ptr<TokenStore> store = co_await state.creating.run(create);
  co_return store;
}

TokenStore::TokenStore(std::shared_ptr<TokenVault> vault, std::shared_ptr<KvStore> preferences)
    : vault_(std::move(vault)), preferences_(std::move(preferences)) {}

QString TokenStore::blockedFlagKey(const QString& key) {
  return QStringLiteral("native_") + key + QStringLiteral("_blocked");
}

std::optional<QString> TokenStore::normalizeTokenValue(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  QString text = value->trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (text.startsWith(QStringLiteral("bearer "), Qt::CaseInsensitive)) text = text.mid(7).trimmed();
  if (text.isEmpty()) return std::nullopt;
  const QString lower = text.toLower();
  if (lower == u"null" || lower == u"undefined" || lower == u"none" || lower == u"n/a") return std::nullopt;
  return text;
}

QCoro::Task<std::optional<QString>> TokenStore::readToken() {
  return read(QString::fromLatin1(kAccessTokenKey));
}
QCoro::Task<std::optional<QString>> TokenStore::readRefreshToken() {
  return read(QString::fromLatin1(kRefreshTokenKey));
}
QCoro::Task<void> TokenStore::writeToken(std::optional<QString> token) {
  return write(QString::fromLatin1(kAccessTokenKey), std::move(token));
}
QCoro::Task<void> TokenStore::writeRefreshToken(std::optional<QString> token) {
  return write(QString::fromLatin1(kRefreshTokenKey), std::move(token));
}
QCoro::Task<void> TokenStore::deleteToken() {
  return remove(QString::fromLatin1(kAccessTokenKey));
}
QCoro::Task<void> TokenStore::deleteRefreshToken() {
  return remove(QString::fromLatin1(kRefreshTokenKey));
}

std::optional<QString> TokenStore::cached(const QString& key) const {
  auto it = cache_.constFind(key);
  if (it == cache_.constEnd()) return std::nullopt;
  return normalizeTokenValue(it.value());
}

bool TokenStore::holdsPlainCopy(const QString& key) const {
  return preferences_ && preferences_->getKeys().contains(key);
}

SerialQueue& TokenStore::persistQueue(const QString& key) {
  return persisting_[key];
}

QCoro::Task<std::optional<QString>> TokenStore::read(QString key) {
  if (cache_.contains(key)) co_return cached(key);
  if (barred_.contains(key)) co_return std::nullopt;
  if (preferences_ && preferences_->getBool(blockedFlagKey(key)).value_or(false)) co_return std::nullopt;
  if (settled_.contains(key)) co_return std::nullopt;
  // Reads that arrive while the vault read runs share it.
  auto start = [this, key]() { return readFromVault(key); };
  std::optional<QString> token = co_await pendingReads_[key].run(start);
  co_return token;
}

QCoro::Task<std::optional<QString>> TokenStore::readFromVault(QString key) {
  const quint64 generation = generation_.value(key);
  try {
    const std::optional<QString> stored = co_await vault_->read(key);
    const std::optional<QString> token = normalizeTokenValue(stored);
    // A write or delete that began meanwhile decides the key's state.
    if (generation_.value(key) == generation) {
      if (token) {
        cache_.insert(key, *token);
        settled_.insert(key);
        if (holdsPlainCopy(key)) co_await preferences_->remove(key);
        // A copy kept untidy ("Bearer …", padded) is stored again as read.
        if (*stored != *token && generation_.value(key) == generation) co_await write(key, token);
      } else {
        const std::optional<QString> plain =
            preferences_ ? normalizeTokenValue(preferences_->getString(key)) : std::nullopt;
        if (plain) co_await write(key, plain);
        settled_.insert(key);
      }
    }
  } catch (const std::exception&) {
    if (!std::exchange(readFailureLogged_, true)) qWarning() << "[TokenStore] the secure store could not be read";
  }
  co_return cached(key);
}

QCoro::Task<void> TokenStore::write(QString key, std::optional<QString> value) {
  const std::optional<QString> token = normalizeTokenValue(value);
  if (!token) {
    co_await remove(key);
    co_return;
  }
  const quint64 generation = ++generation_[key];
  barred_.insert(key);
  const QString text = *token;
  auto persist = [this, key, text, generation]() { return persistWrite(key, text, generation); };
  co_await persistQueue(key).run<void>(persist);
}

// The order of the steps is what keeps an old token from coming back after
// a crash: the new token becomes visible in memory only once the blocked
// flag is on disk (or, without a flag, once the old vault copy is gone), so
// a crash at any point leaves the new token or none, never the old one.
QCoro::Task<void> TokenStore::persistWrite(QString key, QString token, quint64 generation) {
  const QString flag = blockedFlagKey(key);
  bool flagged = false;
  try {
    if (preferences_) flagged = co_await preferences_->setBool(flag, true);
  } catch (const std::exception&) {
  }
  if (!flagged) {
    // Memory only. What the vault holds would be read after a restart, and
    // it is the old token: delete it first.
    qWarning() << "[TokenStore] the blocked flag could not be set; the token stays in memory";
    try {
      co_await vault_->remove(key);
    } catch (const std::exception&) {
      qWarning() << "[TokenStore] the secure store could not delete an old token";
    }
    cache_.insert(key, token);
    settled_.insert(key);
    co_return;
  }
  cache_.insert(key, token);
  settled_.insert(key);
  try {
    if (holdsPlainCopy(key)) co_await preferences_->remove(key);
    co_await vault_->write(key, token);
    if (!co_await preferences_->remove(flag)) co_return;
    // A later write or delete keeps the key barred until its own end.
    if (generation_.value(key) == generation) barred_.remove(key);
  } catch (const std::exception&) {
    qWarning() << "[TokenStore] a token could not be stored securely; it stays in memory";
  }
}

QCoro::Task<void> TokenStore::remove(QString key) {
  ++generation_[key];
  barred_.insert(key);
  auto persist = [this, key]() { return persistRemove(key); };
  co_await persistQueue(key).run<void>(persist);
}

// As for a write, memory forgets the token only once the flag is on disk,
// or, when it cannot be set, once the vault copy is gone.
QCoro::Task<void> TokenStore::persistRemove(QString key) {
  bool flagged = false;
  if (preferences_) {
    try {
      flagged = co_await preferences_->setBool(blockedFlagKey(key), true);
    } catch (const std::exception&) {
    }
    if (!flagged) qWarning() << "[TokenStore] the blocked flag could not be set";
  }
  if (flagged) {
    cache_.remove(key);
    settled_.insert(key);
  }
  if (preferences_) {
    try {
      co_await preferences_->remove(key);
    } catch (const std::exception&) {
      qWarning() << "[TokenStore] an old plain token copy could not be removed";
    }
  }
  try {
    co_await vault_->remove(key);
  } catch (const std::exception&) {
    qWarning() << "[TokenStore] the secure store could not delete a token";
  }
  cache_.remove(key);
  settled_.insert(key);
}

}  // namespace maralen
