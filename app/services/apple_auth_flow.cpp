/*
 * Runs a sign-in as two awaited stages, credential then server, and turns their outcomes into a
 * result value. runFlow works on a shared state block rather than on the flow object, and that
 * block also holds the running flag that turns a second run away. Failures travel as exceptions
 * inside runFlow and are sorted in its handlers; only a failure of the log sink leaves it as an
 * exception. requestCredential is a ready body for the credential callback and already throws the
 * exception types those handlers tell apart.
 */
#include "services/apple_auth_flow.h"

#include "platform/apple_sign_in_provider.h"
#include "platform/http_client.h"
#include "services/user_service.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QUrl>

#include <typeinfo>

namespace maralen {
namespace {

const QString kMessageBusy = QStringLiteral("Кіру орындалып жатыр");
const QString kMessageNoToken = QStringLiteral("Apple токені алынбады");
const QString kMessageNoUser = QStringLiteral("Apple арқылы кіру сәтсіз аяқталды. Қайтадан көріңіз.");
const QString kMessageCredentialTimeout = QStringLiteral("Apple растауын күту уақыты аяқталды. Қайтадан көріңіз.");
const QString kMessageServerTimeout =
    QStringLiteral("Серверге қосылу уақыты аяқталды. Интернетті тексеріп, қайтадан көріңіз.");
const QString kMessageNotConfigured = QStringLiteral("Apple тіркелу бапталмаған (ClientId немесе RedirectUri жоқ)");

// A failure of the log sink, carried past the flow's own handlers.
struct LogSinkFailed {
  // The sink's own exception; runFlow rethrows it unwrapped, so the caller sees the original type.
  std::exception_ptr error;
};

// Two separate types report a time limit: TimeoutError, which stepWithinLimit also raises, and an
// HttpException that says so itself.
bool isTimeout(const std::exception& error) {
  if (dynamic_cast<const TimeoutError*>(&error)) return true;
  const auto* http = dynamic_cast<const HttpException*>(&error);
  return http && http->isTimeout();
}

// Nobody awaits this task, so an exception must go into the answer or it would be lost. After the
// limit has passed, the answer has already failed and the step's outcome arrives second.
QCoro::Task<void> driveStep(AppleAuthFlow::ServerStep step, AppleAuthCredentialPayload payload,
                            Completion<std::optional<UserModel>> answer) {
  try {
    auto stepping = step(std::move(payload));
    std::optional<UserModel> user = co_await stepping;
    answer.complete(std::move(user));
  } catch (...) {
    answer.fail(std::current_exception());
  }
}

// The server step, limited on the current clock; it goes on to its own end
// after the limit, unheard.
QCoro::Task<std::optional<UserModel>> stepWithinLimit(AppleAuthFlow::ServerStep step,
                                                      AppleAuthCredentialPayload payload, qint64 limitMs) {
  Completion<std::optional<UserModel>> answer(Resume::FromEventLoop);
  Clock* clock = &Clock::current();
  // Armed before the step starts, because a QCoro task runs at once up to its first suspension and
  // that work should count towards the limit. The callback settles its own copy of the answer.
  const Clock::TimerId limit = clock->callLater(limitMs, nullptr, [answer]() mutable {
    answer.fail(std::make_exception_ptr(TimeoutError(QStringLiteral("the server step ran out of time"))));
  });
  driveStep(std::move(step), std::move(payload), answer);
  try {
    std::optional<UserModel> user = co_await answer;
    // The current clock may have been destroyed during the await, so the saved pointer is used
    // only after this check.
    if (Clock::isLive(clock)) clock->cancel(limit);
    co_return user;
  } catch (...) {
    if (Clock::isLive(clock)) clock->cancel(limit);
    throw;
  }
}

}  // namespace

// Held by the flow and by each running coroutine, so a run can finish after the flow object is
// destroyed.
struct AppleAuthFlow::Shared {
  LogSink log;
  ServerStep serverStep;
  CredentialRequest credentialRequest;
  AppleAuthRunningFlag running;
};

namespace {

QCoro::Task<AppleAuthResult> runFlow(std::shared_ptr<AppleAuthFlow::Shared> shared) {
  // For use inside the try block: wrapping a sink failure keeps the handlers below from reporting
  // it as a failed sign-in.
  const auto log = [&shared](const QString& line) {
    if (!shared->log) return;
    try {
      shared->log(line);
    } catch (...) {
      throw LogSinkFailed{std::current_exception()};
    }
  };
  // For use before the try block and in its handlers, where a sink failure already leaves runFlow
  // without wrapping.
  const auto logOutside = [&shared](const QString& line) {
    if (shared->log) shared->log(line);
  };
  // Nothing is awaited between this test and raising the flag, so a second run on the same thread
  // cannot slip in between. The early return comes before Lower exists and therefore leaves the
  // active run's flag raised.
  if (shared->running.value()) {
    logOutside(QStringLiteral("Flow ignored: already in progress"));
    co_return AppleAuthResult::failure(kMessageBusy);
  }
  shared->running.set(true);
  // The flag falls whatever happens, even when the log sink fails.
  struct Lower {
    AppleAuthFlow::Shared* shared;
    ~Lower() { shared->running.set(false); }
  } lower{shared.get()};

  // Tells the handlers which timeout text to use. A server step still unfinished after 45,000 ms
  // raises TimeoutError while the stage is "backend", which selects the server message.
  QString stage = QStringLiteral("credential");
  AppleAuthResult result;
  try {
    log(QStringLiteral("Apple credential request started"));
    auto asking = shared->credentialRequest();
    AppleAuthCredentialPayload payload = co_await asking;
    // Both flags are taken before the payload is moved into the server step. Only the identity
    // token is required; a missing authorization code is just logged.
    const bool hasToken = !payload.identityToken.trimmed().isEmpty();
    const bool hasCode = !payload.authorizationCode.trimmed().isEmpty();
    log(QStringLiteral("Apple credential received hasIdentityToken=%1 hasAuthorizationCode=%2")
            .arg(hasToken ? u"true" : u"false", hasCode ? u"true" : u"false"));
    if (!hasToken) throw AppleAuthFailureException(kMessageNoToken);
    stage = QStringLiteral("backend");
    log(QStringLiteral("Backend login request started"));
    auto stepping = stepWithinLimit(shared->serverStep, std::move(payload), AppleAuthFlow::kStageTimeoutMs);
    std::optional<UserModel> user = co_await stepping;
    if (!user) throw AppleAuthFailureException(kMessageNoUser);
    log(QStringLiteral("Token saved / session established"));
    result = AppleAuthResult::success(std::move(*user));
  } catch (const LogSinkFailed& failed) {
    // Must be caught ahead of the catch-all below, which would turn the sink's failure into an
    // ordinary result.
    std::rethrow_exception(failed.error);
  } catch (const AppleAuthCanceledException&) {
    logOutside(QStringLiteral("Flow canceled by user"));
    result = AppleAuthResult::canceled();
  } catch (const AppleAuthFailureException& error) {
    logOutside(QStringLiteral("Flow failed: ") + error.message());
    result = AppleAuthResult::failure(error.message());
  } catch (const std::exception& error) {
    if (isTimeout(error)) {
      logOutside(QStringLiteral("Flow timed out at stage=") + stage);
      result = AppleAuthResult::failure(stage == u"credential" ? kMessageCredentialTimeout : kMessageServerTimeout);
    } else {
      // Only the type's name is logged, since the text of an unexpected failure could contain a
      // token.
      logOutside(QStringLiteral("Flow failed with ") + QString::fromLatin1(typeid(error).name()));
      result = AppleAuthResult::failure(AppleAuthFlow::toUserMessage(error));
    }
  } catch (...) {
    logOutside(QStringLiteral("Flow failed with an unknown failure"));
    result = AppleAuthResult::failure(QStringLiteral("Қате шықты, қайтадан көріңіз."));
  }
  // Lowered before the final log line; Lower then sets false again, which emits nothing because
  // the value is unchanged.
  shared->running.set(false);
  logOutside(QStringLiteral("Flow completed"));
  co_return result;
}

}  // namespace

AppleAuthFlow::AppleAuthFlow(LogSink log, ServerStep serverStep, CredentialRequest credentialRequest)
    : shared_(std::make_shared<Shared>()) {
  shared_->log = std::move(log);
  shared_->serverStep = std::move(serverStep);
  shared_->credentialRequest = std::move(credentialRequest);
}

AppleAuthFlow::~AppleAuthFlow() = default;

QCoro::Task<AppleAuthResult> AppleAuthFlow::run() {
  return runFlow(shared_);
}

void AppleAuthFlow::dispose() {
  // This does not stop a run under way; it still finishes and returns its result.
  QObject::disconnect(&shared_->running, nullptr, nullptr, nullptr);
}

AppleAuthRunningFlag& AppleAuthFlow::running() const {
  return shared_->running;
}

std::optional<QString> AppleAuthFlow::stripPlatformPrefix(const QString& text) {
  for (const QString& prefix : {QStringLiteral("Exception: "), QStringLiteral("PlatformException(sign_in_failed, "),
                                QStringLiteral("PlatformException(network_error, ")}) {
    if (!text.startsWith(prefix)) continue;
    // For "PlatformException(sign_in_failed, Bad token, null)" the rest is "Bad token, null)";
    // removing the seven characters of ", null)" leaves "Bad token".
    QString rest = text.mid(prefix.size());
    if (const qsizetype at = rest.indexOf(QStringLiteral(", null)")); at >= 0) rest.remove(at, 7);
    if (const qsizetype at = rest.indexOf(u')'); at >= 0) rest.remove(at, 1);
    return rest.trimmed();
  }
  return std::nullopt;
}

QString AppleAuthFlow::toUserMessage(const std::exception& error) {
  const QString text = UserService::failureText(error).trimmed();
  if (text.isEmpty()) return QStringLiteral("Қате шықты, қайтадан көріңіз.");
  return stripPlatformPrefix(text).value_or(text);
}

std::optional<QString> AppleAuthFlow::joinDisplayName(const std::optional<QString>& given,
                                                      const std::optional<QString>& family) {
  QStringList parts;
  for (const auto& part : {given, family})
    if (part && !part->trimmed().isEmpty()) parts << part->trimmed();
  const QString joined = parts.join(u' ').trimmed();
  if (joined.isEmpty()) return std::nullopt;
  return joined;
}

QCoro::Task<AppleAuthCredentialPayload> AppleAuthFlow::requestCredential(std::shared_ptr<AppleSignInProvider> provider,
                                                                         std::optional<QString> clientId,
                                                                         std::optional<QString> redirectUri,
                                                                         QString fallback) {
  // Checked before the provider, so missing settings are reported even on a device without Apple
  // sign-in.
  if (!clientId || clientId->isEmpty() || !redirectUri || redirectUri->isEmpty())
    throw AppleAuthFailureException(kMessageNotConfigured);
  // Strict mode refuses malformed text instead of repairing it. The scheme test is needed too,
  // because "example.com/cb" parses as a valid relative address.
  const QUrl redirect(*redirectUri, QUrl::StrictMode);
  if (!redirect.isValid() || redirect.scheme().isEmpty())
    throw FormatError(QStringLiteral("Apple redirect URI is not a valid address"));
  if (!provider) throw AppleSignInUnavailable(QStringLiteral("Бұл құрылғыда Apple арқылы кіру қолжетімсіз"));
  AppleCredential credential;
  try {
    auto asking = provider->requestCredential(*clientId, *redirectUri);
    credential = co_await asking;
  } catch (const AppleAuthorizationError& error) {
    // Cancelling gets its own type, so runFlow ends as canceled and shows no error message.
    if (error.canceled()) throw AppleAuthCanceledException();
    const QString message = error.message().trimmed();
    throw AppleAuthFailureException(message.isEmpty() ? fallback : message);
  }
  AppleAuthCredentialPayload payload;
  payload.identityToken = credential.identityToken.trimmed();
  if (payload.identityToken.isEmpty()) throw AppleAuthFailureException(kMessageNoToken);
  payload.authorizationCode = credential.authorizationCode;
  payload.userIdentifier = credential.userIdentifier;
  payload.email = credential.email;
  payload.displayName = joinDisplayName(credential.givenName, credential.familyName);
  co_return payload;
}

}  // namespace maralen
