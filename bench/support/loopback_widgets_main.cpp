// The main of the benchmark programs that show widgets asking the service
// for pictures: a widget application (offscreen unless told otherwise), an
// application context with a fresh application folder, and the fake service
// on loopback in place of every server address, so nothing leaves the
// machine.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "loopback_servers.h"
#include "platform/app_paths.h"
#include "support/fake_service.h"
#include "utils/app_context.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    maralen::AppContext context;
    maralen::AppPaths::setRoot(root.path());
    maralen::testing::FakeService service;
    maralen::installLoopbackServers(service);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    maralen::testing_hooks::resetServerSettings();
    maralen::AppPaths::setRoot(QString());
  }
  return status;
}
