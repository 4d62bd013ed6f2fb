/*
 * Checks how the account security client reacts when the server's answer restricts an account,
 * with a real platform client talking to the fake service. Requests go through fetch, which sends
 * them and reads the whole answer. The tests then look at the header added to the answer, the
 * stored session, and the revocation counter with its signal. The non-raising client is used alone
 * or beneath a raising one, either directly or with the routing client between them.
 */
#include "services/account_security_client.h"

#include "client_chain_fixture.h"
#include "platform/qt_http_client.h"
#include "services/auth_required_exception.h"
#include "services/routing_http_client.h"

namespace maralen::testing {
namespace {

using Door = FakeListener;

class AccountSecurityClientTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    QObject::connect(&AccountSecurityClient::sessionRevocations(), &SessionRevocationChannel::revoked, &listener,
                     [this] { ++events; });
    // A signed-in user: both tokens and the cached user are stored.
    runTask(tokens->writeToken(QStringLiteral("access-1")));
    runTask(tokens->writeRefreshToken(QStringLiteral("refresh-1")));
    runTask(prefs->setString(QStringLiteral("user_data"), QStringLiteral("{\"id\":\"u1\"}")));
    // Storing the session above is a write too, so the list is emptied to leave just the writes a
    // revocation makes.
    prefs->attempts.clear();
    // The counter belongs to the class, not to one client, and carries over from test to test, so
    // tests compare differences from this baseline.
    versionBefore = AccountSecurityClient::revocationVersion();
  }
  void TearDown() override {
    platform->close();
    ClientChainTest::TearDown();
  }

  // Both arguments are taken by value because the coroutine can outlive the call that starts it:
  // its frame then keeps the client alive until the body has been read.
  static QCoro::Task<HttpResponse> fetch(std::shared_ptr<HttpClient> client, HttpRequest request) {
    StreamedResponse response = co_await client->send(std::move(request));
    co_return co_await readFully(std::move(response));
  }
  HttpResponse get(std::shared_ptr<HttpClient> client, const QUrl& url) {
    HttpRequest request(QStringLiteral("GET"), url);
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer access-1"));
    return runTask(fetch(std::move(client), std::move(request)));
  }
  HttpResponse get(const QString& path) { return get(plainChain, primaryUrl(path)); }

  qint64 revocations() const { return AccountSecurityClient::revocationVersion() - versionBefore; }
  // True only when the mark is set and both tokens and the cached user are gone; a revocation that
  // did just part of this gives false.
  bool sessionCleared() {
    return prefs->getBool(QStringLiteral("account_session_revoked")) == std::optional<bool>(true) &&
           !runTask(tokens->readToken()) && !runTask(tokens->readRefreshToken()) &&
           !prefs->getString(QStringLiteral("user_data"));
  }

  std::shared_ptr<QtHttpClient> platform = std::make_shared<QtHttpClient>();
  std::shared_ptr<AccountSecurityClient> plainChain = std::make_shared<AccountSecurityClient>(platform);
  QObject listener;
  int events = 0;
  qint64 versionBefore = 0;
};

TEST_F(AccountSecurityClientTest, ARestrictionAnswerRevokesTheSessionAndIsMarked) {
  const QByteArray body = R"({"code":"SESSION_REVOKED","message":"Сессия жабылды"})";
  fake.route(Door::Primary, "GET", "/api/User/profile",
             FakeAnswer::json(body, 403).withHeader(QStringLiteral("X-Trace"), QStringLiteral("t-1")));

  const HttpResponse response = get("/api/User/profile");
  EXPECT_EQ(response.statusCode, 403);
  EXPECT_EQ(response.body, body);
  EXPECT_EQ(response.headers.value(u"x-maralen-account-restriction"), QStringLiteral("SESSION_REVOKED"));
  EXPECT_EQ(response.headers.value(u"X-Trace"), QStringLiteral("t-1"));
  EXPECT_TRUE(sessionCleared());
  EXPECT_EQ(revocations(), 1);
  EXPECT_EQ(events, 1);
  // The tokens already read as absent at this point, but their vault entries may go a little
  // later, so this waits instead of comparing at once.
  EXPECT_TRUE(waitUntil([&] { return vault->entries.empty(); }, "the revoked tokens to leave the vault"));
  // Mark first, the cached user last.
  EXPECT_EQ(prefs->attempts, QStringList({"account_session_revoked", "user_data"}));
}

