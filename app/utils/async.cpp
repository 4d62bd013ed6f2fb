#include "utils/async.h"

#include "utils/app_context.h"

#include <QDebug>

#include <mutex>

namespace maralen {
namespace {
struct FailureReporter {
  std::mutex mutex;
  SpawnFailureHandler handler;
};
}  // namespace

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
