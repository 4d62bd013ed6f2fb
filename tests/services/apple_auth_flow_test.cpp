// One Apple sign-in attempt: its stages, time limits, single flight and the
// credential request both screens share, on the virtual clock.
#include "services/apple_auth_flow.h"

#include "platform/apple_sign_in_provider.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "utils/async.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The token is stored untouched, so a test can pass one with blanks around it, or nothing but
// blanks, and see what the flow makes of it.
AppleAuthCredentialPayload payloadWith(QString token) {
  AppleAuthCredentialPayload payload;
  payload.identityToken = std::move(token);
  payload.authorizationCode = QStringLiteral("code-1");
  return payload;
}

UserModel dana() {
  UserModel user;
  user.id = QStringLiteral("u1");
  user.username = QStringLiteral("dana");
  return user;
}

// The platform's Apple sign-in as a test scripts it.
class ScriptedApple final : public AppleSignInProvider {
 public:
  QCoro::Task<bool> isAvailable() override { co_return true; }
  QCoro::Task<AppleCredential> requestCredential(QString clientId, QString redirectUri) override {
    // Recorded before the error is thrown, so a refused or cancelled request also counts as asked.
    asked.push_back(clientId + u' ' + redirectUri);
    // A set error wins over the credential; a test that wants an answer after a failure must first
    // reset it to null.
    if (error) std::rethrow_exception(error);
    co_return credential;
  }
  AppleCredential credential;
  std::exception_ptr error;
  QStringList asked;
};

class AppleAuthFlowTest : public ::testing::Test {
 protected:
  // Takes the request before the step, while the constructor wants the log, the step and then the
  // request. The log callback writes into this fixture, so a flow must not outlive it.
  AppleAuthFlow makeFlow(AppleAuthFlow::CredentialRequest request, AppleAuthFlow::ServerStep step) {
    return AppleAuthFlow([this](const QString& line) { log << line; }, std::move(step), std::move(request));
  }
  ScopedVirtualClock clock;
  QStringList log;
};

TEST_F(AppleAuthFlowTest, ASignInLogsEveryStepAndGivesTheUser) {
  // Filled by the server step, so the check at the end proves that the credential reached it.
  std::optional<AppleAuthCredentialPayload> sent;
  AppleAuthFlow flow = makeFlow([]() -> QCoro::Task<AppleAuthCredentialPayload> { co_return payloadWith(" tok "); },
                                [&](AppleAuthCredentialPayload payload) -> QCoro::Task<std::optional<UserModel>> {
                                  sent = payload;
                                  co_return dana();
                                });
  std::vector<bool> flags;
  // Connected before the run, because the flag turns on during it. One run must give exactly one
  // change to true and one back to false.
  QObject::connect(&flow.running(), &AppleAuthRunningFlag::changed, [&](bool on) { flags.push_back(on); });
  const AppleAuthResult result = runTask(flow.run());
  ASSERT_EQ(result.status, AppleAuthStatus::Success);
  EXPECT_EQ(result.user->username, std::optional<QString>("dana"));
  EXPECT_EQ(flags, (std::vector<bool>{true, false}));
  EXPECT_EQ(log, QStringList({"Apple credential request started",
                              "Apple credential received hasIdentityToken=true hasAuthorizationCode=true",
                              "Backend login request started", "Token saved / session established", "Flow completed"}));
  for (const QString& line : log) EXPECT_FALSE(line.contains(u"tok ")) << "a token in the log";
  ASSERT_TRUE(sent);
}

