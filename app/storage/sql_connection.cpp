/*
 * Runs SQL text on one SQLite handle and turns SQLite's result codes into SqlError. A statement is
 * compiled, gets its values bound by position, and is stepped to its end, with rows copied out as
 * they come. Single statements and batches both go through run; runBatch adds the transaction
 * around them. Nothing here locks, so the calls on one connection must come one after another.
 * Once close has run, the null handle makes further work fail with StateError.
 */
#include "storage/sql_connection.h"

#include "storage/sql_error.h"
#include "utils/app_error.h"

#include <sqlite3.h>

namespace maralen {
namespace {

// When another connection holds a lock, SQLite retries for up to 5000 ms before it reports
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// Finalizes a prepared statement when it goes out of scope.
struct Prepared {
  // Stays null when compiling fails or finds only a comment; sqlite3_finalize ignores null, so
  // every path may unwind through the destructor.
  sqlite3_stmt* statement = nullptr;
  ~Prepared() { sqlite3_finalize(statement); }
};

// Binds by position and insists on an exact count, because SQLite would silently treat an unbound
// parameter as NULL. With "a = ? AND b = ?" and one value, expected is 2 and the call throws.
// SQLite numbers parameters from 1, hence i + 1.
void bindAll(sqlite3* db, sqlite3_stmt* statement, const SqlArgs& args, const QString& sql) {
  const int expected = sqlite3_bind_parameter_count(statement);
  if (expected != int(args.size()))
    throw SqlError(QStringLiteral("the statement expects %1 values but %2 were given (in: %3)")
                       .arg(expected)
                       .arg(args.size())
                       .arg(sql),
                   SQLITE_RANGE, SQLITE_RANGE);
  for (int i = 0; i < expected; ++i) {
    const SqlValue& value = args[size_t(i)];
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<qint64>(&value)) {
      rc = sqlite3_bind_int64(statement, i + 1, sqlite3_int64(*number));
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(statement, i + 1, *real);
    } else if (const auto* text = std::get_if<QString>(&value)) {
      // This buffer dies at the end of the branch, before the statement is stepped, so
      // SQLITE_TRANSIENT is needed to make SQLite take its own copy.
      const QByteArray utf8 = text->toUtf8();
      rc = sqlite3_bind_text64(statement, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    } else if (const auto* blob = std::get_if<QByteArray>(&value)) {
      rc = sqlite3_bind_blob64(statement, i + 1, blob->constData(), sqlite3_uint64(blob->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(statement, i + 1);
    }
    if (rc != SQLITE_OK)
      throw SqlError(QStringLiteral("%1 (in: %2)").arg(QString::fromUtf8(sqlite3_errmsg(db)), sql), rc,
                     sqlite3_extended_errcode(db));
  }
}

SqlValue columnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      // The text is fetched before its length: sqlite3_column_text may convert the value to UTF-8,
      // and only then does sqlite3_column_bytes count the right bytes.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
      return QByteArray(data, sqlite3_column_bytes(statement, column));
    }
    default: return SqlValue();
  }
}

}  // namespace

std::shared_ptr<SqlConnection> SqlConnection::open(const QString& path, bool readOnly) {
  sqlite3* handle = nullptr;
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It carries the detailed message, so it is read
    // before the handle is closed; without a handle only the generic text for rc is left.
    const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
    const int extended = handle ? sqlite3_extended_errcode(handle) : rc;
    sqlite3_close_v2(handle);
    throw SqlError(QStringLiteral("cannot open the database: %1").arg(message), rc, extended);
  }
  // From here on SQLite's calls return extended codes, which is why fail() masks out the primary
  // one.
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  return std::shared_ptr<SqlConnection>(new SqlConnection(handle, readOnly));
}

SqlConnection::~SqlConnection() {
  close();
}

