/*
 * Installs an SQLite factory as the process default, then points that same factory at a folder it
 * makes under application support. A failure in either half is logged and goes no further.
 */
#include "storage/db_service_io.h"

#include "platform/app_paths.h"
#include "storage/sql_database_factory.h"

#include <QDebug>
#include <QDir>

namespace maralen {

QCoro::Task<void> DbService::init() {
  auto factory = std::make_shared<SqlDatabaseFactory>();
  try {
    co_await factory->initialize();
  } catch (const std::exception& error) {
    qWarning() << "[DbService] SQLite is not ready:" << error.what();
  }
  // Reached even when initialize() threw, so the default is set before any of the early returns
  // below.
  SqlDatabaseFactory::setDefaultFactory(factory);
  try {
    const QString support = AppPaths::applicationSupport();
    if (support.isEmpty()) co_return;
    const QString folder = QDir(support).filePath(QString::fromLatin1(kDatabasesFolder));
    if (!QDir().mkpath(folder)) {
      qWarning() << "[DbService] the databases folder could not be made";
      co_return;
    }
    factory->setDatabasesPath(folder);
  } catch (const std::exception& error) {
    qWarning() << "[DbService] the databases folder could not be set:" << error.what();
  }
}

}  // namespace maralen
