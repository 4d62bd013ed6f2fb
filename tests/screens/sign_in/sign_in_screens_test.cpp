// The sign-in and registration screens: their rules as tables, and whole
// runs through the real screens against the fake service, driven by
// synthetic keys and clicks.
#include "screens/sign_in/login_screen.h"
#include "screens/sign_in/register_screen.h"
#include "screens/sign_in/sign_in_support.h"

#include "screens/synthetic_input.h"
#include "services/diagnostic_sanitizer.h"
#include "services/user_service.h"
#include "widgets/app_navigator.h"
#include "widgets/gradient_widgets.h"
#include "widgets/sign_in/auth_screen_layout.h"
#include "widgets/sign_in/auth_text_field.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace maralen::testing {
namespace {

using Door = FakeListener;
using namespace maralen::sign_in;

// A full session, shared by the login and register tests. They look for its values later,
// "access-1" in the stored token and "dana" in the greeting, so a change here has to be made there
// too.
FakeAnswer sessionAnswer() {
  return FakeAnswer::json(Json{{"data", {{"accessToken", "access-1"}, {"refreshToken", "refresh-9"}}},
                               {"user", {{"id", "u7"}, {"username", "dana"}}}});
}

// A window with the page stack of the root view.
struct Stage {
  // The window is shown before any screen is pushed, because isVisible() is true only when the
  // ancestors are shown too. The blank page lies under the pushed screens and is not counted by
  // depth(), which the tests expect to be 0 once those have closed.
  Stage() {
    window.resize(900, 1100);
    pages = new QStackedWidget(&window);
    pages->resize(window.size());
    navigator = new AppNavigator(pages);
    pages->addWidget(new QWidget);
    window.show();
  }
  QWidget window;
  // Owned by the window through Qt's parent link, so it must not be deleted here or used after the
  // Stage is gone.
  QStackedWidget* pages;
  AppNavigator* navigator;
};

class SignInScreens : public StartupViewsTest {
 protected:
  // By default both social sign-ins are on. A test that needs another answer routes the same path
  // again before it makes its screen, and that later route is the one used.
  void SetUp() override {
    StartupViewsTest::SetUp();
    fake.route(Door::Primary, "GET", "/api/Auth/social-config",
               FakeAnswer::json(Json{{"googleEnabled", true}, {"appleEnabled", true}}));
  }
  // No bar and a bar with an empty message look the same here, so a test that must know there is
  // no bar compares MessageBar::current() with null instead.
  QString shownBar(const QWidget& window) {
    MessageBar* bar = MessageBar::current(&window);
    return bar ? bar->message() : QString();
  }
};

TEST(SignInRules, LoginValidation) {
  // An error of nullopt means the input is accepted. The login rules are looser than those for
  // registration: three spaces pass as a username here and are refused there. Five characters are
  // too few for a password and six are enough.
  const struct {
    QString username, password;
    std::optional<QString> usernameError, passwordError;
  } cases[] = {
      {"", "", "Пайдаланушы атын енгізіңіз", "Құпиясөзді енгізіңіз"},
      {"   ", "12345", std::nullopt, "Құпиясөз кемі 6 таңбадан тұруы керек"},  // spaces pass here
      {"dana", "123456", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loginUsernameError(c.username), c.usernameError) << c.username.toStdString();
    EXPECT_EQ(loginPasswordError(c.password), c.passwordError) << c.password.toStdString();
  }
}

TEST(SignInRules, RegisterValidation) {
  // The rules run while the table is being built, so the loop only compares results. Usernames are
  // measured without their outer spaces: " ab " counts as 2 and is refused, " abc " counts as 3
  // and passes. An empty email passes because the field is optional, but one that is filled in
  // must have the right form.
  const struct {
    std::optional<QString> got, want;
  } cases[] = {
      {registerUsernameError(""), "Пайдаланушы атын енгізіңіз"},
      {registerUsernameError("   "), "Пайдаланушы атын енгізіңіз"},
      {registerUsernameError(" ab "), "Пайдаланушы аты кемі 3 таңба болуы керек"},
      {registerUsernameError(" abc "), std::nullopt},
      {emailError(""), std::nullopt},
      {emailError("a b@c.kz"), "Электрондық пошта форматы қате"},
      {emailError("a@b@c.kz"), "Электрондық пошта форматы қате"},
      {emailError("a@bkz"), "Электрондық пошта форматы қате"},
      {emailError(" asel@mail.kz "), std::nullopt},
      {registerPasswordError(""), "Құпиясөзді енгізіңіз"},
      {registerPasswordError("12345"), "Құпиясөз кемі 6 таңбадан тұруы керек"},
      {registerPasswordError("123456"), std::nullopt},
      // The server gets the password trimmed: spaces around it are refused
      // rather than dropped, whatever its length.
      {registerPasswordError(" 123456"), "Құпиясөздің басында не соңында бос орын болмауы керек"},
      {registerPasswordError("12345 "), "Құпиясөздің басында не соңында бос орын болмауы керек"},
      {registerPasswordError("12 3456"), std::nullopt},
      {confirmationError("", "123456"), "Құпиясөзді растаңыз"},
      {confirmationError("123456 ", "123456"), "Құпиясөздер сәйкес келмейді"},
      {confirmationError("123456", "123456"), std::nullopt},
  };
  // The input is no longer known here, so a failure names only the row, counted from 0: case 7 is
  // "a@bkz".
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(SignInRules, ClientIdsFailureTextsAndGreetings) {
  // A value that still holds a placeholder counts as no id, even where the placeholder is only a
  // part of it, as in "x-GOOGLE_IOS_CLIENT_ID". A real id comes back without its outer spaces.
  for (const auto& [value, want] : std::vector<std::pair<std::optional<QString>, std::optional<QString>>>{
           {std::nullopt, std::nullopt},
           {"  ", std::nullopt},
           {"$(GOOGLE_CLIENT)", std::nullopt},
           {"x-GOOGLE_IOS_CLIENT_ID", std::nullopt},
           {"GOOGLE_WEB_CLIENT_ID", std::nullopt},
           {"your_client_id.apps", std::nullopt},
           {" 123.apps.googleusercontent.com ", "123.apps.googleusercontent.com"}})
    EXPECT_EQ(sanitizeGoogleClientId(value), want) << value.value_or("(none)").toStdString();

  // The second argument is the fallback, used below when the text is blank. A leading "Exception:
  // " is cut off.
  EXPECT_EQ(formatErrorMessage(QStringLiteral("Exception: Сервер жауабы"), "бос"), "Сервер жауабы");
  // Of the three parts between the brackets only the middle one is shown.
  EXPECT_EQ(formatErrorMessage(QStringLiteral("PlatformException(sign_in_failed, code 10, null)"), "бос"), "code 10");
  EXPECT_EQ(formatErrorMessage(QStringLiteral("  "), "бос"), "бос");
  // Brackets alone do not make a text a platform error: it comes back unchanged, outer spaces
  // included.
  EXPECT_EQ(formatErrorMessage(QStringLiteral(" plain (x) "), "бос"), " plain (x) ");
  // The wording may stand anywhere in the text, and either the English or the Kazakh form is
  // enough.
  EXPECT_TRUE(isCanceledGoogleLogin(QStringLiteral("Sign-in Cancelled by user")));
  EXPECT_TRUE(isCanceledGoogleLogin(QStringLiteral("Кіру токтатылды")));
  EXPECT_FALSE(isCanceledGoogleLogin(QStringLiteral("network error")));

  // The name falls back from username to email to a fixed text. The fields are filled from the
  // weakest to the strongest, so each check proves that the new field wins over the one before.
  UserModel user;
  EXPECT_EQ(welcomeMessage(user), QStringLiteral("Қош келдіңіз, 未登录"));
  user.email = QStringLiteral("a@b.kz");
  EXPECT_EQ(welcomeMessage(user), QStringLiteral("Қош келдіңіз, a@b.kz"));
  user.username = QStringLiteral("dana");
  EXPECT_EQ(welcomeMessage(user), QStringLiteral("Қош келдіңіз, dana"));
}

TEST_F(SignInScreens, ASignInTypedIntoTheScreenEndsSignedInAndClosesWithTrue) {
  fake.route(Door::Primary, "POST", "/api/Auth/login", sessionAnswer());
  Stage stage;
  auto* screen = new LoginScreen;
  // The handle becomes ready when the screen closes. runTask then gives the value it closed with,
  // or nullopt if it closed without one, which is not the same as false.
  auto pushed = stage.navigator->pushFor<bool>(screen);
  ASSERT_EQ(stage.pages->currentWidget(), screen);

  // Submitting empty shows both field messages and sends nothing.
  clickOn(screen->loginButton());
  EXPECT_EQ(screen->usernameField()->error(), std::optional<QString>("Пайдаланушы атын енгізіңіз"));
  EXPECT_EQ(screen->passwordField()->error(), std::optional<QString>("Құпиясөзді енгізіңіз"));
  EXPECT_TRUE(screen->usernameField()->errorView()->isVisible());

  typeInto(screen->usernameField()->edit(), QStringLiteral("  dana "));
  // Enter in the username only moves on to the password; Enter in the password further down
  // submits the form.
  pressEnter(screen->usernameField()->edit());
  EXPECT_EQ(stage.window.focusWidget(), screen->passwordField()->edit());
  EXPECT_EQ(screen->passwordField()->edit()->echoMode(), QLineEdit::Password);
  clickOn(screen->passwordField()->eyeButton());
  EXPECT_EQ(screen->passwordField()->edit()->echoMode(), QLineEdit::Normal);
  typeInto(screen->passwordField()->edit(), QStringLiteral(" secret"));
  pressEnter(screen->passwordField()->edit());
  EXPECT_FALSE(screen->usernameField()->error().has_value());

  EXPECT_EQ(runTask(pushed), std::optional<bool>(true));
  // The token is read through a UserService made here and not the one the screen used, so the
  // session must have reached state that both can see.
  EXPECT_EQ(runTask(UserService().getAuthToken()), std::optional<QString>("access-1"));
  // The log also holds the request for the social settings, so the logins are picked out by path.
  // Exactly one shows that the empty submit above sent nothing.
  const QList<FakeRequest> logins = [&] {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == u"/api/Auth/login") out << r;
    return out;
  }();
  ASSERT_EQ(logins.size(), 1);
  // The username is sent trimmed, the password as typed with its leading space. The raw bytes are
  // compared, so the names and order of the keys count as well.
  EXPECT_EQ(logins.front().body, QByteArray(R"({"Username":"dana","Password":" secret"})"));
  EXPECT_EQ(shownBar(stage.window), QStringLiteral("Қош келдіңіз, dana"));
  EXPECT_EQ(MessageBar::current(&stage.window)->kind(), MessageBar::Kind::Success);
}

TEST_F(SignInScreens, AScreenClosedWhileItsSocialSettingsAreAskedForEndsTheRequestQuietly) {
  // The gate holds the answer back until release(), and its count of arrivals tells when the
  // request is really under way. Deleting the screen before that would test nothing.
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "GET", "/api/Auth/social-config", FakeAnswer::stalled(gate));
  Stage stage;
  auto* screen = new LoginScreen;
  auto pushed = stage.navigator->pushFor<bool>(screen);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the social settings request"));
  // A QPointer turns null when its object is destroyed, which shows below that the controller goes
  // with its screen.
  const QPointer<sign_in::SignInState> controller = screen->state();

