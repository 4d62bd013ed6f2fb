#pragma once

#include <QString>

#include <stdexcept>

namespace maralen {

// Base of every failure the application raises on purpose. The message is
// kept as a QString so Kazakh texts survive untouched.
class AppError : public std::runtime_error {
 public:
  explicit AppError(const QString& message);
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

// Input that does not have the expected shape (JSON, a document, a URL).
class FormatError : public AppError {
 public:
  using AppError::AppError;
};

// An operation called when the object is in a state that does not allow it.
class StateError : public AppError {
 public:
  using AppError::AppError;
};

// An overall time limit ran out.
class TimeoutError : public AppError {
 public:
  using AppError::AppError;
};

// Text of any exception, for logs and error reports.
QString describeException(std::exception_ptr error);

}  // namespace maralen
