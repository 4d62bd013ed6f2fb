#include "storage/memory_store.h"

namespace maralen {

const KvValue* MemoryStore::find(const QString& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

namespace {
QCoro::Task<bool> done() {
  co_return true;
}
}  // namespace

QCoro::Task<bool> MemoryStore::put(const QString& key, KvValue value) {
  // Stored at once; the task only reports it.
  values_.insert_or_assign(key, std::move(value));
  return done();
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
  return put(key, std::move(value));
}
QCoro::Task<bool> MemoryStore::setInt(QString key, qint64 value) {
  return put(key, value);
}
QCoro::Task<bool> MemoryStore::setDouble(QString key, double value) {
  return put(key, value);
}
QCoro::Task<bool> MemoryStore::setBool(QString key, bool value) {
  return put(key, value);
}
QCoro::Task<bool> MemoryStore::setStringList(QString key, QStringList value) {
  return put(key, std::move(value));
}

QCoro::Task<bool> MemoryStore::remove(QString key) {
  values_.erase(key);
  return done();
}

QSet<QString> MemoryStore::getKeys() const {
  QSet<QString> keys;
  keys.reserve(qsizetype(values_.size()));
  for (const auto& entry : values_) keys.insert(entry.first);
  return keys;
}

}  // namespace maralen