  delete screen;
  EXPECT_TRUE(controller.isNull());
  // The aborted request ends on the event loop and shows nothing.
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(MessageBar::current(&stage.window), nullptr);
  // Opened only after the checks, so no answer can have come in before them.
  gate->release();
}

TEST_F(SignInScreens, ARefusedSignInShowsTheServersMessageAndTheScreenStays) {
  fake.route(Door::Primary, "POST", "/api/Auth/login", FakeAnswer::json(Json{{"message", "Құпиясөз қате"}}, 400));
  Stage stage;
  auto* screen = new LoginScreen;
  auto pushed = stage.navigator->pushFor<bool>(screen);
  // Nothing of the screen's own is still under way when it closes.
  ASSERT_TRUE(waitUntil([&] { return screen->state()->isSocialConfigSettled(); }, "the social settings"));
  typeInto(screen->usernameField()->edit(), QStringLiteral("dana"));
  typeInto(screen->passwordField()->edit(), QStringLiteral("secret1"));
  clickOn(screen->loginButton());
  // Checked before the event loop runs again: the click itself must set the loading state and
  // disable the button, so that a second click cannot send a second request.
  EXPECT_TRUE(screen->isLoading());
  EXPECT_FALSE(screen->loginButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }, "the sign-in to end"));
  EXPECT_EQ(shownBar(stage.window), QStringLiteral("Құпиясөз қате"));
  EXPECT_EQ(MessageBar::current(&stage.window)->kind(), MessageBar::Kind::Error);
  EXPECT_TRUE(screen->loginButton()->isEnabled());
  EXPECT_EQ(stage.pages->currentWidget(), screen);
  // A refusal must not finish the push, or the caller would take the screen for closed.
  EXPECT_FALSE(pushed.isReady());

  // Guest mode closes without a result.
  clickOn(screen->guestButton());
  EXPECT_EQ(runTask(pushed), std::nullopt);
  EXPECT_EQ(shownBar(stage.window), QStringLiteral("Қонақ режимінде жалғастырасыз"));
}

