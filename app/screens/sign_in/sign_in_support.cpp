#include "screens/sign_in/sign_in_support.h"

#include "config/build_settings.h"
#include "controllers/settings_controller.h"
#include "platform/sign_in_providers.h"
#include "services/account_security_client.h"
#include "services/apple_auth_flow.h"
#include "services/user_service.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/app_icons.h"
#include "widgets/gradient_widgets.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QBoxLayout>
#include <QDebug>
#include <QFrame>
#include <QPushButton>

namespace maralen::sign_in {

// --- Rules ------------------------------------------------------------------------

std::optional<QString> sanitizeGoogleClientId(const std::optional<QString>& value) {
  const QString trimmed = value.value_or(QString()).trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(QLatin1StringView("$(")) ||
      trimmed.contains(QLatin1StringView("GOOGLE_IOS_CLIENT_ID")) ||
      trimmed.contains(QLatin1StringView("GOOGLE_WEB_CLIENT_ID")) ||
      trimmed.contains(QLatin1StringView("YOUR_CLIENT_ID"), Qt::CaseInsensitive))
    return std::nullopt;
  return trimmed;
}

bool isCanceledGoogleLogin(const QString& text) {
  const QString lower = text.toLower();
  for (const char* word : {"canceled", "cancelled", "aborted", "interrupted"})
    if (lower.contains(QLatin1StringView(word))) return true;
  return lower.contains(QStringLiteral("токтат"));
}

QString formatErrorMessage(const QString& failureText, const QString& emptyText) {
  if (failureText.trimmed().isEmpty()) return emptyText;
  return AppleAuthFlow::stripPlatformPrefix(failureText).value_or(failureText);
}

QString formatErrorMessage(const std::exception& error, const QString& emptyText) {
  return formatErrorMessage(UserService::failureText(error), emptyText);
}

QString welcomeMessage(const UserModel& user) {
  QString name;
  if (user.username && !user.username->isEmpty())
    name = *user.username;
  else if (user.email && !user.email->isEmpty())
    name = *user.email;
  else
    name = QStringLiteral("未登录");
  return QStringLiteral("Қош келдіңіз, ") + name;
}

