/*
 * Puts the operations on one database in a line and carries each to the database thread.
 * Statements, whole transactions and close each take one turn in queue_; a turn looks up the
 * connection, runs its work through runOnWorker and resumes with the result. Each queued turn
 * holds a shared pointer to the database, so it outlives callers that let go of it. Because the
 * connection is looked up when the turn starts, work queued behind a close fails with StateError.
 */
#include "storage/sql_database.h"

#include "storage/sql_connection.h"
#include "storage/sql_database_factory.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"

namespace maralen {

SqlDatabase::SqlDatabase(QString path, std::shared_ptr<SqlConnection> connection, std::shared_ptr<QThreadPool> thread,
                         std::weak_ptr<SqlDatabaseFactory> factory)
    : path_(std::move(path)),
      connection_(std::move(connection)),
      thread_(std::move(thread)),
      factory_(std::move(factory)) {}

// A database dropped without close: its handle closes with the last
// reference, here or after the last statement still queued for it.
SqlDatabase::~SqlDatabase() = default;

std::shared_ptr<SqlDatabase> SqlDatabase::self() {
  return std::static_pointer_cast<SqlDatabase>(shared_from_this());
}

std::shared_ptr<SqlConnection> SqlDatabase::openConnection() const {
  if (!connection_) throw StateError(QStringLiteral("the database is closed"));
  return connection_;
}

QCoro::Task<std::vector<SqlResult>> SqlDatabase::runStatements(std::vector<SqlStatement> statements, bool batch,
                                                               bool noResult) {
  std::shared_ptr<SqlDatabase> database = self();
  auto turn = [database, statements = std::move(statements), batch, noResult]() {
    return database->statementsTurn(statements, batch, noResult);
  };
  std::vector<SqlResult> results = co_await queue_.run<std::vector<SqlResult>>(turn);
  co_return results;
}

QCoro::Task<std::vector<SqlResult>> SqlDatabase::statementsTurn(std::vector<SqlStatement> statements, bool batch,
                                                                bool noResult) {
  std::shared_ptr<SqlConnection> connection = openConnection();
  auto run = [connection, statements = std::move(statements), batch, noResult] {
    // Results are dropped only for a batch; for anything else noResult has no effect and the
    // caller gets its results.
    return connection->runBatch(statements, batch, noResult && batch);
  };
  std::vector<SqlResult> results = co_await runOnWorker<std::vector<SqlResult>>(thread_.get(), run);
  co_return results;
}

// The whole transaction is a single turn, which is what keeps other statements on this database
// from slipping between BEGIN and COMMIT.
QCoro::Task<void> SqlDatabase::runTransaction(Body body) {
  std::shared_ptr<SqlDatabase> database = self();
  auto turn = [database, body]() { return database->transactionTurn(body); };
  co_await queue_.run<void>(turn);
}

// Runs begin, the body, then commit or rollback, with the connection held throughout. If begin
// throws, the failure leaves at once, as there is nothing to undo.
QCoro::Task<void> SqlDatabase::transactionTurn(Body body) {
  std::shared_ptr<SqlConnection> connection = openConnection();
  QThreadPool* thread = thread_.get();
  auto begin = [connection] { connection->begin(); };
  co_await runOnWorker<void>(thread, begin);
  auto txn = std::make_shared<SqlTransaction>(connection, thread_);
  std::exception_ptr failure;
  try {
    co_await body(*txn);
  } catch (...) {
    // Kept rather than handled here, since a coroutine cannot co_await inside a catch block and
    // the rollback has to be awaited.
    failure = std::current_exception();
  }
  // Comes before both commit and rollback, whether the body succeeded or failed.
  txn->finish();
  if (!failure) {
    try {
      auto commit = [connection] { connection->commit(); };
      co_await runOnWorker<void>(thread, commit);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Reached when the body or the commit failed. rollbackQuietly reports no error of its own, so
  // the caller sees the first failure.
  auto rollback = [connection] { connection->rollbackQuietly(); };
  co_await runOnWorker<void>(thread, rollback);
  std::rethrow_exception(failure);
}

// A file that never had a version set answers 0, which is also the result when no value comes
// back.
QCoro::Task<int> SqlDatabase::getVersion() {
  SqlRows rows = co_await rawQuery(QStringLiteral("PRAGMA user_version"));
  if (rows.empty() || rows.front().values().empty()) co_return 0;
  co_return int(sql::toInt(rows.front().values().front()).value_or(0));
}

QCoro::Task<void> SqlDatabase::setVersion(int version) {
  // PRAGMA takes no bound values; the number is ours, never outside text.
  co_await execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

QCoro::Task<void> SqlDatabase::close() {
  std::shared_ptr<SqlDatabase> database = self();
  auto turn = [database]() { return database->closeTurn(); };
  co_await queue_.run<void>(turn);
}

QCoro::Task<void> SqlDatabase::closeTurn() {
  // Emptied before the first wait, so isOpen() turns false at once and a second close finds
  // nothing to do.
  std::shared_ptr<SqlConnection> connection = std::exchange(connection_, nullptr);
  if (!connection) co_return;
  // Forgotten before the handle closes: an openDatabase arriving meanwhile then opens a new handle
  // instead of being given this one. The link is empty when the factory is gone or has cut it.
  if (std::shared_ptr<SqlDatabaseFactory> factory = factory_.lock()) factory->forget(path_, this);
  auto closeHandle = [connection] { connection->close(); };
  co_await runOnWorker<void>(thread_.get(), closeHandle);
}

}  // namespace maralen
