#include "storage/indexeddb_store.h"

#include "platform/app_paths.h"
#include "storage/box_engine.h"

namespace maralen {

QCoro::Task<std::shared_ptr<IndexedDbStore>> IndexedDbStore::create() {
  BoxEngine& engine = BoxEngine::instance();
  engine.init(AppPaths::documents());
  std::shared_ptr<Box> box = co_await engine.openBox(QString::fromLatin1(kBoxName));
  co_return std::make_shared<IndexedDbStore>(std::move(box));
}

IndexedDbStore::IndexedDbStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}

QCoro::Task<bool> IndexedDbStore::put(QString key, KvValue value) {
  co_await box_->put(std::move(key), std::move(value));
  co_return true;
}

std::optional<QString> IndexedDbStore::getString(const QString& key) const {
  const KvValue* value = box_->get(key);
  return value ? std::optional(kv::textOf(*value)) : std::nullopt;
}

std::optional<qint64> IndexedDbStore::getInt(const QString& key) const {
  const KvValue* value = box_->get(key);
  return value ? kv::intOf(*value) : std::nullopt;
}

std::optional<double> IndexedDbStore::getDouble(const QString& key) const {
  const KvValue* value = box_->get(key);
  return value ? kv::doubleOf(*value) : std::nullopt;
}

std::optional<bool> IndexedDbStore::getBool(const QString& key) const {
  const KvValue* value = box_->get(key);
  return value ? kv::boolOf(*value) : std::nullopt;
}

std::optional<QStringList> IndexedDbStore::getStringList(const QString& key) const {
  const KvValue* value = box_->get(key);
  return value ? kv::stringListOf(*value) : std::nullopt;
}

QCoro::Task<bool> IndexedDbStore::setString(QString key, QString value) {
  return put(std::move(key), std::move(value));
}
QCoro::Task<bool> IndexedDbStore::setInt(QString key, qint64 value) {
  return put(std::move(key), value);
}
QCoro::Task<bool> IndexedDbStore::setDouble(QString key, double value) {
  return put(std::move(key), value);
}
QCoro::Task<bool> IndexedDbStore::setBool(QString key, bool value) {
  return put(std::move(key), value);
}
QCoro::Task<bool> IndexedDbStore::setStringList(QString key, QStringList value) {
  return put(std::move(key), std::move(value));
}

QCoro::Task<bool> IndexedDbStore::remove(QString key) {
  co_await box_->remove(std::move(key));
  co_return true;
}

QSet<QString> IndexedDbStore::getKeys() const {
  const QStringList keys = box_->keys();
  return QSet<QString>(keys.begin(), keys.end());
}

}  // namespace maralen
