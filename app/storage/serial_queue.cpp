#include "storage/serial_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace maralen {

void resumeFromEventLoop(std::coroutine_handle<> handle) {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        application, [handle] { handle.resume(); }, Qt::QueuedConnection);
  } else {
    handle.resume();
  }
}

SerialQueue::TurnGuard::~TurnGuard() {
  turn->done = true;
  if (std::coroutine_handle<> next = std::exchange(turn->next, {})) resumeFromEventLoop(next);
}

}  // namespace maralen
