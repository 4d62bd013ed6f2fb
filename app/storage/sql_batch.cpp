/*
 * Collects SQL statements in call order, raw ones as given and the others through the executor's
 * builders, and hands them over together in commit. Until then the methods here run nothing.
 */
#include "storage/sql_batch.h"

#include "utils/app_error.h"

namespace maralen {

void SqlBatch::execute(QString sql, SqlArgs args) {
  statements_.push_back({SqlStatement::Kind::Execute, std::move(sql), std::move(args)});
}
void SqlBatch::rawQuery(QString sql, SqlArgs args) {
  statements_.push_back({SqlStatement::Kind::Query, std::move(sql), std::move(args)});
}
void SqlBatch::rawInsert(QString sql, SqlArgs args) {
  statements_.push_back({SqlStatement::Kind::Insert, std::move(sql), std::move(args)});
}
void SqlBatch::rawUpdate(QString sql, SqlArgs args) {
  statements_.push_back({SqlStatement::Kind::Update, std::move(sql), std::move(args)});
}
// Recorded with the Update kind; deletions have none of their own here.
void SqlBatch::rawDelete(QString sql, SqlArgs args) {
  rawUpdate(std::move(sql), std::move(args));
}
void SqlBatch::query(const QString& table, const SqlQueryOptions& options) {
  statements_.push_back(SqlExecutor::buildQuery(table, options));
}
void SqlBatch::insert(const QString& table, const SqlValueMap& values, SqlConflict conflict) {
  statements_.push_back(SqlExecutor::buildInsert(table, values, conflict));
}
void SqlBatch::update(const QString& table, const SqlValueMap& values, const QString& where, const SqlArgs& whereArgs,
                      SqlConflict conflict) {
  statements_.push_back(SqlExecutor::buildUpdate(table, values, where, whereArgs, conflict));
}
void SqlBatch::deleteRows(const QString& table, const QString& where, const SqlArgs& whereArgs) {
  statements_.push_back(SqlExecutor::buildDelete(table, where, whereArgs));
}

// Works once per batch. The flag is set before the wait, so a second call throws even while the
// first is running or after it has failed; a retry needs a new batch.
QCoro::Task<std::vector<SqlResult>> SqlBatch::commit(bool noResult) {
  if (committed_) throw StateError(QStringLiteral("the batch has been committed already"));
  committed_ = true;
  // Owner and statements move into the coroutine frame, so the batch itself is no longer needed
  // while they run.
  std::shared_ptr<SqlExecutor> owner = owner_;
  std::vector<SqlStatement> statements = std::move(statements_);
  std::vector<SqlResult> results = co_await owner->runStatements(std::move(statements), true, noResult);
  co_return results;
}

}  // namespace maralen
