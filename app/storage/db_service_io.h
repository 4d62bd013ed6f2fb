#pragma once

#include <QString>

#include <QCoroTask>

namespace maralen {

// Makes the SQL database interface ready at start-up: a factory over the
// SQLite library becomes the process-wide default, and databases opened by
// a relative name go to "databases" in the application-support folder.
class DbService {
 public:
  static constexpr const char* kDatabasesFolder = "databases";

  // Never fails: without the folder, databases go where the factory puts
  // them by default.
  QCoro::Task<void> init();
};

}  // namespace maralen
