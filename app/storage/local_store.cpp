#include "storage/local_store.h"

#include "platform/app_paths.h"
#include "storage/box_engine.h"

namespace maralen {

HiveLocalStore::HiveLocalStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}

QCoro::Task<std::shared_ptr<HiveLocalStore>> HiveLocalStore::create() {
  BoxEngine& engine = BoxEngine::instance();
  engine.init(AppPaths::documents());
  // A lock left by a crashed run is no obstacle: the system released it with
  // that run, and the box engine locks the file again. A lock that is still
  // held belongs to a live process using the box, so it is never deleted;
  // that failure is the caller's.
  std::shared_ptr<Box> box = co_await engine.openBox(QString::fromLatin1(kBoxName));
  co_return std::make_shared<HiveLocalStore>(std::move(box));
}

}  // namespace maralen
