#pragma once

#include "storage/sql_value.h"

#include <QString>

#include <memory>
#include <vector>

struct sqlite3;

namespace maralen {

// One open SQLite handle. Used only on the database thread; it closes the
// handle when it goes away.
class SqlConnection {
 public:
  // Opens (creating unless read-only) the file at `path`, or an in-memory
  // database for ":memory:". Throws SqlError.
  static std::shared_ptr<SqlConnection> open(const QString& path, bool readOnly);
  ~SqlConnection();

  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  bool readOnly() const { return readOnly_; }

  // Runs one statement with its values bound. Only an Execute without
  // values may hold several statements; any other kind with more than one
  // statement is refused before anything runs.
  SqlResult run(const SqlStatement& statement);
  // Runs the statements in order. Wrapped, they form one transaction: all of
  // them take effect, or, on a failure, none. Results are collected unless
  // `noResult` is set.
  std::vector<SqlResult> runBatch(const std::vector<SqlStatement>& statements, bool wrapInTransaction, bool noResult);

  void begin();
  void commit();
  // Rolls back when a transaction is open; never throws.
  void rollbackQuietly();
  void close();

 private:
  SqlConnection(sqlite3* handle, bool readOnly) : db_(handle), readOnly_(readOnly) {}
  [[noreturn]] void fail(const QString& sql) const;
  void execPlain(const char* sql);

  sqlite3* db_;
  bool readOnly_;
};

}  // namespace maralen
