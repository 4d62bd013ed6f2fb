#include "screens/sign_in/login_screen.h"

#include "screens/sign_in/register_screen.h"
#include "screens/sign_in/sign_in_support.h"
#include "services/user_service.h"
#include "utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/sign_in/app_info_chip.h"
#include "widgets/app_navigator.h"
#include "widgets/sign_in/auth_screen_layout.h"
#include "widgets/sign_in/auth_text_field.h"
#include "widgets/discovery_glass.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/gradient_widgets.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

using sign_in::Route;

std::optional<QString> LoginScreen::validateUsername(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("Пайдаланушы атын енгізіңіз");
  return std::nullopt;
}

std::optional<QString> LoginScreen::validatePassword(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("Құпиясөзді енгізіңіз");
  if (value.size() < kMinPasswordLength) return QStringLiteral("Құпиясөз кемі 6 таңбадан тұруы керек");
  return std::nullopt;
}

LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LoginScreen"));
  controller_ = new sign_in::SignInController(this, sign_in::loginTexts(), [this](const UserModel& user, Route route) {
    closeWith(true);
    // The Apple path closes without a greeting.
    if (route != Route::Apple) showSuccessSnackBar(this, sign_in::welcomeMessage(user));
  });

  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(sign_in::makeFormIntro(QStringLiteral("Кіру тәсілін таңдаңыз"),
                                           QStringLiteral("Әлеуметтік аккаунтпен не логин-құпиясөз арқылы "
                                                          "жалғастыруға болады."),
                                           form));

  const sign_in::SocialBlock social =
      sign_in::makeSocialBlock(QStringLiteral("Google арқылы кіру/тіркелу"),
                               QStringLiteral("Apple арқылы кіру/тіркелу"), QStringLiteral("Немесе қолмен кіру"), form);
  socialBlock_ = social.block;
  social_ = social.buttons;
  column->addWidget(socialBlock_);

  username_ = new AuthTextField(QStringLiteral("Пайдаланушы аты"), QStringLiteral("Пайдаланушы атыңызды енгізіңіз"),
                                AppIcon::Person, false, form);
  username_->setObjectName(QStringLiteral("UsernameField"));
  password_ = new AuthTextField(QStringLiteral("Құпиясөз"), QStringLiteral("Құпиясөзіңізді енгізіңіз"), AppIcon::Lock,
                                true, form);
  password_->setObjectName(QStringLiteral("PasswordField"));
  column->addWidget(username_);
  column->addWidget(password_);

  forgotButton_ = sign_in::makeButton(QStringLiteral("Құпиясөзді ұмыттыңыз ба?"), QStringLiteral("text"), false, form);
  forgotButton_->setObjectName(QStringLiteral("ForgotPasswordButton"));
  column->addWidget(forgotButton_, 0, Qt::AlignTrailing);

  loginButton_ = new GradientButton(QStringLiteral("Кіру"), 58, form);
  loginButton_->setObjectName(QStringLiteral("LoginButton"));
  column->addWidget(loginButton_);

  registerButton_ = sign_in::makeButton(QStringLiteral("Тіркелу"), QStringLiteral("text"), true, form);
  registerButton_->setObjectName(QStringLiteral("OpenRegisterButton"));
  QWidget* registerRow = sign_in::makeQuestionRow(QStringLiteral("Аккаунтыңыз жоқ па?"), registerButton_, form);
  column->addWidget(registerRow);

  guestButton_ = sign_in::makeButton(QStringLiteral("Қонақ режимі"), QStringLiteral("outlined"), false, form);
  guestButton_->setObjectName(QStringLiteral("GuestButton"));
  guestButton_->setIcon(appIcon(AppIcon::Explore, QColor::fromRgba(0xFF2F654B), 20));
  guestButton_->setMinimumHeight(48);
  column->addWidget(guestButton_);

  std::vector<QWidget*> chips = {new AppInfoChip(AppIcon::Shield, QStringLiteral("Қауіпсіз кіру")),
                                 new AppInfoChip(AppIcon::Hub, QStringLiteral("Google / Apple")),
                                 new AppInfoChip(AppIcon::Bolt, QStringLiteral("Жылдам бастау"))};
  layout_ = new AuthScreenLayout(
      QStringLiteral("Кіру"),
      QStringLiteral("Аккаунтыңызға қауіпсіз кіріп, кітап, медия және AI құралдарын бір жерден жалғастырыңыз."), form,
      [this] { closeWith(std::nullopt); }, AppIcon::Close, new AppIconBadge(AppIcon::Login), std::move(chips), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(layout_);

  connect(username_->edit(), &QLineEdit::returnPressed, this, [this] { password_->edit()->setFocus(); });
  const auto submit = [this] { spawn(handleLogin(), QStringLiteral("password sign-in")); };
  connect(password_->edit(), &QLineEdit::returnPressed, this, submit);
  connect(loginButton_, &QAbstractButton::clicked, this, submit);
  connect(forgotButton_, &QPushButton::clicked, this, [this] {
    showInfoSnackBar(this, QStringLiteral("Құпиясөзді қалпына келтіру мүмкіндігі әзірге қолжетімсіз"));
  });
  connect(registerButton_, &QPushButton::clicked, this,
          [this] { spawn(openRegisterScreen(), QStringLiteral("open registration")); });
  connect(guestButton_, &QPushButton::clicked, this, [this] {
    closeWith(std::nullopt);
    showInfoSnackBar(this, QStringLiteral("Қонақ режимінде жалғастырасыз"));
  });
  sign_in::connectSocialSignIn(this, controller_, social_, QStringLiteral("Google sign-in"),
                               QStringLiteral("Apple sign-in"), [this] { followState(); });
}

