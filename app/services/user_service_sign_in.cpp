// UserService: password sign-in, registration, Google and Apple sign-in, the
// social settings, and the texts made of refused answers.
#include "services/account_security_client.h"
#include "services/device_id_service.h"
#include "services/diagnostic_sanitizer.h"
#include "services/user_service.h"
#include "services/user_service_session.h"
#include "storage/prefs_store.h"
#include "storage/token_store.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QDebug>

#include <exception>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

namespace maralen {
namespace {

// Turns credentials, Google or Apple tokens, and registration data into a stored session, and
// reads the public sign-in settings. An answer goes from postSignIn through answerText and
// parseJsonBounded to readSignInAnswer, which picks out the tokens and the user. The stores are
// then written in a fixed order, access token, refresh token, user, and listeners hear of the
// session only after that. Refused answers become user-facing text through refusalMessage and
// parseErrorMessage. An AccountRestrictionException passes out of each flow instead of being
// turned into a message, and the Apple flow signs out before passing it on.
const QString kTimedOut = QStringLiteral("Серверге қосылу уақыты аяқталды");

// An HttpException answers for itself, so one that is not a timeout gives false without the second
// test. The pointer form of dynamic_cast gives null on a mismatch instead of throwing, which lets
// this run inside a catch handler.
bool isTimeout(const std::exception& error) {
  if (const auto* http = dynamic_cast<const HttpException*>(&error)) return http->isTimeout();
  return dynamic_cast<const TimeoutError*>(&error) != nullptr;
}

// Exception text may carry request details, so it goes through sanitizeDiagnosticText before it
// reaches the log.
QString logText(const std::exception& error) {
  return sanitizeDiagnosticText(QString::fromUtf8(error.what()));
}

QString statusText(int status) {
  return QString::number(status);
}

// The message of a refused answer, or `fallback` followed by the status and
// ")" when the answer carries none.
QString refusalMessage(const HttpResponse& response, const QString& fallback) {
  const std::optional<QString> parsed =
      UserService::parseErrorMessage(UserService::answerText(response), response.statusCode);
  if (parsed && !parsed->isEmpty()) return *parsed;
  // The fallback must end with an opening parenthesis, because only the closing one is added here.
  // An empty answer with status 418 has no friendly text, so "Кіру сәтсіз аяқталды (" becomes
  // "Кіру сәтсіз аяқталды (418)".
  return fallback + statusText(response.statusCode) + u')';
}

// Trimmed; none when nothing is left.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  // Blank text counts as absent, so the payload builders leave the key out instead of sending an
  // empty string.
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// The common sign-in request: a JSON POST with the identity headers and no
// credentials.
QCoro::Task<HttpResponse> postSignIn(std::shared_ptr<HttpClient> client, QString path, Json payload,
                                     qint64 timeLimitMs) {
  auto identityLoad = DeviceIdService::instance().buildIdentityHeaders();
  const QMap<QString, QString> identity = co_await identityLoad;
  HttpRequest request(QStringLiteral("POST"), QUrl(UserService::baseUrl() + path));
  request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  for (auto it = identity.cbegin(); it != identity.cend(); ++it) request.headers().set(it.key(), it.value());
  request.setBody(dumpJson(payload));
  // The limit is a parameter because the Apple flow passes what is left of its own budget, while
  // the other callers pass kRequestTimeoutMs.
  request.setDeadlineMs(timeLimitMs);
  co_return co_await user_session::sendFully(std::move(client), std::move(request));
}

// A GET of a public settings endpoint: JSON accepted, nothing else sent.
QCoro::Task<HttpResponse> getPublic(std::shared_ptr<HttpClient> client, QString path) {
  HttpRequest request(QStringLiteral("GET"), QUrl(UserService::baseUrl() + path));
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  request.setDeadlineMs(UserService::kRequestTimeoutMs);
  co_return co_await user_session::sendFully(std::move(client), std::move(request));
}

// --- Storing a new session ---------------------------------------------------

// The access token of a new session. The change is announced once the rest
// of the session is stored too (announceSignIn), so a listener never sees a
// token without its user.
QCoro::Task<void> saveAuthToken(QString token) {
  // Must come before the first co_await. Once this coroutine is suspended, a refresh or profile
  // load from the old session may finish, and by then it has to find its session replaced so that
  // it does not store its result over the new one.
  user_session::replace();
  PrefsStore prefs = co_await PrefsStore::getInstance();
  // The entry under kSessionRevokedKey is removed before the token is written, so the new token is
  // not stored beside an entry left by an earlier session.
  co_await prefs.remove(QString::fromLatin1(UserService::kSessionRevokedKey));
  std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
  co_await tokens->writeToken(token);
}

// An answer without a refresh token deletes the stored one. Otherwise the refresh token of an
// earlier session would stay next to the new access token.
QCoro::Task<void> saveRefreshToken(std::optional<QString> token) {
  std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
  if (token)
    co_await tokens->writeRefreshToken(*token);
  else
    co_await tokens->deleteRefreshToken();
}

// Turning the flag off announces the change itself when the session had
// ended; a session that was open gets its one announcement here.
void announceSignIn() {
  if (!user_session::setEnded(false)) user_session::announce();
}

// Checks everything before it stores anything: a missing access token or an unrecognisable user
// throws while the previous session is still untouched. When the answer has no user record, one is
// built from the access token itself. A trace label adds one log line at the end; without it
// nothing is logged.
QCoro::Task<UserModel> finalizeAuth(HttpHeaders headers, Json answer, std::optional<QString> traceLabel) {
  const SignInAnswer read = UserService::readSignInAnswer(answer, headers);
  if (!read.accessToken) throw UserServiceException(QStringLiteral("Кіру токені алынбады"));
  Json userObject;
  if (read.user) {
    userObject = *read.user;
  } else if (const std::optional<UserModel> fromToken = UserService::buildUserFromToken(*read.accessToken)) {
    userObject = fromToken->toJson();
  } else {
    throw UserServiceException(QStringLiteral("Пайдаланушы деректері танылмады"));
  }
  // Converted ahead of the first store call, so a record that fails to convert cannot leave a new
  // token behind without a user.
  const UserModel user = UserModel::fromJson(userObject);

  // Each step is awaited before the next begins, and announceSignIn comes last. Moving it up would
  // let a listener react while the refresh token or user of the previous session is still in the
  // store.
  co_await saveAuthToken(*read.accessToken);
  co_await saveRefreshToken(read.refreshToken);
  co_await user_session::writeUser(user);
  announceSignIn();
  // The line says only whether the tokens were stored or absent. Keep the token values themselves
  // out of it.
  if (traceLabel)
    qDebug().noquote() << QStringLiteral("[%1] token %2, refresh token %3, session established")
                              .arg(*traceLabel, QStringLiteral("stored"),
                                   read.refreshToken ? QStringLiteral("stored") : QStringLiteral("absent"));
  co_return user;
}

// --- Password sign-in --------------------------------------------------------

QCoro::Task<UserModel> loginWith(std::shared_ptr<HttpClient> client, QString username, QString password) {
  Json payload = Json::object();
  payload["Username"] = toStd(username);
  payload["Password"] = toStd(password);
  // Declared outside the try block because the status checks below still need it. What those
  // checks throw is therefore not seen by the handlers here, which deal with failures of the
  // request alone.
  HttpResponse response;
  try {
    auto sending =
        postSignIn(client, QStringLiteral("/api/Auth/login"), std::move(payload), UserService::kRequestTimeoutMs);
    response = co_await sending;
  } catch (const AccountRestrictionException&) {
    throw;
  } catch (const std::exception& error) {
    if (isTimeout(error)) throw UserServiceException(QStringLiteral("Connection timed out"));
    throw;
  }

  // 401 and 404 get fixed texts without a look at the body. Other statuses go through
  // refusalMessage, which prefers the server's own words. Only 200 counts as success here, so even
  // a 201 ends as a refusal.
  if (response.statusCode == 401) throw UserServiceException(QStringLiteral("Invalid username or password"));
  if (response.statusCode == 404) throw UserServiceException(QStringLiteral("Login endpoint not found"));
  if (response.statusCode != 200)
    throw UserServiceException(refusalMessage(response, QStringLiteral("Кіру сәтсіз аяқталды (")));
  if (!UserService::isJsonAnswer(response))
    throw UserServiceException(QStringLiteral("Login API returned non-JSON format"));

  // Malformed JSON throws out of this function, and nothing has been stored at this point.
  const Json body = parseJsonBounded(UserService::answerText(response));
  SignInAnswer read;
  // A body that is not an object leaves the answer empty, so the missing user is reported just
  // below together with the JSON type. An array, for example, ends the message with "format:
  // array".
  if (body.is_object()) read = UserService::readSignInAnswer(body, response.headers);
  if (!read.user)
    throw UserServiceException(QStringLiteral("Unable to parse user data, format: ") +
                               QString::fromLatin1(body.type_name()));
  const UserModel user = UserModel::fromJson(*read.user);

  // A user without an access token is still a successful answer. The stored access token is then
  // deleted, so that the new user record is not paired with a token from an earlier session.
  if (read.accessToken) {
    co_await saveAuthToken(*read.accessToken);
  } else {
    std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
    co_await tokens->deleteToken();
  }
  co_await saveRefreshToken(read.refreshToken);
  co_await user_session::writeUser(user);
  // Without an access token nothing new was signed in: the flag alone may
  // change, and announces itself when it does.
  if (read.accessToken)
    announceSignIn();
  else
    user_session::setEnded(false);
  co_return user;
}

// --- Registration --------------------------------------------------------------

Json registrationPayload(int shape, const QString& email, const QString& password, const QString& username) {
  // The columns have a fixed meaning: user name, password, e-mail, picture. Shape 2, for example,
  // sends the e-mail as "emailAddress" and the name as "userName". A new row also needs the array
  // size and the loop limit in registerWith raised.
  static const char* const kKeys[4][4] = {
      {"username", "password", "email", "profileImageUrl"},
      {"Username", "Password", "Email", "ProfileImageUrl"},
      {"userName", "password", "emailAddress", "profileImageUrl"},
      {"name", "password", "email", "profileImageUrl"},
  };
  const char* const* keys = kKeys[shape];
  Json payload = Json::object();
  payload[keys[0]] = toStd(username);
  payload[keys[1]] = toStd(password);
  // The e-mail is optional, so an empty one is left out of the payload altogether.
  if (!email.isEmpty()) payload[keys[2]] = toStd(email);
  payload[keys[3]] = "/images/default_profile.png";
  return payload;
}

// Tries the user name first and then the e-mail, since the server may accept either as the login.
// An empty result means that the account was registered but neither attempt signed in, so ordinary
// failures are logged here and not thrown.
QCoro::Task<std::optional<UserModel>> loginAfterRegister(std::shared_ptr<HttpClient> client,
                                                         std::optional<QString> email, QString password,
                                                         QString username) {
  try {
    auto first = loginWith(client, username, password);
    // The await has to stay inside the try block: a failed sign-in throws at this point, and the
    // handlers below turn it into the second attempt.
    co_return co_await first;
  } catch (const AccountRestrictionException&) {
    // A restriction is a decision about the account, not about the login name, so trying again by
    // e-mail would only hide it from the caller.
    throw;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the sign-in after registration failed:" << logText(error);
  }
  const QString byEmail = email.value_or(QString()).trimmed();
  if (byEmail.isEmpty()) co_return std::nullopt;
  try {
    auto second = loginWith(client, byEmail, password);
    co_return co_await second;
  } catch (const AccountRestrictionException&) {
    throw;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the sign-in by e-mail after registration failed:" << logText(error);
  }
  co_return std::nullopt;
}

// Goes through three endpoints with four payload shapes each, at most 12 requests, until one is
// accepted. It then signs in, either from the registration answer itself or with a separate login.
// An empty result means registered but not signed in; a failed registration throws.
QCoro::Task<std::optional<UserModel>> registerWith(std::shared_ptr<HttpClient> client, QString rawEmail,
                                                   QString rawPassword, QString rawUsername) {
  // The trimmed values serve both the registration requests and the login that follows, so both
  // send the same credentials.
  const QString email = rawEmail.trimmed();
  const QString password = rawPassword.trimmed();
  const QString username = rawUsername.trimmed();
  if (username.isEmpty() || password.isEmpty())
    throw UserServiceException(QStringLiteral("Тіркелу үшін логин мен құпиясөзді толтырыңыз"));

  static const QStringList kEndpoints = {QStringLiteral("/api/Auth/register"), QStringLiteral("/api/Auth/signup"),
                                         QStringLiteral("/api/User/register")};
  // Holds the best explanation so far for the case that no attempt is accepted.
  std::optional<QString> lastMessage;
  std::optional<HttpResponse> accepted;
  for (const QString& endpoint : kEndpoints) {
    for (int shape = 0; shape < 4 && !accepted; ++shape) {
      HttpResponse response;
      try {
        auto sending = postSignIn(client, endpoint, registrationPayload(shape, email, password, username),
                                  UserService::kRequestTimeoutMs);
        response = co_await sending;
      } catch (const AccountRestrictionException&) {
        throw;
      } catch (const std::exception& error) {
        // A failed request gives its text only when there is none yet, then the next shape is
        // tried. It does not replace a message the server has already sent.
        if (!lastMessage) lastMessage = isTimeout(error) ? kTimedOut : UserService::failureText(error);
        continue;
      }
      const int status = response.statusCode;
      // 204 counts as success although it has no body. The body check further down then sends it
      // to the separate sign-in.
      if (status == 200 || status == 201 || status == 204) {
        accepted = std::move(response);
        break;
      }
      // This endpoint does not exist or does not take a POST, which says nothing about the user's
      // data. No message is kept, so if all 12 attempts end this way, the "service unavailable"
      // text is thrown.
      if (status == 404 || status == 405) continue;
      // A conflict ends the search at once: the login or e-mail is already taken, and another
      // spelling of the same data would not change that.
      if (status == 409) throw UserServiceException(QStringLiteral("Бұл логин немесе email бұрын тіркелген"));
      const QString message = refusalMessage(response, QStringLiteral("Тіркелу қатесі ("));
      // The server is asking for fewer requests, so the remaining endpoints and shapes are not
      // tried.
      if (status == 429) throw UserServiceException(message);
      // The first message stays unless it is generic and a later one is specific. After "Bad
      // Request" from shape 0, "Email is required" from shape 1 takes its place, and "Password too
      // short" from shape 2 then changes nothing.
      if (!lastMessage)
        lastMessage = message;
      else if (UserService::isGenericErrorText(*lastMessage) && !UserService::isGenericErrorText(message))
        lastMessage = message;
    }
    // The break above leaves only the loop over shapes; this one stops the loop over endpoints, so
    // an account is not registered a second time.
    if (accepted) break;
  }
  if (!accepted) throw UserServiceException(lastMessage.value_or(QStringLiteral("Тіркелу сервисі қазір қолжетімсіз")));

  const QString body = UserService::answerText(*accepted);
  // An empty body, or one not declared as JSON, cannot hold a session, so control goes on to the
  // sign-in with the credentials.
  if (!body.trimmed().isEmpty() && UserService::isJsonAnswer(*accepted)) {
    const Json decoded = parseJsonBounded(body);
    if (decoded.is_object()) {
      try {
        auto finishing = finalizeAuth(accepted->headers, decoded, std::nullopt);
        co_return co_await finishing;
      } catch (const AccountRestrictionException&) {
        throw;
      } catch (const std::exception& error) {
        // The account exists; signing in with the credentials may still
        // work.
        qWarning().noquote() << "[UserService] the registration answer did not sign in:" << logText(error);
      }
    }
  }
  // An empty e-mail is passed as none, which leaves loginAfterRegister with the user name alone.
  auto signingIn =
      loginAfterRegister(client, email.isEmpty() ? std::nullopt : std::optional<QString>(email), password, username);
  co_return co_await signingIn;
}

// --- Google ----------------------------------------------------------------------

std::vector<Json> googlePayloads(const std::optional<QString>& idToken, const std::optional<QString>& accessToken,
                                 const std::optional<QString>& email, const std::optional<QString>& displayName) {
  // Absent values are left out and not sent as null.
  const auto put = [](Json& payload, const char* key, const std::optional<QString>& value) {
    if (value) payload[key] = toStd(*value);
  };
  std::vector<Json> payloads;
  Json first = {{"provider", "google"}};
  put(first, "idToken", idToken);
  put(first, "accessToken", accessToken);
  put(first, "email", email);
  put(first, "displayName", displayName);
  payloads.push_back(std::move(first));
  Json second = {{"Provider", "Google"}};
  put(second, "IdToken", idToken);
  put(second, "AccessToken", accessToken);
  put(second, "Email", email);
  payloads.push_back(std::move(second));
  // These shapes have room for a single token, so each token gets its own pair. The ID token's
  // pair comes before the access token's.
  if (idToken) {
    payloads.push_back(Json{{"provider", "google"}, {"token", toStd(*idToken)}});
    payloads.push_back(Json{{"type", "google"}, {"id_token", toStd(*idToken)}});
  }
  if (accessToken) {
    payloads.push_back(Json{{"provider", "google"}, {"token", toStd(*accessToken)}});
    payloads.push_back(Json{{"type", "google"}, {"access_token", toStd(*accessToken)}});
  }
  return payloads;
}

// Tries each payload at each endpoint until one answer completes a sign-in. With both tokens that
// is up to 9 × 6 = 54 requests, one after another. The access token is the first string argument
// and the ID token the last; both have the same type, so swapping them would still compile.
QCoro::Task<UserModel> loginWithGoogleVia(std::shared_ptr<HttpClient> client, std::optional<QString> rawAccess,
                                          std::optional<QString> rawName, QString rawEmail,
                                          std::optional<QString> rawId) {
  const std::optional<QString> idToken = UserService::normalizeToken(rawId);
  const std::optional<QString> accessToken = UserService::normalizeToken(rawAccess);
  // One token is enough, but at least one must be left after normalizeToken. Without this check
  // the first two payloads would be sent with no token in them.
  if (!idToken && !accessToken) throw UserServiceException(QStringLiteral("Google токені алынбады"));
  const std::vector<Json> payloads =
      googlePayloads(idToken, accessToken, trimmedOrNone(rawEmail), trimmedOrNone(rawName));

  static const QStringList kEndpoints = {
      QStringLiteral("/api/Auth/google-login"),        QStringLiteral("/api/Auth/google"),
      QStringLiteral("/api/Auth/google-signin"),       QStringLiteral("/api/Auth/googleSignIn"),
      QStringLiteral("/api/Auth/google-register"),     QStringLiteral("/api/Auth/google-quick-register"),
      QStringLiteral("/api/Auth/googleQuickRegister"), QStringLiteral("/api/Auth/external-login"),
      QStringLiteral("/api/Auth/social-login")};
  std::optional<QString> lastMessage;
  for (const QString& endpoint : kEndpoints) {
    for (const Json& payload : payloads) {
      try {
        auto sending = postSignIn(client, endpoint, payload, UserService::kRequestTimeoutMs);
        const HttpResponse response = co_await sending;
        const int status = response.statusCode;
        if (status == 200 || status == 201) {
          if (!UserService::isJsonAnswer(response)) {
            // A 200 that is not JSON is no sign-in. It is noted as the latest failure and the
            // search goes on with the next payload.
            lastMessage = QStringLiteral("Google арқылы кіру API JSON емес жауап берді");
            continue;
          }
          const Json body = parseJsonBounded(UserService::answerText(response));
          if (!body.is_object()) {
            lastMessage = QStringLiteral("Google арқылы кіру жауабы танылмады");
            continue;
          }
          // Runs inside the try block on purpose: an answer with no access token makes
          // finalizeAuth throw, and the handler below records that text and moves on to the next
          // payload.
          auto finishing = finalizeAuth(response.headers, body, std::nullopt);
          co_return co_await finishing;
        }
        // The message is left alone here, so a refusal from an earlier endpoint survives later
        // ones that do not exist. A 401 followed only by 404s still reports the text of the 401.
        if (status == 404 || status == 405) continue;
        lastMessage = refusalMessage(response, QStringLiteral("Google арқылы кіру сәтсіз ("));
      } catch (const AccountRestrictionException&) {
        throw;
      } catch (const std::exception& error) {
        // Here the latest failure wins, unlike in registration, where a specific message is kept.
        // A timeout also counts as one failed attempt and does not end the search.
        lastMessage = isTimeout(error) ? kTimedOut : UserService::failureText(error);
      }
    }
  }
  throw UserServiceException(lastMessage.value_or(QStringLiteral("Google арқылы кіру сервисі бапталмаған")));
}

// --- Apple -----------------------------------------------------------------------

void appleLog(const QString& line) {
  qDebug().noquote() << QStringLiteral("[AppleAuth] ") + line;
}

// Sends a single request to one endpoint. The identity token is required; the other details are
// added to the payload only when they hold something.
QCoro::Task<UserModel> loginWithAppleVia(std::shared_ptr<HttpClient> client, AppleSignInDetails details) {
  const std::optional<QString> identityToken = UserService::normalizeToken(details.identityToken);
  const std::optional<QString> authorizationCode = UserService::normalizeToken(details.authorizationCode);
  const std::optional<QString> userIdentifier = UserService::normalizeToken(details.userIdentifier);
  if (!identityToken) throw UserServiceException(QStringLiteral("Apple токені алынбады"));

  Json payload = {{"provider", "apple"}, {"idToken", toStd(*identityToken)}};
  if (authorizationCode) payload["authorizationCode"] = toStd(*authorizationCode);
  if (userIdentifier) payload["userIdentifier"] = toStd(*userIdentifier);
  if (const auto email = trimmedOrNone(details.email)) payload["email"] = toStd(*email);
  if (const auto name = trimmedOrNone(details.displayName)) payload["displayName"] = toStd(*name);
  if (const auto clientId = trimmedOrNone(details.clientId)) payload["clientId"] = toStd(*clientId);

  const qint64 startedMs = Clock::current().nowMs();
  const QString endpoint = QStringLiteral("/api/Auth/apple-login");
  std::optional<QString> lastMessage;
  // C++ does not allow co_await inside a catch handler, so a restriction is kept here and the
  // sign-out it calls for runs after the try block.
  std::exception_ptr restriction;
  {
    const qint64 elapsedMs = Clock::current().nowMs() - startedMs;
    if (elapsedMs >= UserService::kAppleBudgetMs) {
      appleLog(QStringLiteral("the 45 s budget has run out"));
      throw TimeoutError(kTimedOut);
    }
    // A clock that went back gives the whole budget, never more.
    const qint64 limitMs = elapsedMs < 0 ? UserService::kAppleBudgetMs : UserService::kAppleBudgetMs - elapsedMs;
    appleLog(QStringLiteral("POST %1, time limit %2 ms").arg(endpoint).arg(limitMs));
    try {
      auto sending = postSignIn(client, endpoint, payload, limitMs);
      const HttpResponse response = co_await sending;
      const int status = response.statusCode;
      appleLog(QStringLiteral("status %1").arg(status));
      if (status == 200 || status == 201) {
        if (!UserService::isJsonAnswer(response)) {
          lastMessage = QStringLiteral("Apple арқылы кіру API JSON емес жауап берді");
        } else {
          const Json body = parseJsonBounded(UserService::answerText(response));
          if (body.is_object()) {
            // The label makes finalizeAuth log the stored session under the same "[AppleAuth]"
            // prefix as the other lines of this flow.
            auto finishing = finalizeAuth(response.headers, body, QStringLiteral("AppleAuth"));
            co_return co_await finishing;
          }
          lastMessage = QStringLiteral("Apple арқылы кіру жауабы танылмады");
        }
      } else if (status != 404 && status != 405) {
        lastMessage = refusalMessage(response, QStringLiteral("Apple арқылы кіру сәтсіз ("));
        appleLog(QStringLiteral("refused: ") + *lastMessage);
      }
    } catch (const AccountRestrictionException&) {
      restriction = std::current_exception();
    } catch (const std::exception& error) {
      if (isTimeout(error)) {
        appleLog(QStringLiteral("the request ran out of time"));
        // The original timeout is passed on so that the caller can tell it by its type. The Google
        // flow turns it into a plain message instead.
        throw;
      }
      appleLog(QStringLiteral("failed: ") + logText(error));
      lastMessage = UserService::failureText(error);
    }
  }
  if (restriction) {
    appleLog(QStringLiteral("account restriction; signing out"));
    auto signingOut = user_session::signOut();
    // The sign-out is awaited before the restriction is thrown again, so a caller that receives
    // the restriction finds the sign-out finished.
    co_await signingOut;
    std::rethrow_exception(restriction);
  }
  throw UserServiceException(lastMessage.value_or(QStringLiteral("Apple арқылы кіру сервисі бапталмаған")));
}

// --- Settings look-ups -------------------------------------------------------------

// The JSON object of a 200 answer; none for anything else.
std::optional<Json> settingsObject(const HttpResponse& response) {
  // No result covers three cases alike: another status, malformed JSON, and JSON that is not an
  // object. Only FormatError is swallowed; other exceptions reach the look-up's own handler, which
  // logs them.
  if (response.statusCode != 200) return std::nullopt;
  try {
    const Json body = parseJsonBounded(UserService::answerText(response));
    if (body.is_object()) return body;
  } catch (const FormatError&) {
  }
  return std::nullopt;
}

// A failed look-up is logged and gives no ID, just like settings that hold none, so the caller
// cannot tell the two apart. Only an account restriction is thrown.
QCoro::Task<std::optional<QString>> googleClientIdVia(std::shared_ptr<HttpClient> client, bool preferWeb) {
  try {
    auto asking = getPublic(client, QStringLiteral("/api/Auth/google-config"));
    const HttpResponse response = co_await asking;
    const std::optional<Json> config = settingsObject(response);
    if (!config) co_return std::nullopt;
    co_return UserService::googleClientIdFromConfig(*config, preferWeb);
  } catch (const AccountRestrictionException&) {
    throw;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the Google settings could not be read:" << logText(error);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<SocialAuthConfig>> socialConfigVia(std::shared_ptr<HttpClient> client) {
  try {
    auto asking = getPublic(client, QStringLiteral("/api/Auth/social-config"));
    const HttpResponse response = co_await asking;
    const std::optional<Json> config = settingsObject(response);
    if (!config) co_return std::nullopt;
    // Converted inside the try block, so settings that cannot be read count as absent and do not
    // reach the caller as an exception.
    co_return SocialAuthConfig::fromJson(*config);
  } catch (const AccountRestrictionException&) {
    throw;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the social sign-in settings could not be read:" << logText(error);
  }
  co_return std::nullopt;
}

// The text form of a JSON value for messages: strings unchanged, other
// scalars written out, arrays and objects as compact JSON; null as nothing.
QString messageText(const Json& value) {
  return UserModel::textForm(value).value_or(QString()).trimmed();
}

// At most `limit` UTF-16 units, never splitting a surrogate pair.
QString cut(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return text;
  // The limit must be at least 1, because the unit before the cut is inspected. If a limit of 220
  // would end the text on the first half of a surrogate pair, 219 units are kept.
  qsizetype end = limit;
  if (text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end);
}

}  // namespace

// --- Public operations ---------------------------------------------------------------

QCoro::Task<UserModel> UserService::login(QString username, QString password) {
  // This and the other public operations are plain functions that start a coroutine and return its
  // task. The coroutine gets its own shared pointer to the client and its arguments by value, so
  // it does not use this object or the caller's variables after it suspends.
  return loginWith(client_, std::move(username), std::move(password));
}

QCoro::Task<std::optional<UserModel>> UserService::registerUser(QString email, QString password, QString username) {
  return registerWith(client_, std::move(email), std::move(password), std::move(username));
}

QCoro::Task<UserModel> UserService::loginWithGoogle(std::optional<QString> accessToken,
                                                    std::optional<QString> displayName, QString email,
                                                    std::optional<QString> idToken) {
  return loginWithGoogleVia(client_, std::move(accessToken), std::move(displayName), std::move(email),
                            std::move(idToken));
}

QCoro::Task<std::optional<QString>> UserService::fetchGoogleClientId(bool preferWeb) {
  return googleClientIdVia(client_, preferWeb);
}

QCoro::Task<UserModel> UserService::loginWithApple(AppleSignInDetails details) {
  return loginWithAppleVia(client_, std::move(details));
}

QCoro::Task<std::optional<SocialAuthConfig>> UserService::fetchSocialAuthConfig() {
  return socialConfigVia(client_);
}

// --- Reading answers ---------------------------------------------------------------------

bool UserService::isJsonAnswer(const HttpResponse& response) {
  // A substring test, because the header often carries parameters: "application/json;
  // charset=utf-8" has to match too.
  return response.headers.value(u"content-type").contains(u"application/json", Qt::CaseInsensitive);
}

// A declared charset decides first. Without one, JSON is read as UTF-8 and other text as Latin-1,
// which maps each byte to one character and so cannot fail on odd bytes.
QString UserService::answerText(const HttpResponse& response) {
  const QString contentType = response.headers.value(u"content-type");
  if (contentType.contains(QLatin1StringView("charset="), Qt::CaseInsensitive))
    return decodeHttpText(response.body, contentType);
  if (isJsonAnswer(response)) return QString::fromUtf8(response.body);
  return QString::fromLatin1(response.body);
}

// For callers that treat a wrong content type and malformed JSON alike, as no answer. Callers that
// need the parse error use parseJsonBounded directly.
std::optional<Json> UserService::answerJson(const HttpResponse& response) {
  if (!isJsonAnswer(response)) return std::nullopt;
  try {
    return parseJsonBounded(answerText(response));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// Reads only and stores nothing. For each token the body is asked first and the headers only when
// the body has none, so one token may come from the body and the other from a header. A body that
// is not an object gives an empty result, even if the headers hold tokens.
SignInAnswer UserService::readSignInAnswer(const Json& answer, const HttpHeaders& headers) {
  SignInAnswer read;
  if (!answer.is_object()) return read;
  read.accessToken = extractTokenFromResponse(answer);
  if (!read.accessToken) read.accessToken = extractBearerFromHeaders(headers);
  read.refreshToken = extractRefreshTokenFromResponse(answer);
  if (!read.refreshToken) read.refreshToken = extractRefreshTokenFromHeaders(headers);
  // A top-level "userId", "username" or "email" already makes the answer
  // itself the user record.
  read.user = extractUserDataFromResponse(answer);
  return read;
}

std::optional<QString> UserService::googleClientIdFromConfig(const Json& config, bool preferWeb) {
  if (!config.is_object()) return std::nullopt;
  // The result has three states: none when each spelling is missing or null, an empty string when
  // a value is there but unusable, and otherwise the trimmed ID. The first spelling with a value
  // that is not null ends the search, even if that value is blank.
  const auto idOf = [&](std::initializer_list<std::string_view> keys) -> std::optional<QString> {
    for (const std::string_view key : keys) {
      const auto it = config.find(std::string(key));
      if (it == config.end() || it->is_null()) continue;
      if (it->is_structured()) return QString();
      return UserModel::textForm(*it).value_or(QString()).trimmed();
    }
    return std::nullopt;
  };
  const std::optional<QString> ios = idOf({"iosClientId", "IosClientId"});
  const std::optional<QString> web = idOf({"webClientId", "WebClientId"});
  const std::optional<QString> general = idOf({"clientId", "ClientId"});
  const std::vector<std::optional<QString>> order = preferWeb ? std::vector<std::optional<QString>>{web, general, ios}
                                                              : std::vector<std::optional<QString>>{general, web};
  // Blank IDs are passed over here. With preferWeb set, a blank web ID and a general ID of "g",
  // the answer is "g".
  for (const std::optional<QString>& id : order)
    if (id && !id->isEmpty()) return id;
  return std::nullopt;
}

// Looks for the tags anywhere and not just at the start, so a comment or declaration ahead of them
// does not hide a page.
bool UserService::looksLikeHtml(const QString& text) {
  const QString lower = text.toLower();
  return lower.contains(u"<html") || lower.contains(u"<body") || lower.contains(u"</html>") ||
         lower.contains(u"<!doctype html");
}

// Tells registerWith which messages may be replaced by a more specific one. Two entries match
// texts made in this code: the friendly text for status 400 and the registration fallback "Тіркелу
// қатесі (". If either wording changes, this list must change with it, in lower case.
bool UserService::isGenericErrorText(const QString& text) {
  const QString lower = text.trimmed().toLower();
  return lower.isEmpty() || lower == u"сұраныс қате жіберілді" || lower == u"bad request" ||
         lower == u"request failed" || lower == u"тіркелу қатесі" ||
         lower == u"one or more validation errors occurred." || lower.startsWith(u"тіркелу қатесі (");
}

std::optional<QString> UserService::statusToFriendlyMessage(int status) {
  switch (status) {
    case 400: return QStringLiteral("Сұраныс қате жіберілді");
    case 401: return QStringLiteral("Кіру деректері қате немесе сессия аяқталды");
    case 403: return QStringLiteral("Бұл әрекетке рұқсат жоқ");
    case 404: return QStringLiteral("Қызмет табылмады");
    case 409: return QStringLiteral("Деректер қайшылығы анықталды");
    case 429: return QStringLiteral("Сұраныс тым жиі жіберілді, кейінірек қайталап көріңіз");
    case 500: return QStringLiteral("Сервер ішінде қате пайда болды");
    case 502: return QStringLiteral("Сервер уақытша қолжетімсіз (502 Bad Gateway)");
    case 503: return QStringLiteral("Сервис уақытша қолжетімсіз (503)");
    case 504: return QStringLiteral("Серверден жауап кешікті (504 Gateway Timeout)");
    default: break;
  }
  // Covers the server errors without a text of their own: 507 gives the general text ending in
  // "(507)". Statuses below 500 that are not listed, such as 418, give none, which lets
  // refusalMessage use its fallback.
  if (status >= 500) return QStringLiteral("Сервер уақытша қолжетімсіз (") + statusText(status) + u')';
  return std::nullopt;
}

// Goes from the most specific source to the least: the field errors, then the known message keys
// or the first array element, then the status text or the body itself. An empty or HTML body goes
// straight to the status text, so markup is not shown to the user.
std::optional<QString> UserService::parseErrorMessage(const QString& rawBody, int status) {
  const QString body = rawBody.trimmed();
  if (body.isEmpty() || looksLikeHtml(body)) return statusToFriendlyMessage(status);

  std::optional<Json> decoded;
  try {
    decoded = parseJsonBounded(body);
  } catch (const FormatError&) {
  }
  if (decoded && decoded->is_object()) {
    if (const auto errors = decoded->find("errors"); errors != decoded->end() && errors->is_object()) {
      for (const Json& value : *errors) {
        // A field may hold a list of messages or a single value; from a list only the first entry
        // is read. {"errors": {"Email": ["Email is required"]}} gives "Email is required", and a
        // field with an empty list is passed over.
        const QString text = value.is_array() && !value.empty() ? messageText(value.front())
                             : value.is_array()                 ? QString()
                                                                : messageText(value);
        if (!text.isEmpty()) return text;
      }
    }
    // The order is the priority. {"title": "Bad Request", "detail": "Name is taken"} gives "Name
    // is taken", because "title" is read last.
    for (const char* key : {"message", "error", "detail", "title"}) {
      const auto it = decoded->find(key);
      if (it == decoded->end()) continue;
      const QString text = messageText(*it);
      if (text.isEmpty()) continue;
      // Titles are often a fixed phrase that tells the user nothing, so the known ones are
      // skipped. The same phrase under "message" or "error" is still returned.
      if (std::string_view(key) == "title") {
        const QString lower = text.toLower();
        if (lower == u"one or more validation errors occurred." || lower == u"validation failed" ||
            lower == u"bad request")
          continue;
      }
      return text;
    }
  } else if (decoded && decoded->is_array() && !decoded->empty()) {
    const QString text = messageText(decoded->front());
    if (!text.isEmpty()) return text;
  }

  // Text from a failing server that yielded no message above may be internal detail, so the status
  // text replaces it. A 500 with a plain-text dump gives "Сервер ішінде қате пайда болды".
  if (status >= 500) return statusToFriendlyMessage(status);
  // Plain text from the server is a message, not a page: HTML was caught
  // above.
  return cut(body, 220);
}

// The text that the sign-in flows keep as their last message. UserServiceException is tested first
// so that its textForm is used even if it also counts as an AppError; exceptions of other types
// fall back to what().
QString UserService::failureText(const std::exception& error) {
  if (const auto* own = dynamic_cast<const UserServiceException*>(&error)) return own->textForm();
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->message();
  return QString::fromUtf8(error.what());
}

}  // namespace maralen
