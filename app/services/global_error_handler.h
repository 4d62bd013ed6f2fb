#pragma once

#include <QString>

#include <exception>
#include <memory>

namespace maralen {

class ErrorReportingService;

// The process's error hooks. Every error that nothing else caught ends here:
// it marks the start-up report failed and goes to the server's error log
// without anyone waiting for the report.
//
// - View errors: raised while a view handled an event (building, laying
//   out, painting), caught by the application's event guard, or handed in
//   by a view whose own work failed. Reported as "Crash", and shown on the
//   console. A network picture that answered 404 is no error here.
// - Uncaught errors of detached work: reported as "Exception".
// - The crash handler of the start-up sequence: "Crash", through a reporter
//   made for that report.
//
// Everything runs on the UI thread except the terminate handler.
class GlobalErrorHandler {
 public:
  GlobalErrorHandler() = delete;

  // Keeps `reporter` for the rest of the process and takes over the
  // failures of detached work.
  static void initialize(std::shared_ptr<ErrorReportingService> reporter);
  static bool isInitialized();

  // `where` says what the view was doing ("Paint to HomePage"); it is sent
  // as the report's trace.
  static void handleViewError(std::exception_ptr error, const QString& where);
  static void handleUncaughtError(const QString& name, const QString& message);
  static void handleCrash(std::exception_ptr error, const QString& where);

  // A network picture load that failed with HTTP 404: by its type and
  // status, else by its text.
  static bool isIgnoredViewError(std::exception_ptr error);
  static bool isIgnoredViewErrorText(const QString& text);

  // Crash reports go to the primary server only once its address passed the
  // release check; before that they are only shown on the console.
  static void setServerAddressesChecked(bool checked);
  static bool serverAddressesChecked();

  // An error that escapes everything (std::terminate) still marks the
  // start-up report failed before the process ends.
  static void installTerminateHandler();

  // Reports started by the hooks that have not ended yet.
  static int reportsInFlight();

 private:
  struct State;
  static State& state();
};

}  // namespace maralen
