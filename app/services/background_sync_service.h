#pragma once

#include <QCoroTask>

namespace maralen {

// The shared background sync that a background-task scheduler would call.
// The desktop registers no scheduled task: start-up only marks it
// initialised, once.
class BackgroundSyncService {
 public:
  BackgroundSyncService() = delete;

  static QCoro::Task<void> initialize();
  static bool isInitialized();
};

}  // namespace maralen
