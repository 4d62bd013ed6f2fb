#pragma once

#include "storage/sql_value.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace maralen {

class SqlBatch;

// What an insert or update does when it meets a constraint.
enum class SqlConflict { None, Rollback, Abort, Fail, Ignore, Replace };

// A structured query of one table. `where` and `having` are SQL fragments
// whose values go in `whereArgs` as "?" placeholders, never into the text;
// `columns`, `groupBy` and `orderBy` may name columns only (with ASC/DESC,
// COLLATE and NULLS FIRST/LAST in `orderBy`).
struct SqlQueryOptions {
  bool distinct = false;
  QStringList columns;  // empty: every column
  QString where;
  SqlArgs whereArgs;
  QString groupBy;
  QString having;
  QString orderBy;
  std::optional<qint64> limit;
  std::optional<qint64> offset;
};

// The statements that a database and a transaction both offer. Every
// operation runs on the database thread and completes on the caller's event
// loop; failures are SqlError, and FormatError for a table or column name
// that is not a plain identifier.
class SqlExecutor : public std::enable_shared_from_this<SqlExecutor> {
 public:
  virtual ~SqlExecutor() = default;

  // One statement, or, without values, a script of several.
  QCoro::Task<void> execute(QString sql, SqlArgs args = {});
  QCoro::Task<SqlRows> rawQuery(QString sql, SqlArgs args = {});
  // The new row's id (0 when nothing was inserted).
  QCoro::Task<qint64> rawInsert(QString sql, SqlArgs args = {});
  // The number of rows changed.
  QCoro::Task<int> rawUpdate(QString sql, SqlArgs args = {});
  QCoro::Task<int> rawDelete(QString sql, SqlArgs args = {});

  QCoro::Task<SqlRows> query(QString table, SqlQueryOptions options = {});
  QCoro::Task<qint64> insert(QString table, SqlValueMap values, SqlConflict conflict = SqlConflict::None);
  QCoro::Task<int> update(QString table, SqlValueMap values, QString where = {}, SqlArgs whereArgs = {},
                          SqlConflict conflict = SqlConflict::None);
  QCoro::Task<int> deleteRows(QString table, QString where = {}, SqlArgs whereArgs = {});

  // Collects statements to run together (see SqlBatch).
  SqlBatch batch();

  // The statements the structured operations run; exposed so that a batch
  // builds the same SQL. Throw FormatError for a bad name or clause.
  static SqlStatement buildQuery(const QString& table, const SqlQueryOptions& options);
  static SqlStatement buildInsert(const QString& table, const SqlValueMap& values, SqlConflict conflict);
  static SqlStatement buildUpdate(const QString& table, const SqlValueMap& values, const QString& where,
                                  const SqlArgs& whereArgs, SqlConflict conflict);
  static SqlStatement buildDelete(const QString& table, const QString& where, const SqlArgs& whereArgs);
  // A table or column name: letters, digits and "_", not starting with a digit.
  static bool isIdentifier(const QString& name);

 protected:
  friend class SqlBatch;
  // Runs one statement, or a batch (as one transaction when the executor is
  // not already inside one).
  virtual QCoro::Task<std::vector<SqlResult>> runStatements(std::vector<SqlStatement> statements, bool batch,
                                                            bool noResult) = 0;

 private:
  QCoro::Task<SqlResult> runOne(SqlStatement statement);
};

}  // namespace maralen