Texts loginTexts() {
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

// --- Controller ----------------------------------------------------------------------

SignInController::SignInController(QWidget* screen, Texts texts, SignedIn signedIn)
    : QObject(screen), screen_(screen), texts_(std::move(texts)), signedIn_(std::move(signedIn)) {}

SignInController::~SignInController() {
  if (users_) users_->dispose();
}

UserService& SignInController::users() {
  if (!users_) users_ = std::make_shared<UserService>();
  return *users_;
}

void SignInController::setLoadingSafely(bool loading) {
  if (!isOpen() || loading == loading_) return;
  loading_ = loading;
  emit loadingChanged(loading_);
}

QCoro::Task<void> SignInController::loadSocialAuthConfig() {
  QPointer<SignInController> self(this);
  users();
  const std::shared_ptr<UserService> users = users_;
  try {
    auto asking = users->fetchSocialAuthConfig();
    const std::optional<SocialAuthConfig> config = co_await asking;
    if (self) socialSettled_ = true;
    if (!self || !isOpen() || !config) co_return;
    config_.googleEnabled = config->googleEnabled;
    config_.appleEnabled = config->appleEnabled;
    config_.googleWebClientId = sanitizeGoogleClientId(config->googleWebClientId);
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
    if (self && isOpen()) showErrorSnackBar(screen_, refused.message());
  } catch (...) {
    // Without the settings both buttons stay.
    if (self) socialSettled_ = true;
  }
}

QCoro::Task<std::optional<QString>> SignInController::resolveGoogleClientId() {
  if (config_.googleWebClientId) co_return config_.googleWebClientId;
  const std::shared_ptr<UserService> users = users_;
  auto asking = users->fetchGoogleClientId(false);
  const std::optional<QString> fetched = co_await asking;
  co_return sanitizeGoogleClientId(fetched);
}

QCoro::Task<std::optional<QString>> SignInController::resolveGoogleServerClientId() {
  if (auto built = sanitizeGoogleClientId(QStringLiteral(MARALEN_GOOGLE_SERVER_CLIENT_ID))) co_return built;
  if (config_.googleWebClientId) co_return config_.googleWebClientId;
  const std::shared_ptr<UserService> users = users_;
  auto asking = users->fetchGoogleClientId(true);
  const std::optional<QString> fetched = co_await asking;
  co_return sanitizeGoogleClientId(fetched);
}

QCoro::Task<void> SignInController::handleGoogle() {
  QPointer<SignInController> self(this);
  if (!config_.googleEnabled) {
    if (isOpen()) showInfoSnackBar(screen_, texts_.googleDisabled);
    co_return;
  }
  users();
  const std::shared_ptr<UserService> users = users_;
  const Texts texts = texts_;
  try {
    auto resolving = resolveGoogleClientId();
    const std::optional<QString> clientId = co_await resolving;
    if (!self) co_return;
    auto resolvingServer = resolveGoogleServerClientId();
    const std::optional<QString> serverClientId = co_await resolvingServer;
    if (!self || !isOpen()) co_return;
    setLoadingSafely(true);

    GoogleSignInOptions options;
    options.clientId = clientId;
    options.serverClientId = serverClientId;
    const std::shared_ptr<GoogleSignInProvider> google = SignInProviders::google();
    auto leaving = google->signOut();
    co_await leaving;
    auto signing = google->signIn(options);
    const std::optional<GoogleAccount> account = co_await signing;
    if (!self) co_return;
    if (!account) {
      if (isOpen()) showInfoSnackBar(screen_, texts.googleStopped);
      setLoadingSafely(false);
      co_return;
    }
    const QString idToken = account->idToken.value_or(QString()).trimmed();
    const QString accessToken = account->accessToken.value_or(QString()).trimmed();
    if (idToken.isEmpty() && accessToken.isEmpty()) throw AppError(QStringLiteral("Google токені алынбады"));
    if (idToken.isEmpty() && !serverClientId)
      throw AppError(QStringLiteral(
          "Google ID token алынбады. Backend үшін Google Web Client ID (server client id) баптау қажет."));
    auto exchanging = users->loginWithGoogle(account->accessToken, account->displayName,
                                             account->email.value_or(QString()), account->idToken);
    const UserModel user = co_await exchanging;
    if (self && isOpen()) signedIn_(user, Route::Google);
  } catch (const std::exception& error) {
    if (self && isOpen()) {
      const QString text = formatErrorMessage(error, texts.emptyError);
      if (isCanceledGoogleLogin(text))
        showInfoSnackBar(screen_, texts.googleStopped);
      else
        showErrorSnackBar(screen_, text);
    }
  }
  if (self) setLoadingSafely(false);
}

void SignInController::logApple(const QString& message) const {
  qDebug().noquote() << texts_.logPrefix + message;
}

void SignInController::showAppleErrorWithRetry(const QString& message) {
  if (!isOpen()) return;
  QPointer<SignInController> self(this);
  showInfoSnackBar(screen_, message,
                   MessageBar::Action{QStringLiteral("Қайта көру"),
                                      [self] {
                                        if (self) spawn(self->handleApple(), QStringLiteral("Apple sign-in"));
                                      }},
                   kRetryMessageMs);
}

namespace {

// The platform's answer within the limit; a time-out raises TimeoutError.
QCoro::Task<bool> availableWithin(std::shared_ptr<AppleSignInProvider> apple, qint64 limitMs) {
  Completion<bool> answer(Resume::FromEventLoop);
  Clock* clock = &Clock::current();
  const Clock::TimerId limit = clock->callLater(limitMs, nullptr, [answer]() mutable {
    answer.fail(std::make_exception_ptr(TimeoutError(QStringLiteral("Apple availability"))));
  });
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
    if (Clock::isLive(clock)) clock->cancel(limit);
    co_return available;
  } catch (...) {
    if (Clock::isLive(clock)) clock->cancel(limit);
    throw;
  }
}

}  // namespace

QCoro::Task<void> SignInController::handleApple() {
  QPointer<SignInController> self(this);
  if (loading_) co_return;
  if (!config_.appleEnabled) {
    if (isOpen()) showInfoSnackBar(screen_, texts_.appleDisabled);
    co_return;
  }
  const Texts texts = texts_;
  const std::shared_ptr<AppleSignInProvider> apple = SignInProviders::apple();
  std::optional<QString> refusal;
  try {
    auto checking = availableWithin(apple, kAppleAvailabilityLimitMs);
    if (!co_await checking) refusal = texts.appleUnavailable;
  } catch (const TimeoutError&) {
    refusal = QStringLiteral("Apple сервисіне қосылу уақыты аяқталды.");
  } catch (...) {
    refusal = QStringLiteral("Apple сервисі қолжетімсіз. Қайтадан көріңіз.");
  }
  if (!self) co_return;
  if (refusal) {
    showAppleErrorWithRetry(*refusal);
    co_return;
  }

  users();
  const std::shared_ptr<UserService> users = users_;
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
  setLoadingSafely(flow->running().value());
  connect(&flow->running(), &AppleAuthRunningFlag::changed, this, &SignInController::setLoadingSafely);
  try {
    auto running = flow->run();
    const AppleAuthResult result = co_await running;
    if (self && isOpen()) {
      switch (result.status) {
        case AppleAuthStatus::Success:
          if (result.user) {
            logApple(QStringLiteral("UI navigation executed"));
            signedIn_(*result.user, Route::Apple);
          }
          break;
        case AppleAuthStatus::Canceled: break;
        case AppleAuthStatus::Failure: showAppleErrorWithRetry(result.message.value_or(texts.appleFailedRetry)); break;
      }
    }
  } catch (...) {
    // Only the log sink can fail here; the flow has cleared its flag.
  }
  flow->dispose();
  if (self) setLoadingSafely(false);
}

// --- Views ----------------------------------------------------------------------------------

