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
};

}  // namespace maralen
