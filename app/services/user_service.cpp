/*
 * Keeps the account session of the application context: it reads, refreshes, stores and removes
 * the tokens and the user record, and sends requests that carry them. The UserService and
 * user_session functions are mostly thin entries over free coroutines that share one SessionState
 * through session(). A request for a token goes from authToken() to the stored token or, when
 * there is none that still holds, through tryRefresh() and refreshSessionInternal() to
 * commitRefresh(). Refreshes and profile loads take a CommitCheck before their requests and ask it
 * again around their writes, so results of an ended or replaced session are dropped.
 */
#include "services/user_service.h"

#include "config/api_config.h"
#include "models/profile_overview.h"
#include "services/account_security_client.h"
#include "services/auth_required_exception.h"
#include "services/device_id_service.h"
#include "services/diagnostic_sanitizer.h"
#include "services/routing_http_client.h"
#include "services/user_service_session.h"
#include "storage/prefs_store.h"
#include "storage/token_store.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QDebug>
#include <QHash>
#include <QMap>
#include <QSet>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace maralen {
namespace {

// The session of the application context, shared by every instance.
struct SessionState {
  SessionChangeChannel channel;
  // Lives in memory only and starts false in a new context; the mark under kSessionRevokedKey is
  // kept apart in the prefs, so code that hands out tokens asks both.
  bool ended = false;
  // Rises whenever the session ends or starts again, so work that began in
  // one session never stores its result into the next.
  quint64 generation = 0;
  // Set by the first UserService of the context, so that later instances do not connect to the
  // revocations again.
  bool subscribed = false;
  SingleFlight<bool> refresh;
};

SessionState& session() {
  return AppContext::current().get<SessionState>();
}

// One event per change of the signed-in state: a second revocation of a
// session that already ended changes nothing.
bool setSessionEnded(bool ended) {
  // State and generation change before the signal goes out, so a listener that asks
  // isSessionEnded() or starts new work from its slot already sees the new session.
  SessionState& s = session();
  if (s.ended == ended) return false;
  s.ended = ended;
  ++s.generation;
  emit s.channel.changed();
  return true;
}

// A failure's text for the log, with any secret in it masked.
QString logText(const std::exception& error) {
  return sanitizeDiagnosticText(QString::fromUtf8(error.what()));
}

const QString kUserDataKey = QString::fromLatin1(UserService::kUserDataKey);
const QString kSessionRevokedKey = QString::fromLatin1(UserService::kSessionRevokedKey);
const QString kRestrictionHeader = QString::fromLatin1(AccountSecurityClient::kRestrictionHeader);

// Tokens beyond this are not decoded: no token a server gives comes near it.
constexpr qsizetype kMaxDecodedTokenLength = 65'536;

// A token may carry its role, id and name claims under these long URI names instead of the short
// ones. The readers below try the short names first.
const QString kRole2008 = QStringLiteral("http://schemas.microsoft.com/ws/2008/06/identity/claims/role");
const QString kRole2005 = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/05/identity/claims/role");
const QString kNameId2005 = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/05/identity/claims/nameidentifier");
const QString kNameId2008 = QStringLiteral("http://schemas.microsoft.com/ws/2008/06/identity/claims/nameidentifier");
const QString kName2005 = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/05/identity/claims/name");
const QString kName2008 = QStringLiteral("http://schemas.microsoft.com/ws/2008/06/identity/claims/name");

// An absent mark counts as not revoked.
QCoro::Task<bool> sessionRevokedMark() {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  co_return prefs.getBool(kSessionRevokedKey).value_or(false);
}

// What a refresh or a profile load may store: nothing once the session
// ended, was revoked or was replaced since the work began.
struct CommitCheck {
  // Both values are taken when the object is built, so build it before the first suspension of the
  // work it guards; built later, it would accept a session that had already been replaced.
  qint64 revocationVersion = AccountSecurityClient::revocationVersion();
  quint64 generation = session().generation;

