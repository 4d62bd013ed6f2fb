#include "utils/async.h"

#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <mutex>

namespace maralen {
namespace {
struct FailureReporter {
  std::mutex mutex;
  SpawnFailureHandler handler;
};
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
  FailureReporter& reporter = AppContext::current().get<FailureReporter>();
  std::lock_guard lock(reporter.mutex);
  reporter.handler = std::move(handler);
}

void reportSpawnFailure(const QString& name, std::exception_ptr error) {
  const QString message = describeException(error);
  SpawnFailureHandler handler;
  // Work that fails after the context ended (at exit) still gets its
  // warning: reporting must never raise.
  if (AppContext* context = AppContext::currentOrNull()) {
    FailureReporter& reporter = context->get<FailureReporter>();
    std::lock_guard lock(reporter.mutex);
    handler = reporter.handler;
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
