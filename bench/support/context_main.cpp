// The main of the benchmark programs that need nothing but an application
// context: the state the measured parts keep lives in it.
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  maralen::AppContext context;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
