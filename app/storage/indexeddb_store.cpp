/*
 * Adapts one box to the key-value interface: create() opens it, and later calls pass straight to
 * it, with reads converted on the way out.
 */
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

std::optional<KvValue> IndexedDbStore::find(const QString& key, KvType as) const {
  // A null pointer from the box becomes an empty result.
  return kv::readLeniently(box_->get(key), as);
}

QCoro::Task<void> IndexedDbStore::put(QString key, KvValue value) {
  return box_->put(std::move(key), std::move(value));
}

QCoro::Task<void> IndexedDbStore::erase(QString key) {
  return box_->remove(std::move(key));
}

QSet<QString> IndexedDbStore::keys() const {
  // Named because begin() and end() must come from the same list.
  const QStringList keys = box_->keys();
  return QSet<QString>(keys.begin(), keys.end());
}

}  // namespace maralen
