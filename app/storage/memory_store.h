#pragma once

#include "storage/kv_store.h"

#include <map>

namespace maralen {

// The last resort: a map in memory. Nothing survives the process.
class MemoryStore final : public KvStore {
 public:
  MemoryStore() = default;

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

 private:
  QCoro::Task<bool> put(const QString& key, KvValue value);
  const KvValue* find(const QString& key) const;

  std::map<QString, KvValue> values_;
};

}  // namespace maralen
