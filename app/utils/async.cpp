#include "utils/async.h"

#include <QDebug>

#include <mutex>

namespace maralen {
namespace {
std::mutex handlerMutex;
SpawnFailureHandler& handlerSlot() {
  static SpawnFailureHandler handler;
  return handler;
}
}  // namespace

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
