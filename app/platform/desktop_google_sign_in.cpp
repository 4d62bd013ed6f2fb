/*
 * Runs Google's browser sign-in as one attempt object that ends exactly once, with an account,
 * with none or with an error. signIn() wires a local listener, an OAuth flow and a time limit to
 * the attempt, starts the flow and returns a task waiting on the attempt's completion. Signals
 * from the listener, the flow and the network may report the same outcome more than once; finish()
 * and fail() let the first one through and ignore the rest. The browser's redirect leads to the
 * token exchange, and the tokens then fill the account.
 */
#include "platform/desktop_google_sign_in.h"

#include "config/server_settings.h"
#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>

#include <utility>

namespace maralen {
namespace {

const QString kNotConfigured = QStringLiteral("Google арқылы кіру бапталмаған (Client ID жоқ)");
const QString kNoListener = QStringLiteral("Google арқылы кіру үшін жергілікті байланыс ашылмады");
const QString kNoBrowser = QStringLiteral("Браузерді ашу мүмкін болмады");
const QString kWrongState = QStringLiteral("Google жауабы бұл кіру сұранысына сәйкес келмеді");
const QString kNoTokens = QStringLiteral("Google токендері алынбады");
const QString kTimedOut = QStringLiteral("Google арқылы кіруді күту уақыты аяқталды");
const QString kFailed = QStringLiteral("Google арқылы кіру сәтсіз аяқталды");

// The page the browser shows once it has handed the code over.
const QString kDonePage = QStringLiteral(
    "<!DOCTYPE html><html lang=\"kk\"><head><meta charset=\"utf-8\"><title>Maralen</title></head>"
    "<body><p>Кіру аяқталды. Бұл бетті жауып, қолданбаға оралыңыз.</p></body></html>");

// Trims the text and treats blank as absent, so a token or client id of spaces counts as missing.
std::optional<QString> nonEmpty(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// What the ID token says of the user, for display only: the server checks
// the token itself.
void readClaims(const QString& idToken, GoogleAccount& account) {
  // A JWT is header.payload.signature in unpadded base64url, so the payload gets its '=' back
  // first: 10 characters become 12. A token that can't be read leaves the account's e-mail and
  // name as they were.
  const QStringList parts = idToken.split(u'.');
  if (parts.size() < 2) return;
  QByteArray encoded = parts.at(1).toLatin1();
  while (encoded.size() % 4 != 0) encoded.append('=');
  const auto decoded =
      QByteArray::fromBase64Encoding(encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return;
  try {
    const Json claims = parseJsonBounded(*decoded);
    if (!claims.is_object()) return;
    // A claim that is missing, not a string or blank comes out as none.
    const auto text = [&](const char* key) -> std::optional<QString> {
      const auto it = claims.find(key);
      if (it == claims.end() || !it->is_string()) return std::nullopt;
      return nonEmpty(fromStd(it->get_ref<const std::string&>()));
    };
    account.email = text("email");
    account.displayName = text("name");
  } catch (const FormatError&) {
  }
}

// Leaves query and fragment out of the comparison. An unset port reads as -1, so an address that
// spells out :443 doesn't match one that leaves it implied.
bool sameEndpoint(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1) &&
         a.path() == b.path();
}

QCoro::Task<std::optional<GoogleAccount>> awaitAttempt(std::shared_ptr<DesktopGoogleSignIn::Attempt> attempt);

}  // namespace

// State of one sign-in. The waiting task and running_ share ownership, while the signal handlers
// hold a plain pointer to it.
struct DesktopGoogleSignIn::Attempt {
  Completion<std::optional<GoogleAccount>> done{Resume::FromEventLoop};
  // Owns the listener, the flow and its network manager; deleted later, never
  // inside one of their own signals.
  QObject* root = new QObject;
  QNetworkAccessManager* network = nullptr;
  QOAuthHttpServerReplyHandler* handler = nullptr;
  QOAuth2AuthorizationCodeFlow* flow = nullptr;
  QString state;
  QString verifier;
  QUrl tokenUrl;
  Clock* clock = nullptr;
  Clock::TimerId timer = 0;

  ~Attempt() {
    stop();
    root->deleteLater();
  }

