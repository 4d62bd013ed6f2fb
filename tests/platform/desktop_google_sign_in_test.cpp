/*
 * Runs the desktop Google sign-in from start to finish without a real browser or Google. The
 * openBrowser callback records the authorisation address and sends an HTTP client to the redirect
 * address found in it; the sign-in then exchanges the code at the fake token endpoint, which
 * answers only if the verifier matches the recorded challenge. Tests steer an attempt by changing
 * the fixture's members before signIn, since the callback and the route read them when called.
 * Time is virtual, so the waiting limit is reached by advancing the clock.
 */
#include "platform/desktop_google_sign_in.h"

#include "platform/qt_http_client.h"
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/virtual_clock.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace maralen::testing {
namespace {

// Builds a token of three dot-separated parts in which only the middle one depends on the claims.
// It is base64url without padding, the form a JWT uses. Equal claims give an equal token, so a
// test can build the expected one again.
QString idToken(const Json& claims) {
  const QByteArray payload = dumpJson(claims).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".c2ln");
}

// Google's side of the sign-in, played on loopback: the "browser" reads the
// authorisation address and goes to the redirect with a code; the fake
// service is the token endpoint and checks the PKCE verifier.
class DesktopGoogleSignInTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Plays the token endpoint. The form is stored before it is judged, so a test can inspect a
    // refused exchange as well.
    fake.route("POST", "/token", [this](const FakeRequest& r) {
      const QUrlQuery form(QString::fromUtf8(r.body));
      // Guards tokenForm and sentChallenge, which the browser callback and the tests also touch,
      // so the handler may run on another thread.
      std::lock_guard lock(mutex);
      tokenForm = form;
      // The PKCE check: hashing the verifier from the form has to give the challenge seen in the
      // authorisation address. A mismatch gets a 400, which surfaces as a failed sign-in.
      const QString challenge = DesktopGoogleSignIn::codeChallenge(form.queryItemValue("code_verifier"));
      if (form.queryItemValue("code") != "the-code" || challenge != sentChallenge)
        return FakeAnswer::json(Json{{"error", "invalid_grant"}}, 400);
      return FakeAnswer::json(tokenAnswer, tokenStatus);
    });
  }
  void TearDown() override { browser->close(); }

  // The callback captures the fixture, so these settings must not outlive it.
  DesktopGoogleSignIn::Settings settings() {
    DesktopGoogleSignIn::Settings s;
    s.authorizationUrl = QUrl("https://accounts.example.test/auth");
    s.tokenUrl = fake.url("/token");
    s.openBrowser = [this](const QUrl& url) {
      opened = url;
      const QUrlQuery query(url);
      {
        std::lock_guard lock(mutex);
        sentChallenge = query.queryItemValue("code_challenge");
      }
      // The address and challenge are already recorded here, but no visit starts, so visit stays
      // empty in this case.
      if (!browserWorks) return false;
      // The redirect address is percent-encoded inside the query and has to be fully decoded
      // before it can be used as a URL.
      QUrl back(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
      QUrlQuery answer;
      for (const auto& [key, value] : redirect(query)) answer.addQueryItem(key, value);
      back.setQuery(answer);
      // The request is kept as a task and not awaited here; the test awaits it later to see what
      // the listener answered.
      visit.emplace(browser->get(back));
      return true;
    };
    return s;
  }

  ScopedVirtualClock clock;
  FakeService fake;
  std::shared_ptr<QtHttpClient> browser = std::make_shared<QtHttpClient>();
  // Empty until the callback has sent the browser to the redirect address.
  std::optional<QCoro::Task<HttpResponse>> visit;
  QUrl opened;
  bool browserWorks = true;
  // What Google's page sends the browser back with.
  std::function<QList<std::pair<QString, QString>>(const QUrlQuery&)> redirect = [](const QUrlQuery& q) {
    return QList<std::pair<QString, QString>>{{"code", "the-code"}, {"state", q.queryItemValue("state")}};
  };
  std::mutex mutex;
  QUrlQuery tokenForm;
  QString sentChallenge;
  Json tokenAnswer = {{"access_token", "ya29.access"},
                      {"id_token", toStd(idToken(Json{{"email", "asel@example.kz"}, {"name", "Асель"}}))},
                      {"token_type", "Bearer"},
                      {"expires_in", 3599}};
  int tokenStatus = 200;
};

