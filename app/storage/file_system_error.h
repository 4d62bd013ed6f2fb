#pragma once

#include "utils/app_error.h"

namespace maralen {

// A file or folder could not be made, read, written, renamed or locked.
class FileSystemError : public AppError {
 public:
  using AppError::AppError;
};

}  // namespace maralen