SocialButtons::SocialButtons(QString googleLabel, QString appleLabel, QWidget* parent)
    : QWidget(parent), googleLabel_(std::move(googleLabel)), appleLabel_(std::move(appleLabel)) {
  layout_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(12);
  const auto make = [this](const char* name, AppIcon icon, QColor color) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("buttonKind", QStringLiteral("outlined"));
    button->setIcon(appIcon(icon, color, 20));
    button->setIconSize(QSize(20, 20));
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    // Both labels fit side by side from 430 wide.
    QFont font = button->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 14px; }"));
    layout_->addWidget(button);
    return button;
  };
  google_ = make("GoogleButton", AppIcon::Google, QColor::fromRgba(0xFFDB4437));
  apple_ = make("AppleButton", AppIcon::Apple, QColor::fromRgba(0xFF111111));
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::changed, this, &SocialButtons::refresh);
  refresh();
}

void SocialButtons::setState(bool googleShown, bool appleShown, bool loading) {
  google_->setVisible(googleShown);
  apple_->setVisible(appleShown);
  loading_ = loading;
  refresh();
}

void SocialButtons::refresh() {
  const QString busy = QStringLiteral("Жүктелуде...");
  google_->setText(ToteTextTransformer::transform(loading_ ? busy : googleLabel_));
  apple_->setText(ToteTextTransformer::transform(loading_ ? busy : appleLabel_));
  google_->setEnabled(!loading_);
  apple_->setEnabled(!loading_);
  const bool rtl = ToteTextTransformer::containsToteScript(google_->text());
  const QString align = rtl ? QStringLiteral("right") : QStringLiteral("left");
  for (QPushButton* button : {google_, apple_})
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: %1; padding-left: 14px; padding-right: 14px; }").arg(align));
}

void SocialButtons::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  inRow_ = socialButtonsInRow(width());
  layout_->setDirection(inRow_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

QWidget* makeDivider(const QString& words, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(12);
  const auto line = [row] {
    auto* frame = new QFrame(row);
    frame->setFrameShape(QFrame::HLine);
    frame->setStyleSheet(QStringLiteral("color: rgba(35, 56, 46, 40);"));
    return frame;
  };
  layout->addWidget(line(), 1);
  auto* text = new ToteText(words, row);
  TextStyle style;
  style.fontSize = 12;
  style.color = 0xFF485F52;
  text->setTextStyle(style);
  text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  layout->addWidget(text);
  layout->addWidget(line(), 1);
  return row;
}

QPushButton* makeButton(const QString& label, const QString& kind, bool bold, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setProperty("buttonKind", kind);
  button->setCursor(Qt::PointingHandCursor);
  if (bold) {
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
  }
  const auto follow = [button, label] { button->setText(ToteTextTransformer::transform(label)); };
  if (SettingsController* settings = SettingsController::existing())
    QObject::connect(settings, &SettingsController::changed, button, follow);
  follow();
  return button;
}

QWidget* makeFormIntro(const QString& heading, const QString& line, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 4);
  column->setSpacing(6);
  auto* title = new ToteText(heading, box);
  title->setObjectName(QStringLiteral("FormHeading"));
  TextStyle titleStyle;
  titleStyle.fontSize = 19;
  titleStyle.fontWeight = 800;
  titleStyle.color = 0xFF23382E;
  title->setTextStyle(titleStyle);
  auto* text = new ToteText(line, box);
  TextStyle lineStyle;
  lineStyle.fontSize = 13;
  lineStyle.color = 0xFF485F52;
  lineStyle.lineHeight = 1.4;
  text->setTextStyle(lineStyle);
  column->addWidget(title);
  column->addWidget(text);
  return box;
}

SocialBlock makeSocialBlock(const QString& googleLabel, const QString& appleLabel, const QString& dividerWords,
                            QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  auto* buttons = new SocialButtons(googleLabel, appleLabel, block);
  column->addWidget(buttons);
  column->addWidget(makeDivider(dividerWords, block));
  return {block, buttons};
}

QWidget* makeQuestionRow(const QString& question, QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addStretch(1);
  auto* text = new ToteText(question, row);
  TextStyle style;
  style.fontSize = 14;
  style.color = 0xFF485F52;
  text->setTextStyle(style);
  text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  layout->addWidget(text, 0, Qt::AlignVCenter);
  button->setParent(row);
  layout->addWidget(button, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return row;
}

void connectSocialSignIn(QWidget* screen, SignInController* controller, SocialButtons* buttons,
                         const QString& googleWork, const QString& appleWork, const std::function<void()>& follow) {
  QObject::connect(buttons->google(), &QPushButton::clicked, screen,
                   [controller, googleWork] { spawn(controller->handleGoogle(), googleWork); });
  QObject::connect(buttons->apple(), &QPushButton::clicked, screen,
                   [controller, appleWork] { spawn(controller->handleApple(), appleWork); });
  QObject::connect(controller, &SignInController::loadingChanged, screen, follow);
  QObject::connect(controller, &SignInController::socialConfigChanged, screen, follow);
  follow();
  spawn(controller->loadSocialAuthConfig(), QStringLiteral("social sign-in settings"));
}

}  // namespace maralen::sign_in
