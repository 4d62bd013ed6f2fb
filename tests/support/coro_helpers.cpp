/*
 * Blocks a test by running a nested Qt event loop, so timers and sockets of this thread keep
 * working meanwhile. Both kinds of wait go through runUntil(), and waitUntil() turns its answer
 * into a test result that names the call site when no description was given.
 */
#include "support/coro_helpers.h"

#include <QFileInfo>

namespace maralen::testing {

std::string callSite(const std::source_location& where) {
  return QFileInfo(QString::fromUtf8(where.file_name())).fileName().toStdString() + ":" + std::to_string(where.line());
}

namespace {

bool runUntil(const std::function<bool()>& done, int realTimeoutMs) {
  // A condition that already holds succeeds without entering the loop, even with a timeout of 0.
  if (done()) return true;
  QEventLoop loop;
  QElapsedTimer elapsed;
  elapsed.start();
  bool reached = false;
  // A short poll keeps the loop awake even when nothing else arrives.
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // Tested before the timeout, so a condition met by the last poll still counts.
    if (done()) {
      reached = true;
      loop.quit();
    } else if (elapsed.elapsed() > realTimeoutMs) {
      loop.quit();
    }
  });
  poll.start();
  loop.exec();
  return reached;
}

}  // namespace

::testing::AssertionResult waitUntil(const std::function<bool()>& done, std::string_view what, int realTimeoutMs,
                                     std::source_location where) {
  if (runUntil(done, realTimeoutMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gave up after " << realTimeoutMs / 1000.0
                                       << " s of wall-clock time waiting for "
                                       << (what.empty() ? "the condition at " + callSite(where) : std::string(what));
}

::testing::AssertionResult waitUntil(const std::function<bool()>& done, int realTimeoutMs, std::source_location where) {
  return waitUntil(done, {}, realTimeoutMs, where);
}

void letEventsRun(int realMs) {
  // The condition never holds, so the time always runs out.
  runUntil([] { return false; }, realMs);
}

}  // namespace maralen::testing
