#pragma once

#include "storage/kv_store.h"

#include <map>

namespace maralen {

// The last resort: a map in memory. Nothing survives the process. Values of
// another type are read leniently (kv::readLeniently).
class MemoryStore final : public KvStore {
 public:
  MemoryStore() = default;

  std::optional<KvValue> find(const QString& key, KvType as) const override;
  QCoro::Task<void> put(QString key, KvValue value) override;
  QCoro::Task<void> erase(QString key) override;
  QSet<QString> keys() const override;

 private:
  std::map<QString, KvValue> values_;
};

}  // namespace maralen
