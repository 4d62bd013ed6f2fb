/*
 * Opens, shares, checks and deletes SQLite databases, running their file and SQLite work on a
 * single pool thread. openDatabase resolves the name, then answers the database already in open_,
 * or opens one through a flight shared per path. openNew does the real work: it opens the handle,
 * optionally checks the file for damage, runs the caller's version callbacks and closes everything
 * again on a failure. A database enters open_ only after all that succeeded and leaves it through
 * forget when it closes. The two maps have no lock of their own; only the default factory's slot
 * has one.
 */
#include "storage/sql_database_factory.h"

#include "platform/app_paths.h"
#include "storage/damaged_file.h"
#include "storage/file_system_error.h"
#include "storage/sql_connection.h"
#include "storage/sql_error.h"
#include "storage/sql_value.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <sqlite3.h>

#include <mutex>

namespace maralen {
namespace {

// The application context's default factory; reached from any thread.
struct DefaultFactory {
  std::mutex mutex;
  std::shared_ptr<SqlDatabaseFactory> factory;
};
DefaultFactory& defaultSlot() {
  return AppContext::current().get<DefaultFactory>();
}

// Runs the callbacks in order: configure, at most one version callback, open. With a stored
// version of 2 and a wanted 5, onUpgrade gets (2, 5) once and must cover the steps between itself.
// Equal versions skip the transaction altogether.
QCoro::Task<void> prepare(SqlDatabase& database, const SqlOpenOptions& options) {
  if (options.onConfigure) co_await options.onConfigure(database);
  if (options.version) {
    const int version = *options.version;
    // Zero is what SQLite reports for a file without a version, so it cannot also be a version of
    // the program's own.
    if (version < 1) throw FormatError(QStringLiteral("a database version starts at 1"));
    const int old = co_await database.getVersion();
    if (old != version) {
      // The captured references point into this coroutine's frame, which lasts until the
      // transaction has been awaited.
      auto migrate = [&](SqlTransaction& txn) -> QCoro::Task<void> {
        if (old == 0 && options.onCreate) {
          co_await options.onCreate(txn, version);
        } else if (old < version) {
          if (options.onUpgrade) co_await options.onUpgrade(txn, old, version);
        } else if (options.onDowngrade) {
          co_await options.onDowngrade(txn, old, version);
        } else {
          throw StateError(
              QStringLiteral("the database has version %1, newer than this program's %2").arg(old).arg(version));
        }
        // Written in the same transaction as the callback's changes, so an interrupted migration
        // leaves the old version with the old tables and is run again at the next opening.
        co_await txn.execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
      };
      co_await database.transaction(migrate);
    }
  }
  // Runs after the migration's transaction has ended, so the callback may await statements on the
  // database itself.
  if (options.onOpen) co_await options.onOpen(database);
}

// SQLite's files beside a database.
const QStringList kJournalSuffixes = {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

// Why an opened file counts as damaged; nothing when it does not. Other
// failures (a busy or unreachable file) reach the caller.
QCoro::Task<std::optional<QString>> damageOf(SqlDatabase& database, bool openedBefore) {
  std::optional<QString> problem;
  try {
    // SQLite reads the file only when first asked for something, so a file that is no database
    // shows up here as SQLITE_NOTADB and not when the handle is opened.
    const int version = co_await database.getVersion();
    // The version alone decides: 0 counts as empty whatever tables the file has, and quick_check
    // is then skipped.
    if (version == 0) {
      if (openedBefore) problem = QStringLiteral("empty although it was opened before");
      co_return problem;
    }
    const SqlRows rows = co_await database.rawQuery(QStringLiteral("PRAGMA quick_check"));
    // A sound file gives the single row "ok". Otherwise the rows describe problems, of which the
    // first, cut to 200 characters, goes into the report.
    const QString verdict = rows.empty() || rows.front().values().empty()
                                ? QString()
                                : sql::toText(rows.front().values().front()).value_or(QString());
    if (verdict != u"ok") problem = QStringLiteral("its check fails: %1").arg(verdict.left(200));
  } catch (const SqlError& error) {
    if (error.code() != SQLITE_NOTADB && error.code() != SQLITE_CORRUPT) throw;
    problem = QStringLiteral("not readable as a database: %1").arg(error.message());
  }
  co_return problem;
}

}  // namespace

SqlDatabaseFactory::SqlDatabaseFactory() : thread_(std::make_shared<QThreadPool>()) {
  // One database thread that never expires: every handle is used from it.
  thread_->setMaxThreadCount(1);
  thread_->setExpiryTimeout(-1);
}

SqlDatabaseFactory::~SqlDatabaseFactory() {
  for (auto& [path, database] : open_) database->factory_.reset();
  open_.clear();
  // Blocks until the jobs already handed to the thread are done. Databases still held elsewhere
  // keep the pool alive through their own thread_.
  thread_->waitForDone();
}

std::shared_ptr<SqlDatabaseFactory> SqlDatabaseFactory::defaultFactory() {
  DefaultFactory& slot = defaultSlot();
  std::lock_guard lock(slot.mutex);
  // Created under the lock, so two first callers on different threads get the same factory.
  if (!slot.factory) slot.factory = std::make_shared<SqlDatabaseFactory>();
  return slot.factory;
}

// Null is allowed: the next defaultFactory() call then makes a fresh one. Holders of the previous
// factory keep it.
void SqlDatabaseFactory::setDefaultFactory(std::shared_ptr<SqlDatabaseFactory> factory) {
  DefaultFactory& slot = defaultSlot();
  std::lock_guard lock(slot.mutex);
  slot.factory = std::move(factory);
}

QCoro::Task<void> SqlDatabaseFactory::initialize() {
  // A copy held by the coroutine, so the pool outlasts the wait even if the factory is dropped
  // meanwhile.
  std::shared_ptr<QThreadPool> thread = thread_;
  auto start = [] {
    const int rc = sqlite3_initialize();
    if (rc != SQLITE_OK) throw SqlError(QStringLiteral("SQLite could not be initialised"), rc, rc);
    // Zero means SQLite was compiled without its mutexes and must not be used from more than one
    // thread.
    if (sqlite3_threadsafe() == 0)
      throw SqlError(QStringLiteral("this SQLite library is built without thread support"), SQLITE_MISUSE,
                     SQLITE_MISUSE);
  };
  co_await runOnWorker<void>(thread.get(), start);
}

QString SqlDatabaseFactory::databasesPath() const {
  return databasesPath_.isEmpty() ? QDir::cleanPath(AppPaths::applicationSupport()) : databasesPath_;
}

void SqlDatabaseFactory::setDatabasesPath(const QString& path) {
  // cleanPath drops a trailing slash, which resolvePath relies on when it appends its own. An
  // empty path goes back to the default folder.
  databasesPath_ = path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
}

QString SqlDatabaseFactory::resolvePath(const QString& path) const {
  if (path == QLatin1String(kInMemoryPath)) return path;
  if (path.trimmed().isEmpty()) throw FormatError(QStringLiteral("a database needs a name"));
  // An absolute path is accepted wherever it lies; the folder check below is for relative names
  // only.
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  const QString folder = databasesPath();
  const QString resolved = QDir::cleanPath(QDir(folder).filePath(path));
  // With the folder /data/db, "a/../b.db" becomes /data/db/b.db and passes, while "../x.db"
  // becomes /data/x.db and fails. The added slash matters for "../db2/x.db": /data/db2/x.db starts
  // with /data/db but not with /data/db/. The check works on the text alone and does not follow
  // symbolic links.
  if (!resolved.startsWith(folder + u'/'))
    throw FormatError(QStringLiteral("the database name leaves the databases folder: %1").arg(path));
  return resolved;
}

QCoro::Task<std::shared_ptr<SqlDatabase>> SqlDatabaseFactory::openDatabase(QString path, SqlOpenOptions options) {
  const QString resolved = resolvePath(path);
  std::shared_ptr<SqlDatabaseFactory> self = shared_from_this();
  // These databases never enter open_, so each call gets a handle of its own, and deleteDatabase
  // will not find them to close.
  if (!options.singleInstance || resolved == QLatin1String(kInMemoryPath)) {
    std::shared_ptr<SqlDatabase> database = co_await openNew(resolved, std::move(options));
    co_return database;
  }
  // The open database is answered as it is; the options of this call, its version and callbacks
  // included, are not looked at.
  if (auto it = open_.find(resolved); it != open_.end()) co_return std::shared_ptr<SqlDatabase>(it->second);
  // Callers that ask for the same path while it is being opened meet on one flight, since open_
  // has no entry yet. The flight stays in the map and serves later openings of the path.
  std::shared_ptr<OpenFlight>& slot = opening_[resolved];
  if (!slot) slot = std::make_shared<OpenFlight>();
  std::shared_ptr<OpenFlight> flight = slot;
  auto start = [self, resolved, options]() { return self->openShared(resolved, options); };
  std::shared_ptr<SqlDatabase> database = co_await flight->run(start);
  co_return database;
}

QCoro::Task<std::shared_ptr<SqlDatabase>> SqlDatabaseFactory::openShared(QString resolved, SqlOpenOptions options) {
  std::shared_ptr<SqlDatabase> database = co_await openNew(resolved, std::move(options));
  // Registered only once openNew has succeeded, so a failed opening leaves no entry and the next
  // call tries afresh.
  open_[resolved] = database;
  co_return database;
}

// Passes through the loop once for a sound file and at most twice otherwise. If the first pass
// finds damage, it closes the handle, moves the file away and goes round again; the second pass
// opens a new file, and damage there ends in an error instead of another round.
QCoro::Task<std::shared_ptr<SqlDatabase>> SqlDatabaseFactory::openNew(QString resolved, SqlOpenOptions options) {
  std::shared_ptr<QThreadPool> thread = thread_;
  const bool readOnly = options.readOnly;
  // Setting a file aside needs write access and a real file, so read-only and in-memory databases
  // go without the damage check.
  const bool guarded = options.setAsideDamage && !readOnly && resolved != QLatin1String(kInMemoryPath);
  const QString mark = resolved + QString::fromLatin1(kOpenedMarkSuffix);
  auto openHandle = [resolved, readOnly] {
    // SQLite creates a missing file but not the folders above it.
    if (resolved != QLatin1String(kInMemoryPath) && !readOnly) QDir().mkpath(QFileInfo(resolved).absolutePath());
    return SqlConnection::open(resolved, readOnly);
  };
  // A damaged file is set aside once; the new file in its place is checked
  // like any other.
  for (bool setAside = false;;) {
    bool openedBefore = false;
    // Skipped on the second pass: the mark may still be there while the file was just moved away,
    // and the warning about a lost database would be wrong.
    if (guarded && !setAside) {
      auto look = [resolved, mark] {
        if (!QFileInfo::exists(mark)) return false;
        if (QFileInfo::exists(resolved)) return true;
        // Nothing left to keep: the loss is reported, the file starts anew.
        qWarning().noquote() << QStringLiteral(
                                    "[Db] the database %1 was opened before and is gone; a new one is started")
                                    .arg(QFileInfo(resolved).fileName());
        return false;
      };
      openedBefore = co_await runOnWorker<bool>(thread.get(), look);
    }
    std::shared_ptr<SqlConnection> connection =
        co_await runOnWorker<std::shared_ptr<SqlConnection>>(thread.get(), openHandle);
    std::shared_ptr<SqlDatabase> database(new SqlDatabase(resolved, std::move(connection), thread, weak_from_this()));
    std::exception_ptr failure;
    std::optional<QString> damage;
    try {
      // Checked before any of the caller's callbacks run, so none of them works on a damaged file.
      if (guarded) damage = co_await damageOf(*database, openedBefore);
      if (!damage) co_await prepare(*database, options);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure || damage) {
      // This database was never registered, so its link to the factory is cut before closing. The
      // close is awaited here, outside the catch block, and must be over before the file is moved.
      database->factory_.reset();
      co_await database->close();
    }
    if (failure) std::rethrow_exception(failure);
    if (damage) {
      if (setAside)
        throw SqlError(QStringLiteral("a new database file is damaged too: %1").arg(*damage), SQLITE_CORRUPT,
                       SQLITE_CORRUPT);
      setAside = true;
      const QString problem = *damage;
      auto moveAside = [resolved, problem] {
        // Taken before the move, after which nothing is left at this path to measure.
        const qint64 size = QFileInfo(resolved).size();
        // The journal files go along because SQLite could otherwise apply a leftover journal to
        // the new file.
        const std::optional<QString> aside = DamagedFile::moveAside(resolved, kJournalSuffixes);
        if (!aside)
          throw FileSystemError(QStringLiteral("the database %1 is damaged and cannot be moved aside")
                                    .arg(QFileInfo(resolved).fileName()));
        DamagedFile::reportMoved("[Db]", QStringLiteral("database %1").arg(QFileInfo(resolved).fileName()), size,
                                 problem, *aside, QStringLiteral("a new one is started"));
      };
      co_await runOnWorker<void>(thread.get(), moveAside);
      continue;
    }
    // A file opened before and found sound has its mark already. One seen for the first time, or
    // started in place of a damaged one, gets it here. Failing to write it only logs a warning,
    // and the opening still succeeds.
    if (guarded && (!openedBefore || setAside)) {
      // Written once the file holds what its first opening made of it, so
      // that an empty file found later is known for a loss.
      auto markOpened = [mark] {
        QFile file(mark);
        if (!file.open(QIODevice::WriteOnly) || !file.flush())
          qWarning().noquote() << QStringLiteral("[Db] could not mark %1 as opened").arg(QFileInfo(mark).fileName());
      };
      co_await runOnWorker<void>(thread.get(), markOpened);
    }
    co_return database;
  }
}

void SqlDatabaseFactory::forget(const QString& path, const SqlDatabase* database) {
  auto it = open_.find(path);
  // The pointer is compared as well as the path, since a newer database may be registered under
  // the same path by the time an older one closes.
  if (it != open_.end() && it->second.get() == database) open_.erase(it);
}

QCoro::Task<bool> SqlDatabaseFactory::databaseExists(QString path) {
  const QString resolved = resolvePath(path);
  if (resolved == QLatin1String(kInMemoryPath)) co_return false;
  std::shared_ptr<QThreadPool> thread = thread_;
  // A folder of that name answers false.
  auto check = [resolved] { return QFileInfo(resolved).isFile(); };
  const bool exists = co_await runOnWorker<bool>(thread.get(), check);
  co_return exists;
}

QCoro::Task<void> SqlDatabaseFactory::deleteDatabase(QString path) {
  const QString resolved = resolvePath(path);
  if (resolved == QLatin1String(kInMemoryPath)) co_return;
  if (auto it = open_.find(resolved); it != open_.end()) {
    // A copy is needed: close() leads to forget(), which erases the map entry while the call is
    // still running. Awaiting it lets statements queued earlier finish first.
    std::shared_ptr<SqlDatabase> database = it->second;
    co_await database->close();
  }
  std::shared_ptr<QThreadPool> thread = thread_;
  auto deleteFiles = [resolved] {
    // The empty suffix is the database file itself, which goes first. The mark goes too, or the
    // next guarded opening would report the deleted database as lost. The first file that cannot
    // be removed stops the loop and leaves those after it in place.
    for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                  QString::fromLatin1(kOpenedMarkSuffix)}) {
      QFile file(resolved + suffix);
      if (file.exists() && !file.remove())
        throw AppError(QStringLiteral("cannot delete the database file: %1").arg(file.errorString()));
    }
  };
  co_await runOnWorker<void>(thread.get(), deleteFiles);
}

}  // namespace maralen