  QCoro::Task<bool> holds() const {
    // The mark is read first because reading it suspends. Everything after it is compared in one
    // go, so the answer fits the session as it is on resuming. The object must outlive the await,
    // since its members are read only then.
    const bool revoked = co_await sessionRevokedMark();
    const SessionState& s = session();
    co_return !revoked && !s.ended && s.generation == generation &&
        AccountSecurityClient::revocationVersion() == revocationVersion;
  }
};

bool isBlank(const std::optional<QString>& text) {
  return !text || text->trimmed().isEmpty();
}

// Matches a part of the header, so "application/json; charset=utf-8" passes while "text/html" and
// "application/problem+json" do not.
bool isJsonAnswer(const HttpHeaders& headers) {
  return headers.value(u"content-type").contains(u"application/json", Qt::CaseInsensitive);
}

// The answer's body as a JSON value, read by its declared character set;
// nullopt when it is not JSON.
std::optional<Json> jsonBody(const HttpResponse& response) {
  try {
    return parseJsonBounded(decodeHttpText(response.body, response.headers.value(u"content-type")));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// Takes the client by value, so the coroutine keeps it alive until the whole body has been read.
QCoro::Task<HttpResponse> sendFully(std::shared_ptr<HttpClient> client, HttpRequest request) {
  StreamedResponse streamed = co_await client->send(std::move(request));
  co_return co_await readFully(std::move(streamed));
}

// Tries the claims in the order given and passes over one that is missing or blank: with a
// "userId" of spaces and a "sub" of "42", the answer is "42".
std::optional<QString> claimText(const Json& payload, const QStringList& claims) {
  for (const QString& claim : claims) {
    const auto it = payload.find(toStd(claim));
    if (it == payload.end()) continue;
    const QString text = UserModel::textForm(*it).value_or(QString()).trimmed();
    if (!text.isEmpty()) return text;
  }
  return std::nullopt;
}

// --- The token store and the stored user -------------------------------------

QCoro::Task<std::optional<QString>> storedAccessToken() {
  std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
  co_return UserService::normalizeToken(co_await tokens->readToken());
}

// Like storedAccessToken(), answers the normalized form, so stored text that is no usable token
// counts as none and comparisons never trip over a "Bearer " prefix.
QCoro::Task<std::optional<QString>> storedRefreshToken() {
  std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
  co_return UserService::normalizeToken(co_await tokens->readRefreshToken());
}

QCoro::Task<std::optional<UserModel>> readLocalUser() {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  // A revoked session shows no user even while its record is still in the store.
  if (prefs.getBool(kSessionRevokedKey).value_or(false)) co_return std::nullopt;
  const std::optional<QString> text = prefs.getString(kUserDataKey);
  if (!text) co_return std::nullopt;
  try {
    const Json object = parseJsonBounded(*text);
    if (!object.is_object()) co_return std::nullopt;
    co_return UserModel::fromJson(object);
  } catch (const FormatError&) {
    qWarning() << "[UserService] the stored user record cannot be read; it counts as none";
    co_return std::nullopt;
  }
}

// Answers the text written, or nothing when the store kept nothing.
QCoro::Task<std::optional<QString>> writeLocalUser(UserModel user) {
  // The caller gets this exact text back so that it can later recognise its own record in the
  // store and remove that one only.
  const QString text = QString::fromUtf8(dumpJson(user.toJson()));
  PrefsStore prefs = co_await PrefsStore::getInstance();
  if (!co_await prefs.setString(kUserDataKey, text)) {
    qWarning() << "[UserService] the user record was not stored";
    co_return std::nullopt;
  }
  co_return text;
}

// --- The refresh -------------------------------------------------------------

struct RefreshAnswer {
  QString accessToken;
  // Empty when the server sent no new refresh token; commitRefresh() then keeps the one that was
  // used.
  std::optional<QString> refreshToken;
  // The whole answer, kept because it may also hold the user's data.
  Json body;
};

// Stores a refresh's answer unless the session moved on meanwhile; when it
// moved on after the writes began, takes back whatever of them is still
// there, so an ended session keeps no tokens.
QCoro::Task<bool> commitRefresh(CommitCheck check, RefreshAnswer answer, QString usedRefreshToken) {
  // Nothing has been written yet, so a session that moved on during the request needs no clean-up
  // here.
  if (!co_await check.holds()) co_return false;
  std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
  // A server that does not rotate refresh tokens sends only an access token. Falling back to the
  // used one keeps the session refreshable.
  const QString refreshToken = answer.refreshToken.value_or(usedRefreshToken);
  std::optional<QString> userText;

  co_await tokens->writeToken(answer.accessToken);
  // Each write suspends, and a sign-out may run in that gap. The check is therefore repeated
  // before every further write, and a failure falls through to the clean-up below.
  if (co_await check.holds()) {
    co_await tokens->writeRefreshToken(refreshToken);
    // User data in a refresh answer is optional; without it the stored record stays as it was.
    if (const std::optional<Json> user = UserService::extractUserDataFromResponse(answer.body)) {
      UserModel record = UserModel::fromJson(*user);
      if (co_await check.holds()) userText = co_await writeLocalUser(std::move(record));
    }
    // The last check covers the writes just made. Listeners hear of the new tokens only once it
    // holds.
    if (co_await check.holds()) {
      emit session().channel.changed();
      co_return true;
    }
  }

  qWarning() << "[UserService] the session ended during a token refresh; its tokens are not kept";
  // Each value is removed only while the store still holds what this refresh wrote or used. If a
  // new sign-in has put its own tokens there, they differ and stay.
  if (co_await storedAccessToken() == std::optional<QString>(answer.accessToken)) co_await tokens->deleteToken();
  if (co_await storedRefreshToken() == std::optional<QString>(refreshToken)) co_await tokens->deleteRefreshToken();
  PrefsStore prefs = co_await PrefsStore::getInstance();
  if (userText && prefs.getString(kUserDataKey) == userText) co_await prefs.remove(kUserDataKey);
  co_return false;
}

// Builds one of six spellings of the request. Shapes 0 to 2 carry the refresh token alone under
// different names; 3 to 5 add the access token, as JSON null when there is none, and the user id
// when it is known. The loop in refreshSessionInternal() runs over exactly these, so a new shape
// needs a higher bound there.
Json refreshBody(int shape, const QString& refresh, const std::optional<QString>& access, const QString& userId) {
  const Json accessJson = access ? toJson(*access) : Json(nullptr);
  Json body = Json::object();
  switch (shape) {
    case 0: body["refreshToken"] = toStd(refresh); break;
    case 1: body["refresh_token"] = toStd(refresh); break;
    case 2: body["RefreshToken"] = toStd(refresh); break;
    case 3:
      body["token"] = accessJson;
      body["refreshToken"] = toStd(refresh);
      if (!userId.isEmpty()) body["userId"] = toStd(userId);
      break;
    case 4:
      body["accessToken"] = accessJson;
      body["refreshToken"] = toStd(refresh);
      if (!userId.isEmpty()) body["userId"] = toStd(userId);
      break;
    default:
      body["Token"] = accessJson;
      body["RefreshToken"] = toStd(refresh);
      if (!userId.isEmpty()) body["UserId"] = toStd(userId);
      break;
  }
  return body;
}

// Tries every endpoint with every body shape, up to 4 × 6 = 24 requests one after the other, until
// an answer holds an access token. A status of 500 or more and an account restriction end the
// search at once; other refusals, unusable bodies and network failures move on to the next
// spelling. Call it through tryRefresh(), which keeps parallel callers on the shared flight.
QCoro::Task<bool> refreshSessionInternal(std::shared_ptr<HttpClient> client) {
  // Taken before the tokens are read, so tokens of one session can never be committed into the
  // next.
  const CommitCheck check;
  if (!co_await check.holds()) co_return false;
  const std::optional<QString> refresh = co_await storedRefreshToken();
  const std::optional<QString> access = co_await storedAccessToken();
  const std::optional<UserModel> local = co_await readLocalUser();
  if (!refresh) co_return false;
  const QString userId = local && local->id ? *local->id : QString();

  QMap<QString, QString> identity;
  try {
    identity = co_await DeviceIdService::instance().buildIdentityHeaders();
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] no identity headers for the token refresh:" << logText(error);
    // Without the identity headers no request is sent at all, and the session stays as it is.
    co_return false;
  }

  static const QStringList kEndpoints = {QStringLiteral("/api/Auth/refresh-token"), QStringLiteral("/api/Auth/refresh"),
                                         QStringLiteral("/api/Auth/refreshToken"),
                                         QStringLiteral("/api/Auth/RefreshToken")};
  for (const QString& endpoint : kEndpoints) {
    for (int shape = 0; shape < 6; ++shape) {
      HttpRequest request(QStringLiteral("POST"), QUrl(UserService::baseUrl() + endpoint));
      request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
      request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
      request.headers().set(QStringLiteral("x-refresh-token"), *refresh);
      for (auto it = identity.cbegin(); it != identity.cend(); ++it) request.headers().set(it.key(), it.value());
      // The old access token goes along even when it has expired; it is left out only when there
      // is none.
      if (!isBlank(access)) request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *access);
      request.setBody(dumpJson(refreshBody(shape, *refresh, access, userId)));
      request.setDeadlineMs(UserService::kRequestTimeoutMs);

      std::optional<RefreshAnswer> answer;
      try {
        const HttpResponse response = co_await sendFully(client, std::move(request));
        // The server is failing: the other spellings would fail as well.
        if (response.statusCode >= 500) co_return false;
        if ((response.statusCode == 200 || response.statusCode == 201) && isJsonAnswer(response.headers)) {
          const std::optional<Json> body = jsonBody(response);
          if (body && body->is_object()) {
            // The body is searched first and the headers serve as the fallback, for each of the
            // two tokens on its own. Only the access token is required for the answer to count.
            std::optional<QString> accessToken = UserService::extractTokenFromResponse(*body);
            if (!accessToken) accessToken = UserService::extractBearerFromHeaders(response.headers);
            std::optional<QString> refreshToken = UserService::extractRefreshTokenFromResponse(*body);
            if (!refreshToken) refreshToken = UserService::extractRefreshTokenFromHeaders(response.headers);
            if (accessToken) answer = RefreshAnswer{*accessToken, refreshToken, *body};
          }
        }
      } catch (const AccountRestrictionException&) {
        // The account itself is restricted, so another spelling cannot help: the session ends and
        // its listeners are told.
        setSessionEnded(true);
        co_return false;
      } catch (const std::exception& error) {
        // Time-outs and refused connections: the next spelling may still
        // get through.
        qWarning().noquote() << "[UserService] a token refresh try failed:" << logText(error);
      }
      // The first usable answer decides. When commitRefresh() refuses to keep it, no further
      // spelling is tried, because the session has moved on.
      if (answer) co_return co_await commitRefresh(check, std::move(*answer), *refresh);
    }
  }
  co_return false;
}

// Runs the refresh through the context's one SingleFlight, which all UserService instances share.
// Exceptions end here as false, so callers need to handle only the result.
QCoro::Task<bool> tryRefresh(std::shared_ptr<HttpClient> client) {
  SessionState& s = session();
  if (s.ended) co_return false;
  // The client is captured by value and handed on by value, so the refresh does not depend on the
  // service that began it staying alive.
  const std::function<QCoro::Task<bool>()> start = [client] { return refreshSessionInternal(client); };
  auto shared = s.refresh.run(start);
  try {
    co_return co_await shared;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the token refresh failed:" << logText(error);
    co_return false;
  }
}

// Answers a stored token that has not expired without touching the network, and otherwise whatever
// a refresh leaves in the store. None means an ended or revoked session, or a refresh that failed.
QCoro::Task<std::optional<QString>> authToken(std::shared_ptr<HttpClient> client) {
  if (session().ended) co_return std::nullopt;
  if (co_await sessionRevokedMark()) co_return std::nullopt;
  std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
  const std::optional<QString> stored = co_await tokens->readToken();
  const std::optional<QString> token = UserService::normalizeToken(stored);
  // Writes the cleaned form back once, so a stored "Bearer abc" becomes "abc" and later reads find
  // nothing to change.
  if (token != stored) co_await tokens->writeToken(token);
  if (token && !UserService::isJwtExpired(*token)) co_return token;

  const bool refreshed = co_await tryRefresh(client);
  // The session may have ended while the refresh was under way, so the flag is asked again before
  // a token is given out.
  if (!refreshed || session().ended) co_return std::nullopt;
  co_return co_await storedAccessToken();
}

// The flag in memory comes first, since it answers without a read of the prefs.
QCoro::Task<bool> tokensMayBeGiven() {
  if (session().ended) co_return false;
  co_return !co_await sessionRevokedMark();
}

// `refused` is the token the server turned down. If the store already holds a different one that
// has not expired, that one is answered without a refresh; with no refused token given, any
// unexpired stored token is.
QCoro::Task<std::optional<QString>> refreshedToken(std::shared_ptr<HttpClient> client, std::optional<QString> refused) {
  if (!co_await tokensMayBeGiven()) co_return std::nullopt;
  // Normalized like the stored token, so that "Bearer abc" and "abc" count as the same one.
  const std::optional<QString> refusedToken = UserService::normalizeToken(refused);
  std::optional<QString> stored = co_await storedAccessToken();
  // Another caller refreshed in the meantime.
  if (stored && stored != refusedToken && !UserService::isJwtExpired(*stored)) co_return stored;
  if (!co_await tryRefresh(client)) co_return std::nullopt;
  // Asked again because the refresh suspended for one or more requests.
  if (!co_await tokensMayBeGiven()) co_return std::nullopt;
  stored = co_await storedAccessToken();
  if (stored && !UserService::isJwtExpired(*stored)) co_return stored;
  co_return std::nullopt;
}

// Collects the headers of a request in the session. This may itself run a refresh through
// authToken(). An ended session still gets the identity headers, only without "Authorization", and
// a failure to build the identity headers passes on to the caller.
QCoro::Task<HttpHeaders> headersFor(std::shared_ptr<HttpClient> client) {
  const QMap<QString, QString> identity = co_await DeviceIdService::instance().buildIdentityHeaders();
  HttpHeaders headers;
  headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  for (auto it = identity.cbegin(); it != identity.cend(); ++it) headers.set(it.key(), it.value());
  if (!session().ended) {
    const std::optional<QString> token = co_await authToken(client);
    if (!isBlank(token)) headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  }
  co_return headers;
}

QCoro::Task<HttpResponse> getProfile(std::shared_ptr<HttpClient> client) {
  // Asks for the headers on each call, so a repeat after a refresh carries the new token.
  const HttpHeaders headers = co_await headersFor(client);
  HttpRequest request(QStringLiteral("GET"), QUrl(UserService::baseUrl() + QStringLiteral("/api/User/profile")));
  request.headers() = headers;
  request.setDeadlineMs(UserService::kRequestTimeoutMs);
  co_return co_await sendFully(client, std::move(request));
}

// A profile answer that may be stored: a JSON object (any other JSON value
// counts as an empty one); nullopt when the body is not JSON at all.
std::optional<Json> profileBody(const HttpResponse& response) {
  const std::optional<Json> body = jsonBody(response);
  if (!body) return std::nullopt;
  return body->is_object() ? *body : Json::object();
}

// Checks the session on both sides of the write, because the write suspends. A record written too
// late is taken back, but only while the store still holds exactly that text, so another session's
// user is not removed.
QCoro::Task<std::optional<UserModel>> storeProfile(CommitCheck check, UserModel user) {
  if (!co_await check.holds()) co_return std::nullopt;
  const std::optional<QString> written = co_await writeLocalUser(user);
  if (!co_await check.holds()) {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    if (written && prefs.getString(kUserDataKey) == written) co_await prefs.remove(kUserDataKey);
    co_return std::nullopt;
  }
  setSessionEnded(false);
  co_return user;
}

// Prefers the server's profile and falls back on what is known locally. A usable profile is stored
// and answered; a refusal leads to one refresh and one repeat; after any other failure the stored
// user, completed from the token, is answered. An ended or revoked session gives none.
QCoro::Task<std::optional<UserModel>> currentUser(std::shared_ptr<HttpClient> client) {
  std::optional<UserModel> local;
  std::optional<QString> token;
  try {
    local = co_await readLocalUser();
    token = co_await authToken(client);
    // authToken() answers none both for an ended session and for a failed refresh. This test
    // separates the two, so only the second goes on to the stored user.
    if (session().ended || co_await sessionRevokedMark()) co_return std::nullopt;
    if (isBlank(token)) {
      // Offline, or the refresh failed: a session that still holds tokens
      // shows the stored user.
      const std::optional<QString> access = co_await storedAccessToken();
      const std::optional<QString> refresh = co_await storedRefreshToken();
      if (!access && !refresh) co_return std::nullopt;
      co_return UserService::mergeLocalUserWithToken(local, access.value_or(QString()));
    }
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the current user cannot be read:" << logText(error);
    co_return std::nullopt;
  }

  // Taken after authToken(), so it guards the session the profile request is sent in.
  const CommitCheck check;
  try {
    const HttpResponse response = co_await getProfile(client);
    if (response.statusCode == 200) {
      // A 200 that is not declared as JSON is no profile; the stored user is answered unchanged
      // and nothing is written.
      if (!isJsonAnswer(response.headers)) co_return local;
      if (const std::optional<Json> body = profileBody(response)) {
        UserModel user = UserService::userFromProfileAnswer(*body, *token, local);
        co_return co_await storeProfile(check, std::move(user));
      }
    } else if (response.statusCode == 401 || response.statusCode == 403) {
      if (co_await tryRefresh(client)) {
        // A new check for the second request: it compares against the session as it stands after
        // the refresh.
        const CommitCheck afterRefresh;
        const HttpResponse again = co_await getProfile(client);
        if (again.statusCode == 200 && isJsonAnswer(again.headers)) {
          if (const std::optional<Json> body = profileBody(again)) {
            // The refresh replaced the token, so the roles and id must come from the one now
            // stored.
            const std::optional<QString> fresh = co_await storedAccessToken();
            UserModel user = UserService::userFromProfileAnswer(*body, fresh.value_or(QString()), local);
            co_return co_await storeProfile(afterRefresh, std::move(user));
          }
        }
      }
      // Reached when the refresh failed or the repeat gave no usable profile. The merged user is
      // answered in either case but stored only while the session is still the one that began the
      // load.
      std::optional<UserModel> merged = UserService::mergeLocalUserWithToken(local, *token);
      if (merged && co_await check.holds()) co_await writeLocalUser(*merged);
      co_return merged;
    }
  } catch (const AccountRestrictionException&) {
    setSessionEnded(true);
    co_return std::nullopt;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the profile could not be loaded:" << logText(error);
  }
  // Also reached for other status codes and for a body that declares JSON but cannot be parsed.
  co_return UserService::mergeLocalUserWithToken(local, *token);
}

// Sends a request with the session's headers and, after a 401, once more with a new token. A 401
// or 403 that remains is thrown as AuthRequiredException; every other status is answered for the
// caller to judge.
QCoro::Task<HttpResponse> sendAuthorizedWith(std::shared_ptr<HttpClient> client, HttpRequest request) {
  const HttpHeaders headers = co_await headersFor(client);
  // A header the caller set itself is kept, its own "Authorization" included.
  for (const auto& [name, value] : headers)
    if (!request.headers().contains(name)) request.headers().set(name, value);
  // Zero stands for no deadline chosen; a deadline set by the caller stays.
  if (request.deadlineMs() == 0) request.setDeadlineMs(UserService::kRequestTimeoutMs);
  // Read from the finished request rather than from authToken(), so that refreshedToken() compares
  // against the token really sent.
  const std::optional<QString> sentToken = UserService::normalizeToken(request.headers().find(u"Authorization"));

  // Sending consumes its request, so the first try gets a copy and the original stays for the
  // repeat.
  HttpRequest first = request;
  HttpResponse response = co_await sendFully(client, std::move(first));
  // A refresh is tried only when a token was sent and the answer carries no restriction header. A
  // 403 is not repeated here.
  if (response.statusCode == 401 && sentToken && !response.headers.contains(kRestrictionHeader)) {
    const std::optional<QString> fresh = co_await refreshedToken(client, sentToken);
    if (fresh) {
      request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *fresh);
      response = co_await sendFully(client, std::move(request));
    }
  }
  if (response.statusCode == 401 || response.statusCode == 403)
    throw AuthRequiredException(QStringLiteral("Аккаунтқа қайта кіріңіз."));
  co_return response;
}

