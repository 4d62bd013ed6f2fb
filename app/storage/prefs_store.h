#pragma once

#include "storage/kv_store.h"

#include <memory>

namespace maralen {

// The typed facade over the one key-value store chosen for the process.
// Facades are cheap: each getInstance makes a new one, and all of them wrap
// the same store.
class PrefsStore {
 public:
  // Chooses the store first when none is chosen yet.
  static QCoro::Task<PrefsStore> getInstance();
  explicit PrefsStore(std::shared_ptr<KvStore> store);

  std::optional<QString> getString(const QString& key) const { return store_->getString(key); }
  QCoro::Task<bool> setString(QString key, QString value) {
    return store_->setString(std::move(key), std::move(value));
  }
  std::optional<qint64> getInt(const QString& key) const { return store_->getInt(key); }
  QCoro::Task<bool> setInt(QString key, qint64 value) { return store_->setInt(std::move(key), value); }
  std::optional<double> getDouble(const QString& key) const { return store_->getDouble(key); }
  QCoro::Task<bool> setDouble(QString key, double value) { return store_->setDouble(std::move(key), value); }
  std::optional<bool> getBool(const QString& key) const { return store_->getBool(key); }
  QCoro::Task<bool> setBool(QString key, bool value) { return store_->setBool(std::move(key), value); }
  std::optional<QStringList> getStringList(const QString& key) const { return store_->getStringList(key); }
  QCoro::Task<bool> setStringList(QString key, QStringList value) {
    return store_->setStringList(std::move(key), std::move(value));
  }
  QCoro::Task<bool> remove(QString key) { return store_->remove(std::move(key)); }

  // Removes every key except the identity and session keys, the reading
  // positions and the bookmarks, one at a time; content-cache files go with their keys. A
  // failed removal ends the clearing there and fails the call.
  QCoro::Task<void> clearContentCache();

  // Whether clearContentCache keeps the key.
  static bool isKeptByClear(const QString& key);

  const std::shared_ptr<KvStore>& store() const { return store_; }

 private:
  std::shared_ptr<KvStore> store_;
};

}  // namespace maralen
