#pragma once

#include "utils/app_error.h"

namespace maralen {

// A failure reported by SQLite: its primary and extended result codes and
// its message, with the statement text (never the bound values).
class SqlError : public AppError {
 public:
  SqlError(const QString& message, int code, int extendedCode)
      : AppError(message), code_(code), extendedCode_(extendedCode) {}

  int code() const noexcept { return code_; }
  int extendedCode() const noexcept { return extendedCode_; }
  bool isUniqueConstraintError() const noexcept;
  bool isNoSuchTableError() const noexcept;

 private:
  int code_;
  int extendedCode_;
};

}  // namespace maralen
