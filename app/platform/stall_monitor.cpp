/*
 * Times event deliveries with a stack of frames and turns them into lines of JSON. enter() pushes
 * a frame and leave() pops it, so the two must be called in pairs. When the outermost frame ends,
 * or loopWaits() is told that a nested loop is about to wait, closeTurn() updates the totals and
 * writes a record if the turn was over the threshold. Nested frames that end within a turn pass
 * through keepNested(), whose short list is emptied with the turn.
 */
#include "platform/stall_monitor.h"

#include "utils/app_error.h"
#include "utils/json.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <time.h>

namespace maralen {
namespace {

// Nested events deeper than this, or shorter than a millisecond, are not
// worth a line of their own.
constexpr int kNestedDepth = 3;
constexpr std::int64_t kNestedMinimumNs = 1'000'000;

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The calling thread's processor time.
std::int64_t threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Rounds to hundredths of a millisecond: 16'005'000 ns becomes 1600.5, rounds to 1601 and gives
// 16.01.
double toMs(std::int64_t ns) {
  return std::round(double(ns) / 10'000.0) / 100.0;
}

}  // namespace

StallMonitor::StallMonitor(const QString& reportPath, std::int64_t thresholdNs, NanoClock now)
    : file_(reportPath),
      thread_(QThread::currentThread()),
      thresholdNs_(thresholdNs),
      now_(now ? std::move(now) : NanoClock(steadyNs)) {
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    throw AppError(QStringLiteral("the stall report %1 cannot be written: %2").arg(reportPath, file_.errorString()));
  stack_.reserve(64);
  // One spare place, because keepNested() inserts before it drops the lightest entry.
  nested_.reserve(kNestedKept + 1);
}

StallMonitor::~StallMonitor() {
  // Comes first because the connected lambda holds `this`, and the dispatcher may outlive the
  // monitor.
  QObject::disconnect(waits_);
  finish();
}

std::unique_ptr<StallMonitor> StallMonitor::fromEnvironment() {
  const QString path = qEnvironmentVariable(kEnvironmentVariable);
  if (path.isEmpty()) return nullptr;
  try {
    auto monitor = std::make_unique<StallMonitor>(path);
    monitor->watchDispatcher();
    return monitor;
  } catch (const AppError& e) {
    std::fprintf(stderr, "Maralen: %s\n", e.message().toLocal8Bit().constData());
    return nullptr;
  }
}

void StallMonitor::watchDispatcher() {
  // On a thread with no dispatcher nothing is connected, and a turn then ends only when its
  // outermost event returns.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    waits_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] { loopWaits(); });
}

void StallMonitor::enter(QObject* receiver, QEvent* event) {
  if (finished_ || QThread::currentThread() != thread_) return;
  Frame frame;
  frame.start = now_();
  // Read now: the receiver may be gone when its event returns.
  if (receiver) {
    frame.what.className = receiver->metaObject()->className();
    // Before the push, the stack's size is this event's depth. Names are copied for depths 0 to 3
    // only, since leave() drops deeper frames anyway.
    if (stack_.size() <= std::size_t(kNestedDepth)) frame.what.objectName = receiver->objectName();
  }
  frame.what.eventType = event ? int(event->type()) : 0;
  if (stack_.empty()) {
    turnStart_ = frame.start;
    turnCpuStart_ = threadCpuNs();
  }
  stack_.push_back(std::move(frame));
}

void StallMonitor::leave() {
  // The empty-stack test covers a leave() whose enter() was not seen, as when the monitor is made
  // in the middle of a delivery.
  if (finished_ || stack_.empty() || QThread::currentThread() != thread_) return;
  const std::int64_t end = now_();
  Frame frame = std::move(stack_.back());
  stack_.pop_back();
  if (stack_.empty()) {
    // Put back for a moment because closeTurn() names the turn after stack_.front().
    stack_.push_back(std::move(frame));
    closeTurn(end, false);
    stack_.clear();
    return;
  }
  const std::int64_t ns = end - frame.start;
  // After the pop, the size is this frame's own depth: an event delivered directly inside the
  // outermost one has depth 1.
  if (int(stack_.size()) <= kNestedDepth && ns >= kNestedMinimumNs) keepNested(frame, int(stack_.size()), ns);
}

void StallMonitor::loopWaits() {
  if (finished_ || stack_.empty()) return;
  // A nested loop (a modal dialog, a wait in a test) is idle now: the work so
  // far was one turn, and what the loop runs next starts another.
  const std::int64_t now = now_();
  closeTurn(now, true);
  turnStart_ = now;
  turnCpuStart_ = threadCpuNs();
  // The time up to here belongs to the turn just closed, so the frames still open must not count
  // it again.
  for (Frame& frame : stack_) frame.start = now;
}

void StallMonitor::keepNested(const Frame& frame, int depth, std::int64_t ns) {
  if (nested_.size() == kNestedKept && nested_.back().ns >= ns) return;
  Nested entry{frame.what, depth, ns};
  // Keeps the list heaviest first, with a tie going behind its equals: 7 ms joining 9, 7, 7, 4 and
  // 2 lands after the second 7, and the 2 is dropped.
  auto at = std::upper_bound(nested_.begin(), nested_.end(), ns,
                             [](std::int64_t value, const Nested& kept) { return value > kept.ns; });
  nested_.insert(at, std::move(entry));
  if (nested_.size() > kNestedKept) nested_.pop_back();
}

void StallMonitor::closeTurn(std::int64_t end, bool byWait) {
  const std::int64_t ns = end - turnStart_;
  const std::int64_t cpuNs = threadCpuNs() - turnCpuStart_;
  ++summary_.turns;
  summary_.longestNs = std::max(summary_.longestNs, ns);
  summary_.longestCpuNs = std::max(summary_.longestCpuNs, cpuNs);
  // Strictly over: with the default threshold, a turn of exactly 16 ms counts as a turn but not as
  // a stall.
  if (ns > thresholdNs_) {
    ++summary_.stalls;
    Json record = Json::object();
    record["ms"] = toMs(ns);
    record["cpuMs"] = toMs(cpuNs);
    // Needs a stack that is not empty; both callers make sure of that.
    record["ran"] = describe(stack_.front().what).toStdString();
    if (byWait) record["endedByNestedWait"] = true;
    Json nested = Json::array();
    for (const Nested& entry : nested_)
      nested.push_back(
          Json{{"ran", describe(entry.what).toStdString()}, {"depth", entry.depth}, {"ms", toMs(entry.ns)}});
    record["nested"] = std::move(nested);
    writeLine(dumpJson(record));
  }
  // Cleared even when no record was written, so one turn's nested events don't show up under the
  // next.
  nested_.clear();
}

QString StallMonitor::describe(const What& what) {
  // valueToKey() gives null for a number without a named enumerator, so a custom event of type
  // 1005 reads "event 1005".
  const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(what.eventType);
  QString text = name ? QString::fromLatin1(name) : QStringLiteral("event %1").arg(what.eventType);
  if (what.className) {
    text += QStringLiteral(" to ") + QString::fromLatin1(what.className);
    if (!what.objectName.isEmpty()) text += QStringLiteral(" '%1'").arg(what.objectName);
  }
  return text;
}

void StallMonitor::writeLine(const QByteArray& line) {
  // Line by line, so a killed program leaves what it saw.
  file_.write(line);
  file_.write("\n");
  file_.flush();
}

void StallMonitor::finish() {
  if (finished_) return;
  // From here on enter(), leave() and loopWaits() return at once, and a turn still open gets no
  // record.
  finished_ = true;
  Json summary = Json::object();
  summary["turns"] = summary_.turns;
  summary["over"] = Json{{"ms", toMs(thresholdNs_)}, {"count", summary_.stalls}};
  summary["longestMs"] = toMs(summary_.longestNs);
  summary["longestCpuMs"] = toMs(summary_.longestCpuNs);
  writeLine(dumpJson(Json{{"summary", std::move(summary)}}));
  file_.close();
}

}  // namespace maralen