// The profile's counters belong to the session that fetched them.
QCoro::Task<void> forgetSessionCounters() {
  // A failed removal is only logged, so signing out goes on regardless.
  PrefsStore prefs = co_await PrefsStore::getInstance();
  if (!co_await prefs.remove(QString::fromLatin1(ProfileOverview::kCacheKey)))
    qWarning() << "[UserService] the profile counters of the ended session were not removed";
}

}  // namespace

// --- The session core, for the service's other source files -------------------

namespace user_session {

bool isEnded() {
  return session().ended;
}

bool setEnded(bool ended) {
  return setSessionEnded(ended);
}

// Makes results of work already under way unstorable without marking the session ended and without
// a signal; announce() tells the listeners separately.
void replace() {
  ++session().generation;
}

void announce() {
  emit session().channel.changed();
}

Check::Check() : revocationVersion_(AccountSecurityClient::revocationVersion()), generation_(session().generation) {}

QCoro::Task<bool> Check::holds() const {
  // Puts the values taken in the constructor over the ones the new CommitCheck has just read.
  // Without that it would compare the present session with itself.
  CommitCheck check;
  check.revocationVersion = revocationVersion_;
  check.generation = generation_;
  co_return co_await check.holds();
}

QCoro::Task<HttpResponse> sendFully(std::shared_ptr<HttpClient> client, HttpRequest request) {
  // The qualified name is needed: inside user_session a plain sendFully would name this function
  // again. The same goes for tryRefresh below.
  return maralen::sendFully(std::move(client), std::move(request));
}

QCoro::Task<HttpHeaders> headers(std::shared_ptr<HttpClient> client) {
  return headersFor(std::move(client));
}

QCoro::Task<std::optional<QString>> accessToken(std::shared_ptr<HttpClient> client) {
  return authToken(std::move(client));
}

QCoro::Task<bool> tryRefresh(std::shared_ptr<HttpClient> client) {
  return maralen::tryRefresh(std::move(client));
}

QCoro::Task<void> signOut() {
  SessionState& s = session();
  // The flag and the generation change before the first suspension, so a refresh or profile load
  // that resumes during the removals already fails its check and stores nothing.
  s.ended = true;
  ++s.generation;
  std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
  co_await tokens->deleteToken();
  co_await tokens->deleteRefreshToken();
  PrefsStore prefs = co_await PrefsStore::getInstance();
  co_await prefs.remove(kUserDataKey);
  co_await forgetSessionCounters();
  // Sent last, when the tokens, the user record and the counters have been dealt with, so a
  // listener that reads the stores does not meet the old session. It is sent even if the session
  // had already ended.
  emit session().channel.changed();
}

QCoro::Task<std::optional<QString>> writeUser(UserModel user) {
  return writeLocalUser(std::move(user));
}

}  // namespace user_session

