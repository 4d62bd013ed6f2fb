#pragma once

#include "services/book_repository.h"
#include "services/book_repository_core.h"

namespace maralen {

class BookRepositoryTestAccess {
 public:
  // No back-fill drain and no cover task runs.
  static bool coversIdle() {
    const auto& core = BookRepository::instance().core_;
    return !core->isDraining && core->coverTasks.isEmpty();
  }
  // No refresh of the catalogue is under way.
  static bool refreshIdle() { return !BookRepository::instance().core_->isRefreshing; }
};

}  // namespace maralen
