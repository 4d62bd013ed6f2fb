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
#include <QRegularExpression>
#include <QVBoxLayout>

namespace maralen {

using sign_in::Route;

std::optional<QString> RegisterScreen::validateUsername(const QString& value) {
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Пайдаланушы атын енгізіңіз");
  if (trimmed.size() < kMinUsernameLength) return QStringLiteral("Пайдаланушы аты кемі 3 таңба болуы керек");
  return std::nullopt;
}

std::optional<QString> RegisterScreen::validateEmail(const QString& value) {
  static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
  const QString trimmed = value.trimmed();
  if (!trimmed.isEmpty() && !pattern.match(trimmed).hasMatch()) return QStringLiteral("Электрондық пошта форматы қате");
  return std::nullopt;
}

std::optional<QString> RegisterScreen::validatePassword(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("Құпиясөзді енгізіңіз");
  const QString trimmed = value.trimmed();
  if (trimmed != value) return QStringLiteral("Құпиясөздің басында не соңында бос орын болмауы керек");
  if (trimmed.size() < kMinPasswordLength) return QStringLiteral("Құпиясөз кемі 6 таңбадан тұруы керек");
  return std::nullopt;
}

std::optional<QString> RegisterScreen::validateConfirmation(const QString& value, const QString& password) {
  if (value.isEmpty()) return QStringLiteral("Құпиясөзді растаңыз");
  if (value != password) return QStringLiteral("Құпиясөздер сәйкес келмейді");
  return std::nullopt;
}

RegisterScreen::RegisterScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RegisterScreen"));
  controller_ = new sign_in::SignInController(this, sign_in::registerTexts(), [this](const UserModel&, Route route) {
    // The greeting comes first: it belongs to this screen.
    showSuccessSnackBar(this, route == Route::Apple ? QStringLiteral("Apple арқылы тіркелу/кіру сәтті өтті")
                                                    : QStringLiteral("Google арқылы тіркелу/кіру сәтті өтті"));
    closeWith(true);
  });

  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(sign_in::makeFormIntro(
      QStringLiteral("Жаңа аккаунт ашу"),
      QStringLiteral("Төмендегі мәліметтерді толтырыңыз немесе әлеуметтік аккаунтпен жылдам кіріңіз."), form));

  const sign_in::SocialBlock social = sign_in::makeSocialBlock(QStringLiteral("Google арқылы тіркелу/кіру"),
                                                               QStringLiteral("Apple арқылы тіркелу/кіру"),
                                                               QStringLiteral("Немесе қолмен тіркелу"), form);
  socialBlock_ = social.block;
  social_ = social.buttons;
  column->addWidget(socialBlock_);

  username_ = new AuthTextField(QStringLiteral("Пайдаланушы аты"), QStringLiteral("Пайдаланушы атыңызды енгізіңіз"),
                                AppIcon::Person, false, form);
  username_->setObjectName(QStringLiteral("UsernameField"));
  email_ = new AuthTextField(QStringLiteral("Электрондық пошта"), QStringLiteral("Жоқ болса, жазбаңыз"),
                             AppIcon::AlternateEmail, false, form);
  email_->setObjectName(QStringLiteral("EmailField"));
  email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  password_ = new AuthTextField(QStringLiteral("Құпиясөз"), QStringLiteral("Құпиясөзіңізді енгізіңіз"), AppIcon::Lock,
                                true, form);
  password_->setObjectName(QStringLiteral("PasswordField"));
  confirmation_ = new AuthTextField(QStringLiteral("Құпиясөзді растау"), QStringLiteral("Құпиясөзді қайта енгізіңіз"),
                                    AppIcon::LockPerson, true, form);
  confirmation_->setObjectName(QStringLiteral("ConfirmationField"));
  for (AuthTextField* field : {username_, email_, password_, confirmation_}) column->addWidget(field);

  registerButton_ = new GradientButton(QStringLiteral("Тіркелу"), 58, form);
  registerButton_->setObjectName(QStringLiteral("RegisterButton"));
  column->addWidget(registerButton_);

  loginButton_ = sign_in::makeButton(QStringLiteral("Кіру"), QStringLiteral("text"), true, form);
  loginButton_->setObjectName(QStringLiteral("BackToLoginButton"));
  QWidget* loginRow = sign_in::makeQuestionRow(QStringLiteral("Аккаунтыңыз бар ма?"), loginButton_, form);
  column->addWidget(loginRow);