  // Can run twice, as the destructor calls it again after finish() or fail(): the timer id and the
  // listener pointer are cleared on the first pass.
  void stop() {
    // The attempt doesn't own the clock, so it asks whether the clock still exists before using
    // the pointer.
    if (timer && Clock::isLive(clock)) clock->cancel(timer);
    timer = 0;
    // Closed once the handler has answered the browser, never inside its
    // own signal.
    if (QOAuthHttpServerReplyHandler* listener = handler)
      QMetaObject::invokeMethod(
          listener, [listener] { listener->close(); }, Qt::QueuedConnection);
    handler = nullptr;
  }
  // Completes the attempt with an account, or with none when the user declined or the sign-in was
  // cancelled.
  void finish(std::optional<GoogleAccount> account) {
    if (done.isDone()) return;
    stop();
    done.complete(std::move(account));
  }
  // Completes the attempt with an AppError that is rethrown to whoever awaits signIn(); the same
  // message goes to the log.
  void fail(const QString& message) {
    if (done.isDone()) return;
    stop();
    qWarning().noquote() << "[GoogleSignIn]" << message;
    done.fail(std::make_exception_ptr(AppError(message)));
  }
};

namespace {

// Takes the shared pointer by value, so the attempt lives in the coroutine's frame until its
// result is delivered, even after running_ has let go of it.
QCoro::Task<std::optional<GoogleAccount>> awaitAttempt(std::shared_ptr<DesktopGoogleSignIn::Attempt> attempt) {
  co_return co_await attempt->done;
}

}  // namespace

DesktopGoogleSignIn::DesktopGoogleSignIn()
    : DesktopGoogleSignIn(Settings{QUrl(ServerSettings::current().googleAuthorizationUrl),
                                   QUrl(ServerSettings::current().googleTokenUrl),
                                   [](const QUrl& url) { return QDesktopServices::openUrl(url); }, kTimeLimitMs}) {}

DesktopGoogleSignIn::DesktopGoogleSignIn(Settings settings) : settings_(std::move(settings)) {}

DesktopGoogleSignIn::~DesktopGoogleSignIn() {
  // A caller still waiting gets none instead of being left suspended.
  cancel();
}

QString DesktopGoogleSignIn::codeChallenge(const QString& verifier) {
  // The 32-byte digest becomes 43 characters once the padding is dropped.
  const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Every 3 bytes give 4 characters: 32 bytes make 43 characters and 48 make 64. PKCE wants a
// verifier of 43 to 128 characters, so keep the verifier's size within that.
QString DesktopGoogleSignIn::randomToken(int bytes) {
  QByteArray random(bytes, Qt::Uninitialized);
  QRandomGenerator::system()->generate(random.begin(), random.end());
  return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<void> DesktopGoogleSignIn::signOut() {
  co_return;
}

void DesktopGoogleSignIn::cancel() {
  // running_ is emptied before the attempt is finished. It may hold an attempt that has already
  // ended, on which finish() does nothing.
  if (std::shared_ptr<Attempt> attempt = std::exchange(running_, nullptr)) attempt->finish(std::nullopt);
}

// Not a coroutine itself: the setup runs during the call, and only the returned task waits. Early
// failures are also delivered through the task, not thrown from here.
QCoro::Task<std::optional<GoogleAccount>> DesktopGoogleSignIn::signIn(GoogleSignInOptions options) {
  cancel();
  auto attempt = std::make_shared<Attempt>();
  running_ = attempt;
  Attempt* a = attempt.get();

  // A blank client id counts as missing, and the server's client id then takes its place.
  std::optional<QString> clientId = options.clientId ? nonEmpty(*options.clientId) : std::nullopt;
  if (!clientId && options.serverClientId) clientId = nonEmpty(*options.serverClientId);
  if (!clientId || !settings_.authorizationUrl.isValid() || !settings_.tokenUrl.isValid()) {
    a->fail(kNotConfigured);
    return awaitAttempt(attempt);
  }

  a->network = new QNetworkAccessManager(a->root);
  // Port 0 lets the system pick a free port, and the loopback address keeps the listener off the
  // network.
  a->handler = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, a->root);
  if (!a->handler->isListening()) {
    a->fail(kNoListener);
    return awaitAttempt(attempt);
  }
  a->handler->setCallbackText(kDonePage);
  a->state = randomToken(32);
  a->verifier = randomToken(48);
  a->tokenUrl = settings_.tokenUrl;

  a->flow = new QOAuth2AuthorizationCodeFlow(a->network, a->root);
  a->flow->setAuthorizationUrl(settings_.authorizationUrl);
  a->flow->setAccessTokenUrl(settings_.tokenUrl);
  a->flow->setClientIdentifier(*clientId);
  // "openid" goes first and repeats are dropped, so the default options ask for "openid email
  // profile".
  QStringList scopes{QStringLiteral("openid")};
  for (const QString& scope : options.scopes)
    if (!scopes.contains(scope)) scopes << scope;
  a->flow->setScope(scopes.join(u' '));
  a->flow->setReplyHandler(a->handler);
  a->flow->setState(a->state);
  // Captured by value below, so the function doesn't reach into the attempt.
  const QString verifier = a->verifier;
  const QString challenge = codeChallenge(verifier);
  a->flow->setModifyParametersFunction(
      [verifier, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
        // The browser's address carries only the challenge. The verifier goes out with the code
        // exchange, where Google hashes it and compares the two.
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
          parameters->insert(QStringLiteral("code_challenge"), challenge);
          parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
          parameters->insert(QStringLiteral("prompt"), QStringLiteral("select_account"));
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
          parameters->insert(QStringLiteral("code_verifier"), verifier);
        }
      });

  const BrowserOpener open = settings_.openBrowser;
  QObject::connect(a->flow, &QAbstractOAuth::authorizeWithBrowser, a->root, [a, open](const QUrl& url) {
    // An empty opener fails the same way as one that returns false.
    if (!open || !open(url)) a->fail(kNoBrowser);
  });
  // Checked here as well as by the flow, which would only ignore a stranger's
  // redirect and leave the attempt waiting.
  QObject::connect(a->handler, &QAbstractOAuthReplyHandler::callbackReceived, a->root, [a](const QVariantMap& values) {
    const QString error = values.value(QStringLiteral("error")).toString();
    const QString state = QUrl::fromPercentEncoding(values.value(QStringLiteral("state")).toByteArray());
    // Compared before anything else is believed: an error or a code under another state ends as a
    // wrong state. A matching redirect with a code falls through all the branches, and the flow
    // goes on to exchange it.
    if (state != a->state) {
      a->fail(kWrongState);
    } else if (error == u"access_denied") {
      // Declining on Google's page is an answer of none, not an error.
      a->finish(std::nullopt);
    } else if (!error.isEmpty()) {
      // The error text comes from the redirect, so only its first 64 characters go into the
      // message.
      a->fail(kFailed + QStringLiteral(" (") + error.left(64) + u')');
    } else if (values.value(QStringLiteral("code")).toString().isEmpty()) {
      a->fail(kFailed);
    }
  });
  QObject::connect(a->flow, &QAbstractOAuth2::error, a->root, [a](const QString& error, const QString&, const QUrl&) {
    a->fail(kFailed + QStringLiteral(" (") + error.left(64) + u')');
  });
  QObject::connect(a->flow, &QAbstractOAuth::requestFailed, a->root,
                   [a](QAbstractOAuth::Error) { a->fail(kNoTokens); });
  QObject::connect(a->flow, &QAbstractOAuth::granted, a->root, [a] {
    GoogleAccount account;
    account.accessToken = nonEmpty(a->flow->token());
    account.idToken = nonEmpty(a->flow->extraTokens().value(QStringLiteral("id_token")).toString());
    if (account.idToken) readClaims(*account.idToken, account);
    // One token of the two is enough; the sign-in fails only when both are missing.
    if (!account.accessToken && !account.idToken) {
      a->fail(kNoTokens);
      return;
    }
    a->finish(std::move(account));
  });
  // The flow drops a refused or unreadable token answer without a word: the
  // attempt ends on it here instead of waiting for its time limit.
  QObject::connect(a->network, &QNetworkAccessManager::finished, a->root, [a](QNetworkReply* reply) {
    // The manager reports each reply it finishes; only those from the token address decide the
    // attempt.
    if (!sameEndpoint(reply->request().url(), a->tokenUrl)) return;
    if (reply->error() != QNetworkReply::NoError) {
      // The status is 0 when no HTTP answer came, and the message then has no number; a refusal
      // with 400 adds " (400)".
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      a->fail(status > 0 ? kNoTokens + QStringLiteral(" (%1)").arg(status) : kNoTokens);
      return;
    }
    // Queued, so that a good answer can raise granted first; the failure then finds the attempt
    // done and does nothing.
    QMetaObject::invokeMethod(
        a->root, [a] { a->fail(kNoTokens); }, Qt::QueuedConnection);
  });

  a->clock = &Clock::current();
  a->timer = a->clock->callLater(settings_.timeLimitMs, a->root, [a] {
    // Cleared first, so that stop() doesn't cancel a timer that has already fired.
    a->timer = 0;
    a->fail(kTimedOut);
  });
  // Comes last, as it can open the browser at once and the handlers and the time limit must be in
  // place by then.
  a->flow->grant();
  return awaitAttempt(attempt);
}

}  // namespace maralen