TEST_F(SignInScreens, TheSocialSettingsDecideTheSocialBlockAndARestrictionIsShown) {
  Stage stage;
  {
    fake.route(Door::Primary, "GET", "/api/Auth/social-config",
               FakeAnswer::json(Json{{"googleEnabled", false}, {"appleEnabled", false}}));
    auto* screen = new LoginScreen;
    auto pushed = stage.navigator->pushFor<bool>(screen);
    // Read right after the push, before the answer can be handled.
    EXPECT_TRUE(screen->socialBlock()->isVisible()) << "both are offered until the settings answer";
    ASSERT_TRUE(waitUntil([&] { return !screen->socialBlock()->isVisible(); }, "the social block to go"));
    // backButton() is a widget around the real button. clickOn sends its events straight to the
    // widget it is given, so the button inside has to be found first.
    clickOn(screen->frame()->backButton()->findChild<QAbstractButton*>());
    EXPECT_EQ(runTask(pushed), std::nullopt);
  }
  {
    fake.route(Door::Primary, "GET", "/api/Auth/social-config",
               FakeAnswer::json(Json{{"code", "DEVICE_ACCOUNT_LIMIT"}}, 429));
    auto* screen = new RegisterScreen;
    auto pushed = stage.navigator->pushFor<bool>(screen);
    // The first half must leave no bar behind, or this wait would end at once on the old text.
    ASSERT_TRUE(waitUntil([&] { return !shownBar(stage.window).isEmpty(); }, "the restriction message"));
    EXPECT_EQ(shownBar(stage.window), QStringLiteral("Бір құрылғыда ең көбі 3 аккаунт қолдануға болады."));
    // Settings that could not be read are not settings that say no: the block goes only when the
    // answer turns both off.
    EXPECT_TRUE(screen->socialBlock()->isVisible());
    clickOn(screen->loginButton());
    EXPECT_EQ(runTask(pushed), std::nullopt);
  }
}

