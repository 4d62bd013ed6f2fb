#include "utils/clock.h"

#include "utils/app_context.h"
#include "utils/async.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace maralen {
namespace {

// Kept process-wide on purpose, outside the application context: timer ids
// and the registry of live clocks must stay unique across contexts, so that
// a timer handle left over from an ended context is recognised as stale even
// when a new clock takes the old one's address.
std::atomic<Clock::TimerId> lastTimerId{0};

std::mutex liveClocksMutex;
std::unordered_set<const Clock*>& liveClocks() {
  static std::unordered_set<const Clock*> clocks;
  return clocks;
}

// Live timers of the system clocks, by id, each with the clock that made it;
// touched only on the thread that made them (a timer belongs to its thread,
// so this stays per thread). The clocks of several contexts may share a
// thread's table.
struct LiveTimer {
  QPointer<QTimer> timer;
  const SystemClock* clock = nullptr;
};
thread_local std::unordered_map<Clock::TimerId, LiveTimer> liveTimers;
// The sleeps among them, with the coroutine each one resumes.
thread_local std::unordered_map<Clock::TimerId, std::coroutine_handle<>> pendingSleeps;

}  // namespace

Clock::Clock() {
  std::lock_guard lock(liveClocksMutex);
  liveClocks().insert(this);
}

Clock::~Clock() {
  std::lock_guard lock(liveClocksMutex);
  liveClocks().erase(this);
}

bool Clock::isLive(const Clock* clock) {
  std::lock_guard lock(liveClocksMutex);
  return liveClocks().count(clock) != 0;
}

Clock::TimerId Clock::newTimerId() {
  return ++lastTimerId;
}

Clock::InUse& Clock::inUse() {
  return AppContext::current().get<InUse>();
}

Clock& Clock::current() {
  InUse& inUse = Clock::inUse();
  Clock* clock = inUse.installed.load(std::memory_order_acquire);
  return clock ? *clock : inUse.system;
}

SystemClock::~SystemClock() {
  // A timer still pending when its clock goes would fire into a context that
  // has ended, and one made without a parent would never be freed: this
  // thread's are deleted here. A sleep among them (one the exit's hurry did
  // not reach) resumes from the event loop, as a virtual clock's do when it
  // ends, rather than staying suspended for good.
  // Taken out of the table first: a callback's captures, freed with its
  // timer, may cancel other timers.
  std::vector<QPointer<QTimer>> timers;
  for (auto it = liveTimers.begin(); it != liveTimers.end();) {
    if (it->second.clock != this) {
      ++it;
      continue;
    }
    if (const auto sleep = pendingSleeps.find(it->first); sleep != pendingSleeps.end()) {
      resumeFromEventLoop(sleep->second);
      pendingSleeps.erase(sleep);
    }
    timers.push_back(std::move(it->second.timer));
    it = liveTimers.erase(it);
  }
  for (const QPointer<QTimer>& timer : timers) delete timer.data();
}

QDateTime SystemClock::nowUtc() const {
  return QDateTime::currentDateTimeUtc();
}

Clock::TimerId SystemClock::callLater(qint64 delayMs, QObject* context, std::function<void()> callback) {
  const TimerId id = newTimerId();
  auto* timer = new QTimer(context);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [id, timer, callback = std::move(callback)] {
    liveTimers.erase(id);
    timer->deleteLater();
    callback();
  });
  liveTimers.emplace(id, LiveTimer{timer, this});
  timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
  return id;
}

void SystemClock::cancel(TimerId id) {
  auto it = liveTimers.find(id);
  if (it == liveTimers.end()) return;
  if (QTimer* timer = it->second.timer.data()) {
    timer->stop();
    timer->deleteLater();
  }
  liveTimers.erase(it);
}

void SystemClock::sleepFor(qint64 delayMs, std::coroutine_handle<> handle) {
  if (hurried_) {
    resumeFromEventLoop(handle);
    return;
  }
  auto id = std::make_shared<TimerId>(0);
  *id = callLater(delayMs, nullptr, [id, handle] {
    pendingSleeps.erase(*id);
    handle.resume();
  });
  pendingSleeps.emplace(*id, handle);
}

void SystemClock::hurrySleeps() {
  hurried_ = true;
  const auto sleeps = std::exchange(pendingSleeps, {});
  for (const auto& [id, handle] : sleeps) {
    cancel(id);
    resumeFromEventLoop(handle);
  }
}

void Clock::hurrySystemSleeps() {
  inUse().system.hurrySleeps();
}

void Clock::sleepFor(qint64 delayMs, std::coroutine_handle<> handle) {
  callLater(delayMs, nullptr, [handle] { handle.resume(); });
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
  Clock::current().sleepFor(ms_, handle);
}

void SingleShotTimer::start(qint64 delayMs, std::function<void()> callback) {
  cancel();
  clock_ = &Clock::current();
  id_ = clock_->callLater(delayMs, nullptr, [this, callback = std::move(callback)] {
    id_ = 0;
    callback();
  });
}

void SingleShotTimer::cancel() {
  if (id_ && clock_ && Clock::isLive(clock_)) clock_->cancel(id_);
  id_ = 0;
}

PeriodicTimer::PeriodicTimer(QObject* parent) : QObject(parent) {}

PeriodicTimer::~PeriodicTimer() {
  stop();
}

void PeriodicTimer::start(qint64 intervalMs) {
  stop();
  clock_ = &Clock::current();
  intervalMs_ = qMax<qint64>(1, intervalMs);
  startedMs_ = clock_->nowMs();
  ticks_ = 0;
  scheduleNext();
}

void PeriodicTimer::stop() {
  if (id_ && clock_ && Clock::isLive(clock_)) clock_->cancel(id_);
  id_ = 0;
}

void PeriodicTimer::scheduleNext() {
  ++ticks_;
  const qint64 due = startedMs_ + ticks_ * intervalMs_;
  const qint64 delay = qMax<qint64>(0, due - clock_->nowMs());
  id_ = clock_->callLater(delay, this, [this] {
    id_ = 0;
    scheduleNext();
    emit tick();
  });
}

Deadline::Deadline(qint64 budgetMs) : endMs_(Clock::current().nowMs() + budgetMs) {}

qint64 Deadline::remainingMs() const {
  return endMs_ - Clock::current().nowMs();
}

}  // namespace maralen