void SqlConnection::close() {
  if (db_) {
    // The handle is cleared after closing, so a second close, such as the destructor's, does
    // nothing.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

// Must be called before anything else touches the handle, since the message and codes are those of
// its latest failed call. The low byte is the primary code: a unique violation, 2067, gives 2067 &
// 0xff = 19, SQLITE_CONSTRAINT.
void SqlConnection::fail(const QString& sql) const {
  throw SqlError(QStringLiteral("%1 (in: %2)").arg(QString::fromUtf8(sqlite3_errmsg(db_)), sql),
                 sqlite3_errcode(db_) & 0xff, sqlite3_extended_errcode(db_));
}

void SqlConnection::execPlain(const char* sql) {
  if (!db_) throw StateError(QStringLiteral("the database is closed"));
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(QString::fromLatin1(sql));
}

void SqlConnection::begin() {
  // Taking the write lock at once keeps two writers from deadlocking on an
  // upgrade of a read lock.
  execPlain(readOnly_ ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE");
}

void SqlConnection::commit() {
  execPlain("COMMIT");
}

void SqlConnection::rollbackQuietly() {
  // Autocommit is on when no transaction is open. SQLite ends a transaction by itself after some
  // errors, such as a full disk, and a ROLLBACK would then fail.
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Walks the text with cursor, compiling one statement per round and moving to the tail SQLite
// reports. In "CREATE TABLE a(x); INSERT INTO a VALUES(1)" the INSERT is compiled only after the
// CREATE has run, as it must be. A script gets no transaction here: if its second statement fails
// outside one, the first stays in effect.
SqlResult SqlConnection::run(const SqlStatement& statement) {
  if (!db_) throw StateError(QStringLiteral("the database is closed"));
  const QByteArray utf8 = statement.sql.toUtf8();
  const char* cursor = utf8.constData();
  const char* end = cursor + utf8.size();
  const bool script = statement.kind == SqlStatement::Kind::Execute && statement.args.empty();
  SqlResult result;
  bool first = true;
  while (cursor < end) {
    Prepared prepared;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, cursor, int(end - cursor), &prepared.statement, &tail) != SQLITE_OK)
      fail(statement.sql);
    cursor = tail;
    if (!prepared.statement) continue;  // white space or a comment
    if (!first && !script)
      throw SqlError(QStringLiteral("only one statement may be run at a time (in: %1)").arg(statement.sql),
                     SQLITE_MISUSE, SQLITE_MISUSE);
    if (first && !script) {
      // Refuse a second statement before the first one runs.
      const char* rest = tail;
      // Compiles what follows without running it. "SELECT 1; -- done" passes because the rest
      // yields no statement, while "SELECT 1; SELECT 2" is refused, and so is a rest that does not
      // compile.
      while (rest < end) {
        Prepared next;
        const char* nextTail = nullptr;
        if (sqlite3_prepare_v2(db_, rest, int(end - rest), &next.statement, &nextTail) != SQLITE_OK || next.statement)
          throw SqlError(QStringLiteral("only one statement may be run at a time (in: %1)").arg(statement.sql),
                         SQLITE_MISUSE, SQLITE_MISUSE);
        rest = nextTail;
      }
    }
    first = false;
    bindAll(db_, prepared.statement, statement.args, statement.sql);

    // The names are built once, and the rows of the result are all given the same list.
    std::shared_ptr<QStringList> columns;
    if (statement.kind == SqlStatement::Kind::Query) {
      auto names = std::make_shared<QStringList>();
      const int count = sqlite3_column_count(prepared.statement);
      for (int i = 0; i < count; ++i) names->append(QString::fromUtf8(sqlite3_column_name(prepared.statement, i)));
      columns = std::move(names);
    }
    // Other kinds are stepped to the end too; rows they produce are dropped because columns is
    // null.
    for (;;) {
      const int rc = sqlite3_step(prepared.statement);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(statement.sql);
      if (columns) {
        const int count = int(columns->size());
        std::vector<SqlValue> values;
        values.reserve(size_t(count));
        for (int i = 0; i < count; ++i) values.push_back(columnValue(prepared.statement, i));
        result.rows.emplace_back(columns, std::move(values));
      }
    }
    if (statement.kind == SqlStatement::Kind::Insert || statement.kind == SqlStatement::Kind::Update)
      result.changes = sqlite3_changes(db_);
    // SQLite keeps the row id of the last successful insert. After an INSERT OR IGNORE that
    // skipped its row, changes is 0, and the id reported is 0 rather than that of an earlier row.
    if (statement.kind == SqlStatement::Kind::Insert)
      result.lastInsertId = result.changes > 0 ? qint64(sqlite3_last_insert_rowid(db_)) : 0;
  }
  // Still true when the text held only blanks or comments. Execute accepts that as nothing to do.
  if (first && statement.kind != SqlStatement::Kind::Execute)
    throw SqlError(QStringLiteral("no statement to run"), SQLITE_MISUSE, SQLITE_MISUSE);
  return result;
}

std::vector<SqlResult> SqlConnection::runBatch(const std::vector<SqlStatement>& statements, bool wrapInTransaction,
                                               bool noResult) {
  std::vector<SqlResult> results;
  // Outside the try on purpose: when BEGIN fails, this call has opened no transaction to roll
  // back.
  if (wrapInTransaction) begin();
  try {
    for (const SqlStatement& statement : statements) {
      SqlResult result = run(statement);
      if (!noResult) results.push_back(std::move(result));
    }
    // Inside the try, because a COMMIT refused as busy leaves the transaction open and it must be
    // rolled back.
    if (wrapInTransaction) commit();
  } catch (...) {
    if (wrapInTransaction) rollbackQuietly();
    throw;
  }
  return results;
}

}  // namespace maralen