TEST_F(AppleAuthFlowTest, OutcomesOfTheStages) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<AppleAuthCredentialPayload>()> request;
    std::function<QCoro::Task<std::optional<UserModel>>(AppleAuthCredentialPayload)> step;
    AppleAuthStatus status;
    std::optional<QString> message;
    // Tells whether the run got as far as the server step; a failed or cancelled credential stage
    // must end before it.
    bool stepCalled;
  };
  // Shared by the step lambdas of the rows, so it is set back to zero before each run.
  int steps = 0;
  const auto userStep = [&](AppleAuthCredentialPayload) -> QCoro::Task<std::optional<UserModel>> {
    ++steps;
    co_return dana();
  };
  const std::vector<Case> cases = {
      {"canceled",
       []() -> QCoro::Task<AppleAuthCredentialPayload> {
         throw AppleAuthCanceledException();
         // Never reached, but the co_return makes the lambda a coroutine. Without it this would be
         // a plain function that throws when called, not a task that carries the error to whoever
         // awaits it.
         co_return AppleAuthCredentialPayload{};
       },
       userStep, AppleAuthStatus::Canceled, std::nullopt, false},
      {"empty token", []() -> QCoro::Task<AppleAuthCredentialPayload> { co_return payloadWith("   "); }, userStep,
       AppleAuthStatus::Failure, "Apple токені алынбады", false},
      {"credential time-out",
       []() -> QCoro::Task<AppleAuthCredentialPayload> {
         throw TimeoutError("apple");
         co_return AppleAuthCredentialPayload{};
       },
       userStep, AppleAuthStatus::Failure, "Apple растауын күту уақыты аяқталды. Қайтадан көріңіз.", false},
      {"no user", []() -> QCoro::Task<AppleAuthCredentialPayload> { co_return payloadWith("t"); },
       [&](AppleAuthCredentialPayload) -> QCoro::Task<std::optional<UserModel>> {
         ++steps;
         co_return std::nullopt;
       },
       AppleAuthStatus::Failure, "Apple арқылы кіру сәтсіз аяқталды. Қайтадан көріңіз.", true},
      {"server refusal", []() -> QCoro::Task<AppleAuthCredentialPayload> { co_return payloadWith("t"); },
       [&](AppleAuthCredentialPayload) -> QCoro::Task<std::optional<UserModel>> {
         ++steps;
         // The leading "Exception: " must be missing from the result's message, while the rest
         // stays as thrown.
         throw AppError("Exception: Apple аккаунты бұғатталған");
         co_return std::nullopt;
       },
       AppleAuthStatus::Failure, "Apple аккаунты бұғатталған", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps = 0;
    AppleAuthFlow flow = makeFlow(c.request, c.step);
    const AppleAuthResult result = runTask(flow.run());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(steps > 0, c.stepCalled);
    EXPECT_FALSE(flow.running().value());
    // The log is shared by the rows and keeps growing, so the check looks at its newest line.
    // Cancelled and failed runs close with the same line as a successful one.
    EXPECT_EQ(log.last(), QStringLiteral("Flow completed"));
  }
}

TEST_F(AppleAuthFlowTest, TheServerStageEndsAfter45sAndASecondRunIsRefused) {
  // Held open by the test: it is completed only at the very end, so the server step hangs and the
  // time limit alone can end the stage.
  Completion<std::optional<UserModel>> never(Resume::FromEventLoop);
  AppleAuthFlow flow = makeFlow([]() -> QCoro::Task<AppleAuthCredentialPayload> { co_return payloadWith("t"); },
                                [never](AppleAuthCredentialPayload) -> QCoro::Task<std::optional<UserModel>> {
                                  // Captures live in the lambda object, not in the coroutine
                                  // frame. The local copy moves the completion into the frame,
                                  // where it stays valid while the step is suspended.
                                  const Completion<std::optional<UserModel>> wait = never;
                                  co_return co_await wait;
                                });
  // Not awaited yet: the flow runs on up to the hanging step, and the wait below makes sure the
  // backend stage has begun before time moves.
  auto first = flow.run();
  ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Backend login request started")); }));
  EXPECT_TRUE(flow.running().value());
  // A second run on a busy flow ends with a message of its own and must not turn off the flag,
  // which still belongs to the first run.
  const AppleAuthResult second = runTask(flow.run());
  EXPECT_EQ(second.message, std::optional<QString>("Кіру орындалып жатыр"));
  EXPECT_TRUE(flow.running().value()) << "the first run goes on";
  // One millisecond short of the limit the run must still be open, and the next single millisecond
  // closes it; together the two steps pin the limit exactly.
  clock->advance(AppleAuthFlow::kStageTimeoutMs - 1);
  // Gives queued resumptions a chance to run; otherwise a run that ended too early might still
  // look unfinished.
  letEventsRun(5);
  EXPECT_FALSE(first.isReady());
  clock->advance(1);
  const AppleAuthResult result = runTask(first);
  EXPECT_EQ(result.message,
            std::optional<QString>("Серверге қосылу уақыты аяқталды. Интернетті тексеріп, қайтадан көріңіз."));
  EXPECT_FALSE(flow.running().value());
  EXPECT_TRUE(log.contains(QStringLiteral("Flow timed out at stage=backend")));
  never.complete(dana());  // the late answer is unheard
  letEventsRun(5);
}

