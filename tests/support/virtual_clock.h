#pragma once

#include "utils/clock.h"

#include <map>
#include <tuple>

namespace maralen::testing {

// A clock that moves only when the test advances it. Timers fire in due
// order, each at its own instant, with posted events processed in between so
// that work a timer starts can run before the next one fires.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC));
  // Sleeps still pending resume from the event loop, as the program's own
  // at exit: work paused on this clock (a pacing pause, a retry's back-off)
  // reaches its end in the case's closing drain instead of staying
  // suspended, holding what it owns, until the process ends.
  ~VirtualClock() override;

  QDateTime nowUtc() const override { return now_; }
  QTimeZone timeZone() const override { return zone_; }
  void setTimeZone(const QTimeZone& zone) { zone_ = zone; }
  TimerId callLater(qint64 delayMs, QObject* context, std::function<void()> callback) override;
  void cancel(TimerId id) override;
  void sleepFor(qint64 delayMs, std::coroutine_handle<> handle) override;

  void advance(qint64 ms);
  void setNow(const QDateTime& now) { now_ = now; }
  int pendingTimers() const { return int(timers_.size()); }
  // Instant of the next timer, relative to now; -1 when none is pending.
  qint64 nextDueInMs() const;

 private:
  struct Timer {
    QPointer<QObject> context;
    bool hasContext;
    std::function<void()> callback;
    std::coroutine_handle<> sleeper{};
  };
  QDateTime now_;
  QTimeZone zone_;
  // (due instant, id) keeps equal instants in scheduling order.
  std::map<std::tuple<qint64, TimerId>, Timer> timers_;
};

// Installs a virtual clock for the lifetime of the object.
class ScopedVirtualClock {
 public:
  ScopedVirtualClock() { Clock::install(&clock); }
  ~ScopedVirtualClock() { Clock::install(nullptr); }
  VirtualClock clock;
  VirtualClock* operator->() { return &clock; }
};

}  // namespace maralen::testing
