#include "storage/memory_store.h"

namespace maralen {

const KvValue* MemoryStore::find(const QString& key) const {
  auto it = values_.constFind(key);
  return it == values_.constEnd() ? nullptr : &it.value();
}

QCoro::Task<bool> MemoryStore::put(QString key, KvValue value) {
  values_.insert(key, std::move(value));
  co_return true;
}

std::optional<QString> MemoryStore::getString(const QString& key) const {
  const KvValue* value = find(key);
  return value ? std::optional(kv::textOf(*value)) : std::nullopt;
}

std::optional<qint64> MemoryStore::getInt(const QString& key) const {
  const KvValue* value = find(key);
  return value ? kv::intOf(*value) : std::nullopt;
}

std::optional<double> MemoryStore::getDouble(const QString& key) const {
  const KvValue* value = find(key);
  return value ? kv::doubleOf(*value) : std::nullopt;
}

std::optional<bool> MemoryStore::getBool(const QString& key) const {
  const KvValue* value = find(key);
  return value ? kv::boolOf(*value) : std::nullopt;
}

std::optional<QStringList> MemoryStore::getStringList(const QString& key) const {
  const KvValue* value = find(key);
  return value ? kv::stringListOf(*value) : std::nullopt;
}

QCoro::Task<bool> MemoryStore::setString(QString key, QString value) {
  return put(std::move(key), std::move(value));
}
QCoro::Task<bool> MemoryStore::setInt(QString key, qint64 value) {
  return put(std::move(key), value);
}
QCoro::Task<bool> MemoryStore::setDouble(QString key, double value) {
  return put(std::move(key), value);
}
QCoro::Task<bool> MemoryStore::setBool(QString key, bool value) {
  return put(std::move(key), value);
}
QCoro::Task<bool> MemoryStore::setStringList(QString key, QStringList value) {
  return put(std::move(key), std::move(value));
}

QCoro::Task<bool> MemoryStore::remove(QString key) {
  values_.remove(key);
  co_return true;
}

QSet<QString> MemoryStore::getKeys() const {
  QSet<QString> keys;
  keys.reserve(values_.size());
  for (auto it = values_.constBegin(); it != values_.constEnd(); ++it) keys.insert(it.key());
  return keys;
}

}  // namespace maralen
