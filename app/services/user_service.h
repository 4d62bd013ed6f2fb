#pragma once

#include "models/social_auth_config.h"
#include "models/user_model.h"
#include "platform/http_client.h"
#include "utils/app_error.h"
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

// A refused sign-in or account operation. Its message is meant for the
// user; its text form, kept when a later attempt may still succeed, is
// "Exception: " followed by the message.
class UserServiceException : public AppError {
 public:
  using AppError::AppError;
  QString textForm() const { return QStringLiteral("Exception: ") + message(); }
};

// What the platform's Apple sign-in gave, as the server takes it.
struct AppleSignInDetails {
  std::optional<QString> authorizationCode;
  std::optional<QString> clientId;
  std::optional<QString> displayName;
  std::optional<QString> email;
  std::optional<QString> identityToken;
  std::optional<QString> userIdentifier;
};

// The tokens and the user record a sign-in answer carries.
struct SignInAnswer {
  std::optional<QString> accessToken;
  std::optional<QString> refreshToken;
  std::optional<Json> user;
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

  // --- Opening a session ------------------------------------------------------
  // Every sign-in that succeeds leaves the tokens in the token store, the
  // user in "user_data", no revocation mark, the session-ended flag off, and
  // announces one session change once all of that is stored. A refused one
  // raises UserServiceException with a message for the user and leaves the
  // stored session as it was. Account restrictions always pass through.

  static constexpr qint64 kAppleBudgetMs = 45'000;

  // POST "/api/Auth/login" with the user name and password as given.
  QCoro::Task<UserModel> login(QString username, QString password);
  // Tries three endpoints with four body shapes each; signs the new user in
  // from the answer, else with the user name and then the e-mail. None when
  // the account was made but no sign-in succeeded. All three texts are
  // trimmed, the password too: the server has always received it so.
  QCoro::Task<std::optional<UserModel>> registerUser(QString email, QString password, QString username);
  QCoro::Task<UserModel> loginWithGoogle(std::optional<QString> accessToken, std::optional<QString> displayName,
                                         QString email, std::optional<QString> idToken);
  // The server's Google client id; none when it cannot be had.
  QCoro::Task<std::optional<QString>> fetchGoogleClientId(bool preferWeb = false);
  // One request within an overall budget of 45 s; an account restriction
  // signs the user out before it passes on.
  QCoro::Task<UserModel> loginWithApple(AppleSignInDetails details);
  // None when the server cannot tell.
  QCoro::Task<std::optional<SocialAuthConfig>> fetchSocialAuthConfig();

  // --- The signed-in account ----------------------------------------------------

  // The server's reading preferences, normalised; none when signed out, on
  // any failure and for any answer but a JSON object.
  QCoro::Task<std::optional<Json>> getPreferences();
  // True when the server stored them. Where the server has no preferences
  // endpoint, the script choice goes to the profile instead, and the answer
  // is still false.
  QCoro::Task<bool> updatePreferences(quint32 backgroundColor, double fontSize, bool isDarkMode, double lineHeight,
                                      std::optional<bool> useToteScript);
  // Stores the script choice on the profile; the server's user record is
  // stored and returned. Raises UserServiceException when refused.
  QCoro::Task<UserModel> updateProfile(bool useToteScript);
  // JSON arrays; empty on any failure.
  QCoro::Task<Json> getFavorites();
  QCoro::Task<Json> getLikes();
  // The AI request quota report, a JSON object; none on any failure.
  QCoro::Task<std::optional<Json>> getDeepSeekUsage();
  // Tries the six deletion endpoints; on success the user is signed out.
  // Raises UserServiceException with a message for the user otherwise.
  QCoro::Task<void> deleteAccount();

  // --- Reading answers -----------------------------------------------------------

  // The body as text by its declared charset; without one, UTF-8 for a JSON
  // answer and Latin-1 for any other.
  static QString answerText(const HttpResponse& response);
  // "content-type" names application/json.
  static bool isJsonAnswer(const HttpResponse& response);
  // The JSON value of a JSON answer; nullopt when it is not one or does not
  // decode.
  static std::optional<Json> answerJson(const HttpResponse& response);
  // Tokens from the object (else the headers) and the user record within it.
  static SignInAnswer readSignInAnswer(const Json& answer, const HttpHeaders& headers);
  // The Google client id of a "google-config" answer.
  static std::optional<QString> googleClientIdFromConfig(const Json& config, bool preferWeb);
  // The settings-object and flat forms, and the "global_" keys, brought
  // together at the top level. A new object; anything but an object is
  // copied unchanged.
  static Json normalizePreferencesPayload(const Json& payload);

  // The message for a refused answer: the server's own text when it has one
  // (a validation problem's first error, "message", "error", "detail" or a
  // specific "title", a list's first element, or the plain text cut to 220
  // characters); a text for the status otherwise; none when there is
  // neither. HTML pages are never a message.
  static std::optional<QString> parseErrorMessage(const QString& body, int status);
  // A Kazakh message for the statuses that have one.
  static std::optional<QString> statusToFriendlyMessage(int status);
  // Says nothing specific ("bad request", the generic registration error).
  static bool isGenericErrorText(const QString& text);
  static bool looksLikeHtml(const QString& text);
  // A failure's text as kept for a later message: "Exception: " and the
  // message for this service's own failures, the message for others.
  static QString failureText(const std::exception& error);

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