TEST_F(AccountSecurityClientTest, WhichAnswersAreRestrictionsAndWhichRevoke) {
  // Here marked means the header is added, and revokes means the session is dropped as well. The
  // code alone does not decide: ACCOUNT_DEVICE_LIMIT only marks a registration answered with 400
  // but revokes on a token refresh answered with 401, and SESSION_REVOKED has no effect on 404 or
  // 500. The lower-case row shows that codes are matched exactly.
  const struct {
    const char* path;
    int status;
    const char* code;
    bool marked;
    bool revokes;
  } cases[] = {
      {"/api/Auth/login", 403, "SESSION_REVOKED", true, true},
      {"/api/Auth/login", 429, "DEVICE_ACCOUNT_LIMIT", true, false},
      {"/api/Auth/google", 400, "IP_ACCOUNT_LIMIT", true, false},
      {"/api/Auth/register", 400, "DEVICE_ACCOUNT_LIMIT", true, false},
      {"/api/Users/register", 400, "ACCOUNT_DEVICE_LIMIT", true, false},
      {"/api/Users/register", 400, "DEVICE_MISMATCH", true, true},
      {"/api/Auth/refresh-token", 401, "ACCOUNT_DEVICE_LIMIT", true, true},
      {"/api/Auth/logout", 401, "DEVICE_ID_INVALID", true, true},
      {"/api/Books", 401, "REQUEST_SOURCE_REQUIRED", true, true},
      {"/api/Books", 403, "SESSION_CONFLICT", true, true},
      {"/api/Books", 403, "SESSION_REAUTH_REQUIRED", true, true},
      {"/api/Books", 404, "SESSION_REVOKED", false, false},
      {"/api/Books", 500, "SESSION_REVOKED", false, false},
      {"/api/Books", 403, "SOMETHING_ELSE", false, false},
      {"/api/Books", 403, "session_revoked", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status) + " " + c.code);
    // The first row already empties the stores, so later rows cannot be judged by them; the
    // counter still rises by one for each further revocation.
    const qint64 before = AccountSecurityClient::revocationVersion();
    const QByteArray body = dumpJson(Json{{"code", c.code}});
    fake.route(Door::Primary, "*", QString::fromLatin1(c.path), FakeAnswer::json(body, c.status));
    // Each row is sent as GET, even the sign-in paths, so the rows differ in path, status and code
    // alone.
    const HttpResponse response = get(QString::fromLatin1(c.path));
    EXPECT_EQ(response.statusCode, c.status);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(response.headers.contains(u"x-maralen-account-restriction"), c.marked);
    EXPECT_EQ(AccountSecurityClient::revocationVersion() - before, c.revokes ? 1 : 0);
  }
}

TEST_F(AccountSecurityClientTest, OtherAnswersPassThroughWithTheirBody) {
  // The first five answers are no readable restriction: HTML, an array instead of an object, JSON
  // cut short, a byte that is not valid UTF-8, and a code that is a number. The last two rows
  // carry a complete restriction and are ignored for their URL alone.
  const struct {
    QString url;
    FakeAnswer answer;
  } cases[] = {
      {primaryUrl("/api/Books").toString(), FakeAnswer::text("<html>Unauthorized</html>", "text/html", 401)},
      {primaryUrl("/api/Books").toString(), FakeAnswer::json(QByteArray(R"(["SESSION_REVOKED"])"), 403)},
      {primaryUrl("/api/Books").toString(), FakeAnswer::json(QByteArray(R"({"code":"SESSION_REVOKED")"), 403)},
      {primaryUrl("/api/Books").toString(),
       FakeAnswer::json(QByteArray("{\"code\":\"SESSION_REVOKED\",\"x\":\"\xff\"}"), 403)},
      {primaryUrl("/api/Books").toString(), FakeAnswer::json(QByteArray(R"({"code":7})"), 401)},
      // Plain HTTP, and an origin that is not the service's, are never read.
      {mirrorHttpBase() + "/api/Books", FakeAnswer::json(Json{{"code", "SESSION_REVOKED"}}, 403)},
      {QStringLiteral("https://127.0.0.1:%1/api/Books").arg(fake.port()),
       FakeAnswer::json(Json{{"code", "SESSION_REVOKED"}}, 403)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toStdString() + " " + c.answer.body.toStdString());
    // The rows' URLs reach different listeners, so the same answer is set on both.
    fake.route(Door::Primary, "GET", "/api/Books", c.answer);
    fake.route(Door::MirrorHttp, "GET", "/api/Books", c.answer);
    const HttpResponse response = get(plainChain, QUrl(c.url));
    EXPECT_EQ(response.statusCode, c.answer.status);
    EXPECT_EQ(response.body, c.answer.body);
    EXPECT_FALSE(response.headers.contains(u"x-maralen-account-restriction"));
  }
  // Checked once after the loop, since a revocation by any row would still show in the counters
  // and in the stored token.
  EXPECT_EQ(revocations(), 0);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(runTask(tokens->readToken()), std::optional<QString>("access-1"));
}

