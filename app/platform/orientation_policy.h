#pragma once

namespace maralen {

// The preferred screen orientation. A desktop window has no orientation to
// prefer, so asking does nothing here; screens still ask where a phone
// would, so the request has one place to land.
class OrientationPolicy {
 public:
  OrientationPolicy() = delete;
  static void preferPortraitUp();
};

}  // namespace maralen
