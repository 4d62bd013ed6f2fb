#pragma once

#include <QString>

namespace maralen {

// A newer usable update the update check found.
struct UpdateInfo {
  QString version;
  QString build;
  QString downloadUrl;
  // The installed version may no longer be used: the notice cannot be
  // dismissed.
  bool isForceUpdate = false;

  bool operator==(const UpdateInfo&) const = default;
};

}  // namespace maralen
