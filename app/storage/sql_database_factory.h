#pragma once

#include "storage/sql_database.h"
#include "utils/async.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QThreadPool;

namespace maralen {

// How a database is opened. With a version, a file whose stored version
// (PRAGMA user_version) differs runs one callback inside a transaction,
// and the new version is stored with it: onCreate for a new file (or
// onUpgrade from 0 when there is no onCreate), onUpgrade from an older
// version, onDowngrade from a newer one. A newer file without onDowngrade
// fails to open rather than being relabelled. onConfigure runs first
// (pragmas), onOpen last. A failure anywhere closes the database again and
// reaches the caller; nothing of a failed upgrade is kept.
struct SqlOpenOptions {
  std::optional<int> version;
  std::function<QCoro::Task<void>(SqlDatabase&)> onConfigure;
  std::function<QCoro::Task<void>(SqlExecutor&, int version)> onCreate;
  std::function<QCoro::Task<void>(SqlExecutor&, int oldVersion, int newVersion)> onUpgrade;
  std::function<QCoro::Task<void>(SqlExecutor&, int oldVersion, int newVersion)> onDowngrade;
  std::function<QCoro::Task<void>(SqlDatabase&)> onOpen;
  bool readOnly = false;
  // For a file whose loss must not pass unnoticed. A file that was opened
  // with this before (the mark "<file>.opened" beside it says so) and comes
  // back empty, or one that SQLite cannot read or whose quick check fails,
  // is moved aside with its journal as "<file>.corrupt-<time>" with a
  // warning, and a new file takes its place. An empty file without the mark
  // is simply new. Without this a damaged file fails the opening.
  bool setAsideDamage = false;
  // Opening a path that is open already answers the same database.
  bool singleInstance = true;
};

// Opens SQLite databases, all served by one database thread of its own. A
// relative name lies in the databases folder; ":memory:" opens a private
// in-memory database.
class SqlDatabaseFactory : public std::enable_shared_from_this<SqlDatabaseFactory> {
 public:
  static constexpr const char* kInMemoryPath = ":memory:";
  // Beside a file opened with setAsideDamage.
  static constexpr const char* kOpenedMarkSuffix = ".opened";

  SqlDatabaseFactory();
  ~SqlDatabaseFactory();

  // The application context's factory (made on first use), and its
  // replacement.
  static std::shared_ptr<SqlDatabaseFactory> defaultFactory();
  static void setDefaultFactory(std::shared_ptr<SqlDatabaseFactory> factory);

  // Initialises the SQLite library on the database thread and checks that it
  // can serve this thread model. Throws SqlError.
  QCoro::Task<void> initialize();

  // Where relative names go: the folder set here, else the
  // application-support folder.
  QString databasesPath() const;
  void setDatabasesPath(const QString& path);
  // The absolute path of a name; a relative name that would leave the
  // databases folder fails with FormatError.
  QString resolvePath(const QString& path) const;

  QCoro::Task<std::shared_ptr<SqlDatabase>> openDatabase(QString path, SqlOpenOptions options = {});
  QCoro::Task<bool> databaseExists(QString path);
  // Closes the database when it is open here, then deletes its file, the
  // journal files beside it and its opened mark.
  QCoro::Task<void> deleteDatabase(QString path);

 private:
  friend class SqlDatabase;
  using OpenFlight = SingleFlight<std::shared_ptr<SqlDatabase>>;

  QCoro::Task<std::shared_ptr<SqlDatabase>> openShared(QString resolved, SqlOpenOptions options);
  QCoro::Task<std::shared_ptr<SqlDatabase>> openNew(QString resolved, SqlOpenOptions options);
  void forget(const QString& path, const SqlDatabase* database);

  std::shared_ptr<QThreadPool> thread_;
  QString databasesPath_;
  std::map<QString, std::shared_ptr<SqlDatabase>> open_;
  std::map<QString, std::shared_ptr<OpenFlight>> opening_;
};

}  // namespace maralen
