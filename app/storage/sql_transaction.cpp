/*
 * Runs statements on a connection whose transaction is already open, by handing them to a worker
 * pool, until finish() clears the active flag.
 */
#include "storage/sql_transaction.h"

#include "storage/sql_connection.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"

namespace maralen {

SqlTransaction::SqlTransaction(std::shared_ptr<SqlConnection> connection, std::shared_ptr<QThreadPool> thread)
    : connection_(std::move(connection)), thread_(std::move(thread)) {}

QCoro::Task<std::vector<SqlResult>> SqlTransaction::runStatements(std::vector<SqlStatement> statements, bool batch,
                                                                  bool noResult) {
  // Tested only before the work is handed over, not again when it runs.
  if (!active_) throw StateError(QStringLiteral("the transaction has ended"));
  // Local copies keep the connection and the pool alive across the co_await, where runOnWorker
  // gets just a raw pool pointer.
  std::shared_ptr<SqlConnection> connection = connection_;
  std::shared_ptr<QThreadPool> thread = thread_;
  // Already inside the transaction: a batch runs without one of its own.
  auto run = [connection, statements = std::move(statements), batch, noResult] {
    // noResult counts only for a batch, since runOne reads the result of a single statement.
    return connection->runBatch(statements, false, noResult && batch);
  };
  std::vector<SqlResult> results = co_await runOnWorker<std::vector<SqlResult>>(thread.get(), run);
  co_return results;
}

}  // namespace maralen
