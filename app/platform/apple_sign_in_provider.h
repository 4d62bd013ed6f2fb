#pragma once

#include "utils/app_error.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

// What Apple's sign-in gives for the server.
struct AppleCredential {
  QString identityToken;
  QString authorizationCode;
  std::optional<QString> userIdentifier;
  std::optional<QString> givenName;
  std::optional<QString> familyName;
  std::optional<QString> email;
};

// Raised when the platform has no Apple sign-in.
class AppleSignInUnavailable : public AppError {
 public:
  using AppError::AppError;
};

// Apple's sign-in refused or was closed by the user.
class AppleAuthorizationError : public AppError {
 public:
  AppleAuthorizationError(bool canceled, const QString& message) : AppError(message), canceled_(canceled) {}
  bool canceled() const { return canceled_; }

 private:
  bool canceled_;
};

// The platform's Apple sign-in.
class AppleSignInProvider {
 public:
  virtual ~AppleSignInProvider() = default;

  virtual QCoro::Task<bool> isAvailable() = 0;
  // For the e-mail and full-name scopes, with the web client id and the
  // redirect address registered for it. A refusal raises
  // AppleAuthorizationError.
  virtual QCoro::Task<AppleCredential> requestCredential(QString clientId, QString redirectUri) = 0;
};

// Apple's web sign-in ends by posting its answer to a registered HTTPS
// address; a desktop program has no such address to receive it at, so on
// the desktop Apple sign-in is not available.
class DesktopAppleSignIn final : public AppleSignInProvider {
 public:
  QCoro::Task<bool> isAvailable() override { co_return false; }
  QCoro::Task<AppleCredential> requestCredential(QString, QString) override {
    throw AppleSignInUnavailable(QStringLiteral("Бұл құрылғыда Apple арқылы кіру қолжетімсіз"));
    co_return AppleCredential{};
  }
};

}  // namespace maralen