TEST_F(DesktopGoogleSignInTest, TheBrowserFlowYieldsBothTokensWithPkceAndState) {
  DesktopGoogleSignIn google(settings());
  GoogleSignInOptions options;
  // The spaces are deliberate: the address and the token form must both carry the trimmed id.
  options.clientId = QStringLiteral(" web-client.apps ");
  const std::optional<GoogleAccount> account = runTask(google.signIn(options));
  ASSERT_TRUE(account);
  EXPECT_EQ(account->accessToken, std::optional<QString>("ya29.access"));
  EXPECT_EQ(account->idToken, std::optional<QString>(idToken(Json{{"email", "asel@example.kz"}, {"name", "Асель"}})));
  // The token answer has no email or name of its own; they come from the claims inside the id
  // token.
  EXPECT_EQ(account->email, std::optional<QString>("asel@example.kz"));
  EXPECT_EQ(account->displayName, std::optional<QString>("Асель"));

  const QUrlQuery asked(opened);
  EXPECT_EQ(opened.host(), QStringLiteral("accounts.example.test"));
  EXPECT_EQ(asked.queryItemValue("response_type"), QStringLiteral("code"));
  EXPECT_EQ(asked.queryItemValue("client_id"), QStringLiteral("web-client.apps"));
  EXPECT_EQ(asked.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
  EXPECT_EQ(asked.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("openid email profile"));
  EXPECT_GE(asked.queryItemValue("state").size(), 40);
  const QUrl redirect(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded));
  EXPECT_EQ(redirect.scheme(), QStringLiteral("http"));
  EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
  EXPECT_GT(redirect.port(), 0);

  std::lock_guard lock(mutex);
  EXPECT_EQ(tokenForm.queryItemValue("grant_type"), QStringLiteral("authorization_code"));
  EXPECT_EQ(tokenForm.queryItemValue("client_id"), QStringLiteral("web-client.apps"));
  // The exchange has to repeat the redirect address of the authorisation request, port included.
  EXPECT_EQ(QUrl(tokenForm.queryItemValue("redirect_uri", QUrl::FullyDecoded)), redirect);
  // The verifier stays on this side until the code is exchanged.
  EXPECT_FALSE(opened.toString().contains(tokenForm.queryItemValue("code_verifier")));
  EXPECT_EQ(DesktopGoogleSignIn::codeChallenge(tokenForm.queryItemValue("code_verifier")),
            asked.queryItemValue("code_challenge"));
  // The browser was shown a page.
  ASSERT_TRUE(visit);
  EXPECT_EQ(runTask(*visit).statusCode, 200);
}

