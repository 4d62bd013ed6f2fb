#include "guarded_application.h"

#include <cstdio>
#include <exception>

namespace maralen::host {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (hook_) {
      hook_(receiver, event, &error);
    } else {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Maralen: an event handler failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "Maralen: an event handler failed\n");
      }
    }
    return false;
  }
}

}  // namespace maralen::host
