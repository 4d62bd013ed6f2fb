#include "support/coro_helpers.h"

namespace maralen::testing {

bool waitUntil(const std::function<bool()>& done, int realTimeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QElapsedTimer elapsed;
  elapsed.start();
  bool reached = false;
  // A short poll keeps the loop awake even when nothing else arrives.
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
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

}  // namespace maralen::testing
