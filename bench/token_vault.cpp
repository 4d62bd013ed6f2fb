// The keyring as the UI thread feels it: the longest time the UI loop goes
// without serving a 1 ms timer while the vault reads a key, for the first
// read of the process (which finds the keyring's library and its bus) and
// for the reads after it. Run it as it stands for the session it is in, or
// with `env -u DBUS_SESSION_BUS_ADDRESS` (under a display, too) for a desktop
// with no session bus, where finding out that there is none is the slow part.
#include "storage/keychain_token_vault.h"
#include "support/stall_monitor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

using namespace maralen;
using maralen::bench::drive;
using maralen::bench::StallMonitor;

QCoro::Task<bool> readOnce(KeychainTokenVault& vault) {
  try {
    const std::optional<QString> value = co_await vault.read(QStringLiteral("bench_absent_key"));
    co_return !value.has_value();
  } catch (const std::exception&) {
    // No keyring here: the failure is the answer, and it must come fast.
    co_return false;
  }
}

void BM_KeyringRead_UiStall(benchmark::State& state) {
  KeychainTokenVault vault(QStringLiteral("MaralenBench"));
  StallMonitor monitor;
  double first = -1, longest = 0, longestCpu = 0;
  int failed = 0;
  for (auto _ : state) {
    monitor.start();
    auto task = readOnce(vault);
    const bool found = drive(task);
    const double stall = monitor.stop();
    if (!found) ++failed;
    if (first < 0) first = stall;
    longest = std::max(longest, stall);
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
  }
  state.counters["first_read_stall_ms"] = first;
  state.counters["longest_stall_ms"] = longest;
  state.counters["longest_ui_turn_cpu_ms"] = longestCpu;
  state.counters["failed_reads"] = failed;
}
// The first read happens once per process, so the runs are few and fixed.
BENCHMARK(BM_KeyringRead_UiStall)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
