#pragma once

#include "utils/app_error.h"

namespace maralen {

// Raised when a book document or content upload would go anywhere but an
// HTTPS address of the service.
class BookDocumentSecurityException : public AppError {
 public:
  using AppError::AppError;
};

}  // namespace maralen
