#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <QCoroTask>

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>

namespace maralen {

// The one source of "now", waits and timers. The application runs on the
// system clock; tests install a virtual clock and advance it by hand, so time
// limits are exact and no test sleeps.
class Clock {
 public:
  using TimerId = std::uint64_t;

  Clock();
  virtual ~Clock();
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  virtual QDateTime nowUtc() const = 0;
  qint64 nowMs() const { return nowUtc().toMSecsSinceEpoch(); }
  virtual QTimeZone timeZone() const { return QTimeZone::systemTimeZone(); }
  QDateTime nowLocal() const { return nowUtc().toTimeZone(timeZone()); }

  // Runs `callback` once, on the calling thread, after `delayMs`. When
  // `context` is given and is destroyed first, the callback never runs.
  virtual TimerId callLater(qint64 delayMs, QObject* context, std::function<void()> callback) = 0;
  // Cancelling an unknown or already fired timer does nothing.
  virtual void cancel(TimerId id) = 0;
  // The suspension of co_await sleep(ms): by default a timer that resumes
  // `handle`.
  virtual void sleepFor(qint64 delayMs, std::coroutine_handle<> handle);

  // The clock in use: the application context's system clock unless a test
  // installed another.
  static Clock& current();
  // Tests only (defined in the test support library): install(nullptr)
  // returns to the system clock.
  static void install(Clock* clock);
  // At exit: every sleep on the system clock resumes from the event loop
  // now, and later ones at once, so that work whose owner is gone can reach
  // its end instead of staying suspended on a timer that never fires.
  static void hurrySystemSleeps();

  // Timer ids are unique across all clocks, so a stale id never cancels
  // another clock's timer.
  static TimerId newTimerId();
  // Whether the clock still exists: timers made on a clock that is gone
  // (a test's virtual clock) are dropped instead of touched.
  static bool isLive(const Clock* clock);

 private:
  struct InUse;
  static InUse& inUse();
};

class SystemClock final : public Clock {
 public:
  // Deletes the timers it made on this thread that are still pending.
  ~SystemClock() override;

  QDateTime nowUtc() const override;
  TimerId callLater(qint64 delayMs, QObject* context, std::function<void()> callback) override;
  void cancel(TimerId id) override;

  // A timer, or the event loop once hurried.
  void sleepFor(qint64 delayMs, std::coroutine_handle<> handle) override;
  void hurrySleeps();
  bool isHurried() const { return hurried_; }

 private:
  bool hurried_ = false;
};

// The application context's slot behind current().
struct Clock::InUse {
  SystemClock system;
  std::atomic<Clock*> installed{nullptr};
};

// co_await sleep(ms): resumes after the delay on the current clock.
class SleepAwaiter {
 public:
  explicit SleepAwaiter(qint64 ms) : ms_(ms) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() const noexcept {}

 private:
  qint64 ms_;
};

inline SleepAwaiter sleep(qint64 ms) {
  return SleepAwaiter(ms);
}

// A one-shot timer owned by its holder: destroying or restarting it cancels
// the pending call.
class SingleShotTimer {
 public:
  SingleShotTimer() = default;
  ~SingleShotTimer() { cancel(); }
  SingleShotTimer(const SingleShotTimer&) = delete;
  SingleShotTimer& operator=(const SingleShotTimer&) = delete;

  void start(qint64 delayMs, std::function<void()> callback);
  void cancel();
  bool isActive() const { return id_ != 0; }

 private:
  Clock::TimerId id_ = 0;
  Clock* clock_ = nullptr;
};

// Fires every `intervalMs` on the current clock until stopped or destroyed.
// Ticks are scheduled against the start instant, so they do not drift.
class PeriodicTimer : public QObject {
  Q_OBJECT
 public:
  explicit PeriodicTimer(QObject* parent = nullptr);
  ~PeriodicTimer() override;

  void start(qint64 intervalMs);
  void stop();
  bool isActive() const { return id_ != 0; }
  qint64 interval() const { return intervalMs_; }

 signals:
  void tick();

 private:
  void scheduleNext();

  Clock::TimerId id_ = 0;
  Clock* clock_ = nullptr;
  qint64 intervalMs_ = 0;
  qint64 startedMs_ = 0;
  qint64 ticks_ = 0;
};

// An overall time limit measured on the current clock.
class Deadline {
 public:
  explicit Deadline(qint64 budgetMs);
  qint64 remainingMs() const;
  bool expired() const { return remainingMs() <= 0; }

 private:
  qint64 endMs_;
};

}  // namespace maralen