TEST_F(AppleAuthFlowTest, TheCredentialRequestOfTheScreens) {
  auto apple = std::make_shared<ScriptedApple>();
  const QString fallback = QStringLiteral("Apple арқылы тіркелу сәтсіз аяқталды");
  // Turns each outcome into one text to compare: the failure's own message, "malformed" for a
  // FormatError, or "no failure" on success.
  const auto failure = [&](std::optional<QString> id, std::optional<QString> uri) -> QString {
    try {
      runTask(AppleAuthFlow::requestCredential(apple, id, uri, fallback));
    } catch (const AppleAuthFailureException& e) {
      return e.message();
    } catch (const FormatError&) {
      return QStringLiteral("malformed");
    }
    return QStringLiteral("no failure");
  };
  // A missing id or address and a malformed address are all rejected before the provider is
  // called, which the empty list below proves.
  EXPECT_EQ(failure(std::nullopt, "https://a.kz/cb"), "Apple тіркелу бапталмаған (ClientId немесе RedirectUri жоқ)");
  EXPECT_EQ(failure("kz.app", ""), "Apple тіркелу бапталмаған (ClientId немесе RedirectUri жоқ)");
  EXPECT_EQ(failure("kz.app", "ht tp://bad uri"), "malformed");
  EXPECT_TRUE(apple->asked.isEmpty()) << "Apple's dialog was shown";

  // The first argument tells a cancellation (true) from a refusal (false). A refusal with a blank
  // message gives the screen's fallback text, otherwise its own message is used, trimmed.
  apple->error = std::make_exception_ptr(AppleAuthorizationError(false, "  "));
  EXPECT_EQ(failure("kz.app", "https://a.kz/cb"), fallback);
  apple->error = std::make_exception_ptr(AppleAuthorizationError(false, " Apple refused "));
  EXPECT_EQ(failure("kz.app", "https://a.kz/cb"), "Apple refused");
  apple->error = std::make_exception_ptr(AppleAuthorizationError(true, "canceled"));
  EXPECT_THROW(runTask(AppleAuthFlow::requestCredential(apple, "kz.app", "https://a.kz/cb", fallback)),
               AppleAuthCanceledException);

  apple->error = nullptr;
  // The values go in by field order. The padded fourth value, with nothing in the fifth, must come
  // out as the display name without its blanks.
  apple->credential = {QStringLiteral(" idt "),   QStringLiteral("code"), QStringLiteral("user-1"),
                       QStringLiteral("  Асел "), std::nullopt,           QStringLiteral("a@b.kz")};
  const AppleAuthCredentialPayload payload =
      runTask(AppleAuthFlow::requestCredential(apple, "kz.app", "https://a.kz/cb", fallback));
  EXPECT_EQ(payload.identityToken, QStringLiteral("idt"));
  EXPECT_EQ(payload.displayName, std::optional<QString>("Асел"));
  EXPECT_EQ(payload.userIdentifier, std::optional<QString>("user-1"));
  EXPECT_EQ(apple->asked.last(), QStringLiteral("kz.app https://a.kz/cb"));
  // Both parts are trimmed and joined by one blank; when nothing is left, the result is no name
  // rather than an empty one.
  EXPECT_EQ(AppleAuthFlow::joinDisplayName(" Асел ", " Нұр "), std::optional<QString>("Асел Нұр"));
  EXPECT_EQ(AppleAuthFlow::joinDisplayName("  ", std::nullopt), std::nullopt);

  // The credential arrives but its token is only blanks, so this failure comes after the provider
  // was asked, unlike the configuration errors above.
  apple->credential.identityToken = QStringLiteral("  ");
  EXPECT_EQ(failure("kz.app", "https://a.kz/cb"), "Apple токені алынбады");
  // On this desktop there is no Apple sign-in at all.
  EXPECT_FALSE(runTask(DesktopAppleSignIn().isAvailable()));
}

}  // namespace
}  // namespace maralen::testing
