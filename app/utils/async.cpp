#include "utils/async.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <mutex>

namespace maralen {
namespace {
std::mutex handlerMutex;
SpawnFailureHandler& handlerSlot() {
  static SpawnFailureHandler handler;
  return handler;
}
}  // namespace

void resumeFromEventLoop(std::coroutine_handle<> handle, std::shared_ptr<const void> keepAlive) {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        application,
        [handle, keepAlive = std::move(keepAlive)] {
          handle.resume();
          Q_UNUSED(keepAlive);
        },
        Qt::QueuedConnection);
  } else {
    handle.resume();
  }
}

void setSpawnFailureHandler(SpawnFailureHandler handler) {
  std::lock_guard lock(handlerMutex);
  handlerSlot() = std::move(handler);
}

void reportSpawnFailure(const QString& name, std::exception_ptr error) {
  const QString message = describeException(error);
  SpawnFailureHandler handler;
  {
    std::lock_guard lock(handlerMutex);
    handler = handlerSlot();
  }
  if (handler) {
    try {
      handler(name, message);
      return;
    } catch (...) {
      // Fall through to the warning: a failing reporter must not lose the report.
    }
  }
  qWarning().noquote() << "[Task]" << name << "failed:" << message;
}

}  // namespace maralen
