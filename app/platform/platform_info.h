#pragma once

#include <QString>

namespace maralen {

// Facts about the machine and this build that requests and reports carry.
class PlatformInfo {
 public:
  static QString platformName();  // "windows", "linux", "macos"
  static QString osVersion();
  static QString computerName();
  static QString appVersion();
  static QString buildNumber();
  static qint64 processId();
};

}  // namespace maralen
