#pragma once

#include "models/user_model.h"
#include "utils/app_error.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class AppleSignInProvider;

enum class AppleAuthStatus { Success, Canceled, Failure };

// How one Apple sign-in attempt ended.
struct AppleAuthResult {
  AppleAuthStatus status = AppleAuthStatus::Canceled;
  std::optional<UserModel> user;   // success
  std::optional<QString> message;  // failure

  static AppleAuthResult success(UserModel user) { return {AppleAuthStatus::Success, std::move(user), std::nullopt}; }
  static AppleAuthResult failure(QString message) {
    return {AppleAuthStatus::Failure, std::nullopt, std::move(message)};
  }
  static AppleAuthResult canceled() { return {}; }
};

// What Apple's credential stage gives the server stage.
struct AppleAuthCredentialPayload {
  QString identityToken;  // trimmed, never empty
  QString authorizationCode;
  std::optional<QString> userIdentifier;
  std::optional<QString> email;
  std::optional<QString> displayName;
};

// A failure whose message is meant for the user.
class AppleAuthFailureException : public AppError {
 public:
  using AppError::AppError;
};

// The user closed Apple's dialog.
class AppleAuthCanceledException : public AppError {
 public:
  AppleAuthCanceledException() : AppError(QStringLiteral("canceled")) {}
};

// A boolean that tells when it changes; the screens mirror it into their
// busy state.
class AppleAuthRunningFlag final : public QObject {
  Q_OBJECT
 public:
  bool value() const { return value_; }
  void set(bool value) {
    if (value == value_) return;
    value_ = value;
    emit changed(value);
  }

 signals:
  void changed(bool value);

 private:
  bool value_ = false;
};

// One Apple sign-in: the credential from the platform, then the session
// from the server within 45 s. One run at a time; the outcome is a result,
// never a failure (unless the log sink itself fails). Every step is logged,
// never with a token.
class AppleAuthFlow {
 public:
  using LogSink = std::function<void(const QString& line)>;
  using ServerStep = std::function<QCoro::Task<std::optional<UserModel>>(AppleAuthCredentialPayload payload)>;
  using CredentialRequest = std::function<QCoro::Task<AppleAuthCredentialPayload>()>;

  static constexpr qint64 kStageTimeoutMs = 45'000;

  AppleAuthFlow(LogSink log, ServerStep serverStep, CredentialRequest credentialRequest);
  ~AppleAuthFlow();
  AppleAuthFlow(const AppleAuthFlow&) = delete;
  AppleAuthFlow& operator=(const AppleAuthFlow&) = delete;

  // The flow's state outlives the flow while a run is under way.
  QCoro::Task<AppleAuthResult> run();
  // Ends the running flag's notifications.
  void dispose();
  AppleAuthRunningFlag& running() const;

  // The text of an unexpected failure for the user.
  static QString toUserMessage(const std::exception& error);
  // Removes one of the platform's wrappers ("Exception: ", "PlatformException(
  // sign_in_failed, " …) from `text`; none when it has none.
  static std::optional<QString> stripPlatformPrefix(const QString& text);

  // The credential stage of both sign-in screens: checks that the web
  // client id and the redirect address are present and the address valid,
  // then asks the platform, turning its refusals into the flow's failures
  // (`fallback` when the platform gives no message).
  static QCoro::Task<AppleAuthCredentialPayload> requestCredential(std::shared_ptr<AppleSignInProvider> provider,
                                                                   std::optional<QString> clientId,
                                                                   std::optional<QString> redirectUri,
                                                                   QString fallback);
  // Given and family name, each trimmed, joined by a space; none when both
  // are blank.
  static std::optional<QString> joinDisplayName(const std::optional<QString>& given,
                                                const std::optional<QString>& family);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace maralen