LoginScreen::~LoginScreen() {
  controller_->markClosed();
}

bool LoginScreen::isLoading() const {
  return controller_->isLoading();
}

void LoginScreen::followState() {
  const bool loading = controller_->isLoading();
  socialBlock_->setVisible(controller_->hasSocialAuth());
  social_->setState(controller_->googleEnabled(), controller_->appleEnabled(), loading);
  loginButton_->setBusy(loading);
  loginButton_->setEnabled(!loading);
  registerButton_->setEnabled(!loading);
  guestButton_->setEnabled(!loading);
}

bool LoginScreen::validate() {
  const std::optional<QString> name = validateUsername(username_->text());
  const std::optional<QString> password = validatePassword(password_->text());
  username_->setError(name);
  password_->setError(password);
  return !name && !password;
}

QCoro::Task<void> LoginScreen::handleLogin() {
  if (closed_ || controller_->isLoading() || !validate()) co_return;
  QPointer<LoginScreen> self(this);
  controller_->setLoadingSafely(true);
  try {
    auto signingIn = controller_->users().login(username_->text().trimmed(), password_->text());
    const UserModel user = co_await signingIn;
    if (self && !self->closed_) {
      closeWith(true);
      showSuccessSnackBar(this, sign_in::welcomeMessage(user));
    }
  } catch (const std::exception& error) {
    if (self && !self->closed_)
      showErrorSnackBar(this, sign_in::formatErrorMessage(error, sign_in::loginTexts().emptyError));
  }
  if (self && !self->closed_) controller_->setLoadingSafely(false);
}

QCoro::Task<void> LoginScreen::openRegisterScreen() {
  AppNavigator* navigator = AppNavigator::of(this);
  if (!navigator || controller_->isLoading()) co_return;
  QPointer<LoginScreen> self(this);
  auto pushing = navigator->pushFor<bool>(new RegisterScreen);
  const std::optional<bool> registered = co_await pushing;
  if (self && registered == true) closeWith(true);
}

void LoginScreen::closeWith(std::optional<bool> result) {
  if (closed_) return;
  closed_ = true;
  controller_->markClosed();
  const QVariant value = result ? QVariant(*result) : QVariant();
  emit finished(value);
  if (!AppNavigator::pop(this, result ? std::optional<QVariant>(value) : std::nullopt)) hide();
}

}  // namespace maralen
