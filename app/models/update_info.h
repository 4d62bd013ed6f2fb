#pragma once

#include <QString>

namespace maralen {

// A newer usable update the update check found.
struct UpdateInfo {
  QString version;
  QString build;
  QString downloadUrl;
  // What the release brings, as the server wrote it (plain text).
  QString releaseNotes;
  // The installed version may no longer be used: the notice cannot be
  // dismissed.
  bool isForceUpdate = false;

  bool operator==(const UpdateInfo&) const = default;
};

}  // namespace maralen
