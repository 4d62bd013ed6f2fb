#pragma once

#include "storage/box.h"

#include <memory>

namespace maralen {

// Opens the box "local_store_v1" in the documents folder at start-up and
// keeps it open for the run. A lock file left behind by a crashed run does
// not stand in the way; a box that another live process holds fails with
// the box engine's "lock failed" error.
class HiveLocalStore {
 public:
  static constexpr const char* kBoxName = "local_store_v1";

  static QCoro::Task<std::shared_ptr<HiveLocalStore>> create();

  const std::shared_ptr<Box>& box() const { return box_; }

  explicit HiveLocalStore(std::shared_ptr<Box> box);

 private:
  std::shared_ptr<Box> box_;
};

}  // namespace maralen
