/*
 * Passes requests to an inner client and looks for account restrictions in the answers. run()
 * reads the whole body of a refused request to one of the service's HTTPS origins, restrictionIn()
 * looks for a known code, and revokesSession() decides from path and code whether the session
 * ends. If so, revokeSession() raises the counter, clears the stored session and emits the signal
 * before the caller gets the rebuilt answer or an exception. Counter and channel belong to the
 * application context, so the clients in it share them.
 */
#include "services/account_security_client.h"

#include "config/api_config.h"
#include "storage/prefs_store.h"
#include "storage/token_store.h"
#include "utils/app_context.h"
#include "utils/json.h"
#include "utils/url_parts.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace maralen {
namespace {

// The revocations of the application context: the counter and the channel.
struct Revocations {
  qint64 counter = 0;
  SessionRevocationChannel channel;
};

Revocations& revocations() {
  return AppContext::current().get<Revocations>();
}

bool isInspectedStatus(int status) {
  return status == 400 || status == 401 || status == 403 || status == 429;
}

struct Restriction {
  QString code;
  std::optional<QString> serverMessage;
};

// The restriction carried by an answer body, if any: a UTF-8 JSON object
// whose "code" is one of the known codes.
std::optional<Restriction> restrictionIn(const QByteArray& body) {
  const auto parsed = tryParseJson(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto codeIt = parsed->find("code");
  if (codeIt == parsed->end()) return std::nullopt;
  const auto code = json::asString(*codeIt);
  // The table of built-in messages is also the list of known codes: an entry added there makes its
  // code recognised here and so able to end a session.
  if (!code || !AccountSecurityClient::restrictionMessage(*code)) return std::nullopt;
  Restriction out{*code, std::nullopt};
  const auto messageIt = parsed->find("message");
  if (messageIt != parsed->end()) {
    const auto message = json::asString(*messageIt);
    // A blank message is dropped, so the raising form falls back to the built-in text. Any other
    // is kept untrimmed.
    if (message && !message->trimmed().isEmpty()) out.serverMessage = *message;
  }
  return out;
}

// Must be called from a catch block, as there is no current exception elsewhere. Each failure is
// logged, but the first one is kept for the caller.
void remember(std::exception_ptr& first, const char* step) {
  qWarning().noquote() << "[AccountSecurity] revocation step failed:" << step << "-"
                       << describeException(std::current_exception());
  if (!first) first = std::current_exception();
}

}  // namespace

AccountSecurityClient::AccountSecurityClient(std::shared_ptr<HttpClient> inner, bool raiseOnRestriction)
    : inner_(std::move(inner)), raiseOnRestriction_(raiseOnRestriction) {}

AccountSecurityClient::~AccountSecurityClient() = default;

QCoro::Task<StreamedResponse> AccountSecurityClient::send(HttpRequest request) {
  // run() is static and gets its own share of the inner client, so a request under way doesn't
  // depend on this object staying alive.
  return run(inner_, raiseOnRestriction_, std::move(request));
}

void AccountSecurityClient::close() {
  inner_->close();
}

qint64 AccountSecurityClient::revocationVersion() {
  return revocations().counter;
}

SessionRevocationChannel& AccountSecurityClient::sessionRevocations() {
  // Ends with the application context, before the application object.
  return revocations().channel;
}

std::optional<QString> AccountSecurityClient::restrictionMessage(const QString& code) {
  static const QHash<QString, QString> kMessages = {
      {QStringLiteral("DEVICE_ACCOUNT_LIMIT"), QStringLiteral("Бір құрылғыда ең көбі 3 аккаунт қолдануға болады.")},
      {QStringLiteral("IP_ACCOUNT_LIMIT"),
       QStringLiteral("Бір IP мекенжайында 24 сағат ішінде ең көбі 3 аккаунт қолдануға болады.")},
      {QStringLiteral("ACCOUNT_DEVICE_LIMIT"), QStringLiteral("Бұл аккаунт үшін рұқсат етілген құрылғы саны толды.")},
      {QStringLiteral("DEVICE_MISMATCH"),
       QStringLiteral("Бұл сессия басқа құрылғыға тиесілі. Аккаунтқа қайта кіріңіз.")},
      {QStringLiteral("SESSION_REVOKED"), QStringLiteral("Сессия аяқталды. Аккаунтқа қайта кіріңіз.")},
      {QStringLiteral("SESSION_REAUTH_REQUIRED"), QStringLiteral("Құрылғыны тіркеу үшін аккаунтқа қайта кіріңіз.")},
      {QStringLiteral("SESSION_CONFLICT"), QStringLiteral("Сессия аяқталды. Аккаунтқа қайта кіріңіз.")},
      {QStringLiteral("DEVICE_ID_INVALID"), QStringLiteral("Құрылғы дерегі жарамсыз. Қолданбаны қайта ашыңыз.")},
      {QStringLiteral("REQUEST_SOURCE_REQUIRED"), QStringLiteral("Желі мекенжайын анықтау мүмкін болмады.")},
  };
  const auto it = kMessages.constFind(code);
  if (it == kMessages.constEnd()) return std::nullopt;
  return *it;
}

bool AccountSecurityClient::revokesSession(const QString& rawPath, const QString& code) {
  const QString path = rawPath.toLower();
  // On "/api/auth/login" a DEVICE_ACCOUNT_LIMIT keeps the session, but a DEVICE_MISMATCH ends it.
  // On "/api/auth/refresh" or a path outside "/api/auth/", each recognised code ends it. A path
  // ending in "/register" counts as no session request wherever it lies.
  const bool sessionRequest = !path.endsWith(u"/register") && (!path.startsWith(u"/api/auth/") ||
                                                               path.contains(u"refresh") || path.contains(u"logout"));
  return sessionRequest || code.startsWith(u"SESSION_") || code == u"DEVICE_MISMATCH";
}

QCoro::Task<StreamedResponse> AccountSecurityClient::run(std::shared_ptr<HttpClient> inner, bool raise,
                                                         HttpRequest request) {
  // Taken before the request is moved away; the origin check and the path rule below both need it.
  const QUrl url = request.url();
  StreamedResponse response = co_await inner->send(std::move(request));
  const bool inspected = isInspectedStatus(response.statusCode()) && url::isHttps(url) && ApiConfig::isAppOrigin(url);
  // Other answers go on with their body unread, so large downloads stay streamed.
  if (!inspected) co_return response;

  // Reading uses up the stream, so the answer has to be rebuilt from these bytes below, even when
  // they hold no restriction.
  const QByteArray body = co_await response.readAll();
  const auto restriction = restrictionIn(body);
  // Runs before the exception below, so the session is cleared in the raising form too. If a step
  // fails, that failure reaches the caller in place of the restriction.
  if (restriction && revokesSession(url.path(), restriction->code)) co_await revokeSession();
  if (restriction && raise)
    throw AccountRestrictionException(restriction->serverMessage.value_or(*restrictionMessage(restriction->code)));

  HttpHeaders headers = response.headers();
  if (restriction) headers.set(QString::fromLatin1(kRestrictionHeader), restriction->code);
  StreamedResponse out = StreamedResponse::fromBytes(response.statusCode(), response.reasonPhrase(), std::move(headers),
                                                     body, response.url());
  out.setRedirect(response.isRedirect());
  out.setPersistentConnection(response.persistentConnection());
  co_return out;
}

// Every step runs even when an earlier one failed: stopping half-way would
// leave the tokens of an ended session stored. The first failure is
// reported once all steps have run.
QCoro::Task<void> AccountSecurityClient::revokeSession() {
  ++revocations().counter;
  std::exception_ptr firstFailure;

  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    const bool stored = co_await prefs.setBool(QString::fromLatin1(kSessionRevokedKey), true);
    if (!stored) qWarning() << "[AccountSecurity] the revocation mark was not stored";
  } catch (...) {
    remember(firstFailure, "revocation mark");
  }

  // Stays null when the store can't be opened; both deletions are then skipped, while the cached
  // user is still removed.
  std::shared_ptr<TokenStore> tokens;
  try {
    tokens = co_await TokenStore::getInstance();
  } catch (...) {
    remember(firstFailure, "token store");
  }
  if (tokens) {
    try {
      co_await tokens->deleteToken();
    } catch (...) {
      remember(firstFailure, "access token");
    }
    // Has its own try block, so the refresh token is deleted even if deleting the access token
    // failed.
    try {
      co_await tokens->deleteRefreshToken();
    } catch (...) {
      remember(firstFailure, "refresh token");
    }
  }

  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    co_await prefs.remove(QString::fromLatin1(kUserDataKey));
  } catch (...) {
    remember(firstFailure, "cached user");
  }

  // Emitted before the rethrow, so listeners hear of the revocation even when a step failed.
  emit sessionRevocations().revoked();
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace maralen
