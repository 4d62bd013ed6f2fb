#include "storage/local_store.h"

#include "platform/app_paths.h"
#include "storage/box_engine.h"
#include "storage/file_system_error.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace maralen {
namespace {

bool isLockFailure(const FileSystemError& error) {
  const QString message = error.message().toLower();
  return message.contains(QStringLiteral("lock failed")) ||
         message.contains(QStringLiteral("resource temporarily unavailable"));
}

}  // namespace

HiveLocalStore::HiveLocalStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}

QCoro::Task<std::shared_ptr<HiveLocalStore>> HiveLocalStore::create() {
  BoxEngine& engine = BoxEngine::instance();
  engine.init(AppPaths::documents());
  const QString name = QString::fromLatin1(kBoxName);
  try {
    std::shared_ptr<Box> box = co_await engine.openBox(name);
    co_return std::make_shared<HiveLocalStore>(std::move(box));
  } catch (const FileSystemError& error) {
    if (!isLockFailure(error)) throw;
  }
  // Only the lock stood in the way: a crashed run left it. Try once more.
  qWarning() << "[LocalStore] removing a stale lock and opening again";
  QFile::remove(QDir(engine.folder()).filePath(BoxEngine::lockFileName(name)));
  std::shared_ptr<Box> box = co_await engine.openBox(name);
  co_return std::make_shared<HiveLocalStore>(std::move(box));
}

}  // namespace maralen
