#pragma once

#include "storage/sql_executor.h"

#include <memory>
#include <vector>

namespace maralen {

// Statements collected to run together, in order, on one trip to the
// database thread. A batch of a database commits as one transaction: all
// of its statements take effect, or, on a failure, none. A batch of a
// transaction runs inside it. Table and column names are checked as the
// statements are added.
class SqlBatch {
 public:
  void execute(QString sql, SqlArgs args = {});
  void rawQuery(QString sql, SqlArgs args = {});
  void rawInsert(QString sql, SqlArgs args = {});
  void rawUpdate(QString sql, SqlArgs args = {});
  void rawDelete(QString sql, SqlArgs args = {});
  void query(const QString& table, const SqlQueryOptions& options = {});
  void insert(const QString& table, const SqlValueMap& values, SqlConflict conflict = SqlConflict::None);
  void update(const QString& table, const SqlValueMap& values, const QString& where = {}, const SqlArgs& whereArgs = {},
              SqlConflict conflict = SqlConflict::None);
  void deleteRows(const QString& table, const QString& where = {}, const SqlArgs& whereArgs = {});

  qsizetype size() const { return qsizetype(statements_.size()); }

  // One result per statement, in order; none with `noResult`. A batch can
  // be committed once.
  QCoro::Task<std::vector<SqlResult>> commit(bool noResult = false);

 private:
  friend class SqlExecutor;
  explicit SqlBatch(std::shared_ptr<SqlExecutor> owner) : owner_(std::move(owner)) {}

  std::shared_ptr<SqlExecutor> owner_;
  std::vector<SqlStatement> statements_;
  bool committed_ = false;
};

}  // namespace maralen
