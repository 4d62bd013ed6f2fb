#pragma once

#include "models/user_model.h"
#include "platform/http_client.h"
#include "utils/json.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// Session changes: sign-in, token refresh, sign-out and revocation. The
// events carry nothing; listeners ask the service what holds now.
class SessionChangeChannel : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

// The client of the account endpoints and the keeper of the session.
//
// Screens and services each make their own instance and dispose it when
// they close; all instances share one session state in the application
// context (the session-ended flag, the running token refresh, the change
// channel), so a sign-out or revocation seen by one is seen by all.
//
// Tokens live only in the token store. They are never logged; failures are
// described by their kind, never with a token in the text.
class UserService {
 public:
  static constexpr qint64 kRequestTimeoutMs = 30'000;
  // An access token counts as expired this long before its "exp".
  static constexpr qint64 kExpiryMarginMs = 30'000;
  static constexpr const char* kUserDataKey = "user_data";
  static constexpr const char* kSessionRevokedKey = "account_session_revoked";

  // The user service's chain: a raising AccountSecurityClient over a routing
  // client (6 s a try) over a non-raising one over a new platform client.
  UserService();
  // Over a chain the caller built.
  explicit UserService(std::shared_ptr<HttpClient> client);
  ~UserService();
  UserService(const UserService&) = delete;
  UserService& operator=(const UserService&) = delete;

  // Closes the chain; the session state stays as it is.
  void dispose();

  // Process-wide.
  static SessionChangeChannel& sessionChanges();
  // On after a sign-out, a revocation or a refused account; while it is on
  // no token and no user are given out.
  static bool isSessionEnded();

  // The access token to send as "Bearer": the stored one while it is more
  // than 30 s from its "exp", else a refreshed one; none when signed out.
  QCoro::Task<std::optional<QString>> getAuthToken();
  // For a caller whose token the server refused: a token stored meanwhile
  // by another caller, else a refreshed one, else none.
  QCoro::Task<std::optional<QString>> refreshAuthToken(std::optional<QString> refusedToken);
  // The one refresh of the process: callers that come while it runs share
  // its answer.
  QCoro::Task<bool> tryRefreshSession();
  // "Accept" and "Content-Type" (JSON), the identity headers and, while
  // signed in, "Authorization".
  QCoro::Task<HttpHeaders> getHeaders();
  QCoro::Task<bool> isLoggedIn();
  // Ends the session on this machine: tokens and the stored user are
  // deleted. Nothing is sent to the server.
  QCoro::Task<void> logout();

  // The stored user ("user_data"); none after a revocation or when the
  // record cannot be read.
  QCoro::Task<std::optional<UserModel>> loadLocalUserData();
  // The user from the server, with the token's roles added; offline, the
  // stored user merged with the stored token. Never fails.
  QCoro::Task<std::optional<UserModel>> getCurrentUser();
  QCoro::Task<void> saveUserData(UserModel user);

  // Sends `request` through the chain with getHeaders() (headers the request
  // already has stay), limited to 30 s unless it has a limit of its own. A
  // 401 to a request with a token is answered by one refresh and one repeat.
  // Raises AuthRequiredException on a final 401 or 403: what the server
  // refuses stays refused, whatever roles the token claims.
  QCoro::Task<HttpResponse> sendAuthorized(HttpRequest request);

  const std::shared_ptr<HttpClient>& client() const { return client_; }
  // The primary server's base; every account endpoint is under it.
  static QString baseUrl();

  // --- Reading tokens and users out of answers -----------------------------

  // Trimmed, without a leading "Bearer ", none for blank texts and the
  // placeholders null, undefined, none and n/a (any case). A token must be
  // able to go in a header: one with a control, space or non-ASCII
  // character is none.
  static std::optional<QString> normalizeToken(const std::optional<QString>& value);
  // Strings and numbers; every other JSON kind is none.
  static std::optional<QString> normalizeToken(const Json& value);

  static const QStringList& accessTokenKeys();
  static const QStringList& refreshTokenKeys();
  // The first token under one of `keys` (compared without case), searching
  // "data", "result", "payload", "auth", "tokens" and "session" next, then
  // every other object or list, at most 7 levels down.
  static std::optional<QString> extractTokenRecursive(const Json& value, const QStringList& keys, int depth = 0);
  static std::optional<QString> extractTokenFromResponse(const Json& answer);
  static std::optional<QString> extractRefreshTokenFromResponse(const Json& answer);
  static std::optional<QString> extractBearerFromHeaders(const HttpHeaders& headers);
  static std::optional<QString> extractRefreshTokenFromHeaders(const HttpHeaders& headers);
  // "user", else "user" or a user-like object under "data", "result" or
  // "payload", else the answer itself when it looks like a user.
  static std::optional<Json> extractUserDataFromResponse(const Json& answer);
  static bool looksLikeUserMap(const Json& object);

  // --- The token's claims ----------------------------------------------------
  // Read without checking the signature: they decide what the interface
  // shows, never what the server allows.

  // The JSON object in the token's second part; none for anything else.
  static std::optional<Json> decodeJwtPayload(const QString& token);
  // Whether "exp" (whole seconds) lies 30 s or less ahead; a token without
  // a readable "exp" never expires here.
  static bool isJwtExpired(const QString& token);
  // "roles", "role" and the two standard role claim types, split at ",",
  // trimmed, one per case-insensitive form.
  static QStringList extractRolesFromToken(const QString& token);
  // Id, user name, e-mail and roles from the claims; none when all four are
  // missing.
  static std::optional<UserModel> buildUserFromToken(const QString& token);
  // The local user with the token's roles added, or the token's user when
  // there is no local one; none while the session is ended.
  static std::optional<UserModel> mergeLocalUserWithToken(const std::optional<UserModel>& local, const QString& token);
  // The record of a profile answer: roles from the token and the local user
  // when the answer has none, the id from them when it has none.
  static UserModel userFromProfileAnswer(const Json& answer, const QString& token,
                                         const std::optional<UserModel>& local);

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
