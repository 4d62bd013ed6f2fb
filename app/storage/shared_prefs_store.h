#pragma once

#include "storage/kv_store.h"
#include "storage/platform_preferences.h"

#include <memory>

namespace maralen {

// The key-value store over the platform preferences; every operation is
// forwarded with its result unchanged.
class SharedPrefsStore final : public KvStore {
 public:
  // Obtains the process-wide platform preferences; fails when they cannot
  // be loaded.
  static QCoro::Task<std::shared_ptr<SharedPrefsStore>> create();
  explicit SharedPrefsStore(std::shared_ptr<PlatformPreferences> preferences);

  std::optional<QString> getString(const QString& key) const override;
  QCoro::Task<bool> setString(QString key, QString value) override;
  std::optional<qint64> getInt(const QString& key) const override;
  QCoro::Task<bool> setInt(QString key, qint64 value) override;
  std::optional<double> getDouble(const QString& key) const override;
  QCoro::Task<bool> setDouble(QString key, double value) override;
  std::optional<bool> getBool(const QString& key) const override;
  QCoro::Task<bool> setBool(QString key, bool value) override;
  std::optional<QStringList> getStringList(const QString& key) const override;
  QCoro::Task<bool> setStringList(QString key, QStringList value) override;
  QCoro::Task<bool> remove(QString key) override;
  QSet<QString> getKeys() const override;

  const std::shared_ptr<PlatformPreferences>& preferences() const { return preferences_; }

 private:
  std::shared_ptr<PlatformPreferences> preferences_;
};

}  // namespace maralen
