/*
 * Redirects AppPaths to a new temporary root and creates its folders, then restores the previous
 * root on destruction.
 */
#include "support/temp_app_folders.h"

#include "platform/app_paths.h"

#include <QDir>

namespace maralen::testing {

TempAppFolders::TempAppFolders()
    : dir_(QDir::tempPath() + QStringLiteral("/maralen-app-XXXXXX")), previousRoot_(AppPaths::root()) {
  AppPaths::setRoot(dir_.path());
  for (const QString& folder :
       {AppPaths::applicationSupport(), AppPaths::documents(), AppPaths::temporary(), AppPaths::downloads()})
    QDir().mkpath(folder);
}

TempAppFolders::~TempAppFolders() {
  // This body runs before dir_ is destroyed, so AppPaths has left the folder by its removal.
  AppPaths::setRoot(previousRoot_);
}

QString TempAppFolders::path(const QString& relative) const {
  return QDir(dir_.path()).filePath(relative);
}

}  // namespace maralen::testing