TEST_F(SignInScreens, AppleOnThisDesktopSaysItIsUnavailableWithARetry) {
  Stage stage;
  for (const bool registering : {false, true}) {
    // The cast gives both branches a common type; pointers to the two screen classes have none by
    // themselves.
    QWidget* screen = registering ? static_cast<QWidget*>(new RegisterScreen) : new LoginScreen;
    auto pushed = stage.navigator->pushFor<bool>(screen);
    auto* controller = screen->findChild<SignInState*>();
    ASSERT_NE(controller, nullptr);
    runTask(controller->handleApple());
    ASSERT_NE(MessageBar::current(&stage.window), nullptr);
    EXPECT_EQ(shownBar(stage.window), registering ? QStringLiteral("Бұл құрылғыда Apple арқылы тіркелу қолжетімсіз")
                                                  : QStringLiteral("Бұл құрылғыда Apple арқылы кіру қолжетімсіз"));
    EXPECT_EQ(MessageBar::current(&stage.window)->durationMs(), std::optional<qint64>(6000));
    ASSERT_NE(MessageBar::current(&stage.window)->actionButton(), nullptr);
    EXPECT_FALSE(controller->isLoading());
    AppNavigator::pop(screen);
    EXPECT_EQ(runTask(pushed), std::nullopt);
  }
}

