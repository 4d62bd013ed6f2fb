// The sign-in state without a widget: the form's decisions, the notices it
// posts and how it ends, against the fake service.
#include "controllers/sign_in/sign_in_state.h"

#include "services/user_service.h"
#include "widgets/startup_views_fixture.h"

#include <QPointer>

namespace maralen::testing {
namespace {

using namespace maralen::sign_in;
using Door = FakeListener;
using Kind = ScreenNotice::Kind;

// Carries a session as the service sends it, with the tokens under "data" and the user beside it.
// The password test reads "access-1" back from storage, so the two must change together.
FakeAnswer sessionAnswer() {
  return FakeAnswer::json(Json{{"data", {{"accessToken", "access-1"}, {"refreshToken", "refresh-9"}}},
                               {"user", {{"id", "u7"}, {"username", "dana"}}}});
}

// What one state said and how it ended.
struct Watch {
  // Each lambda captures this Watch by address, so a Watch must not be copied or moved once
  // connected, and must still exist whenever the state emits. The state is also the context
  // object, so the connections go when it does. Connect before acting, because earlier signals are
  // not replayed.
  explicit Watch(SignInState& state) {
    QObject::connect(&state, &ScreenState::noticePosted, &state, [this](const ScreenNotice& notice) {
      notices.push_back({notice.kind, notice.text});
    });
    // Endings are counted apart from the result because nullopt is itself a valid result: a guest
    // ends with nullopt, while a form that is still open also leaves ended at nullopt.
    QObject::connect(&state, &SignInState::finished, &state, [this](std::optional<bool> result) {
      ++endings;
      ended = result;
    });
    // Keeps the changes in order, so a run that ended with loading still on, {true}, differs from
    // one that switched it off again, {true, false}.
    QObject::connect(&state, &SignInState::loadingChanged, &state, [this](bool loading) { loads.push_back(loading); });
  }
  std::vector<std::pair<Kind, QString>> notices;
  std::vector<bool> loads;
  int endings = 0;
  std::optional<bool> ended;
};

class SignInStateTest : public StartupViewsTest {
 protected:
  // Offers both providers by default. A test that needs other settings routes the same path again,
  // and the later answer is the one served.
  void SetUp() override {
    StartupViewsTest::SetUp();
    fake.route(Door::Primary, "GET", "/api/Auth/social-config",
               FakeAnswer::json(Json{{"googleEnabled", true}, {"appleEnabled", true}}));
  }
  // Matches on the path alone, whatever the method, and gives 0 for a path that was not asked for.
  int requestsTo(const QString& path) {
    int n = 0;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) ++n;
    return n;
  }
};

TEST_F(SignInStateTest, TheFieldChecksOfBothFormsDecideBeforeAnythingIsSent) {
  SignInState login(SignInState::Form::Login);
  Watch watch(login);
  // A null name and a three-character password break one rule each. The login form has no email or
  // confirmation, so those two errors must stay unset.
  runTask(login.handleLogin(QString(), QStringLiteral("123")));
  EXPECT_EQ(login.fieldErrors().username, std::optional<QString>("Пайдаланушы атын енгізіңіз"));
  EXPECT_EQ(login.fieldErrors().password, std::optional<QString>("Құпиясөз кемі 6 таңбадан тұруы керек"));
  EXPECT_FALSE(login.fieldErrors().email || login.fieldErrors().confirmation);
  EXPECT_TRUE(watch.loads.empty()) << "nothing ran";
  EXPECT_EQ(requestsTo("/api/Auth/login"), 0);

  SignInState registering(SignInState::Form::Register);
  int changes = 0;
  QObject::connect(&registering, &SignInState::fieldErrorsChanged, [&] { ++changes; });
  // Breaks all four rules in one call. " ab " counts as two characters once trimmed, below the
  // minimum of 3, though it is four as typed. The password starts with a space, and that same
  // space makes it differ from its confirmation.
  EXPECT_FALSE(registering.validateRegistration(" ab ", "a@b", " secret1", "secret1"));
  const FieldErrors want{"Пайдаланушы аты кемі 3 таңба болуы керек", "Электрондық пошта форматы қате",
                         "Құпиясөздің басында не соңында бос орын болмауы керек", "Құпиясөздер сәйкес келмейді"};
  EXPECT_EQ(registering.fieldErrors(), want);
  // Four new messages arrive as one signal, because the errors are compared and replaced as a
  // whole.
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(registering.validateRegistration(" ab ", "a@b", " secret1", "secret1"));
  EXPECT_EQ(changes, 1) << "the same messages again are no change";
  // An empty email passes, so the address is optional and only checked for its form when given.
  // Passing also clears the old messages, which is the second change.
  EXPECT_TRUE(registering.validateRegistration("asel", "", "secret1", "secret1"));
  EXPECT_EQ(registering.fieldErrors(), FieldErrors{});
  EXPECT_EQ(changes, 2);
}

TEST_F(SignInStateTest, APasswordSignInGreetsThenEndsSignedInAndSaysNothingMore) {
  fake.route(Door::Primary, "POST", "/api/Auth/login", sessionAnswer());
  SignInState state(SignInState::Form::Login);
  Watch watch(state);
  // The leading space in the password is refused when registering but accepted here, so an
  // existing password that has one can still be used to sign in.
  runTask(state.handleLogin(QStringLiteral("  dana "), QStringLiteral(" secret")));
  // Success ends the state while loading is still on, and no false follows. A view must not wait
  // for one before it closes.
  EXPECT_EQ(watch.loads, (std::vector<bool>{true}));
  ASSERT_EQ(watch.notices.size(), 1u);
  EXPECT_EQ(watch.notices.front(), std::make_pair(Kind::Success, QStringLiteral("Қош келдіңіз, dana")));
  EXPECT_EQ(watch.endings, 1);
  EXPECT_EQ(watch.ended, std::optional<bool>(true));
  EXPECT_TRUE(state.isDisposed());
  // Read through a separate UserService, which shows that the token was stored and not just kept
  // by the state that signed in.
  EXPECT_EQ(runTask(UserService().getAuthToken()), std::optional<QString>("access-1"));

  // Once ended, input changes nothing.
  state.forgotPassword();
  // On an open form this would post the guest notice and end with nullopt, and finish(false) would
  // end it with false. The unchanged counts below show that both are ignored after the first
  // ending.
  state.continueAsGuest();
  state.finish(false);
  EXPECT_EQ(watch.notices.size(), 1u);
  EXPECT_EQ(watch.endings, 1);
}

TEST_F(SignInStateTest, ARefusalIsAnErrorNoticeAndTheFormStaysOpen) {
  fake.route(Door::Primary, "POST", "/api/Auth/login", FakeAnswer::json(Json{{"message", "Құпиясөз қате"}}, 400));
  SignInState state(SignInState::Form::Login);
  Watch watch(state);
  // Returns without waiting for the answer, unlike awaiting handleLogin. That lets the test see
  // the loading flag while the request is under way, and settled() then waits for the run to end.
  state.submitLogin(QStringLiteral("dana"), QStringLiteral("secret1"));
  EXPECT_TRUE(state.isLoading()) << "the run starts at once";
  runTask(state.settled());
  EXPECT_FALSE(state.isLoading());
  EXPECT_EQ(watch.loads, (std::vector<bool>{true, false}));
  ASSERT_EQ(watch.notices.size(), 1u);
  // The text is the "message" of the 400 body, passed on as the service wrote it.
  EXPECT_EQ(watch.notices.front(), std::make_pair(Kind::Error, QStringLiteral("Құпиясөз қате")));
  EXPECT_EQ(watch.endings, 0);
  EXPECT_FALSE(state.isDisposed());
}

TEST_F(SignInStateTest, EachWayOutEndsWithItsResultAndItsMessage) {
  // Each row acts once on an open login form. registrationEnded takes a result like the one a
  // registration finishes with: true closes the login form as signed in, while false and nullopt
  // leave it open so the user can still sign in. Neither posts a notice of its own.
  const struct {
    const char* name;
    std::function<void(SignInState&)> act;
    int endings;
    std::optional<bool> result;
    std::vector<std::pair<Kind, QString>> notices;
  } cases[] = {
      {"guest",
       [](SignInState& s) { s.continueAsGuest(); },
       1,
       std::nullopt,
       {{Kind::Info, QStringLiteral("Қонақ режимінде жалғастырасыз")}}},
      {"leave", [](SignInState& s) { s.leave(); }, 1, std::nullopt, {}},
      {"registered and signed in", [](SignInState& s) { s.registrationEnded(true); }, 1, true, {}},
      {"registered, not signed in", [](SignInState& s) { s.registrationEnded(false); }, 0, std::nullopt, {}},
      {"registration left", [](SignInState& s) { s.registrationEnded(std::nullopt); }, 0, std::nullopt, {}},
      {"forgotten password",
       [](SignInState& s) { s.forgotPassword(); },
       0,
       std::nullopt,
       {{Kind::Info, QStringLiteral("Құпиясөзді қалпына келтіру мүмкіндігі әзірге қолжетімсіз")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each row, since one that has ended ignores further input.
    SignInState state(SignInState::Form::Login);
    Watch watch(state);
    c.act(state);
    EXPECT_EQ(watch.endings, c.endings);
    EXPECT_EQ(watch.ended, c.result);
    EXPECT_EQ(watch.notices, c.notices);
    EXPECT_EQ(state.isFinished(), c.endings == 1);
  }
}

TEST_F(SignInStateTest, ARegistrationEndsWithOrWithoutASession) {
  for (const bool session : {true, false}) {
    SCOPED_TRACE(session);
    fake.route(Door::Primary, "POST", "/api/Auth/register",
               session ? sessionAnswer() : FakeAnswer::json(Json{{"success", true}}));
    // Refused in both rounds, so a session can come only from the registration's own answer. In
    // the second round that answer has no tokens, and "not yet" must not reach the user: the one
    // notice asks them to sign in.
    fake.route(Door::Primary, "POST", "/api/Auth/login", FakeAnswer::json(Json{{"message", "not yet"}}, 401));
    SignInState state(SignInState::Form::Register);
    Watch watch(state);
    runTask(state.handleRegister(QStringLiteral(" asel "), QStringLiteral("asel@mail.kz"), QStringLiteral("secret1"),
                                 QStringLiteral("secret1")));
    // Without a session the result is false and not nullopt, which keeps "registered, not signed
    // in" apart from a form that was simply left.
    EXPECT_EQ(watch.ended, std::optional<bool>(session));
    ASSERT_EQ(watch.notices.size(), 1u);
    EXPECT_EQ(watch.notices.front(),
              session ? std::make_pair(Kind::Success, QStringLiteral("Тіркелу сәтті аяқталды"))
                      : std::make_pair(Kind::Info, QStringLiteral("Тіркелу аяқталды. Енді аккаунтыңызбен кіріңіз")));
  }
}

TEST_F(SignInStateTest, TheSocialSettingsDecideWhatTheSocialButtonsDo) {
  {
    // Replaces the default answer from SetUp. The client id is a build placeholder that was not
    // filled in and must read as unset, and the redirect address has spaces to be trimmed.
    fake.route(Door::Primary, "GET", "/api/Auth/social-config",
               FakeAnswer::json(Json{{"googleEnabled", false},
                                     {"appleEnabled", true},
                                     {"googleWebClientId", "$(GOOGLE_WEB_CLIENT_ID)"},
                                     {"appleRedirectUri", " https://example.invalid/cb "}}));
    SignInState state(SignInState::Form::Register);
    Watch watch(state);
    int changes = 0;
    QObject::connect(&state, &SignInState::socialConfigChanged, [&] { ++changes; });
    EXPECT_TRUE(state.googleEnabled() && state.appleEnabled()) << "both are offered until the settings answer";
    EXPECT_FALSE(state.isSocialConfigSettled());
    state.start();
    // A second start must not send a second request or emit a second change; both counts below
    // stay at 1.
    state.start();
    runTask(state.settled());
    EXPECT_EQ(requestsTo("/api/Auth/social-config"), 1) << "asked once";
    EXPECT_TRUE(state.isSocialConfigSettled());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(state.googleEnabled());
    EXPECT_TRUE(state.appleEnabled());
    EXPECT_EQ(state.socialConfig().googleWebClientId, std::nullopt);
    EXPECT_EQ(state.socialConfig().appleRedirectUri, std::optional<QString>("https://example.invalid/cb"));
    // A provider that is switched off is answered with a notice before any run starts, so loading
    // never changes.
    runTask(state.handleGoogle());
    ASSERT_EQ(watch.notices.size(), 1u);
    EXPECT_EQ(watch.notices.back(),
              std::make_pair(Kind::Info, QStringLiteral("Google арқылы тіркелу уақытша өшірілген")));
    EXPECT_TRUE(watch.loads.empty());
  }
  {
    // The body has a code but no message, so the text shown is the app's own for that code. The
    // settings count as settled even though the request failed.
    fake.route(Door::Primary, "GET", "/api/Auth/social-config",
               FakeAnswer::json(Json{{"code", "DEVICE_ACCOUNT_LIMIT"}}, 429));
    SignInState state(SignInState::Form::Login);
    Watch watch(state);
    runTask(state.loadSocialAuthConfig());
    EXPECT_TRUE(state.isSocialConfigSettled());
    EXPECT_EQ(watch.notices, (std::vector<std::pair<Kind, QString>>{
                                 {Kind::Error, QStringLiteral("Бір құрылғыда ең көбі 3 аккаунт қолдануға болады.")}}));
  }
}

TEST_F(SignInStateTest, AppleUnavailableOffersARetryThatAsksAgain) {
  SignInState state(SignInState::Form::Login);
  runTask(state.loadSocialAuthConfig());
  // Apple is enabled in the settings, so the notice below comes from the device lacking it and not
  // from the service switching it off.
  ASSERT_TRUE(state.appleEnabled());
  runTask(state.handleApple());
  ASSERT_EQ(state.notices().size(), 1);
  const ScreenNotice first = state.notices().front();
  EXPECT_EQ(first.kind, Kind::Info);
  EXPECT_EQ(first.text, QStringLiteral("Бұл құрылғыда Apple арқылы кіру қолжетімсіз"));
  EXPECT_EQ(first.durationMs, std::optional<qint64>(SignInState::kRetryMessageMs));
  EXPECT_EQ(first.actionLabel, QStringLiteral("Қайта көру"));
  ASSERT_TRUE(first.hasAction());
  // The action starts a new run and returns at once, so settled() is needed before counting. The
  // first notice stays in the list, and the second attempt adds its own.
  first.action();
  runTask(state.settled());
  EXPECT_EQ(state.notices().size(), 2) << "the retry asked the platform again";
  EXPECT_FALSE(state.isLoading());

  // The action of a state that has gone does nothing.
  auto* gone = new SignInState(SignInState::Form::Login);
  runTask(gone->loadSocialAuthConfig());
  runTask(gone->handleApple());
  // Copied out before the delete, because the list belongs to the state. The action outlives its
  // state and must check that the state still exists; a plain pointer to it would dangle here.
  const ScreenNotice stale = gone->notices().front();
  delete gone;
  stale.action();
}

TEST_F(SignInStateTest, DisposedWhileARequestWaitsItShowsAndChangesNothing) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "POST", "/api/Auth/login", FakeAnswer::stalled(gate));
  auto state = std::make_unique<SignInState>(SignInState::Form::Login);
  Watch watch(*state);
  state->submitLogin(QStringLiteral("dana"), QStringLiteral("secret1"));
  // Waits for the request to reach the server, so that dispose() falls in the middle of the call
  // and not before it is sent.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the sign-in request"));
  state->dispose();
  auto settled = state->settled();
  // The gate is still closed here, so the run has to end because of dispose() and cannot be
  // waiting for the answer.
  runTask(settled, "the run to end");
  EXPECT_TRUE(watch.notices.empty());
  EXPECT_EQ(watch.endings, 0);
  // Disposal emits no closing false, so a listener sees loading go on and nothing after it.
  EXPECT_EQ(watch.loads, (std::vector<bool>{true}));
  const QPointer<SignInState> held(state.get());
  state.reset();
  EXPECT_TRUE(held.isNull());
  // Opened only after the state is destroyed, so no late answer can have played a part in the
  // checks above.
  gate->release();
}

}  // namespace
}  // namespace maralen::testing
