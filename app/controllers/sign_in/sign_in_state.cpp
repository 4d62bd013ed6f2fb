/*
 * Drives the login and registration forms: checks what was typed, signs in by password, Google or
 * Apple, and ends the screen once with a result. Password input passes the field rules first, then
 * a coroutine asks the UserService that the requests of one state share. The handlers take a
 * lifetime() at the start and test it after waiting, because the screen may be left in the
 * meantime. A success runs through signedIn(), which posts the notice, into finish(), which emits
 * the result and disposes the state. start() fetches the settings that switch the Google and Apple
 * routes on or off; until they arrive the defaults of config_ apply.
 */
#include "controllers/sign_in/sign_in_state.h"

#include "config/build_settings.h"
#include "platform/sign_in_providers.h"
#include "services/account_security_client.h"
#include "services/apple_auth_flow.h"
#include "services/user_service.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>
#include <QRegularExpression>

namespace maralen::sign_in {

// --- Rules ------------------------------------------------------------------------

std::optional<QString> sanitizeGoogleClientId(const std::optional<QString>& value) {
  // Absent and blank values are treated alike, so callers have one "no ID" case, nullopt, to
  // handle.
  const QString trimmed = value.value_or(QString()).trimmed();
  // A value still holding an unexpanded build variable or a template name counts as not
  // configured. For example "$(SOME_ID)" is dropped for its first two characters, and
  // "your_client_id.example" because that test ignores case.
  if (trimmed.isEmpty() || trimmed.startsWith(QLatin1StringView("$(")) ||
      trimmed.contains(QLatin1StringView("GOOGLE_IOS_CLIENT_ID")) ||
      trimmed.contains(QLatin1StringView("GOOGLE_WEB_CLIENT_ID")) ||
      trimmed.contains(QLatin1StringView("YOUR_CLIENT_ID"), Qt::CaseInsensitive))
    return std::nullopt;
  return trimmed;
}

// Judges by wording alone, since the caller has only the formatted text. Lower-casing first lets
// "Sign-in ABORTED" match "aborted"; handleGoogle() then shows a neutral notice instead of an
// error.
bool isCanceledGoogleLogin(const QString& text) {
  const QString lower = text.toLower();
  for (const char* word : {"canceled", "cancelled", "aborted", "interrupted"})
    if (lower.contains(QLatin1StringView(word))) return true;
  return lower.contains(QStringLiteral("токтат"));
}

// A blank failure gives way to the form's general text. When stripPlatformPrefix() yields nothing,
// the failure text is shown whole, so a message is not lost for lacking a prefix.
QString formatErrorMessage(const QString& failureText, const QString& emptyText) {
  if (failureText.trimmed().isEmpty()) return emptyText;
  return AppleAuthFlow::stripPlatformPrefix(failureText).value_or(failureText);
}

QString formatErrorMessage(const std::exception& error, const QString& emptyText) {
  return formatErrorMessage(UserService::failureText(error), emptyText);
}

QString welcomeMessage(const UserModel& user) {
  QString name;
  // An empty string counts as missing, so a user with username "" and an email is greeted by the
  // email.
  if (user.username && !user.username->isEmpty())
    name = *user.username;
  else if (user.email && !user.email->isEmpty())
    name = *user.email;
  else
    name = QStringLiteral("未登录");
  return QStringLiteral("Қош келдіңіз, ") + name;
}

std::optional<QString> loginUsernameError(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("Пайдаланушы атын енгізіңіз");
  return std::nullopt;
}

std::optional<QString> loginPasswordError(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("Құпиясөзді енгізіңіз");
  // The length counts UTF-16 units, not visible characters. The message spells out the limit, so a
  // change of kMinLoginPasswordLength needs the text changed too.
  if (value.size() < kMinLoginPasswordLength) return QStringLiteral("Құпиясөз кемі 6 таңбадан тұруы керек");
  return std::nullopt;
}

std::optional<QString> registerUsernameError(const QString& value) {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Пайдаланушы атын енгізіңіз");
  // Measured after trimming, as handleRegister() also trims the name before sending it: " ab "
  // counts as 2, not 4.
  if (trimmed.size() < kMinUsernameLength) return QStringLiteral("Пайдаланушы аты кемі 3 таңба болуы керек");
  return std::nullopt;
}

std::optional<QString> emailError(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
  const QString trimmed = value.trimmed();
  // An empty address passes, because the email is optional at registration.
  if (!trimmed.isEmpty() && !pattern.match(trimmed).hasMatch()) return QStringLiteral("Электрондық пошта форматы қате");
  return std::nullopt;
}

std::optional<QString> registerPasswordError(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("Құпиясөзді енгізіңіз");
  const QString trimmed = value.trimmed();
  // Outer spaces are refused rather than cut off, since the password is sent exactly as typed. Six
  // spaces therefore get this message, not the one about length.
  if (trimmed != value) return QStringLiteral("Құпиясөздің басында не соңында бос орын болмауы керек");
  if (trimmed.size() < kMinPasswordLength) return QStringLiteral("Құпиясөз кемі 6 таңбадан тұруы керек");
  return std::nullopt;
}

std::optional<QString> confirmationError(const QString& value, const QString& password) {
  if (value.isEmpty()) return QStringLiteral("Құпиясөзді растаңыз");
  // Compared exactly, case and spaces included. An error in the password itself is reported
  // separately by registerPasswordError().
  if (value != password) return QStringLiteral("Құпиясөздер сәйкес келмейді");
  return std::nullopt;
}

Texts loginTexts() {
  // The strings are matched by position and all have the same type, so a swapped pair would still
  // compile. Keep the order the same here and in registerTexts().
  return {QStringLiteral("Google арқылы кіру уақытша өшірілген"),
          QStringLiteral("Google арқылы кіру тоқтатылды"),
          QStringLiteral("Apple арқылы кіру уақытша өшірілген"),
          QStringLiteral("Бұл құрылғыда Apple арқылы кіру қолжетімсіз"),
          QStringLiteral("Apple арқылы кіру сәтсіз аяқталды"),
          QStringLiteral("Apple арқылы кіру сәтсіз аяқталды. Қайтадан көріңіз."),
          QStringLiteral("[AppleAuth][Login] "),
          QStringLiteral("Қате шықты, қайтадан байқап көріңіз")};
}

Texts registerTexts() {
  return {QStringLiteral("Google арқылы тіркелу уақытша өшірілген"),
          QStringLiteral("Google арқылы тіркелу тоқтатылды"),
          QStringLiteral("Apple арқылы тіркелу уақытша өшірілген"),
          QStringLiteral("Бұл құрылғыда Apple арқылы тіркелу қолжетімсіз"),
          QStringLiteral("Apple арқылы тіркелу сәтсіз аяқталды"),
          QStringLiteral("Apple арқылы тіркелу сәтсіз аяқталды. Қайтадан көріңіз."),
          QStringLiteral("[AppleAuth][Register] "),
          QStringLiteral("Тіркелу кезінде қате шықты")};
}

// --- The state ----------------------------------------------------------------------

SignInState::SignInState(Form form, QObject* parent)
    : ScreenState(parent), form_(form), texts_(form == Form::Login ? loginTexts() : registerTexts()) {
  setObjectName(form == Form::Login ? QStringLiteral("LoginState") : QStringLiteral("RegisterState"));
}

SignInState::~SignInState() {
  // Called here because a base class destructor could no longer reach this class's onDispose().
  // After finish() this is a second call to dispose().
  dispose();
}

void SignInState::onDispose() {
  // A request still under way ends now rather than after the screen.
  if (users_) users_->dispose();
}

UserService& SignInState::users() {
  return *service();
}

std::shared_ptr<UserService> SignInState::service() {
  // Created on first use, so a screen left without any request has nothing to end in onDispose().
  // Coroutines keep their own shared pointer, which holds the service in memory until they are
  // done, even if the state goes first.
  if (!users_) users_ = std::make_shared<UserService>();
  return users_;
}

void SignInState::setLoadingSafely(bool loading) {
  // Repeated values are swallowed, so handlers may clear the flag again at their end without a
  // second signal. After disposal nothing is emitted, which makes the final reset harmless once
  // finish() has run.
  if (isDisposed() || loading == loading_) return;
  loading_ = loading;
  emit loadingChanged(loading_);
}

void SignInState::setFieldErrors(FieldErrors errors) {
  if (isDisposed() || errors == errors_) return;
  errors_ = std::move(errors);
  emit fieldErrorsChanged();
}

bool SignInState::validateLogin(const QString& username, const QString& password) {
  FieldErrors errors;
  errors.username = loginUsernameError(username);
  errors.password = loginPasswordError(password);
  // Read before the move below, which leaves `errors` unspecified. Errors are set on success too,
  // so that an empty set clears the messages of an earlier attempt.
  const bool passed = !errors.any();
  setFieldErrors(std::move(errors));
  return passed;
}

bool SignInState::validateRegistration(const QString& username, const QString& email, const QString& password,
                                       const QString& confirmation) {
  // All four rules run even when the first one fails, so the user sees every wrong field at once.
  FieldErrors errors;
  errors.username = registerUsernameError(username);
  errors.email = emailError(email);
  errors.password = registerPasswordError(password);
  errors.confirmation = confirmationError(confirmation, password);
  const bool passed = !errors.any();
  setFieldErrors(std::move(errors));
  return passed;
}

void SignInState::start() {
  // Guards against a second fetch when the view calls start() more than once.
  if (started_ || isDisposed()) return;
  started_ = true;
  run(loadSocialAuthConfig(), QStringLiteral("social sign-in settings"));
}

void SignInState::submitLogin(const QString& username, const QString& password) {
  // handleLogin() takes its strings by value: the references given here may be gone by the time
  // the coroutine resumes.
  run(handleLogin(username, password), QStringLiteral("password sign-in"));
}

void SignInState::submitRegistration(const QString& username, const QString& email, const QString& password,
                                     const QString& confirmation) {
  run(handleRegister(username, email, password, confirmation), QStringLiteral("registration"));
}

void SignInState::signInWithGoogle() {
  run(handleGoogle(), form_ == Form::Login ? QStringLiteral("Google sign-in") : QStringLiteral("Google sign-up"));
}

void SignInState::signInWithApple() {
  run(handleApple(), form_ == Form::Login ? QStringLiteral("Apple sign-in") : QStringLiteral("Apple sign-up"));
}

void SignInState::forgotPassword() {
  postInfo(QStringLiteral("Құпиясөзді қалпына келтіру мүмкіндігі әзірге қолжетімсіз"));
}

void SignInState::continueAsGuest() {
  if (finished_ || isDisposed()) return;
  // Posted before finish(), which disposes the state. The check above keeps a second press from
  // posting the notice again.
  postInfo(QStringLiteral("Қонақ режимінде жалғастырасыз"));
  finish(std::nullopt);
}

void SignInState::leave() {
  finish(std::nullopt);
}

void SignInState::registrationEnded(std::optional<bool> result) {
  // Only an explicit true closes this form. With false, which handleRegister() reports when
  // registration brings no user, or with nullopt, it stays open so that the user can sign in.
  if (result == true) finish(true);
}

void SignInState::finish(std::optional<bool> result) {
  if (finished_ || isDisposed()) return;
  // Set before the signal, so a slot that calls back into leave() or continueAsGuest() finds the
  // state already ended and the result goes out once.
  finished_ = true;
  emit finished(result);
  dispose();
}

void SignInState::signedIn(const UserModel& user, Route route) {
  if (isDisposed()) return;
  if (form_ == Form::Login) {
    // The Apple path closes without a greeting.
    if (route != Route::Apple) postSuccess(welcomeMessage(user));
  } else if (route == Route::Password) {
    postSuccess(QStringLiteral("Тіркелу сәтті аяқталды"));
  } else {
    postSuccess(route == Route::Apple ? QStringLiteral("Apple арқылы тіркелу/кіру сәтті өтті")
                                      : QStringLiteral("Google арқылы тіркелу/кіру сәтті өтті"));
  }
  // Last, because it disposes the state; the notices above have to be posted while it is still
  // active.
  finish(true);
}

QCoro::Task<void> SignInState::handleLogin(QString username, QString password) {
  // The order matters: a press during a running request returns before validation, so it leaves
  // the field errors as they are.
  if (isDisposed() || loading_ || !validateLogin(username, password)) co_return;
  const Lifetime alive = lifetime();
  setLoadingSafely(true);
  const std::shared_ptr<UserService> users = service();
  try {
    // The name is trimmed but the password is not, since spaces can belong to it.
    auto signingIn = users->login(username.trimmed(), password);
    const UserModel user = co_await signingIn;
    if (alive) signedIn(user, Route::Password);
  } catch (const std::exception& error) {
    if (alive) postError(formatErrorMessage(error, texts_.emptyError));
  }
  if (alive) setLoadingSafely(false);
}

QCoro::Task<void> SignInState::handleRegister(QString username, QString email, QString password, QString confirmation) {
  if (isDisposed() || loading_ || !validateRegistration(username, email, password, confirmation)) co_return;
  const Lifetime alive = lifetime();
  setLoadingSafely(true);
  const std::shared_ptr<UserService> users = service();
  try {
    // The order differs from this method's own parameters: email first, username last. All are
    // strings, so the compiler would not catch a mix-up.
    auto registering = users->registerUser(email.trimmed(), password, username.trimmed());
    const std::optional<UserModel> user = co_await registering;
    if (!alive) co_return;
    if (user) {
      signedIn(*user, Route::Password);
    } else {
      postInfo(QStringLiteral("Тіркелу аяқталды. Енді аккаунтыңызбен кіріңіз"));
      // The account exists but no user came back, so the result is false: registered, not signed
      // in.
      finish(false);
    }
    // Both branches have ended in finish(), so the loading flag needs no reset here; only a
    // failure falls through to it.
    co_return;
  } catch (const std::exception& error) {
    if (alive) postError(formatErrorMessage(error, texts_.emptyError));
  }
  if (alive) setLoadingSafely(false);
}

QCoro::Task<void> SignInState::loadSocialAuthConfig() {
  const Lifetime alive = lifetime();
  // `alive` and `self` answer different questions: whether the screen is still active, and whether
  // the object still exists. The settled mark needs only the object, while notices and signals
  // need an active screen.
  const QPointer<SignInState> self(this);
  const std::shared_ptr<UserService> users = service();
  try {
    auto asking = users->fetchSocialAuthConfig();
    const std::optional<SocialAuthConfig> config = co_await asking;
    if (self) socialSettled_ = true;
    // Without an answer the defaults stay and no signal is sent, though the question already
    // counts as settled.
    if (!alive || !config) co_return;
    config_.googleEnabled = config->googleEnabled;
    config_.appleEnabled = config->appleEnabled;
    // A placeholder sent by the server becomes nullopt here, so the two resolve methods go on to
    // their next source instead of using it.
    config_.googleWebClientId = sanitizeGoogleClientId(config->googleWebClientId);
    // Absent stays absent, but a blank value becomes an empty string rather than nullopt.
    const auto trimmed = [](const std::optional<QString>& v) -> std::optional<QString> {
      if (!v) return std::nullopt;
      return v->trimmed();
    };
    config_.appleWebClientId = trimmed(config->appleWebClientId);
    config_.appleRedirectUri = trimmed(config->appleRedirectUri);
    emit socialConfigChanged();
  } catch (const AccountRestrictionException& refused) {
    // The account or device is refused: say so here rather than let the
    // refusal end up in the crash guard.
    if (self) socialSettled_ = true;
    if (alive) postError(refused.message());
  } catch (...) {
    // Without the settings both buttons stay.
    if (self) socialSettled_ = true;
  }
}

QCoro::Task<std::optional<QString>> SignInState::resolveGoogleClientId() {
  // Already sanitised when the settings were loaded. Otherwise the service is asked, and a failure
  // there travels to the catch in handleGoogle().
  if (config_.googleWebClientId) co_return config_.googleWebClientId;
  const std::shared_ptr<UserService> users = service();
  auto asking = users->fetchGoogleClientId(false);
  const std::optional<QString> fetched = co_await asking;
  co_return sanitizeGoogleClientId(fetched);
}

QCoro::Task<std::optional<QString>> SignInState::resolveGoogleServerClientId() {
  // The ID built into the program wins over the server's settings, and a separate request is the
  // last resort. A placeholder left in the build is sanitised away, so it does not block the other
  // two.
  if (auto built = sanitizeGoogleClientId(QStringLiteral(MARALEN_GOOGLE_SERVER_CLIENT_ID))) co_return built;
  if (config_.googleWebClientId) co_return config_.googleWebClientId;
  const std::shared_ptr<UserService> users = service();
  auto asking = users->fetchGoogleClientId(true);
  const std::optional<QString> fetched = co_await asking;
  co_return sanitizeGoogleClientId(fetched);
}

QCoro::Task<void> SignInState::handleGoogle() {
  const Lifetime alive = lifetime();
  if (!alive) co_return;
  if (!config_.googleEnabled) {
    postInfo(texts_.googleDisabled);
    co_return;
  }
  const std::shared_ptr<UserService> users = service();
  const Texts texts = texts_;
  try {
    auto resolving = resolveGoogleClientId();
    const std::optional<QString> clientId = co_await resolving;
    // Needed before the next line, which calls a member function and reads config_ again.
    if (!alive) co_return;
    auto resolvingServer = resolveGoogleServerClientId();
    const std::optional<QString> serverClientId = co_await resolvingServer;
    if (!alive) co_return;
    setLoadingSafely(true);

    GoogleSignInOptions options;
    options.clientId = clientId;
    options.serverClientId = serverClientId;
    const std::shared_ptr<GoogleSignInProvider> google = SignInProviders::google();
    // Signing out completes before the new sign-in begins, and a failure here ends the attempt. No
    // lifetime check is needed in between, as only locals are used until the account arrives.
    auto leaving = google->signOut();
    co_await leaving;
    auto signing = google->signIn(options);
    const std::optional<GoogleAccount> account = co_await signing;
    if (!alive) co_return;
    if (!account) {
      postInfo(texts.googleStopped);
      setLoadingSafely(false);
      co_return;
    }
    // The trimmed copies serve only the checks below; the exchange receives the tokens as the
    // provider gave them.
    const QString idToken = account->idToken.value_or(QString()).trimmed();
    const QString accessToken = account->accessToken.value_or(QString()).trimmed();
    if (idToken.isEmpty() && accessToken.isEmpty()) throw AppError(QStringLiteral("Google токені алынбады"));
    // An access token alone is enough only when a server client ID was known. With no ID token,
    // access token "abc" and no server ID the attempt stops here; with a server ID it goes on to
    // the exchange.
    if (idToken.isEmpty() && !serverClientId)
      throw AppError(QStringLiteral(
          "Google ID token алынбады. Backend үшін Google Web Client ID (server client id) баптау қажет."));
    auto exchanging = users->loginWithGoogle(account->accessToken, account->displayName,
                                             account->email.value_or(QString()), account->idToken);
    const UserModel user = co_await exchanging;
    if (alive) signedIn(user, Route::Google);
  } catch (const std::exception& error) {
    if (alive) {
      const QString text = formatErrorMessage(error, texts.emptyError);
      // A provider may report a cancellation as an exception instead of an empty account, so both
      // ways lead to the same neutral notice.
      if (isCanceledGoogleLogin(text))
        postInfo(texts.googleStopped);
      else
        postError(text);
    }
  }
  if (alive) setLoadingSafely(false);
}

void SignInState::logApple(const QString& message) const {
  qDebug().noquote() << texts_.logPrefix + message;
}

void SignInState::showAppleErrorWithRetry(const QString& message) {
  // The notice can outlast the screen, so its action holds a guarded pointer and does nothing once
  // the state is gone. A retry repeats the whole Apple path, the availability check included.
  const QPointer<SignInState> self(this);
  ScreenNotice notice;
  notice.text = message;
  notice.durationMs = kRetryMessageMs;
  notice.actionLabel = QStringLiteral("Қайта көру");
  notice.action = [self] {
    if (self) self->signInWithApple();
  };
  post(std::move(notice));
}

namespace {

// The platform's answer within the limit; a time-out raises TimeoutError.
QCoro::Task<bool> availableWithin(std::shared_ptr<AppleSignInProvider> apple, qint64 limitMs) {
  // Shared by the timer and the provider's question, and whichever settles it first decides the
  // outcome. A provider that answers after the limit still reports to it.
  Completion<bool> answer(Resume::FromEventLoop);
  Clock* clock = &Clock::current();
  const Clock::TimerId limit = clock->callLater(limitMs, nullptr, [answer]() mutable {
    answer.fail(std::make_exception_ptr(TimeoutError(QStringLiteral("Apple availability"))));
  });
  // The lambda captures nothing on purpose: it is a temporary that dies with this statement, while
  // parameters are kept in the coroutine's frame. Nobody awaits it, so it passes every exception
  // on through `done`.
  [](std::shared_ptr<AppleSignInProvider> provider, Completion<bool> done) -> QCoro::Task<void> {
    try {
      auto asking = provider->isAvailable();
      const bool available = co_await asking;
      done.complete(available);
    } catch (...) {
      done.fail(std::current_exception());
    }
  }(apple, answer);
  try {
    const bool available = co_await answer;
    // The clock is held by a plain pointer and may have gone during the wait, hence the test
    // before the timer is cancelled.
    if (Clock::isLive(clock)) clock->cancel(limit);
    co_return available;
  } catch (...) {
    if (Clock::isLive(clock)) clock->cancel(limit);
    // Rethrown unchanged, so that handleApple() can tell a time-out from a failure of the
    // provider.
    throw;
  }
}

}  // namespace

QCoro::Task<void> SignInState::handleApple() {
  const Lifetime alive = lifetime();
  if (!alive || loading_) co_return;
  if (!config_.appleEnabled) {
    postInfo(texts_.appleDisabled);
    co_return;
  }
  const Texts texts = texts_;
  const std::shared_ptr<AppleSignInProvider> apple = SignInProviders::apple();
  // The outcomes of the check only choose a text here; one lifetime check and one notice below
  // then serve them all. TimeoutError has to be caught ahead of the general catch.
  std::optional<QString> refusal;
  try {
    auto checking = availableWithin(apple, kAppleAvailabilityLimitMs);
    if (!co_await checking) refusal = texts.appleUnavailable;
  } catch (const TimeoutError&) {
    refusal = QStringLiteral("Apple сервисіне қосылу уақыты аяқталды.");
  } catch (...) {
    refusal = QStringLiteral("Apple сервисі қолжетімсіз. Қайтадан көріңіз.");
  }
  if (!alive) co_return;
  if (refusal) {
    showAppleErrorWithRetry(*refusal);
    co_return;
  }

  const std::shared_ptr<UserService> users = service();
  // Copied once, so the credential request and the exchange use the same client ID even if the
  // settings arrive in between.
  const std::optional<QString> clientId = config_.appleWebClientId;
  const std::optional<QString> redirectUri = config_.appleRedirectUri;
  const QString prefix = texts.logPrefix;
  auto flow = std::make_shared<AppleAuthFlow>(
      [prefix](const QString& line) { qDebug().noquote() << prefix + line; },
      [users, clientId](AppleAuthCredentialPayload payload) -> QCoro::Task<std::optional<UserModel>> {
        AppleSignInDetails details;
        details.authorizationCode = payload.authorizationCode;
        details.clientId = clientId;
        details.displayName = payload.displayName;
        details.email = payload.email;
        details.identityToken = payload.identityToken;
        details.userIdentifier = payload.userIdentifier;
        auto exchanging = users->loginWithApple(details);
        co_return co_await exchanging;
      },
      [apple, clientId, redirectUri, fallback = texts.appleFallback] {
        return AppleAuthFlow::requestCredential(apple, clientId, redirectUri, fallback);
      });
  // The signal tells only of later changes, so the current value is taken over by hand first. With
  // `this` as the receiver, Qt drops the connection when the state is destroyed.
  setLoadingSafely(flow->running().value());
  connect(&flow->running(), &AppleAuthRunningFlag::changed, this, &SignInState::setLoadingSafely);
  try {
    auto running = flow->run();
    const AppleAuthResult result = co_await running;
    if (alive) {
      switch (result.status) {
        case AppleAuthStatus::Success:
          // A success without a user closes nothing and shows nothing; the form stays as it was.
          if (result.user) {
            logApple(QStringLiteral("UI navigation executed"));
            signedIn(*result.user, Route::Apple);
          }
          break;
        // Cancelling is silent here, unlike on the Google path, which posts a notice.
        case AppleAuthStatus::Canceled: break;
        case AppleAuthStatus::Failure: showAppleErrorWithRetry(result.message.value_or(texts.appleFailedRetry)); break;
      }
    }
  } catch (...) {
    // Only the log sink can fail here; the flow has cleared its flag.
  }
  // Runs even when the screen has gone, because the flow belongs to this coroutine and not to the
  // state.
  flow->dispose();
  if (alive) setLoadingSafely(false);
}

}  // namespace maralen::sign_in
