/*
 * Works on an ordered map: put and erase are plain functions, so the map has changed by the time
 * they return, whether or not the task is awaited, while the shared kv helper converts between
 * types on reading.
 */
#include "storage/memory_store.h"

namespace maralen {

namespace {
QCoro::Task<void> done() {
  co_return;
}
}  // namespace

std::optional<KvValue> MemoryStore::find(const QString& key, KvType as) const {
  auto it = values_.find(key);
  return kv::readLeniently(it == values_.end() ? nullptr : &it->second, as);
}

QCoro::Task<void> MemoryStore::put(QString key, KvValue value) {
  // Stored at once; the task only reports it.
  values_.insert_or_assign(std::move(key), std::move(value));
  return done();
}

QCoro::Task<void> MemoryStore::erase(QString key) {
  values_.erase(key);
  return done();
}

QSet<QString> MemoryStore::keys() const {
  QSet<QString> keys;
  keys.reserve(qsizetype(values_.size()));
  for (const auto& entry : values_) keys.insert(entry.first);
  return keys;
}

}  // namespace maralen
