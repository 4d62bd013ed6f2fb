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
  // What the release brings, as the server wrote it (plain text).
  QString releaseNotes;

  bool operator==(const UpdateInfo&) const = default;
};

}  // namespace maralen
