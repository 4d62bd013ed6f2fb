#pragma once

#include "storage/serial_queue.h"
#include "storage/sql_executor.h"
#include "storage/sql_transaction.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QThreadPool;

namespace maralen {

class SqlConnection;
class SqlDatabaseFactory;

// An open SQLite database. Its statements run one at a time on the
// database thread, in call order, and complete on the caller's event loop.
//
// A transaction holds the database for its whole run: statements issued on
// the database itself meanwhile wait until it has ended, so inside the
// transaction's action use the SqlTransaction it is given (awaiting the
// database there would wait forever).
class SqlDatabase final : public SqlExecutor {
 public:
  ~SqlDatabase() override;

  const QString& path() const { return path_; }
  bool isOpen() const { return connection_ != nullptr; }

  // Runs `action` inside BEGIN IMMEDIATE ... COMMIT. When the action fails
  // (or the commit does), everything it wrote is rolled back and the
  // failure reaches the caller. `action` takes a SqlTransaction& and
  // answers a QCoro::Task<T>; the transaction answers its result.
  template <typename Action>
  auto transaction(Action action) -> std::invoke_result_t<Action&, SqlTransaction&>;

  // PRAGMA user_version.
  QCoro::Task<int> getVersion();
  QCoro::Task<void> setVersion(int version);

  // Waits for the queued statements, then closes the handle. Later
  // operations fail with StateError.
  QCoro::Task<void> close();

 protected:
  QCoro::Task<std::vector<SqlResult>> runStatements(std::vector<SqlStatement> statements, bool batch,
                                                    bool noResult) override;

 private:
  friend class SqlDatabaseFactory;
  using Body = std::function<QCoro::Task<void>(SqlTransaction&)>;

  SqlDatabase(QString path, std::shared_ptr<SqlConnection> connection, std::shared_ptr<QThreadPool> thread,
              std::weak_ptr<SqlDatabaseFactory> factory);
  std::shared_ptr<SqlDatabase> self();
  QCoro::Task<void> runTransaction(Body body);
  QCoro::Task<void> transactionTurn(Body body);
  QCoro::Task<std::vector<SqlResult>> statementsTurn(std::vector<SqlStatement> statements, bool batch, bool noResult);
  QCoro::Task<void> closeTurn();
  std::shared_ptr<SqlConnection> openConnection() const;

  QString path_;
  std::shared_ptr<SqlConnection> connection_;
  std::shared_ptr<QThreadPool> thread_;
  std::weak_ptr<SqlDatabaseFactory> factory_;
  SerialQueue queue_;
};

template <typename Action>
auto SqlDatabase::transaction(Action action) -> std::invoke_result_t<Action&, SqlTransaction&> {
  using TaskType = std::invoke_result_t<Action&, SqlTransaction&>;
  using T = typename TaskType::value_type;
  if constexpr (std::is_void_v<T>) {
    auto body = [action = std::move(action)](SqlTransaction& txn) mutable -> QCoro::Task<void> {
      co_await action(txn);
    };
    co_await runTransaction(body);
  } else {
    std::optional<T> result;
    auto body = [&result, action = std::move(action)](SqlTransaction& txn) mutable -> QCoro::Task<void> {
      result.emplace(co_await action(txn));
    };
    co_await runTransaction(body);
    co_return std::move(*result);
  }
}

}  // namespace maralen
