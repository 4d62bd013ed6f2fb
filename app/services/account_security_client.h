#pragma once

#include "platform/http_client.h"
#include "utils/app_error.h"

#include <QObject>

#include <memory>
#include <optional>

namespace maralen {

// Raised by a raising AccountSecurityClient when the server refuses the
// account (a device or address limit, an ended session). Its text is the
// server's message, or the built-in message of the code.
class AccountRestrictionException : public AppError {
 public:
  explicit AccountRestrictionException(const QString& message) : AppError(message) {}
};

// The channel of session revocations, one per application context. Its
// events carry nothing.
class SessionRevocationChannel : public QObject {
  Q_OBJECT
 signals:
  void revoked();
};

// Recognises the server's account-restriction answers (400, 401, 403 or 429
// from one of the service's HTTPS origins, with a known "code") and turns
// them into a session revocation. The answer goes on with its body buffered
// and the restriction header set, or, in the raising form, becomes an
// AccountRestrictionException.
class AccountSecurityClient final : public HttpClient {
 public:
  static constexpr const char* kRestrictionHeader = "x-maralen-account-restriction";
  static constexpr const char* kSessionRevokedKey = "account_session_revoked";
  static constexpr const char* kUserDataKey = "user_data";

  explicit AccountSecurityClient(std::shared_ptr<HttpClient> inner, bool raiseOnRestriction = false);
  ~AccountSecurityClient() override;

  QCoro::Task<StreamedResponse> send(HttpRequest request) override;
  // Closes the inner client too.
  void close() override;

  bool raisesOnRestriction() const { return raiseOnRestriction_; }

  // Rises by one at every session revocation, before anything of the
  // revocation is awaited; a token refresh compares it before storing.
  static qint64 revocationVersion();
  static SessionRevocationChannel& sessionRevocations();

  // The built-in message of a restriction code; nothing for any other text.
  static std::optional<QString> restrictionMessage(const QString& code);
  // Whether a recognised code on this request path ends the session: a
  // sign-in or registration refused for a device or address limit does not.
  static bool revokesSession(const QString& path, const QString& code);

 private:
  static QCoro::Task<StreamedResponse> run(std::shared_ptr<HttpClient> inner, bool raise, HttpRequest request);
  static QCoro::Task<void> revokeSession();

  std::shared_ptr<HttpClient> inner_;
  bool raiseOnRestriction_;
};

}  // namespace maralen
