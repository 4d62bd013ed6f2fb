#pragma once

#include "utils/json.h"

#include <QString>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <optional>

namespace maralen {

// A small JSON report of how start-up went, for an outside smoke test: when
// MARALEN_STARTUP_SMOKE_REPORT names a path, the first home frame writes
// {"status", "screen", "processId", "version", "buildNumber"} there, once per
// process, through "<path>.tmp" and a rename. Without the variable (or with
// it empty) nothing is written and failures change nothing anyone sees.
//
// The state lives in the application context; recordFailure may be called
// from any thread, even while the process is ending.
class StartupProbe {
 public:
  StartupProbe() = delete;

  static constexpr const char* kEnvironmentVariable = "MARALEN_STARTUP_SMOKE_REPORT";

  // Marks the report "failed" when a report path is set.
  static void recordFailure();
  // Waits for the home frame (through `waitForFrame`), then writes the
  // report. Does nothing without a report path or when a report was already
  // started; never fails, and a failed write is not tried again.
  using FrameWait = std::function<QCoro::Task<void>()>;
  static QCoro::Task<void> reportHomeFrame(FrameWait waitForFrame);

  // The object the report holds, keys in order.
  static Json reportObject(bool failed);

  static std::optional<QString> reportPath();
  static bool hasFailed();
  static bool hasReported();

 private:
  // The application context's slot.
  struct State {
    State();
    std::optional<QString> path;  // read once, when the slot is made; never empty
    std::atomic<bool> failed{false};
    bool reported = false;
  };
  static State& state();
};

}  // namespace maralen
