#pragma once

#include "models/update_info.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

// The update check that runs without the user asking. Until the update
// side installs its check, there is never an update. An update the user
// dismissed is not offered again (a forced one always is).
class BackgroundUpdateService {
 public:
  using Check = std::function<QCoro::Task<std::optional<UpdateInfo>>(bool force)>;

  BackgroundUpdateService() = delete;

  // The record of a newer usable update, else none. Unless forced, at most
  // one real check in 15 minutes (the installed check's business).
  static QCoro::Task<std::optional<UpdateInfo>> checkAndDownload(bool force = false);
  // The same check; with `includeDismissed` an update the user dismissed
  // is given too (the profile states what is there, whatever the home
  // offers).
  static QCoro::Task<std::optional<UpdateInfo>> checkForUpdates(bool force, bool includeDismissed);
  // Installs the context's check; an empty one restores "no update".
  static void install(Check check);

  static constexpr const char* kDismissedTargetKey = "dismissed_update_target_windows";
  // "<version>+<build>" of the update.
  static QString targetOf(const UpdateInfo& info);
  // Remembers a non-forced update as dismissed; a forced one is left alone.
  // A failed write is only logged: the notice then comes back next time.
  static QCoro::Task<void> dismissUpdate(UpdateInfo info);
  // The dismissed target; none when there is none or it cannot be read.
  static QCoro::Task<std::optional<QString>> dismissedTarget();
};

}  // namespace maralen
