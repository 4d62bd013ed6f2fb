#pragma once

#include "storage/box.h"
#include "storage/kv_store.h"

#include <memory>

namespace maralen {

// The key-value store over the box "app_cache" of the box engine, in the
// user's documents folder.
class IndexedDbStore final : public KvStore {
 public:
  static constexpr const char* kBoxName = "app_cache";

  // Initialises the box engine on the documents folder and opens the box.
  static QCoro::Task<std::shared_ptr<IndexedDbStore>> create();
  explicit IndexedDbStore(std::shared_ptr<Box> box);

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
  QCoro::Task<bool> put(QString key, KvValue value);

  std::shared_ptr<Box> box_;
};

}  // namespace maralen
