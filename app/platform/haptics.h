#pragma once

#include <memory>

namespace maralen {

// Touch feedback of the platform. Desktops have none, so the installed
// feedback does nothing unless something else is installed (tests record).
class Haptics {
 public:
  virtual ~Haptics() = default;

  // The light tick of choosing an item.
  virtual void selectionClick() = 0;

  // The context's feedback.
  static Haptics& current();
  // Replaces it; null puts the silent one back.
  static void install(std::unique_ptr<Haptics> haptics);
};

}  // namespace maralen