UserService::UserService() : UserService(std::make_shared<AccountSecurityClient>(RoutingHttpClient::create(), true)) {}

// Every instance passes here, but only the first in a context connects to the revocations; a
// second connection would run the handler twice for each one.
UserService::UserService(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {
  SessionState& s = session();
  if (!s.subscribed) {
    s.subscribed = true;
    // Kept for the life of the context: the connection ends with the
    // channel or the session state, whichever goes first.
    QObject::connect(&AccountSecurityClient::sessionRevocations(), &SessionRevocationChannel::revoked, &s.channel, [] {
      setSessionEnded(true);
      // A slot cannot await, so the removal runs as a task of its own while the session already
      // counts as ended.
      spawn(forgetSessionCounters(), QStringLiteral("forget the profile counters"));
    });
  }
}

UserService::~UserService() = default;

void UserService::dispose() {
  // Closes the client object itself, which coroutines already running hold as well.
  client_->close();
}

SessionChangeChannel& UserService::sessionChanges() {
  return session().channel;
}

bool UserService::isSessionEnded() {
  return session().ended;
}

QString UserService::baseUrl() {
  return ApiConfig::primaryBaseUrl();
}

QCoro::Task<std::optional<QString>> UserService::getAuthToken() {
  // The client is passed by value, so the task holds its own reference and does not need this
  // service to outlive it. The other forwarding methods work the same way.
  return authToken(client_);
}

QCoro::Task<std::optional<QString>> UserService::refreshAuthToken(std::optional<QString> refusedToken) {
  return refreshedToken(client_, std::move(refusedToken));
}

QCoro::Task<bool> UserService::tryRefreshSession() {
  return tryRefresh(client_);
}

QCoro::Task<HttpHeaders> UserService::getHeaders() {
  return headersFor(client_);
}

QCoro::Task<bool> UserService::isLoggedIn() {
  // The client is a parameter and not a capture: captures live in the closure, which is gone once
  // this method returns, while parameters are kept in the coroutine's own frame.
  auto run = [](std::shared_ptr<HttpClient> client) -> QCoro::Task<bool> {
    if (session().ended) co_return false;
    co_return !isBlank(co_await authToken(client));
  };
  return run(client_);
}

QCoro::Task<void> UserService::logout() {
  return user_session::signOut();
}

QCoro::Task<std::optional<UserModel>> UserService::loadLocalUserData() {
  return readLocalUser();
}

QCoro::Task<std::optional<UserModel>> UserService::getCurrentUser() {
  return currentUser(client_);
}

QCoro::Task<void> UserService::saveUserData(UserModel user) {
  co_await writeLocalUser(std::move(user));
}

QCoro::Task<HttpResponse> UserService::sendAuthorized(HttpRequest request) {
  return sendAuthorizedWith(client_, std::move(request));
}

// --- Tokens ------------------------------------------------------------------

std::optional<QString> UserService::normalizeToken(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  QString text = value->trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Cuts one "bearer " prefix in any letter case, so "BEARER  abc" becomes "abc".
  if (text.left(7).toLower() == u"bearer ") text = text.mid(7).trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Words that stand for a missing value once it has been turned into text. As tokens they would
  // make a signed-out user look signed in.
  const QString lower = text.toLower();
  if (lower == u"null" || lower == u"undefined" || lower == u"none" || lower == u"n/a") return std::nullopt;
  // It goes into an "Authorization" header: visible ASCII only, so it can
  // never add a header or break the one it is in.
  for (const QChar c : text)
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return std::nullopt;
  return text;
}

// Accepts a number by its JSON text, so 12345 becomes "12345". Booleans, null, arrays and objects
// are no token.
std::optional<QString> UserService::normalizeToken(const Json& value) {
  if (value.is_string()) return normalizeToken(std::optional<QString>(fromStd(value.get_ref<const std::string&>())));
  if (value.is_number()) return normalizeToken(std::optional<QString>(QString::fromUtf8(dumpJson(value))));
  return std::nullopt;
}

// The order is the priority: where an object holds several of these keys, the first one listed
// with a usable value wins.
const QStringList& UserService::accessTokenKeys() {
  static const QStringList kKeys = {
      QStringLiteral("token"),    QStringLiteral("accessToken"), QStringLiteral("access_token"), QStringLiteral("jwt"),
      QStringLiteral("jwtToken"), QStringLiteral("bearerToken"), QStringLiteral("idToken")};
  return kKeys;
}

const QStringList& UserService::refreshTokenKeys() {
  static const QStringList kKeys = {QStringLiteral("refreshToken"), QStringLiteral("refresh_token"),
                                    QStringLiteral("refreshJwt"), QStringLiteral("refreshJWT")};
  return kKeys;
}

// Looks for a token in three steps at each object: its own keys, then the usual wrapper keys, then
// whatever else is nested. Depths 0 to 6 are searched and 7 is not, which bounds the recursion.
// Arrays take up a level of their own.
std::optional<QString> UserService::extractTokenRecursive(const Json& value, const QStringList& keys, int depth) {
  if (depth >= 7) return std::nullopt;
  if (value.is_array()) {
    for (const Json& element : value)
      if (auto token = extractTokenRecursive(element, keys, depth + 1)) return token;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;

  // The object's keys lower-cased; of colliding keys the later value wins,
  // in the place of the first.
  std::vector<std::pair<QString, const Json*>> entries;
  QHash<QString, qsizetype> index;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const QString key = fromStd(it.key()).toLower();
    if (const auto found = index.constFind(key); found != index.constEnd()) {
      entries[*found].second = &it.value();
    } else {
      index.insert(key, qsizetype(entries.size()));
      entries.emplace_back(key, &it.value());
    }
  }
  const auto lookup = [&](const QString& key) -> const Json* {
    const auto found = index.constFind(key.toLower());
    return found == index.constEnd() ? nullptr : entries[*found].second;
  };

  // Goes by the order of `keys`, not by the order in the object, and ignores letter case, so
  // "AccessToken" is found as well. A value that is no usable token does not end the search.
  for (const QString& key : keys)
    if (const Json* candidate = lookup(key))
      if (auto token = normalizeToken(*candidate)) return token;
  // Searched here first; the walk below need not search them again, since
  // it would search them at the same depth and find the same nothing.
  QSet<QString> searched;
  for (const char* wrapper : {"data", "result", "payload", "auth", "tokens", "session"}) {
    const QString key = QString::fromLatin1(wrapper);
    if (const Json* nested = lookup(key)) {
      searched.insert(key);
      if (auto token = extractTokenRecursive(*nested, keys, depth + 1)) return token;
    }
  }
  for (const auto& [key, nested] : entries) {
    // Plain values were covered by the key lookup above, so only objects and arrays are entered
    // here.
    if (!nested->is_structured() || searched.contains(key)) continue;
    if (auto token = extractTokenRecursive(*nested, keys, depth + 1)) return token;
  }
  return std::nullopt;
}

std::optional<QString> UserService::extractTokenFromResponse(const Json& answer) {
  return extractTokenRecursive(answer, accessTokenKeys());
}

std::optional<QString> UserService::extractRefreshTokenFromResponse(const Json& answer) {
  return extractTokenRecursive(answer, refreshTokenKeys());
}

std::optional<QString> UserService::extractBearerFromHeaders(const HttpHeaders& headers) {
  return normalizeToken(headers.find(u"authorization"));
}

std::optional<QString> UserService::extractRefreshTokenFromHeaders(const HttpHeaders& headers) {
  return normalizeToken(headers.find(u"x-refresh-token"));
}

// One of these keys is enough, whatever its value; the names are matched with their exact letter
// case.
bool UserService::looksLikeUserMap(const Json& object) {
  if (!object.is_object()) return false;
  for (const char* key : {"id", "userId", "username", "userName", "email"})
    if (object.contains(key)) return true;
  return false;
}

// Takes the most explicit place first: "user" at the top, then "user" inside a wrapper, then the
// wrapper itself, and last the whole answer. {"data":{"id":5}} gives {"id":5}.
std::optional<Json> UserService::extractUserDataFromResponse(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  if (const auto user = answer.find("user"); user != answer.end() && user->is_object()) return *user;
  for (const char* wrapper : {"data", "result", "payload"}) {
    const auto nested = answer.find(wrapper);
    if (nested == answer.end() || !nested->is_object()) continue;
    if (const auto user = nested->find("user"); user != nested->end() && user->is_object()) return *user;
    if (looksLikeUserMap(*nested)) return *nested;
  }
  if (looksLikeUserMap(answer)) return answer;
  return std::nullopt;
}

// --- Claims ------------------------------------------------------------------

std::optional<Json> UserService::decodeJwtPayload(const QString& token) {
  if (token.size() > kMaxDecodedTokenLength) return std::nullopt;
  const QStringList parts = token.split(u'.');
  // Two parts are enough, since only the second one, the payload, is read.
  if (parts.size() < 2) return std::nullopt;
  const QString& encoded = parts.at(1);
  // Refused before toLatin1(), which cannot represent every character and would replace some of
  // them silently.
  for (const QChar c : encoded)
    if (c.unicode() > 0x7F) return std::nullopt;
  // JWT segments come without padding, so it is added up to a multiple of four: ten characters get
  // two "=".
  QByteArray bytes = encoded.toLatin1();
  while (bytes.size() % 4 != 0) bytes.append('=');
  // Without the abort flag, characters outside the alphabet would be skipped and a damaged payload
  // might still decode.
  const auto decoded =
      QByteArray::fromBase64Encoding(bytes, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  try {
    Json payload = parseJsonBounded(*decoded);
    if (payload.is_object()) return payload;
  } catch (const FormatError&) {
  }
  return std::nullopt;
}

// A token that cannot be decoded, or whose "exp" is missing or not a whole number, counts as not
// expired. It is then sent as it is, and the server's 401 leads to the refresh instead.
bool UserService::isJwtExpired(const QString& token) {
  const std::optional<Json> payload = decodeJwtPayload(token);
  if (!payload) return false;
  const auto exp = payload->find("exp");
  if (exp == payload->end()) return false;
  const QString text = UserModel::textForm(*exp).value_or(QString()).trimmed();
  bool ok = false;
  const qint64 seconds = text.toLongLong(&ok);
  if (!ok) return false;
  // exp * 1000 > now + margin, without overflowing for any exp.
  const qint64 threshold = Clock::current().nowMs() + kExpiryMarginMs;
  // Rounds down, also below zero, where integer division alone would round up: 1500 ms gives 1 s
  // and -1500 ms gives -2 s. At 1500 ms an "exp" of 2 still holds and an "exp" of 1 has expired.
  const qint64 thresholdSeconds = threshold >= 0 ? threshold / 1000 : -((-threshold + 999) / 1000);
  return !(seconds > thresholdSeconds);
}

QStringList UserService::extractRolesFromToken(const QString& token) {
  if (token.trimmed().isEmpty()) return {};
  const std::optional<Json> payload = decodeJwtPayload(token.trimmed());
  if (!payload) return {};
  QStringList collected;
  // All four claims are read and joined, rather than stopping at the first that is present.
  for (const QString& claim : {QStringLiteral("roles"), QStringLiteral("role"), kRole2008, kRole2005}) {
    const auto it = payload->find(toStd(claim));
    if (it != payload->end()) UserModel::collectRoleTexts(*it, collected);
  }
  QStringList roles;
  QSet<QString> seen;
  for (const QString& role : collected) {
    // Compares without regard to case or outer spaces but keeps the first spelling and the order:
    // "Admin", "admin " and "Editor" give "Admin" and "Editor".
    const QString key = role.trimmed().toLower();
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    roles.append(role.trimmed());
  }
  return roles;
}

std::optional<UserModel> UserService::buildUserFromToken(const QString& token) {
  const std::optional<Json> payload = decodeJwtPayload(token.trimmed());
  if (!payload) return std::nullopt;
  UserModel user;
  user.id = claimText(*payload, {QStringLiteral("userId"), QStringLiteral("sub"), kNameId2005, kNameId2008});
  user.username =
      claimText(*payload, {QStringLiteral("username"), QStringLiteral("unique_name"), kName2005, kName2008});
  user.email = claimText(*payload, {QStringLiteral("email")});
  user.setRoles(extractRolesFromToken(token));
  // A payload with none of these four names nobody, so it gives no user rather than an empty one.
  if (!user.id && !user.username && !user.email && user.roles().isEmpty()) return std::nullopt;
  return user;
}

std::optional<UserModel> UserService::mergeLocalUserWithToken(const std::optional<UserModel>& local,
                                                              const QString& rawToken) {
  if (session().ended) return std::nullopt;
  const QString token = rawToken.trimmed();
  const QStringList tokenRoles = extractRolesFromToken(token);
  if (local) {
    // With a stored user, the token adds roles and nothing else; the stored id, name and email
    // stay even where the token's claims differ.
    if (tokenRoles.isEmpty()) return local;
    Json object = local->toJson();
    // The user is rebuilt through its JSON form, so the joined list is read by the same rules as a
    // stored record.
    object["roles"] = toJson(local->roles() + tokenRoles);
    return UserModel::fromJson(object);
  }
  if (token.isEmpty()) return std::nullopt;
  return buildUserFromToken(token);
}

UserModel UserService::userFromProfileAnswer(const Json& body, const QString& token,
                                             const std::optional<UserModel>& local) {
  Json answer = body.is_object() ? body : Json::object();
  // The token's roles come before the stored user's. They are only a fallback: a "roles" key in
  // the answer is left alone at first.
  QStringList roleList = extractRolesFromToken(token);
  if (local) roleList += local->roles();
  if (!answer.contains("roles") && !roleList.isEmpty()) answer["roles"] = toJson(roleList);
  // An answer without an id takes the token's, or failing that the stored user's, so the record
  // still tells whose it is.
  if (!answer.contains("id") && !answer.contains("userId") && !answer.contains("Id")) {
    std::optional<QString> id;
    if (const std::optional<UserModel> fromToken = buildUserFromToken(token)) id = fromToken->id;
    if (!id && local) id = local->id;
    if (id) answer["id"] = toStd(*id);
  }
  UserModel user = UserModel::fromJson(answer);
  // The answer had a "roles" key, but no role could be read from it, as with an empty list. The
  // fallback roles then replace it and the user is built a second time.
  if (user.roles().isEmpty() && !roleList.isEmpty()) {
    answer["roles"] = toJson(roleList);
    user = UserModel::fromJson(answer);
  }
  return user;
}

}  // namespace maralen
