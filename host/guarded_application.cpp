/*
 * Runs event delivery inside one try block, with the observer's enter and leave around it.
 * notify() brackets the call and deliver() does the catching, so leave still runs when a handler
 * throws. The destructor and an explicit end both go through finishDispatchObserver().
 */
#include "guarded_application.h"

#include <cstdio>
#include <exception>

namespace maralen::host {

GuardedApplication::~GuardedApplication() {
  finishDispatchObserver();
}

void GuardedApplication::finishDispatchObserver() {
  const DispatchObserver observer = observer_;
  // Cleared before finish runs, so a second call, such as the destructor's after main()'s, finds
  // no observer and does not free it twice.
  observer_ = DispatchObserver();
  if (observer.self) observer.finish(observer.self);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  if (!observer_.self) return deliver(receiver, event);
  void* const observer = observer_.self;
  const DispatchLeave leave = observer_.leave;
  observer_.enter(observer, receiver, event);
  const bool handled = deliver(receiver, event);
  // The observer may have been ended by the event itself.
  if (observer_.self == observer) leave(observer);
  return handled;
}

bool GuardedApplication::deliver(QObject* receiver, QEvent* event) {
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