TEST_F(AccountSecurityClientTest, TheRaisingFormRaisesWithTheServersOrTheBuiltInMessage) {
  auto raising = std::make_shared<AccountSecurityClient>(plainChain, true);
  // A missing message and one made of blanks both give the built-in text for the code; other text
  // from the server is used as it is.
  const struct {
    Json body;
    QString message;
  } cases[] = {
      {Json{{"code", "DEVICE_ACCOUNT_LIMIT"}}, "Бір құрылғыда ең көбі 3 аккаунт қолдануға болады."},
      {Json{{"code", "DEVICE_ACCOUNT_LIMIT"}, {"message", "   "}}, "Бір құрылғыда ең көбі 3 аккаунт қолдануға болады."},
      {Json{{"code", "IP_ACCOUNT_LIMIT"}, {"message", "Тым көп аккаунт"}}, "Тым көп аккаунт"},
  };
  for (const auto& c : cases) {
    fake.route(Door::Primary, "POST", "/api/Auth/login", FakeAnswer::json(c.body, 429));
    HttpRequest login(QStringLiteral("POST"), primaryUrl("/api/Auth/login"));
    login.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    login.setBody(R"({"email":"a@b.kz"})");
    try {
      runTask(fetch(raising, std::move(login)));
      ADD_FAILURE() << "no restriction raised";
    } catch (const AccountRestrictionException& e) {
      EXPECT_EQ(e.message(), c.message);
      // The what() text is UTF-8, so the Kazakh message must survive the trip through std::string.
      EXPECT_EQ(QString::fromStdString(e.what()), c.message);
    }
  }
  // A sign-in refused for a limit leaves the session alone.
  EXPECT_EQ(revocations(), 0);
  EXPECT_EQ(runTask(tokens->readToken()), std::optional<QString>("access-1"));
}

TEST_F(AccountSecurityClientTest, TheUserServiceChainRevokesTwiceAndRaises) {
  // Raising security over routing over non-raising security over the
  // platform client.
  auto routing = std::make_shared<RoutingHttpClient>(plainChain);
  auto chain = std::make_shared<AccountSecurityClient>(routing, true);
  fake.route(Door::Primary, "GET", "/api/User/profile", FakeAnswer::json(Json{{"code", "SESSION_REVOKED"}}, 401));
  EXPECT_THROW(get(chain, primaryUrl("/api/User/profile")), AccountRestrictionException);
  // Both security layers handle the same answer and each revokes once, so one request gives 1 + 1
  // = 2.
  EXPECT_EQ(revocations(), 2);
  EXPECT_EQ(events, 2);
  EXPECT_TRUE(sessionCleared());
  // The identity headers were added by the routing layer on the way down.
  ASSERT_EQ(fake.requestCount(), 1);
  EXPECT_TRUE(fake.requests().front().header(u"X-Device-ID").has_value());
}

TEST_F(AccountSecurityClientTest, EveryRevocationStepRunsAndTheFirstFailureIsReported) {
  // Makes the first and the last preference write fail, which shows both that the steps between
  // them still run and which error is reported.
  prefs->failingKeys = {"account_session_revoked", "user_data"};
  fake.route(Door::Primary, "GET", "/api/User/profile", FakeAnswer::json(Json{{"code", "DEVICE_MISMATCH"}}, 403));
  try {
    get("/api/User/profile");
    ADD_FAILURE() << "the failed revocation was reported as success";
  } catch (const AppError& e) {
    // The mark is written first, so its error is the one raised, and the later error for the
    // cached user does not replace it.
    EXPECT_EQ(e.message(), QStringLiteral("cannot write account_session_revoked"));
  }
  // Both tokens went although the mark could not be stored, the cached user
  // was tried as well, and listeners heard of the revocation.
  EXPECT_FALSE(runTask(tokens->readToken()).has_value());
  EXPECT_FALSE(runTask(tokens->readRefreshToken()).has_value());
  EXPECT_TRUE(waitUntil([&] { return vault->entries.empty(); }, "the revoked tokens to leave the vault"));
  // The list records tries, not successes: both keys appear although neither write went through.
  EXPECT_EQ(prefs->attempts, QStringList({"account_session_revoked", "user_data"}));
  EXPECT_EQ(revocations(), 1);
  EXPECT_EQ(events, 1);

  // Only the cached user failing: that failure is the one reported.
  prefs->failingKeys = {"user_data"};
  // The second round runs on the same fixture, so the tokens are already gone and the event count
  // continues from 1.
  prefs->attempts.clear();
  try {
    get("/api/User/profile");
    ADD_FAILURE() << "the failed revocation was reported as success";
  } catch (const AppError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("cannot write user_data"));
  }
  // The mark's key no longer fails, so it is stored even though the call as a whole ends in an
  // error.
  EXPECT_EQ(prefs->getBool(QStringLiteral("account_session_revoked")), std::optional<bool>(true));
  // One event from the first round and one from this: a failing step does not silence the signal.
  EXPECT_EQ(events, 2);
}

TEST_F(AccountSecurityClientTest, ErrorsCarryTheirMessageAsText) {
  const AuthRequiredException auth(QStringLiteral("Аккаунтқа қайта кіріңіз."));
  EXPECT_EQ(auth.message(), QStringLiteral("Аккаунтқа қайта кіріңіз."));
  EXPECT_EQ(QString::fromStdString(auth.what()), QStringLiteral("Аккаунтқа қайта кіріңіз."));
  EXPECT_EQ(AccountSecurityClient::restrictionMessage(QStringLiteral("SESSION_CONFLICT")),
            std::optional<QString>("Сессия аяқталды. Аккаунтқа қайта кіріңіз."));
  EXPECT_FALSE(AccountSecurityClient::restrictionMessage(QStringLiteral("")).has_value());
}

}  // namespace
}  // namespace maralen::testing
