/*
 * Builds the registration form and ties it to a SignInState made for that form, which does the
 * checking and the account work. The four texts go to the state on submit, and its signals return
 * through followState() for the buttons and followErrors() for the field messages. When the state
 * finishes, closeWith() emits the result and pops the screen, which hands the value to whoever
 * pushed it. All connections to the state are made before it is started at the end of the
 * constructor.
 */
#include "screens/sign_in/register_screen.h"

#include "screens/sign_in/sign_in_support.h"
#include "theme/fixed_colors.h"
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

RegisterScreen::RegisterScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RegisterScreen"));
  // The form kind given here is what sets this state apart from the sign-in screen's; both screens
  // use the same class.
  state_ = new SignInState(SignInState::Form::Register, this);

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
  // This only advises input methods such as on-screen keyboards. A hardware keyboard can still
  // enter any character, so the text needs the state's checks all the same.
  email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  password_ = new AuthTextField(QStringLiteral("Құпиясөз"), QStringLiteral("Құпиясөзіңізді енгізіңіз"), AppIcon::Lock,
                                true, form);
  password_->setObjectName(QStringLiteral("PasswordField"));
  confirmation_ = new AuthTextField(QStringLiteral("Құпиясөзді растау"), QStringLiteral("Құпиясөзді қайта енгізіңіз"),
                                    AppIcon::LockPerson, true, form);
  confirmation_->setObjectName(QStringLiteral("ConfirmationField"));
  // The list gives the order on screen. It matches the order in which the fields are made, which
  // Qt uses for Tab, and the Return chain below; a new field has to be put in all three places.
  for (AuthTextField* field : {username_, email_, password_, confirmation_}) column->addWidget(field);

  registerButton_ = new GradientButton(QStringLiteral("Тіркелу"), 58, form);
  registerButton_->setObjectName(QStringLiteral("RegisterButton"));
  column->addWidget(registerButton_);

  // Opens nothing: its click is connected to the state's leave(), so it goes back to the screen
  // below just as the corner button and Escape do.
  loginButton_ = sign_in::makeButton(QStringLiteral("Кіру"), ButtonKind::Text, true, form);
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
      form, [this] { state_->leave(); }, AppIcon::ArrowBack,
      new AppIconBadge(AppIcon::PersonAdd,
                       AppIconBadge::gradientOf(fixed_colors::kRegisterBadgeStart, fixed_colors::kRegisterBadgeEnd)),
      std::move(chips), this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(layout_);

  // Return moves through user name, e-mail, password and confirmation, and submits only from the
  // last one. An empty e-mail doesn't stop it, as the field may be left blank.
  connect(username_->edit(), &QLineEdit::returnPressed, this, [this] { email_->edit()->setFocus(); });
  connect(email_->edit(), &QLineEdit::returnPressed, this, [this] { password_->edit()->setFocus(); });
  connect(password_->edit(), &QLineEdit::returnPressed, this, [this] { confirmation_->edit()->setFocus(); });
  // Shared by Return in the last field and the button, so both send the same four texts, read at
  // that moment.
  const auto submit = [this] {
    state_->submitRegistration(username_->text(), email_->text(), password_->text(), confirmation_->text());
  };
  connect(confirmation_->edit(), &QLineEdit::returnPressed, this, submit);
  connect(registerButton_, &QAbstractButton::clicked, this, submit);
  connect(loginButton_, &QPushButton::clicked, state_, &SignInState::leave);
  connect(state_, &SignInState::fieldErrorsChanged, this, &RegisterScreen::followErrors);
  connect(state_, &SignInState::finished, this, &RegisterScreen::closeWith);
  // Runs followState() and then starts the state, so it must follow the creation of the widgets
  // and the two connections above.
  sign_in::connectSignInState(this, state_, social_, [this] { followState(); });
}

// The state is told to stop before the base destructor deletes it together with the other
// children.
RegisterScreen::~RegisterScreen() {
  state_->dispose();
}

bool RegisterScreen::isLoading() const {
  return state_->isLoading();
}

// While loading, both the submit button and the way back are disabled, and the social buttons show
// their busy text. All of it is undone by the same call once loading is false.
void RegisterScreen::followState() {
  const bool loading = state_->isLoading();
  sign_in::followSocial(*state_, socialBlock_, social_);
  registerButton_->setBusy(loading);
  registerButton_->setEnabled(!loading);
  loginButton_->setEnabled(!loading);
}

// The reference points into the state and is used only within this call. All four fields are set
// each time, so old messages are replaced along with new ones.
void RegisterScreen::followErrors() {
  const sign_in::FieldErrors& errors = state_->fieldErrors();
  username_->setError(errors.username);
  email_->setError(errors.email);
  password_->setError(errors.password);
  confirmation_->setError(errors.confirmation);
}

// All four arguments are texts, so swapping two would still compile; keep the order user name,
// e-mail, password, confirmation, as in submit.
bool RegisterScreen::validate() {
  return state_->validateRegistration(username_->text(), email_->text(), password_->text(), confirmation_->text());
}

// Goes through the state rather than closing the widget directly, so the usual finished signal and
// result are kept. Escape with a modifier is left to QWidget.
void RegisterScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    state_->leave();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The three outcomes stay distinct: true for signed in, false for an account that still needs a
// sign-in, none for leaving. The sign-in screen receives the same value from its wait on the
// navigator, so false must not be merged with none.
void RegisterScreen::closeWith(std::optional<bool> result) {
  emit finished(sign_in::finishedValue(result));
  sign_in::closeScreen(this, result);
}

}  // namespace maralen