TEST_F(SignInScreens, RegisteringThroughTheLinkClosesBothScreensWithTrue) {
  fake.route(Door::Primary, "POST", "/api/Auth/register", sessionAnswer());
  Stage stage;
  auto* login = new LoginScreen;
  auto pushed = stage.navigator->pushFor<bool>(login);
  // The login screen makes and pushes the registration itself, so the test has to take it from the
  // current page.
  clickOn(login->registerButton());
  auto* screen = qobject_cast<RegisterScreen*>(stage.pages->currentWidget());
  ASSERT_NE(screen, nullptr);

  typeInto(screen->usernameField()->edit(), QStringLiteral(" asel "));
  typeInto(screen->emailField()->edit(), QStringLiteral("asel@mail.kz"));
  typeInto(screen->passwordField()->edit(), QStringLiteral("secret1 "));
  typeInto(screen->confirmationField()->edit(), QStringLiteral("secret1 "));
  pressEnter(screen->confirmationField()->edit());
  EXPECT_EQ(screen->passwordField()->error(),
            std::optional<QString>("Құпиясөздің басында не соңында бос орын болмауы керек"));
  // Only the last request is looked at, since the social settings may have been asked for already.
  // The check for an empty list keeps back() from being called on one.
  EXPECT_TRUE(fake.requests().isEmpty() || !fake.requests().back().path.contains(u"register"));
  // typeInto adds to what is in the field, so the refused text has to be cleared first.
  screen->passwordField()->edit()->clear();
  screen->confirmationField()->edit()->clear();
  typeInto(screen->passwordField()->edit(), QStringLiteral("secret1"));
  typeInto(screen->confirmationField()->edit(), QStringLiteral("secret1"));
  clickOn(screen->registerButton());

  // This is the login screen's own result: the true from the registration is passed on through it.
  EXPECT_EQ(runTask(pushed), std::optional<bool>(true));
  EXPECT_EQ(stage.navigator->depth(), 0);
  EXPECT_EQ(shownBar(stage.window), QStringLiteral("Тіркелу сәтті аяқталды"));
  EXPECT_EQ(runTask(UserService().getAuthToken()), std::optional<QString>("access-1"));
}

