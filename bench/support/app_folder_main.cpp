// The main of the benchmark programs whose measured parts keep files: an
// event loop, an application context and a fresh application folder that
// goes when the program ends.
#include "platform/app_paths.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    maralen::AppContext context;
    maralen::AppPaths::setRoot(root.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    maralen::AppPaths::setRoot(QString());
  }
  return status;
}
