#pragma once

#include "storage/sql_executor.h"

#include <memory>

class QThreadPool;

namespace maralen {

class SqlConnection;

// The statements of one running transaction (see SqlDatabase::transaction).
// Once the transaction has ended, every operation fails with StateError.
class SqlTransaction final : public SqlExecutor {
 public:
  SqlTransaction(std::shared_ptr<SqlConnection> connection, std::shared_ptr<QThreadPool> thread);
  bool isActive() const { return active_; }
  void finish() { active_ = false; }

 protected:
  QCoro::Task<std::vector<SqlResult>> runStatements(std::vector<SqlStatement> statements, bool batch,
                                                    bool noResult) override;

 private:
  std::shared_ptr<SqlConnection> connection_;
  std::shared_ptr<QThreadPool> thread_;
  bool active_ = true;
};

}  // namespace maralen