TEST_F(SignInScreens, ARegistrationWithoutASessionClosesWithFalseAndTheLoginStays) {
  // The registration succeeds but brings no tokens, and signing in is refused as well, so no
  // session can come about.
  fake.route(Door::Primary, "POST", "/api/Auth/register", FakeAnswer::json(Json{{"success", true}}));
  fake.route(Door::Primary, "POST", "/api/Auth/login", FakeAnswer::json(Json{{"message", "not yet"}}, 401));
  Stage stage;
  auto* login = new LoginScreen;
  auto loginPushed = stage.navigator->pushFor<bool>(login);
  auto* screen = new RegisterScreen;
  // Pushed by the test and not through the login's link, so that the registration's own result can
  // be read.
  auto pushed = stage.navigator->pushFor<bool>(screen);
  typeInto(screen->usernameField()->edit(), QStringLiteral("asel"));
  typeInto(screen->passwordField()->edit(), QStringLiteral("secret1"));
  typeInto(screen->confirmationField()->edit(), QStringLiteral("secret1"));
  clickOn(screen->registerButton());
  EXPECT_EQ(runTask(pushed), std::optional<bool>(false));
  EXPECT_EQ(shownBar(stage.window), QStringLiteral("Тіркелу аяқталды. Енді аккаунтыңызбен кіріңіз"));
  EXPECT_EQ(stage.pages->currentWidget(), login);
  EXPECT_FALSE(loginPushed.isReady());
  AppNavigator::pop(login);
  EXPECT_EQ(runTask(loginPushed), std::nullopt);
}

// Tab goes from field to field, past the eye of a password field.
TEST_F(SignInScreens, TabGoesFromFieldToField) {
  Stage stage;
  auto* login = new LoginScreen;
  auto pushed = stage.navigator->pushFor<bool>(login);
  clickOn(login->registerButton());
  auto* screen = qobject_cast<RegisterScreen*>(stage.pages->currentWidget());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->passwordField()->eyeButton()->focusPolicy(), Qt::NoFocus);
  const std::vector<QLineEdit*> order = {screen->usernameField()->edit(), screen->emailField()->edit(),
                                         screen->passwordField()->edit(), screen->confirmationField()->edit()};
  order.front()->setFocus();
  for (std::size_t i = 1; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // Sent to whichever widget has the focus, so each round starts where the last one ended: round
    // 1 goes from the username to the email.
    QApplication::sendEvent(stage.window.focusWidget(), &tab);
    EXPECT_EQ(stage.window.focusWidget(), order[i]);
  }
}

// Escape goes back as the corner button does: from a field or the screen
// itself, from the registration to the sign-in screen, then out of it.
TEST_F(SignInScreens, EscapeGoesBackFromRegistrationThenFromTheSignIn) {
  Stage stage;
  // A failed ASSERT leaves only this lambda; the test itself goes on after it.
  const auto escape = [&] {
    QWidget* target = stage.window.focusWidget();
    ASSERT_NE(target, nullptr) << "the keyboard is on the screen";
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  };
  stage.window.activateWindow();
  auto* login = new LoginScreen;
  auto pushed = stage.navigator->pushFor<bool>(login);
  clickOn(login->registerButton());
  auto* screen = qobject_cast<RegisterScreen*>(stage.pages->currentWidget());
  ASSERT_NE(screen, nullptr);
  typeInto(screen->emailField()->edit(), QStringLiteral("asel@mail.kz"));
  escape();
  ASSERT_TRUE(waitUntil([&] { return stage.pages->currentWidget() == login; }, "back to the sign-in"));
  EXPECT_EQ(stage.navigator->depth(), 1);
  EXPECT_FALSE(pushed.isReady());
  // The sign-in screen as the navigator left it, then from its field.
  escape();
  EXPECT_EQ(runTask(pushed), std::nullopt);
  EXPECT_EQ(stage.navigator->depth(), 0);
  auto* again = new LoginScreen;
  auto second = stage.navigator->pushFor<bool>(again);
  typeInto(again->passwordField()->edit(), QStringLiteral("oqu"));
  escape();
  EXPECT_EQ(runTask(second), std::nullopt);
  EXPECT_EQ(stage.navigator->depth(), 0);
  // Leaving with a half-typed password must not submit it.
  EXPECT_TRUE(fake.requests().isEmpty() || !fake.requests().back().path.contains(u"login"));
}

}  // namespace
}  // namespace maralen::testing
