/*
 * Answers each folder from a redirect root when one is set, and from the platform's standard
 * locations otherwise. The root lives in the current application context behind a mutex, so
 * changing it affects later calls, not paths already handed out. The folder getters only compute
 * paths; ensure is what creates them.
 */
#include "platform/app_paths.h"

#include "utils/app_context.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace maralen {
namespace {

// In the application context; read from any thread.
struct Root {
  QMutex mutex;
  QString path;
};

Root& rootSlot() {
  return AppContext::current().get<Root>();
}

// An empty result means that no root is set and tells the getters to use the platform's folder.
QString underRoot(const char* name) {
  Root& root = rootSlot();
  QMutexLocker lock(&root.mutex);
  return root.path.isEmpty() ? QString() : QDir(root.path).filePath(QString::fromLatin1(name));
}

QString standard(QStandardPaths::StandardLocation location) {
  return QDir::cleanPath(QStandardPaths::writableLocation(location));
}

// Turns an empty path, a relative one or an exception into nullopt. With the root "data", for
// example, the support folder is "data/support", which is relative and gives none.
std::optional<QString> absoluteOrNone(QString (*folder)()) {
  try {
    const QString path = folder();
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return std::nullopt;
    return path;
  } catch (...) {
    return std::nullopt;
  }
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

void AppPaths::setRoot(const QString& path) {
  Root& root = rootSlot();
  QMutexLocker lock(&root.mutex);
  // Cleaning drops a trailing slash, so "/tmp/x/" is stored as "/tmp/x".
  root.path = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString AppPaths::root() {
  Root& root = rootSlot();
  QMutexLocker lock(&root.mutex);
  return root.path;
}

QString AppPaths::ensure(const QString& path) {
  QDir().mkpath(path);
  return path;
}

QCoro::Task<std::optional<QString>> getSupportPathOrNull() {
  co_return absoluteOrNone(&AppPaths::applicationSupport);
}

QCoro::Task<std::optional<QString>> getDocumentsPathOrNull() {
  co_return absoluteOrNone(&AppPaths::documents);
}

}  // namespace maralen
