/*
 * Keeps callbacks and sleeping coroutines in one map ordered by due instant, and runs them as
 * advance() moves the time forward.
 */
#include "support/virtual_clock.h"

#include "utils/async.h"

#include <QCoreApplication>

namespace maralen::testing {

VirtualClock::VirtualClock(QDateTime start) : now_(std::move(start)), zone_(QTimeZone::utc()) {}

Clock::TimerId VirtualClock::callLater(qint64 delayMs, QObject* context, std::function<void()> callback) {
  const TimerId id = newTimerId();
  // A negative delay counts as zero; the timer still waits for the next advance().
  const qint64 due = now_.toMSecsSinceEpoch() + qMax<qint64>(0, delayMs);
  timers_.emplace(std::make_tuple(due, id), Timer{context, context != nullptr, std::move(callback)});
  return id;
}

VirtualClock::~VirtualClock() {
  // The map is emptied first; plain callbacks are dropped and only sleepers resume.
  for (auto& [key, timer] : std::exchange(timers_, {}))
    if (timer.sleeper) resumeFromEventLoop(timer.sleeper);
}

void VirtualClock::sleepFor(qint64 delayMs, std::coroutine_handle<> handle) {
  const TimerId id = newTimerId();
  const qint64 due = now_.toMSecsSinceEpoch() + qMax<qint64>(0, delayMs);
  timers_.emplace(std::make_tuple(due, id), Timer{nullptr, false, [handle] { handle.resume(); }, handle});
}

void VirtualClock::cancel(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (std::get<1>(it->first) == id) {
      timers_.erase(it);
      return;
    }
  }
}

qint64 VirtualClock::nextDueInMs() const {
  if (timers_.empty()) return -1;
  return std::get<0>(timers_.begin()->first) - now_.toMSecsSinceEpoch();
}

// Timers added on the way fire too if they fall due by the target: in advance(100), one firing at
// 30 that schedules another 50 later sees it fire at 80.
void VirtualClock::advance(qint64 ms) {
  const qint64 target = now_.toMSecsSinceEpoch() + qMax<qint64>(0, ms);
  QCoreApplication::processEvents();
  while (!timers_.empty() && std::get<0>(timers_.begin()->first) <= target) {
    // Taken out before the call, so the callback may freely add or cancel timers.
    auto node = timers_.extract(timers_.begin());
    now_ = QDateTime::fromMSecsSinceEpoch(std::get<0>(node.key()), Qt::UTC);
    Timer& timer = node.mapped();
    // Skips a callback whose context object was destroyed while it waited.
    if (!timer.hasContext || timer.context) timer.callback();
    QCoreApplication::processEvents();
  }
  now_ = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
  QCoreApplication::processEvents();
}

}  // namespace maralen::testing
