#include "services/startup_probe.h"

#include "platform/platform_info.h"
#include "storage/atomic_file.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QDebug>

namespace maralen {

StartupProbe::State::State() {
  // An empty text names no report.
  const QString named = qEnvironmentVariable(kEnvironmentVariable);
  if (!named.isEmpty()) path = named;
}

StartupProbe::State& StartupProbe::state() {
  return AppContext::current().get<State>();
}

std::optional<QString> StartupProbe::reportPath() {
  return state().path;
}

void StartupProbe::recordFailure() {
  // Reached from the terminate handler too, when the context may be gone.
  AppContext* context = AppContext::currentOrNull();
  if (!context) return;
  State& s = context->get<State>();
  if (s.path) s.failed.store(true, std::memory_order_release);
}

bool StartupProbe::hasFailed() {
  return state().failed.load(std::memory_order_acquire);
}

bool StartupProbe::hasReported() {
  return state().reported;
}

Json StartupProbe::reportObject(bool failed) {
  Json report = Json::object();
  report["status"] = failed ? "failed" : "ready";
  report["screen"] = "home";
  report["processId"] = PlatformInfo::processId();
  report["version"] = toStd(PlatformInfo::appVersion());
  report["buildNumber"] = toStd(PlatformInfo::buildNumber());
  return report;
}

QCoro::Task<void> StartupProbe::reportHomeFrame(FrameWait waitForFrame) {
  const std::optional<QString> path = reportPath();
  if (!path) co_return;
  State& s = state();
  if (s.reported) co_return;
  // Set before the first wait: a second call while this one waits does nothing.
  s.reported = true;
  try {
    if (waitForFrame) {
      auto frame = waitForFrame();
      co_await frame;
    }
    // The flag is read when the frame has been drawn, so failures of that
    // frame count.
    const QByteArray bytes = dumpJson(reportObject(hasFailed()));
    const QString target = *path;
    auto write = runOnWorker<void>(nullptr, [target, bytes] { AtomicFile::write(target, bytes); });
    co_await write;
  } catch (...) {
    // A report that cannot be written is not tried again.
    qDebug() << "[StartupProbe] report not written:" << describeException(std::current_exception());
  }
}

}  // namespace maralen
