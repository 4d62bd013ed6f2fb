/*
 * Turns errors that nothing else caught into a failed start-up mark, a console line and, where
 * allowed, a report sent in the background. The view and detached-work hooks share the reporter
 * given to initialize, while a crash makes its own once the server addresses are checked. Each
 * report goes through startReport, which counts it and spawns a task that lowers the count when
 * the report has ended. The reporter, the address flag and the count belong to the current
 * AppContext.
 */
#include "services/global_error_handler.h"

#include "services/diagnostic_sanitizer.h"
#include "services/error_reporting_service.h"
#include "services/network_image_cache.h"
#include "services/startup_probe.h"
#include "utils/app_context.h"
#include "utils/async.h"

#include <QDebug>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace maralen {

// The flag starts as false, so crash reports stay on the console until
// setServerAddressesChecked(true) is called.
struct GlobalErrorHandler::State {
  std::shared_ptr<ErrorReportingService> reporter;
  bool addressesChecked = false;
};

GlobalErrorHandler::State& GlobalErrorHandler::state() {
  return AppContext::current().get<State>();
}

namespace {

struct InFlight {
  int count = 0;
};

// Keeps the reporter alive until its report has ended.
QCoro::Task<void> sendReport(std::shared_ptr<ErrorReportingService> reporter, QString message, QString type,
                             QString trace) {
  ErrorReportOptions options;
  // An empty trace is left unset, so the report carries null rather than an empty text.
  if (!trace.isEmpty()) options.stackTrace = trace;
  auto report = reporter->reportError(std::move(message), std::move(type), std::move(options));
  co_await report;
  // The context may have ended while the report was out (the process ends).
  if (AppContext* context = AppContext::currentOrNull()) --context->get<InFlight>().count;
}

void startReport(const std::shared_ptr<ErrorReportingService>& reporter, const QString& message, const QString& type,
                 const QString& trace) {
  // Before initialize() there is no reporter, and the error is then neither sent nor counted.
  if (!reporter) return;
  try {
    // Raised before the task is made: a QCoro task runs at once up to its first suspension, so a
    // report that ends immediately would otherwise lower the count first.
    ++AppContext::current().get<InFlight>().count;
    spawn(sendReport(reporter, message, type, trace), QStringLiteral("error report"));
  } catch (...) {
    // Starting a report never raises into the hook.
  }
}

// The start-up mark comes first, so it is made even if describing the error fails. There may be no
// current exception, for instance when std::terminate was called directly. The handler must not
// return, hence the abort.
[[noreturn]] void onTerminate() {
  StartupProbe::recordFailure();
  if (const std::exception_ptr error = std::current_exception()) {
    const QByteArray text = describeException(error).toUtf8();
    std::fprintf(stderr, "Maralen: uncaught error: %s\n", text.constData());
  }
  std::abort();
}

}  // namespace

void GlobalErrorHandler::initialize(std::shared_ptr<ErrorReportingService> reporter) {
  // The reporter is stored before the hook is set, so a failure that arrives through the hook
  // finds it.
  state().reporter = std::move(reporter);
  setSpawnFailureHandler(
      [](const QString& name, const QString& message) { GlobalErrorHandler::handleUncaughtError(name, message); });
}

bool GlobalErrorHandler::isInitialized() {
  return state().reporter != nullptr;
}

// Both parts must be present, in any case: "NetworkImageLoadException, statusCode: 404" is
// ignored, the same text with 500 is not.
bool GlobalErrorHandler::isIgnoredViewErrorText(const QString& text) {
  const QString lower = text.toLower();
  return lower.contains(u"networkimageloadexception") && lower.contains(u"statuscode: 404");
}

// Rethrowing is how C++ gets at the type inside an exception_ptr. A null pointer is refused first,
// because rethrowing it is undefined.
bool GlobalErrorHandler::isIgnoredViewError(std::exception_ptr error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const ImageLoadError& e) {
    if (e.statusCode() == 404) return true;
    return isIgnoredViewErrorText(e.message());
  } catch (...) {
    return isIgnoredViewErrorText(describeException(std::current_exception()));
  }
}

void GlobalErrorHandler::handleViewError(std::exception_ptr error, const QString& where) {
  // Must stay ahead of recordFailure(), or a picture that is merely missing would mark the
  // start-up as failed.
  if (isIgnoredViewError(error)) return;
  StartupProbe::recordFailure();
  const QString message = describeException(error);
  qWarning().noquote() << QStringLiteral("Maralen: view error (%1): %2").arg(where, sanitizeDiagnosticText(message));
  // The reporter gets the raw message, since reportError sanitizes it; only the console line needs
  // its own sanitizing.
  startReport(state().reporter, message, QStringLiteral("Crash"), where);
}

// The name of the detached task takes the place of the trace in the report.
void GlobalErrorHandler::handleUncaughtError(const QString& name, const QString& message) {
  StartupProbe::recordFailure();
  qDebug().noquote() << "[Error]" << name << "failed:" << sanitizeDiagnosticText(message);
  startReport(state().reporter, message, QStringLiteral("Exception"), name);
}

void GlobalErrorHandler::handleCrash(std::exception_ptr error, const QString& where) {
  StartupProbe::recordFailure();
  const QString message = describeException(error);
  qWarning().noquote() << QStringLiteral("Maralen: %1 failed: %2").arg(where, sanitizeDiagnosticText(message));
  // A reporter of its own, so a crash before initialize() is reported too;
  // but never to an address the release check has not passed.
  if (!state().addressesChecked) return;
  try {
    // A new reporter has no past sends, so the repeat window never holds back a crash. The spawned
    // task keeps it alive until the report has ended.
    startReport(std::make_shared<ErrorReportingService>(), message, QStringLiteral("Crash"), where);
  } catch (...) {
    // Making the reporter failed: the crash stays on the console.
  }
}

void GlobalErrorHandler::setServerAddressesChecked(bool checked) {
  state().addressesChecked = checked;
}

bool GlobalErrorHandler::serverAddressesChecked() {
  return state().addressesChecked;
}

int GlobalErrorHandler::reportsInFlight() {
  return AppContext::current().get<InFlight>().count;
}

void GlobalErrorHandler::installTerminateHandler() {
  // Applies to the whole process and replaces the handler set before.
  std::set_terminate(onTerminate);
}

}  // namespace maralen
