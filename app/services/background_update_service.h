#pragma once

#include "models/update_info.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

// The update check that runs without the user asking. Until the update
// side installs its check, there is never an update.
class BackgroundUpdateService {
 public:
  using Check = std::function<QCoro::Task<std::optional<UpdateInfo>>(bool force)>;

  BackgroundUpdateService() = delete;

  // The record of a newer usable update, else none. Unless forced, at most
  // one real check in 15 minutes (the installed check's business).
  static QCoro::Task<std::optional<UpdateInfo>> checkAndDownload(bool force = false);
  // Installs the context's check; an empty one restores "no update".
  static void install(Check check);
};

}  // namespace maralen
