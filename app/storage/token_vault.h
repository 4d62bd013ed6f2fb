#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

// The platform's secure key-value store, as the token store sees it. Every
// operation may fail; reading a missing key answers nothing.
class TokenVault {
 public:
  virtual ~TokenVault() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Deleting a missing key succeeds.
  virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace maralen
