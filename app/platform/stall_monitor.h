#pragma once

#include <QFile>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QThread;

namespace maralen {

// Records every turn of the UI thread that keeps it busy longer than a
// frame, with what ran in it, to a report file of JSON lines. A turn is the
// delivery of one event by the event loop with everything done inside it,
// ended early when a nested event loop waits (a modal dialog is not a
// stall). Each record names the event, its receiver and the nested events
// that took the most of the turn, and the UI thread's own processor time in
// it ("cpuMs": on a loaded machine the rest of a turn is waiting for a
// processor); the last line sums the run up.
//
// The program's application object calls enter() before and leave() after
// each event it delivers, only when a monitor exists: with no report asked
// for, delivery costs nothing more. The application object delivers the
// events of every thread; the monitor follows the thread that made it and
// passes over the others.
class StallMonitor {
 public:
  static constexpr const char* kEnvironmentVariable = "MARALEN_STALL_REPORT";
  static constexpr std::int64_t kDefaultThresholdNs = 16'000'000;
  // Nested events kept per record, the heaviest first.
  static constexpr std::size_t kNestedKept = 5;

  using NanoClock = std::function<std::int64_t()>;

  // Writes to `reportPath` (replaced). `now` is a monotonic clock in
  // nanoseconds (the steady clock when empty). Throws AppError when the
  // file cannot be written.
  explicit StallMonitor(const QString& reportPath, std::int64_t thresholdNs = kDefaultThresholdNs, NanoClock now = {});
  ~StallMonitor();
  StallMonitor(const StallMonitor&) = delete;
  StallMonitor& operator=(const StallMonitor&) = delete;

  // The monitor the environment asks for, or none. A report file that
  // cannot be written is said on stderr and leaves the program unmonitored.
  static std::unique_ptr<StallMonitor> fromEnvironment();

  void enter(QObject* receiver, QEvent* event);
  void leave();
  // The event loop is about to wait for more: whatever runs now ends its
  // turn here. Connected to the thread's event dispatcher by watchDispatcher().
  void loopWaits();
  // Follows the current thread's event dispatcher's waits.
  void watchDispatcher();
  // Writes the summary line and closes the report; called once, later calls
  // do nothing.
  void finish();

  struct Summary {
    std::int64_t turns = 0;
    std::int64_t stalls = 0;
    std::int64_t longestNs = 0;
    std::int64_t longestCpuNs = 0;
  };
  const Summary& summary() const { return summary_; }

 private:
  struct What {
    const char* className = nullptr;
    QString objectName;
    int eventType = 0;
  };
  struct Frame {
    What what;
    std::int64_t start = 0;
  };
  struct Nested {
    What what;
    int depth = 0;
    std::int64_t ns = 0;
  };

  void closeTurn(std::int64_t end, bool byWait);
  void keepNested(const Frame& frame, int depth, std::int64_t ns);
  static QString describe(const What& what);
  void writeLine(const QByteArray& line);

  QFile file_;
  QThread* const thread_;
  QMetaObject::Connection waits_;
  std::int64_t thresholdNs_;
  NanoClock now_;
  std::vector<Frame> stack_;
  // When the running turn began: the top event's start, or the last wait.
  std::int64_t turnStart_ = 0;
  // The thread's processor time then.
  std::int64_t turnCpuStart_ = 0;
  std::vector<Nested> nested_;
  Summary summary_;
  bool finished_ = false;
};

}  // namespace maralen
