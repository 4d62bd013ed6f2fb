#pragma once

#include "utils/app_error.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace maralen {

// What the sign-in is asked for: the OAuth client the user signs in to and
// the client the server checks the ID token against (the same one unless a
// platform needs them apart), and the scopes beyond "openid".
struct GoogleSignInOptions {
  std::optional<QString> clientId;
  std::optional<QString> serverClientId;
  QStringList scopes = {QStringLiteral("email"), QStringLiteral("profile")};
};

// The signed-in Google account as the server takes it: the tokens and, for
// display only, what the ID token says of the user.
struct GoogleAccount {
  std::optional<QString> idToken;
  std::optional<QString> accessToken;
  std::optional<QString> email;
  std::optional<QString> displayName;

  bool operator==(const GoogleAccount&) const = default;
};

// The platform's Google sign-in: the step that yields Google's tokens. What
// the service does with them is the user service's.
class GoogleSignInProvider {
 public:
  virtual ~GoogleSignInProvider() = default;

  // Runs the interactive sign-in. None when the user declined or the attempt
  // was cancelled; raises AppError with a message for the user when the
  // sign-in could not be done.
  virtual QCoro::Task<std::optional<GoogleAccount>> signIn(GoogleSignInOptions options) = 0;
  // Forgets an earlier sign-in, so the next one lets the user choose the
  // account again.
  virtual QCoro::Task<void> signOut() = 0;
  // Ends a running sign-in: it answers none.
  virtual void cancel() = 0;
};

}  // namespace maralen
