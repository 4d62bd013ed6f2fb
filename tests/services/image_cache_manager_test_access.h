#pragma once

#include "services/image_cache_manager.h"

#include <utility>

namespace maralen {

// Lets a test take the image cache's support folder away.
class ImageCacheManagerTestAccess {
 public:
  static void setSupportPathSource(ImageCacheManager::SupportPathSource source) {
    ImageCacheManager::setSupportPathSource(std::move(source));
  }
};

}  // namespace maralen
