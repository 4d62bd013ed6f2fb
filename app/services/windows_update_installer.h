#pragma once

#include <QString>

namespace maralen {

// What the Windows installer left behind for the program: the outcome of
// the last installation, in "updates/windows-update-result.json" under the
// application-support folder.
class WindowsUpdateInstaller {
 public:
  static constexpr const char* kResultFolder = "updates";
  static constexpr const char* kResultFile = "windows-update-result.json";

  WindowsUpdateInstaller() = delete;

  // Reads and deletes the result file: true only when it says "success"
  // false; false when it is missing or unreadable.
  static bool consumePreviousFailure();
  static QString resultPath();
};

}  // namespace maralen
