#pragma once

#include <optional>

namespace maralen {

// Whether the user asked for animations to be left out. A test's setting
// wins, then the environment (MARALEN_REDUCE_MOTION=1 or 0), then the
// desktop's own setting where the platform has one (Windows' client-area
// animations); elsewhere motion stays on.
class ReducedMotion {
 public:
  ReducedMotion() = delete;

  static bool enabled();
  // Tests only (defined in the test support library): none returns to the
  // environment and the desktop.
  static void setForTests(std::optional<bool> reduce);

  struct Override {
    std::optional<bool> reduce;
  };
};

}  // namespace maralen
