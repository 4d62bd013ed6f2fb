/*
 * Builds the sign-in form and ties it to a SignInState, which holds the checks and decides when
 * the screen ends. Clicks and the Return key pass the field texts to the state; its signals come
 * back through followState(), which sets the buttons, and followErrors(), which sets the field
 * messages. An ending arrives as the state's finished signal and goes to closeWith(), which
 * reports the result and closes the screen. Registration is a second screen pushed on top, whose
 * result is handed back to the same state.
 */
#include "screens/sign_in/login_screen.h"

#include "screens/sign_in/register_screen.h"
#include "screens/sign_in/sign_in_support.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_glass.h"
#include "widgets/gradient_widgets.h"
#include "widgets/sign_in/app_info_chip.h"
#include "widgets/sign_in/auth_screen_layout.h"
#include "widgets/sign_in/auth_text_field.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/tote_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

using sign_in::SignInState;

LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LoginScreen"));
  // A QObject child of the screen, so it is still alive in the destructor body, where dispose() is
  // called on it.
  state_ = new SignInState(SignInState::Form::Login, this);

  auto* form = new QWidget;
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->addWidget(sign_in::makeFormIntro(QStringLiteral("Кіру тәсілін таңдаңыз"),
                                           QStringLiteral("Әлеуметтік аккаунтпен не логин-құпиясөз арқылы "
                                                          "жалғастыруға болады."),
                                           form));

  // Both pointers are kept: the block is shown or hidden as a whole, the buttons inside it one by
  // one.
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

  forgotButton_ = sign_in::makeButton(QStringLiteral("Құпиясөзді ұмыттыңыз ба?"), ButtonKind::Text, false, form);
  forgotButton_->setObjectName(QStringLiteral("ForgotPasswordButton"));
  column->addWidget(forgotButton_, 0, Qt::AlignTrailing);

  loginButton_ = new GradientButton(QStringLiteral("Кіру"), 58, form);
  loginButton_->setObjectName(QStringLiteral("LoginButton"));
  column->addWidget(loginButton_);

  registerButton_ = sign_in::makeButton(QStringLiteral("Тіркелу"), ButtonKind::Text, true, form);
  registerButton_->setObjectName(QStringLiteral("OpenRegisterButton"));
  QWidget* registerRow = sign_in::makeQuestionRow(QStringLiteral("Аккаунтыңыз жоқ па?"), registerButton_, form);
  column->addWidget(registerRow);

  guestButton_ = sign_in::makeButton(QStringLiteral("Қонақ режимі"), ButtonKind::Outlined, false, form);
  guestButton_->setObjectName(QStringLiteral("GuestButton"));
  guestButton_->setIcon(appIcon(AppIcon::Explore, AppTheme::light().accents.accent, 20));
  guestButton_->setMinimumHeight(48);
  column->addWidget(guestButton_);

  std::vector<QWidget*> chips = {new AppInfoChip(AppIcon::Shield, QStringLiteral("Қауіпсіз кіру")),
                                 new AppInfoChip(AppIcon::Hub, QStringLiteral("Google / Apple")),
                                 new AppInfoChip(AppIcon::Bolt, QStringLiteral("Жылдам бастау"))};
  // The corner button only asks the state to leave. The closing itself happens in closeWith(), so
  // every way out reports a result before the screen goes.
  layout_ = new AuthScreenLayout(
      QStringLiteral("Кіру"),
      QStringLiteral("Аккаунтыңызға қауіпсіз кіріп, кітап, медия және AI құралдарын бір жерден жалғастырыңыз."), form,
      [this] { state_->leave(); }, AppIcon::Close, new AppIconBadge(AppIcon::Login), std::move(chips), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(layout_);

  // Return walks down the form: from the user name to the password, and from the password to the
  // same submit as the button.
  connect(username_->edit(), &QLineEdit::returnPressed, this, [this] { password_->edit()->setFocus(); });
  // Captures only the screen, so the texts are read at the moment of submitting, not when the form
  // is built.
  const auto submit = [this] { state_->submitLogin(username_->text(), password_->text()); };
  connect(password_->edit(), &QLineEdit::returnPressed, this, submit);
  connect(loginButton_, &QAbstractButton::clicked, this, submit);
  connect(forgotButton_, &QPushButton::clicked, state_, &SignInState::forgotPassword);
  connect(registerButton_, &QPushButton::clicked, this,
          [this] { spawn(openRegisterScreen(), QStringLiteral("open registration")); });
  connect(guestButton_, &QPushButton::clicked, state_, &SignInState::continueAsGuest);
  // These two connections come before connectSignInState(), because that call starts the state and
  // a signal sent while starting would otherwise be lost.
  connect(state_, &SignInState::fieldErrorsChanged, this, &LoginScreen::followErrors);
  connect(state_, &SignInState::finished, this, &LoginScreen::closeWith);
  // Has to stay last: it runs followState() at once, which uses the social block and the login,
  // registration and guest buttons.
  sign_in::connectSignInState(this, state_, social_, [this] { followState(); });
}

// Runs while the state and the child widgets still exist; the QWidget base destructor deletes them
// only afterwards.
LoginScreen::~LoginScreen() {
  state_->dispose();
}

bool LoginScreen::isLoading() const {
  return state_->isLoading();
}

// Called once during construction and again on each loading or social configuration change. It
// sets everything from the state's present values, so calling it twice does no harm and the order
// of the signals doesn't matter.
void LoginScreen::followState() {
  const bool loading = state_->isLoading();
  sign_in::followSocial(*state_, socialBlock_, social_);
  loginButton_->setBusy(loading);
  loginButton_->setEnabled(!loading);
  registerButton_->setEnabled(!loading);
  guestButton_->setEnabled(!loading);
}

// Sets both fields on each change, so a message for one field can't stay behind when the state now
// reports only the other.
void LoginScreen::followErrors() {
  username_->setError(state_->fieldErrors().username);
  password_->setError(state_->fieldErrors().password);
}

// Gives the state the texts as they stand and returns its verdict. The messages are put on the
// fields in followErrors(), not here.
bool LoginScreen::validate() {
  return state_->validateLogin(username_->text(), password_->text());
}

// Pushes the registration and waits for its result: true, false or none. Nothing is opened without
// a navigator, while a sign-in is running or after the state has finished, so a late click can't
// put a new screen over one that is closing.
QCoro::Task<void> LoginScreen::openRegisterScreen() {
  AppNavigator* navigator = AppNavigator::of(this);
  if (!navigator || state_->isLoading() || state_->isFinished()) co_return;
  // The coroutine is suspended for as long as the registration is open, and this screen may be
  // deleted meanwhile. The guard is tested after the wait, before any member is touched.
  QPointer<LoginScreen> self(this);
  auto pushing = navigator->pushFor<bool>(new RegisterScreen);
  const std::optional<bool> registered = co_await pushing;
  if (self) state_->registrationEnded(registered);
}

// Only a plain Escape leaves; with a modifier such as Shift the key goes on to QWidget. Accepting
// the event keeps it from also reaching the parent widget.
void LoginScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    state_->leave();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Emits before closing, so listeners hear the result while the screen is still in place.
void LoginScreen::closeWith(std::optional<bool> result) {
  emit finished(sign_in::finishedValue(result));
  sign_in::closeScreen(this, result);
}

}  // namespace maralen
