#include "platform/app_paths.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace maralen {
namespace {

QMutex rootMutex;
QString& rootSlot() {
  static QString root;
  return root;
}

QString underRoot(const char* name) {
  QMutexLocker lock(&rootMutex);
  const QString& root = rootSlot();
  return root.isEmpty() ? QString() : QDir(root).filePath(QString::fromLatin1(name));
}

QString standard(QStandardPaths::StandardLocation location) {
  return QDir::cleanPath(QStandardPaths::writableLocation(location));
}

}  // namespace

QString AppPaths::applicationSupport() {
  const QString redirected = underRoot("support");
  return redirected.isEmpty() ? standard(QStandardPaths::AppDataLocation) : redirected;
}

QString AppPaths::documents() {
  const QString redirected = underRoot("documents");
  return redirected.isEmpty() ? standard(QStandardPaths::DocumentsLocation) : redirected;
}

QString AppPaths::temporary() {
  const QString redirected = underRoot("tmp");
  return redirected.isEmpty() ? standard(QStandardPaths::TempLocation) : redirected;
}

QString AppPaths::downloads() {
  const QString redirected = underRoot("Downloads");
  return redirected.isEmpty() ? standard(QStandardPaths::DownloadLocation) : redirected;
}

void AppPaths::setRoot(const QString& root) {
  QMutexLocker lock(&rootMutex);
  rootSlot() = root.isEmpty() ? QString() : QDir::cleanPath(root);
}

QString AppPaths::root() {
  QMutexLocker lock(&rootMutex);
  return rootSlot();
}

QString AppPaths::ensure(const QString& path) {
  QDir().mkpath(path);
  return path;
}

}  // namespace maralen