  std::vector<QWidget*> chips = {new AppInfoChip(AppIcon::VerifiedUser, QStringLiteral("Жеке профиль")),
                                 new AppInfoChip(AppIcon::CloudDone, QStringLiteral("Прогресс сақталады")),
                                 new AppInfoChip(AppIcon::Premium, QStringLiteral("Жазылымға дайын"))};
  layout_ = new AuthScreenLayout(
      QStringLiteral("Тіркелу"),
      QStringLiteral("Жаңа аккаунт ашып, оқырман профиліңізді, сатып алуларыңызды және "
                     "progress-ті бір жерге жинаңыз."),
      form, [this] { closeWith(std::nullopt); }, AppIcon::ArrowBack,
      new AppIconBadge(AppIcon::PersonAdd, AppIconBadge::gradientOf(0xFF356C50, 0xFF527B61)), std::move(chips), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(layout_);

  connect(username_->edit(), &QLineEdit::returnPressed, this, [this] { email_->edit()->setFocus(); });
  connect(email_->edit(), &QLineEdit::returnPressed, this, [this] { password_->edit()->setFocus(); });
  connect(password_->edit(), &QLineEdit::returnPressed, this, [this] { confirmation_->edit()->setFocus(); });
  const auto submit = [this] { spawn(handleRegister(), QStringLiteral("registration")); };
  connect(confirmation_->edit(), &QLineEdit::returnPressed, this, submit);
  connect(registerButton_, &QAbstractButton::clicked, this, submit);
  connect(loginButton_, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
  sign_in::connectSocialSignIn(this, controller_, social_, QStringLiteral("Google sign-up"),
                               QStringLiteral("Apple sign-up"), [this] { followState(); });
}

RegisterScreen::~RegisterScreen() {
  controller_->markClosed();
}

bool RegisterScreen::isLoading() const {
  return controller_->isLoading();
}

void RegisterScreen::followState() {
  const bool loading = controller_->isLoading();
  socialBlock_->setVisible(controller_->hasSocialAuth());
  social_->setState(controller_->googleEnabled(), controller_->appleEnabled(), loading);
  registerButton_->setBusy(loading);
  registerButton_->setEnabled(!loading);
  loginButton_->setEnabled(!loading);
}

bool RegisterScreen::validate() {
  const std::optional<QString> name = validateUsername(username_->text());
  const std::optional<QString> email = validateEmail(email_->text());
  const std::optional<QString> password = validatePassword(password_->text());
  const std::optional<QString> confirmation = validateConfirmation(confirmation_->text(), password_->text());
  username_->setError(name);
  email_->setError(email);
  password_->setError(password);
  confirmation_->setError(confirmation);
  return !name && !email && !password && !confirmation;
}

QCoro::Task<void> RegisterScreen::handleRegister() {
  if (closed_ || controller_->isLoading() || !validate()) co_return;
  QPointer<RegisterScreen> self(this);
  controller_->setLoadingSafely(true);
  try {
    auto registering =
        controller_->users().registerUser(email_->text().trimmed(), password_->text(), username_->text().trimmed());
    const std::optional<UserModel> user = co_await registering;
    if (!self || self->closed_) co_return;
    if (user) {
      showSuccessSnackBar(this, QStringLiteral("Тіркелу сәтті аяқталды"));
      closeWith(true);
    } else {
      showInfoSnackBar(this, QStringLiteral("Тіркелу аяқталды. Енді аккаунтыңызбен кіріңіз"));
      closeWith(false);
    }
    co_return;
  } catch (const std::exception& error) {
    if (self && !self->closed_)
      showErrorSnackBar(this, sign_in::formatErrorMessage(error, sign_in::registerTexts().emptyError));
  }
  if (self && !self->closed_) controller_->setLoadingSafely(false);
}

void RegisterScreen::closeWith(std::optional<bool> result) {
  if (closed_) return;
  closed_ = true;
  controller_->markClosed();
  const QVariant value = result ? QVariant(*result) : QVariant();
  emit finished(value);
  if (!AppNavigator::pop(this, result ? std::optional<QVariant>(value) : std::nullopt)) hide();
}

}  // namespace maralen
