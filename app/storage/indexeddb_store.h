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

  // Values of another type are read leniently (kv::readLeniently); the box's
  // failures reach the caller.
  std::optional<KvValue> find(const QString& key, KvType as) const override;
  QCoro::Task<void> put(QString key, KvValue value) override;
  QCoro::Task<void> erase(QString key) override;
  QSet<QString> keys() const override;

 private:
  std::shared_ptr<Box> box_;
};

}  // namespace maralen