TEST_F(DesktopGoogleSignInTest, WhatEndsAnAttempt) {
  // Each row changes one thing in an otherwise working flow. The foreign state comes with the
  // right code and still must not reach the token endpoint. A refused exchange names its status,
  // 400, while an answer of 200 without tokens gives the message without a number.
  const struct {
    const char* name;
    std::function<void(DesktopGoogleSignInTest&)> arrange;
    std::optional<QString> failure;  // none: the user declined
    // Whether the token endpoint is expected to receive a request.
    bool exchanged;
  } cases[] = {
      {"a redirect with another state",
       [](auto& t) {
         t.redirect = [](const QUrlQuery&) {
           return QList<std::pair<QString, QString>>{{"code", "the-code"}, {"state", "someone-else"}};
         };
       },
       "Google жауабы бұл кіру сұранысына сәйкес келмеді", false},
      {"the user declined",
       [](auto& t) {
         t.redirect = [](const QUrlQuery& q) {
           return QList<std::pair<QString, QString>>{{"error", "access_denied"}, {"state", q.queryItemValue("state")}};
         };
       },
       std::nullopt, false},
      {"Google refused",
       [](auto& t) {
         t.redirect = [](const QUrlQuery& q) {
           return QList<std::pair<QString, QString>>{{"error", "server_error"}, {"state", q.queryItemValue("state")}};
         };
       },
       "Google арқылы кіру сәтсіз аяқталды (server_error)", false},
      {"the exchange refused", [](auto& t) { t.tokenStatus = 400; }, "Google токендері алынбады (400)", true},
      {"an answer without tokens",
       [](auto& t) {
         t.tokenAnswer = Json{{"token_type", "Bearer"}};
       },
       "Google токендері алынбады", true},
      {"no browser", [](auto& t) { t.browserWorks = false; }, "Браузерді ашу мүмкін болмады", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the defaults are put back first. tokenAnswer keeps what a row
    // gives it, so a new row that needs tokens belongs before "an answer without tokens".
    redirect = [](const QUrlQuery& q) {
      return QList<std::pair<QString, QString>>{{"code", "the-code"}, {"state", q.queryItemValue("state")}};
    };
    tokenStatus = 200;
    browserWorks = true;
    fake.clearRequests();
    visit.reset();
    c.arrange(*this);
    DesktopGoogleSignIn google(settings());
    GoogleSignInOptions options;
    // Only the server client id is set, so the rows also show that it serves when clientId is
    // missing.
    options.serverClientId = QStringLiteral("server-client");
    auto signingIn = google.signIn(options);
    if (c.failure) {
      try {
        runTask(std::move(signingIn));
        ADD_FAILURE() << "the sign-in did not fail";
      } catch (const AppError& error) {
        EXPECT_EQ(error.message(), *c.failure);
      }
    } else {
      EXPECT_EQ(runTask(std::move(signingIn)), std::nullopt);
    }
    // Lets the browser's request finish before the next row drops it.
    if (visit) runTask(*visit);
    EXPECT_EQ(fake.requestCount(), c.exchanged ? 1 : 0);
  }
}

TEST_F(DesktopGoogleSignInTest, WaitingEndsAtTheTimeLimitAndOnCancel) {
  DesktopGoogleSignIn::Settings s = settings();
  s.openBrowser = [this](const QUrl& url) {
    opened = url;
    return true;  // the user never comes back
  };
  DesktopGoogleSignIn google(s);
  auto waiting = google.signIn(GoogleSignInOptions{QStringLiteral("client"), std::nullopt});
  // Lets the attempt settle into waiting before the clock moves; virtual time stands still
  // meanwhile, so it must not be ready yet.
  letEventsRun(20);
  EXPECT_FALSE(waiting.isReady());
  clock->advance(DesktopGoogleSignIn::kTimeLimitMs);
  try {
    runTask(std::move(waiting));
    ADD_FAILURE() << "the sign-in did not time out";
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Google арқылы кіруді күту уақыты аяқталды"));
  }

  // The same object is used again, so a timed-out attempt must not block the next one. Cancelling
  // gives an empty result, as declining does, and not an error.
  auto cancelled = google.signIn(GoogleSignInOptions{QStringLiteral("client"), std::nullopt});
  google.cancel();
  EXPECT_EQ(runTask(std::move(cancelled)), std::nullopt);

  // The listener of an ended attempt no longer answers.
  const QUrl redirect(QUrlQuery(opened).queryItemValue("redirect_uri", QUrl::FullyDecoded));
  letEventsRun(20);
  EXPECT_THROW(runTask(browser->get(redirect)), HttpException);

  // Without a client id nothing is opened.
  opened.clear();
  try {
    // A client id of spaces counts as missing. Clearing opened beforehand is what makes the final
    // check meaningful, as earlier attempts filled it.
    runTask(google.signIn(GoogleSignInOptions{QStringLiteral("  "), std::nullopt}));
    ADD_FAILURE() << "a sign-in without a client id went on";
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Google арқылы кіру бапталмаған (Client ID жоқ)"));
  }
  EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
}  // namespace maralen::testing
