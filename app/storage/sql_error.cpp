/*
 * Sorts SQLite failures: key clashes by the extended code, a missing table by message text,
 * because SQLITE_ERROR alone is too general.
 */
#include "storage/sql_error.h"

#include <sqlite3.h>

namespace maralen {

bool SqlError::isUniqueConstraintError() const noexcept {
  return extendedCode_ == SQLITE_CONSTRAINT_UNIQUE || extendedCode_ == SQLITE_CONSTRAINT_PRIMARYKEY;
}

bool SqlError::isNoSuchTableError() const noexcept {
  return code_ == SQLITE_ERROR && message().contains(QStringLiteral("no such table"));
}

}  // namespace maralen
