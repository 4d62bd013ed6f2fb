#pragma once

#include "utils/app_error.h"

#include <QString>

namespace maralen {

// A failure that carries only a message. Screens look for words in the text
// form ("Exception: " and the message), so it is kept exactly so.
class PlainException : public AppError {
 public:
  using AppError::AppError;
  QString textForm() const { return QStringLiteral("Exception: ") + message(); }
};

// The text form of any failure: a plain one as above, other application
// failures and library exceptions by their message.
QString failureTextForm(const std::exception& error);

}  // namespace maralen
