#pragma once

#include <QCoroTask>

namespace maralen {

// The storage permission request of start-up. The desktop needs no storage
// permission: the first call only marks the request made, and later calls
// do nothing.
class StartupPermissionService {
 public:
  StartupPermissionService() = delete;

  static QCoro::Task<void> requestStoragePermissionsIfNeeded();
  static bool wasRequested();
};

}  // namespace maralen
