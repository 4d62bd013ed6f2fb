#pragma once

#include "utils/app_error.h"

namespace maralen {

// Raised by a service when the server answers 401 or 403: the screens answer
// it with a sign-in prompt. Its text is the message the service gives.
class AuthRequiredException : public AppError {
 public:
  explicit AuthRequiredException(const QString& message) : AppError(message) {}
};

}  // namespace maralen
