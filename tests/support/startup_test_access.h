#pragma once

#include "services/offline_snapshot_service.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <optional>

namespace maralen {

// Test-only: where the snapshot service reads the built-in assets.
class OfflineSnapshotServiceTestAccess {
 public:
  static void setAssetFolder(const QString& folder) {
    OfflineSnapshotService::instance().assetFolderOverride_ = folder;
  }
  // The assets of the source tree.
  static QString sourceAssets() {
    return QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("app/assets"));
  }
};

namespace testing {

// Sets an environment variable for the object's lifetime (unset: nullopt).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<QByteArray> value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) previous_ = qgetenv(name);
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  ~ScopedEnvironment() {
    if (previous_)
      qputenv(name_, *previous_);
    else
      qunsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> previous_;
};

}  // namespace testing
}  // namespace maralen
