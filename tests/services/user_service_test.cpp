/*
 * Drives UserService against a fake server and checks how it refreshes, stores and drops tokens
 * and how it builds the user from answers, stored records and token claims. A test fills the
 * stores, routes answers, runs the service's coroutines, then compares the stored values, the
 * recorded requests and the count of session changes. Separate UserService instances share the
 * stores and the session state, so a test may act through one and check through another. Where a
 * revocation or sign-out must land in the middle of a call, a stalled answer or a gate holds that
 * call and must be released before its result is awaited.
 */
#include "services/user_service.h"

#include "client_chain_fixture.h"
#include "platform/qt_http_client.h"
#include "services/account_security_client.h"
#include "services/auth_required_exception.h"
#include "storage/warning_capture.h"
#include "support/gate.h"

#include <QObject>

#include <memory>
#include <vector>

namespace maralen::testing {
namespace {

using Door = FakeListener;

// The shared first part of the tokens. Tests also join it directly to payloads that jwt() cannot
// produce, such as truncated or padded ones.
const QString kHeader = QStringLiteral("eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9");

// Joins three parts with dots: the fixed header, the payload in base64url without padding, and a
// constant last part. That last part does not depend on the payload, so these tokens suit code
// that reads claims without verifying a signature.
QString jwt(const Json& payload) {
  const QByteArray encoded = dumpJson(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return kHeader + u'.' + QString::fromLatin1(encoded) + QStringLiteral(".c2lnbmF0dXJl");
}

// The order counts: the walk test expects attempt i at entry i / 6. The list is also the filter by
// which refreshRequests() tells refreshes from other traffic.
const QStringList kRefreshPaths = {"/api/Auth/refresh-token", "/api/Auth/refresh", "/api/Auth/refreshToken",
                                   "/api/Auth/RefreshToken"};

// Counts entries instead of looking one up, because a lookup that returns a single value cannot
// show that a header was sent twice. The comparison ignores case, as HTTP header names do.
int headerCount(const FakeRequest& request, QStringView name) {
  int count = 0;
  for (const auto& [key, value] : request.headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) ++count;
  return count;
}

// A secure store whose writes wait at a gate while it is set.
class GatedWriteVault final : public TokenVault {
 public:
  std::map<QString, QString> entries;
  // While null, writes go straight through. Reads and removals do not look at it.
  std::shared_ptr<Gate> writeGate;

  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto it = entries.find(key);
    if (it == entries.end()) co_return std::nullopt;
    co_return QString(it->second);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    // The local copy keeps the gate alive while the coroutine is suspended, even if a test clears
    // writeGate in the meantime. The entry changes after the wait, so a held write is not yet
    // visible to readers.
    if (std::shared_ptr<Gate> gate = writeGate) co_await gate->wait();
    entries[key] = value;
  }
  QCoro::Task<void> remove(QString key) override {
    entries.erase(key);
    co_return;
  }
};

// Adds service instances, token builders and store shortcuts to the chain fixture, whose fake
// server, stores and clock it uses. The helpers wait for their task to end, except
// revokeThroughAnotherRequest(), which leaves its request running.
class UserServiceTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // The channel is reached through a static call and not through one service, so the connection
    // is tied to listener. When the fixture is destroyed, listener goes with it and the lambda
    // holding this is disconnected.
    QObject::connect(&UserService::sessionChanges(), &SessionChangeChannel::changed, &listener, [this] { ++changes; });
  }
  void TearDown() override {
    // The order matters: services are disposed while the HTTP client and the base fixture's parts
    // still exist, and the base is torn down last.
    for (auto& service : services) service->dispose();
    platform->close();
    ClientChainTest::TearDown();
  }

  UserService& service() { return make(); }
  // Every call creates another instance, and service() does the same, so two calls in one test
  // share no per-instance state. The unique_ptr keeps returned references valid while the vector
  // grows.
  UserService& make() {
    services.push_back(std::make_unique<UserService>());
    return *services.back();
  }

  // Taken from the fixture's clock and cut to whole seconds, the unit of exp.
  qint64 nowSeconds() const { return clock.clock.nowMs() / 1000; }
  // A negative value gives a token that has already expired: -60 means a minute ago. An exp passed
  // in claims is overwritten.
  QString tokenExpiringIn(qint64 seconds, Json claims = Json::object()) {
    claims["exp"] = nowSeconds() + seconds;
    return jwt(claims);
  }
  // An empty optional leaves that token absent, which the walk test uses for a session holding
  // nothing but a refresh token. Both writes are finished on return, so a call made afterwards
  // sees the pair.
  void store(const std::optional<QString>& access, const std::optional<QString>& refresh) {
    runTask(tokens->writeToken(access));
    runTask(tokens->writeRefreshToken(refresh));
  }
  // A failed ASSERT leaves this helper but not the calling test, which then runs on with the old
  // record.
  void storeUser(const QByteArray& json) {
    ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("user_data"), QString::fromUtf8(json))));
  }
  std::optional<QString> storedAccess() { return runTask(tokens->readToken()); }
  std::optional<QString> storedRefresh() { return runTask(tokens->readRefreshToken()); }
  std::optional<QString> storedUser() { return prefs->getString(QStringLiteral("user_data")); }

  // Revokes the session the way the server does: a restriction answer to
  // another request.
  void revokeThroughAnotherRequest() {
    fake.route(Door::Primary, "GET", "/api/Books", FakeAnswer::json(Json{{"code", "SESSION_REVOKED"}}, 403));
    // Sent through a client of its own, not through a UserService, so the service under test has
    // to learn of the revocation from shared state.
    auto task = revoker->get(primaryUrl("/api/Books"), {{"Authorization", "Bearer x"}});
    // The task is kept in the fixture and not awaited here. The caller chooses when to run it to
    // its end, so the revocation can overlap a refresh that is still held.
    revocation.emplace(std::move(task));
  }

  // Keeps the order in which the server recorded the requests, which the walk test relies on.
  // Profile and book requests are left out.
  QList<FakeRequest> refreshRequests() const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (kRefreshPaths.contains(r.path)) out << r;
    return out;
  }

  std::shared_ptr<QtHttpClient> platform = std::make_shared<QtHttpClient>();
  std::shared_ptr<AccountSecurityClient> revoker = std::make_shared<AccountSecurityClient>(platform);
  std::vector<std::unique_ptr<UserService>> services;
  std::optional<QCoro::Task<HttpResponse>> revocation;
  QObject listener;
  // Adds up over the whole test and is not reset between steps, so later expectations are running
  // totals.
  int changes = 0;
};

// No refresh path is routed, so no attempt yields a token and the walk runs to its end: 4 paths
// times 6 bodies make 24 requests.
TEST_F(UserServiceTest, TheRefreshWalksEveryEndpointAndBodyInOrder) {
  const QString access = tokenExpiringIn(-60);
  const struct {
    std::optional<QString> access;
    QByteArray user;
    // The six bodies expected on each path, in order. Without an access token and a user, the
    // token field is sent as null, while the user id field is left out altogether.
    QList<QByteArray> bodies;
  } cases[] = {
      {access,
       R"({"id":"u7"})",
       {R"({"refreshToken":"refresh-1"})", R"({"refresh_token":"refresh-1"})", R"({"RefreshToken":"refresh-1"})",
        R"({"token":")" + access.toUtf8() + R"(","refreshToken":"refresh-1","userId":"u7"})",
        R"({"accessToken":")" + access.toUtf8() + R"(","refreshToken":"refresh-1","userId":"u7"})",
        R"({"Token":")" + access.toUtf8() + R"(","RefreshToken":"refresh-1","UserId":"u7"})"}},
      {std::nullopt,
       {},
       {R"({"refreshToken":"refresh-1"})", R"({"refresh_token":"refresh-1"})", R"({"RefreshToken":"refresh-1"})",
        R"({"token":null,"refreshToken":"refresh-1"})", R"({"accessToken":null,"refreshToken":"refresh-1"})",
        R"({"Token":null,"RefreshToken":"refresh-1"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access ? "with an access token and a user" : "with the refresh token alone");
    fake.clearRequests();
    // Stored with a prefix and spaces on purpose: the bodies, the header and the stored value
    // checked below must all hold the bare refresh-1.
    store(c.access, QStringLiteral(" Bearer refresh-1 "));
    if (c.user.isEmpty())
      runTask(prefs->remove(QStringLiteral("user_data")));
    else
      storeUser(c.user);
    EXPECT_EQ(runTask(service().getAuthToken()), std::nullopt);

    const QList<FakeRequest> sent = refreshRequests();
    ASSERT_EQ(sent.size(), 24);
    const QMap<QString, QString> identity = runTask(DeviceIdService::instance().buildIdentityHeaders());
    for (int i = 0; i < 24; ++i) {
      SCOPED_TRACE("attempt " + std::to_string(i + 1));
      const FakeRequest& r = sent.at(i);
      EXPECT_EQ(r.method, QStringLiteral("POST"));
      // All bodies are tried on one path before the next path begins. For i = 8 the path index is
      // 8 / 6 = 1 and the body index 8 % 6 = 2: the second path with the third body.
      EXPECT_EQ(r.path, kRefreshPaths.at(i / 6));
      EXPECT_EQ(r.body, c.bodies.at(i % 6));
      EXPECT_EQ(r.header(u"Content-Type"), std::optional<QString>("application/json"));
      EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("application/json"));
      EXPECT_EQ(r.header(u"x-refresh-token"), std::optional<QString>("refresh-1"));
      EXPECT_EQ(headerCount(r, u"x-refresh-token"), 1);
      EXPECT_EQ(r.header(u"X-Device-ID"), identity.value("X-Device-ID"));
      EXPECT_EQ(r.header(u"X-Install-ID"), identity.value("X-Install-ID"));
      EXPECT_EQ(r.header(u"Authorization"),
                c.access ? std::optional<QString>("Bearer " + *c.access) : std::optional<QString>());
    }
    // A failed refresh keeps what is stored: a later call tries again.
    EXPECT_EQ(storedRefresh(), std::optional<QString>("refresh-1"));
    EXPECT_EQ(storedAccess(), c.access);
  }
  // A refresh that fails leaves the session as it was, so neither case may announce a change.
  EXPECT_EQ(changes, 0);
}

TEST_F(UserServiceTest, TheRefreshCommitsOnTheFirstAnswerThatCarriesAToken) {
  store(tokenExpiringIn(-60), QStringLiteral("refresh-1"));
  // Just the second path is routed, and it accepts one body form, so the walk has to get past a
  // whole path of failures before it succeeds.
  fake.route(Door::Primary, "POST", "/api/Auth/refresh", [](const FakeRequest& r) {
    if (r.body == R"({"refreshToken":"refresh-1"})")
      return FakeAnswer::json(Json{{"data", {{"accessToken", "new-access"}}}});
    return FakeAnswer::json(Json{{"message", "no"}}, 400);
  });
  EXPECT_EQ(runTask(service().getAuthToken()), std::optional<QString>("new-access"));
  // Six bodies fail on the first path, then the first body succeeds on the second: 6 + 1 = 7. An
  // eighth request would mean that the walk went on after its success.
  EXPECT_EQ(refreshRequests().size(), 7);
  EXPECT_EQ(storedAccess(), std::optional<QString>("new-access"));
  // No refresh token came back: the one used is kept.
  EXPECT_EQ(storedRefresh(), std::optional<QString>("refresh-1"));
  EXPECT_EQ(changes, 1);
}

// Each answer is judged by status, content type and body. A token is committed from a 2xx JSON
// object or from its headers; otherwise both stored tokens must stay as they were.
TEST_F(UserServiceTest, WhatARefreshAnswerCommits) {
  const struct {
    const char* name;
    FakeAnswer answer;
    // The text old-a is not stored anywhere: it marks the rows where nothing is committed, and the
    // loop then expects the expired token it wrote itself. old-r is stored literally and compared
    // as it stands.
    std::optional<QString> access;
    std::optional<QString> refresh;
    // It is 1 when the first attempt settles the matter, by a token or by a 5xx, and 24 when no
    // attempt brings a usable token.
    int requests;
  } cases[] = {
      {"tokens in the body", FakeAnswer::json(Json{{"token", "a1"}, {"refreshToken", "r1"}}), "a1", "r1", 1},
      {"nested and spelled otherwise",
       FakeAnswer::json(Json{{"result", {{"tokens", {{"ACCESS_TOKEN", "Bearer a2"}, {"Refresh_Token", "r2"}}}}}}), "a2",
       "r2", 1},
      {"tokens in the headers",
       FakeAnswer::json(Json{{"ok", true}}, 201)
           .withHeader("Authorization", "Bearer a3")
           .withHeader("X-Refresh-Token", "r3"),
       "a3", "r3", 1},
      {"a placeholder is no token", FakeAnswer::json(Json{{"token", "null"}}), "old-a", "old-r", 24},
      {"a token with a line break is refused", FakeAnswer::json(Json{{"token", "a\r\nX-Evil: 1"}}), "old-a", "old-r",
       24},
      {"an object under a token key is searched, not taken", FakeAnswer::json(Json{{"token", {{"jwt", "a4"}}}}), "a4",
       "old-r", 1},
      {"not JSON", FakeAnswer::text(R"({"token":"a5"})", "text/plain"), "old-a", "old-r", 24},
      {"a JSON list", FakeAnswer::json(Json::array({{{"token", "a6"}}})), "old-a", "old-r", 24},
      {"broken JSON", FakeAnswer::json(QByteArray(R"({"token":)")), "old-a", "old-r", 24},
      {"a 5xx ends the walk at once", FakeAnswer::json(Json{{"token", "a7"}}, 502), "old-a", "old-r", 1},
      {"a 4xx goes on", FakeAnswer::json(Json{{"token", "a8"}}, 401), "old-a", "old-r", 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    const QString expired = tokenExpiringIn(-60);
    store(expired, QStringLiteral("old-r"));
    // The row's answer serves the six attempts on the first path. In the rows with 24 requests,
    // the other 18 go to paths without a route.
    fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", c.answer);
    const bool committed = c.access != std::optional<QString>("old-a");
    EXPECT_EQ(runTask(service().tryRefreshSession()), committed);
    EXPECT_EQ(refreshRequests().size(), c.requests);
    EXPECT_EQ(storedAccess(), committed ? c.access : std::optional<QString>(expired));
    EXPECT_EQ(storedRefresh(), c.refresh);
  }
}

TEST_F(UserServiceTest, ConcurrentCallersShareOneRefresh) {
  // Ten seconds ahead is within the 30-second margin, so every caller finds the token due for a
  // refresh.
  store(tokenExpiringIn(10), QStringLiteral("refresh-1"));
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token",
             FakeAnswer::json(Json{{"token", "shared-token"}}).withStall(gate));
  std::vector<QCoro::Task<std::optional<QString>>> callers;
  // Both branches create a new instance, so the 50 calls come from 50 services. They can share one
  // refresh only if it is tracked outside the instance.
  for (int i = 0; i < 50; ++i) callers.push_back((i % 2 ? service() : make()).getAuthToken());
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the refresh to reach the server"));
  // Lets events run while the answer is held, so that a second refresh, if one had been started,
  // would reach the server and show in the count below.
  letEventsRun(100);
  gate->release();
  for (auto& caller : callers) EXPECT_EQ(runTask(caller), std::optional<QString>("shared-token"));
  EXPECT_EQ(refreshRequests().size(), 1);
  EXPECT_EQ(changes, 1);
  // The next caller uses the stored token.
  EXPECT_EQ(runTask(service().getAuthToken()), std::optional<QString>("shared-token"));
  EXPECT_EQ(refreshRequests().size(), 1);
}

TEST_F(UserServiceTest, ARevocationWhileTheRefreshIsInTheAirKeepsNoTokens) {
  store(tokenExpiringIn(-5), QStringLiteral("refresh-1"));
  storeUser(R"({"id":"u1"})");
  auto gate = std::make_shared<FakeGate>();
  fake.route(
      Door::Primary, "POST", "/api/Auth/refresh-token",
      FakeAnswer::json(Json{{"token", "late"}, {"refreshToken", "late-r"}, {"user", {{"id", "u1"}}}}).withStall(gate));
  auto refresh = service().getAuthToken();
  // The revocation must come after the refresh has been sent. Without this wait it could end the
  // session first, and the late answer would go untested.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the refresh to reach the server"));
  revokeThroughAnotherRequest();
  // The revocation is run to its end before the gate is released, so the refresh answer arrives in
  // a session that is already over.
  EXPECT_EQ(runTask(*revocation).statusCode, 403);
  gate->release();
  EXPECT_EQ(runTask(refresh), std::nullopt);
  EXPECT_EQ(storedAccess(), std::nullopt);
  EXPECT_EQ(storedRefresh(), std::nullopt);
  EXPECT_EQ(storedUser(), std::nullopt);
  EXPECT_TRUE(UserService::isSessionEnded());
  // The one change is the end of the session; the dropped refresh announces nothing.
  EXPECT_EQ(changes, 1);
}

// Hits a later moment than the test before: the answer is already in and its tokens are being
// written when the revocation arrives.
TEST_F(UserServiceTest, ARevocationDuringTheRefreshWritesTakesThemBack) {
  auto gated = std::make_shared<GatedWriteVault>();
  auto gatedStore = std::make_shared<TokenStore>(gated, std::make_shared<MemoryStore>());
  // Both the shared instance and the fixture's own pointer are swapped. Otherwise store() and
  // storedAccess() would work on another store than the service does.
  TokenStore::useInstanceForTests(gatedStore);
  tokens = gatedStore;
  store(tokenExpiringIn(-5), QStringLiteral("refresh-1"));
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token",
             FakeAnswer::json(Json{{"token", "late"}, {"refreshToken", "late-r"}}));
  // Set after store() has written the starting tokens. Earlier, those writes would wait at the
  // gate and runTask could not finish.
  gated->writeGate = std::make_shared<Gate>();
  auto refresh = service().getAuthToken();
  ASSERT_TRUE(waitUntil([&] { return gated->writeGate->waiting() == 1; }, "the new token's write"));
  revokeThroughAnotherRequest();
  // The stored flag shows that the revocation has begun while the token write is still held, which
  // is the overlap this test needs.
  ASSERT_TRUE(waitUntil([&] { return prefs->getBool(QStringLiteral("account_session_revoked")).has_value(); },
                        "the revocation to begin"));
  // The gate is taken out before it is opened, so later writes do not stop at it, while the local
  // pointer keeps it alive for the write that is waiting.
  std::shared_ptr<Gate> open = std::exchange(gated->writeGate, nullptr);
  open->open();
  EXPECT_EQ(runTask(refresh), std::nullopt);
  EXPECT_EQ(runTask(*revocation).statusCode, 403);
  EXPECT_EQ(storedAccess(), std::nullopt);
  EXPECT_EQ(storedRefresh(), std::nullopt);
  // Waits instead of reading once, since the vault may be emptied only after the awaited calls
  // have returned.
  EXPECT_TRUE(waitUntil([&] { return gated->entries.empty(); }, "the vault to hold no token"));
}

TEST_F(UserServiceTest, OneSessionChangePerChangeOfTheSession) {
  store(tokenExpiringIn(-5), QStringLiteral("refresh-1"));
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "t2"}}));
  ASSERT_TRUE(runTask(service().tryRefreshSession()));
  EXPECT_EQ(changes, 1);

  // One restriction answer passes both security layers of the user
  // service's chain: two revocations, one end of the session.
  fake.route(Door::Primary, "GET", "/api/User/profile", FakeAnswer::json(Json{{"code", "SESSION_REVOKED"}}, 401));
  // The counter is static and may already be above zero, so the test compares the difference and
  // not the value.
  const qint64 before = AccountSecurityClient::revocationVersion();
  HttpRequest profile(QStringLiteral("GET"), primaryUrl("/api/User/profile"));
  profile.headers().set("Authorization", "Bearer t2");
  EXPECT_THROW(runTask(service().client()->send(std::move(profile))), AccountRestrictionException);
  EXPECT_EQ(AccountSecurityClient::revocationVersion() - before, 2);
  EXPECT_TRUE(UserService::isSessionEnded());
  // The total goes from 1 to 2 although the version rose by 2: the second revocation finds the
  // session already ended and is not announced.
  EXPECT_EQ(changes, 2);

  // Signing out is announced once, even from a session already ended.
  runTask(service().logout());
  EXPECT_EQ(changes, 3);
}

// A token counts as expired when exp is at most 30 seconds ahead: 30 refreshes, 31 does not. exp
// is read as an integer or as text. A real number, a missing exp or an unreadable payload leaves
// the token in use, even where the real number lies 500 seconds in the past. The largest 64-bit
// value must not overflow into the past.
TEST_F(UserServiceTest, ExpiryIsDecidedByExpWithAThirtySecondMargin) {
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "fresh"}}));
  const struct {
    const char* name;
    // Built before the loop starts, so the 31 s row holds only while the fixture's clock has not
    // moved on by a second.
    QString token;
    bool refreshes;
  } cases[] = {
      {"20 s ahead", tokenExpiringIn(20), true},
      {"30 s ahead", tokenExpiringIn(30), true},
      {"31 s ahead", tokenExpiringIn(31), false},
      {"40 s ahead", tokenExpiringIn(40), false},
      {"past", tokenExpiringIn(-1000), true},
      {"exp as text", jwt(Json{{"exp", std::to_string(nowSeconds() + 5)}}), true},
      {"exp as a real", jwt(Json{{"exp", double(nowSeconds() - 500)}}), false},
      {"exp far beyond any date", jwt(Json{{"exp", std::numeric_limits<qint64>::max()}}), false},
      {"no exp", jwt(Json{{"sub", "u1"}}), false},
      {"not a JWT", QStringLiteral("opaque-token"), false},
      {"a payload that is no base64", QStringLiteral("a.b*c.d"), false},
      {"a payload that is no JSON object", kHeader + QStringLiteral(".WzFd.x"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    store(c.token, QStringLiteral("refresh-1"));
    // The static check and getAuthToken() must agree, or callers of one would judge a token
    // differently from the other.
    EXPECT_EQ(UserService::isJwtExpired(c.token), c.refreshes);
    EXPECT_EQ(runTask(service().getAuthToken()),
              std::optional<QString>(c.refreshes ? QStringLiteral("fresh") : c.token));
    EXPECT_EQ(refreshRequests().size(), c.refreshes ? 1 : 0);
  }
}

TEST_F(UserServiceTest, StoredTokensAreCleanedAndWrittenBack) {
  // Put into the vault directly, past the token store, so the service meets the raw text.
  vault->entries["auth_token"] = QStringLiteral("  Bearer plain-token  ");
  EXPECT_EQ(runTask(service().getAuthToken()), std::optional<QString>("plain-token"));
  // The caller gets its token without depending on the write-back being finished, hence the wait.
  EXPECT_TRUE(waitUntil([&] { return vault->entries["auth_token"] == QStringLiteral("plain-token"); },
                        "the cleaned token in the vault"));
  EXPECT_EQ(fake.requestCount(), 0);

  // A placeholder counts as no token and leads to a refresh.
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "fresh"}}));
  // This is the four-letter text null, not an absent token.
  store(QStringLiteral("null"), QStringLiteral("refresh-1"));
  EXPECT_EQ(runTask(service().getAuthToken()), std::optional<QString>("fresh"));
  EXPECT_EQ(refreshRequests().size(), 1);
}

TEST_F(UserServiceTest, ARefusedTokenIsReplacedByOneStoredMeanwhileWithoutARequest) {
  store(QStringLiteral("newer"), QStringLiteral("refresh-1"));
  // The argument is the token the server refused. The stored one differs, so someone has already
  // replaced it and it is returned as it is.
  EXPECT_EQ(runTask(service().refreshAuthToken(QStringLiteral("older"))), std::optional<QString>("newer"));
  EXPECT_EQ(fake.requestCount(), 0);

  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "newest"}}));
  // Cleaned of its prefix, the refused token equals the stored one. Nothing newer exists, so this
  // time a refresh has to be sent.
  EXPECT_EQ(runTask(service().refreshAuthToken(QStringLiteral("Bearer newer"))), std::optional<QString>("newest"));
  EXPECT_EQ(refreshRequests().size(), 1);
}

TEST_F(UserServiceTest, ASignOutIsSeenByEveryHolderOfTheService) {
  store(QStringLiteral("t1"), QStringLiteral("r1"));
  storeUser(R"({"id":"u1"})");
  UserService& first = service();
  // Made before the sign-out, so it must not keep answering from anything it held while the
  // session was alive.
  UserService& second = make();
  EXPECT_TRUE(runTask(second.isLoggedIn()));
  runTask(first.logout());
  EXPECT_EQ(runTask(second.getAuthToken()), std::nullopt);
  EXPECT_FALSE(runTask(second.isLoggedIn()));
  EXPECT_EQ(runTask(second.getCurrentUser()), std::nullopt);
  const HttpHeaders headers = runTask(second.getHeaders());
  EXPECT_FALSE(headers.contains(u"Authorization"));
  // The device headers do not belong to the session and are still sent after signing out.
  EXPECT_TRUE(headers.contains(u"X-Device-ID"));
  EXPECT_EQ(storedAccess(), std::nullopt);
  EXPECT_EQ(storedRefresh(), std::nullopt);
  EXPECT_EQ(storedUser(), std::nullopt);
  // Signing out works on local state alone and asks nothing of the server.
  EXPECT_EQ(fake.requestCount(), 0);
  EXPECT_EQ(changes, 1);
}

TEST_F(UserServiceTest, HeadersCarryIdentityAndTheToken) {
  store(QStringLiteral("t1"), QStringLiteral("r1"));
  const HttpHeaders headers = runTask(service().getHeaders());
  QStringList names;
  for (const auto& [name, value] : headers) names << name;
  // Compares a list, so the order of the headers is fixed along with their names.
  EXPECT_EQ(names, QStringList({"Accept", "Content-Type", "X-Device-ID", "X-Install-ID", "Authorization"}));
  EXPECT_EQ(headers.value(u"Authorization"), QStringLiteral("Bearer t1"));
}

TEST_F(UserServiceTest, TheCurrentUserOnlineAfterARefreshOnNotFoundAndOffline) {
  const QString editorToken = tokenExpiringIn(3600, Json{{"sub", "u1"}, {"roles", {"editor"}}});

  // Online: the answer without roles gets the token's.
  store(editorToken, QStringLiteral("r1"));
  fake.route(Door::Primary, "GET", "/api/User/profile",
             FakeAnswer::json(Json{{"id", "u1"}, {"username", "asel"}, {"likedCount", "3"}}));
  std::optional<UserModel> user = runTask(service().getCurrentUser());
  ASSERT_TRUE(user);
  EXPECT_EQ(user->username, std::optional<QString>("asel"));
  EXPECT_EQ(user->roles(), QStringList({"editor"}));
  // The answer gave this count as the text "3"; it is read as a number.
  EXPECT_EQ(user->likedCount, 3);
  EXPECT_TRUE(user->isEditor());
  ASSERT_TRUE(storedUser());
  // The saved record is the merged user, with the token's role in it. The next step depends on
  // this when it expects editor from storage.
  EXPECT_EQ(UserModel::fromJson(parseJson(*storedUser())), *user);
  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(fake.requests().front().header(u"Authorization"), std::optional<QString>("Bearer " + editorToken));

  // After a 401: one refresh, one repeat with the new token.
  fake.clearRequests();
  const QString adminToken = tokenExpiringIn(3600, Json{{"sub", "u1"}, {"role", "admin"}});
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", toStd(adminToken)}}));
  // Accepts the refreshed token alone, so the first request, sent with the editor token, is
  // refused and sets off the refresh.
  fake.route(Door::Primary, "GET", "/api/User/profile", [adminToken](const FakeRequest& r) {
    if (r.header(u"Authorization") != "Bearer " + adminToken) return FakeAnswer::json(Json{{"message", "no"}}, 401);
    return FakeAnswer::json(Json{{"Id", "U-1"}, {"roles", Json::array()}});
  });
  user = runTask(service().getCurrentUser());
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, std::optional<QString>("U-1"));
  // The new token's roles, then the stored user's.
  EXPECT_EQ(user->roles(), QStringList({"admin", "editor"}));
  // The refused profile request, the refresh and the repeated profile request make 3.
  EXPECT_EQ(fake.requestCount(), 3);

  // 404 without a stored user: the token's claims make the user, unsaved.
  runTask(prefs->remove(QStringLiteral("user_data")));
  const QString claims =
      tokenExpiringIn(3600, Json{{"sub", "u9"}, {"unique_name", "marat"}, {"role", "admin, editor"}});
  store(claims, QStringLiteral("r1"));
  fake.route(Door::Primary, "GET", "/api/User/profile", FakeAnswer::json(Json{{"message", "gone"}}, 404));
  user = runTask(service().getCurrentUser());
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, std::optional<QString>("u9"));
  EXPECT_EQ(user->username, std::optional<QString>("marat"));
  // One claim with a comma-separated text gives two roles.
  EXPECT_EQ(user->roles(), QStringList({"admin", "editor"}));
  EXPECT_EQ(storedUser(), std::nullopt);

  // Offline with an expired token whose refresh fails too: the stored user
  // with the expired token's roles.
  storeUser(R"({"id":"u5","username":"dana","roles":["reader"]})");
  const QString expired = tokenExpiringIn(-100, Json{{"roles", "editor"}});
  store(expired, QStringLiteral("refresh-secret-77"));
  // With the server stopped, the refresh and the profile request both fail, which leaves the
  // stored record and the old token's claims as sources.
  fake.stop();
  // Created just before the call, so that the warnings checked below come from this step.
  WarningCapture warnings;
  user = runTask(service().getCurrentUser());
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, std::optional<QString>("u5"));
  // Here the stored user is the base, so its roles come first. After a successful answer the
  // token's roles come before the stored ones.
  EXPECT_EQ(user->roles(), QStringList({"reader", "editor"}));
  // The failed tries are logged, without the tokens.
  EXPECT_FALSE(warnings.matching(QStringLiteral("[UserService]")).isEmpty());
  EXPECT_TRUE(warnings.matching(expired).isEmpty());
  EXPECT_TRUE(warnings.matching(QStringLiteral("refresh-secret-77")).isEmpty());
}

TEST_F(UserServiceTest, OddProfileAnswers) {
  storeUser(R"({"id":"u5","username":"dana"})");
  const struct {
    const char* name;
    FakeAnswer answer;
    // For the list answer the name is gone: an empty object counts as a real answer, and the
    // stored user does not fill in the missing name.
    std::optional<QString> username;
    bool saved;
  } cases[] = {
      {"not JSON: the stored user unchanged", FakeAnswer::text("<html>ok</html>", "text/html"), "dana", false},
      {"broken JSON: the stored user", FakeAnswer::json(QByteArray("{\"id\":")), "dana", false},
      {"a JSON list counts as an empty object", FakeAnswer::json(Json::array({1})), std::nullopt, true},
      {"a server error: the stored user", FakeAnswer::json(Json{{"x", 1}}, 500), "dana", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back for every row, because the list answer overwrites the record with a user that has
    // no name.
    storeUser(R"({"id":"u5","username":"dana"})");
    store(tokenExpiringIn(3600, Json{{"sub", "u5"}}), QStringLiteral("r1"));
    // Cleared after the record has been stored, so the count below covers the service's own
    // writes.
    prefs->writes.clear();
    fake.route(Door::Primary, "GET", "/api/User/profile", c.answer);
    const std::optional<UserModel> user = runTask(service().getCurrentUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->id, std::optional<QString>("u5"));
    EXPECT_EQ(user->username, c.username);
    EXPECT_EQ(prefs->writes[QStringLiteral("user_data")], c.saved ? 1 : 0);
  }

  // A restriction ends the session: no user at all.
  fake.route(Door::Primary, "GET", "/api/User/profile", FakeAnswer::json(Json{{"code", "DEVICE_MISMATCH"}}, 403));
  // Unlike a plain server error, a restriction must not fall back to the stored user.
  EXPECT_EQ(runTask(service().getCurrentUser()), std::nullopt);
  EXPECT_TRUE(UserService::isSessionEnded());
}

TEST_F(UserServiceTest, ASignOutDuringAProfileLoadStoresNothing) {
  store(QStringLiteral("t1"), QStringLiteral("r1"));
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "GET", "/api/User/profile", FakeAnswer::json(Json{{"id", "u1"}}).withStall(gate));
  auto load = service().getCurrentUser();
  // Makes sure the load is waiting for its answer when the sign-out comes; a sign-out before the
  // request would test a different path.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the profile request"));
  runTask(make().logout());
  gate->release();
  // The answer that arrives is a valid user, yet it belongs to a session that has ended, so it is
  // neither returned nor saved.
  EXPECT_EQ(runTask(load), std::nullopt);
  EXPECT_EQ(storedUser(), std::nullopt);
  EXPECT_TRUE(UserService::isSessionEnded());
}

TEST_F(UserServiceTest, TheLocalUserRecord) {
  EXPECT_EQ(runTask(service().loadLocalUserData()), std::nullopt);
  // Cut-off JSON, a list, a bare text, an empty record and trailing text all read as no user,
  // without an exception reaching the caller.
  for (const char* bad : {"{\"id\":", "[1,2]", "\"text\"", "", "{\"id\": \"x\"} trailing"}) {
    SCOPED_TRACE(bad);
    storeUser(bad);
    EXPECT_EQ(runTask(service().loadLocalUserData()), std::nullopt);
  }
  UserModel user;
  user.id = QStringLiteral("u1");
  user.setRoles({"Editor"});
  runTask(service().saveUserData(user));
  EXPECT_EQ(runTask(service().loadLocalUserData()), std::optional<UserModel>(user));
  // After a revocation the record counts as none, whatever is stored.
  runTask(prefs->setBool(QStringLiteral("account_session_revoked"), true));
  EXPECT_EQ(runTask(service().loadLocalUserData()), std::nullopt);
}

TEST_F(UserServiceTest, RolesFromTheTokenNeverOverruleTheServer) {
  const QString admin = tokenExpiringIn(3600, Json{{"sub", "u1"}, {"roles", {"admin"}}});
  store(admin, QStringLiteral("r1"));
  ASSERT_TRUE(UserService::buildUserFromToken(admin)->isAdmin());
  // A 403 without a restriction code. It is reported as an exception without a refresh or a
  // repeat, hence the single request, even though the token claims the admin role.
  fake.route(Door::Primary, "DELETE", "/api/Book/b1", FakeAnswer::json(Json{{"message", "forbidden"}}, 403));
  HttpRequest remove(QStringLiteral("DELETE"), primaryUrl("/api/Book/b1"));
  EXPECT_THROW(runTask(service().sendAuthorized(std::move(remove))), AuthRequiredException);
  ASSERT_EQ(fake.requestCount(), 1);
  EXPECT_EQ(fake.requests().front().header(u"Authorization"), std::optional<QString>("Bearer " + admin));

  // A 401 is answered by one refresh and one repeat.
  fake.clearRequests();
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "t2"}}));
  fake.route(Door::Primary, "GET", "/api/Book/my", [](const FakeRequest& r) {
    return r.header(u"Authorization") == QStringLiteral("Bearer t2") ? FakeAnswer::json(Json::array())
                                                                     : FakeAnswer::json(Json::object(), 401);
  });
  HttpRequest mine(QStringLiteral("GET"), primaryUrl("/api/Book/my"));
  EXPECT_EQ(runTask(service().sendAuthorized(std::move(mine))).statusCode, 200);
  // The refused request, the refresh and the repeat.
  EXPECT_EQ(fake.requestCount(), 3);
}

// Token keys match in any case, but an exact match wins: token beats TOKEN. Known wrappers such as
// session are searched before unknown ones, and lists of objects are searched too. Empty texts and
// placeholders are passed over, a number becomes text, and a boolean is not taken. The search
// stops by depth: a token under six nested objects is found, under seven it is not.
TEST_F(UserServiceTest, TokensAndUsersAreFoundInAnswers) {
  const struct {
    const char* json;
    std::optional<QString> access;
    std::optional<QString> refresh;
  } cases[] = {
      {R"({"TOKEN": "a", "token": "b"})", "b", std::nullopt},
      {R"({"jwt": "  Bearer   j  ", "refreshJWT": "r"})", "j", "r"},
      {R"({"list": [{"x": 1}, {"data": {"idToken": "deep"}}]})", "deep", std::nullopt},
      {R"({"other": {"token": "late"}, "session": {"token": "early"}})", "early", std::nullopt},
      {R"({"token": "", "accessToken": "second"})", "second", std::nullopt},
      {R"({"token": 12345})", "12345", std::nullopt},
      {R"({"token": true, "refresh_token": ["r-in-list"]})", std::nullopt, std::nullopt},
      {R"({"a":{"a":{"a":{"a":{"a":{"a":{"token":"six"}}}}}}})", "six", std::nullopt},
      {R"({"a":{"a":{"a":{"a":{"a":{"a":{"a":{"token":"seven"}}}}}}}})", std::nullopt, std::nullopt},
      {R"({"token": "undefined", "data": {"token": "N/A"}})", std::nullopt, std::nullopt},
      {R"({"token": "a b"})", std::nullopt, std::nullopt},
      {R"({"token": "жетон"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json answer = Json::parse(c.json);
    EXPECT_EQ(UserService::extractTokenFromResponse(answer), c.access);
    EXPECT_EQ(UserService::extractRefreshTokenFromResponse(answer), c.refresh);
  }

  const struct {
    const char* json;
    // A user object comes first, then the wrappers, then the answer itself. A wrapper or the
    // answer counts as a user if it has a known key, even with a null value, as email shows. These
    // keys are matched by exact case, unlike the token keys: userId is recognised, UserId is not.
    std::optional<Json> user;
  } users[] = {
      {R"({"user": {"id": 1}, "id": 2})", Json{{"id", 1}}},
      {R"({"user": "x", "data": {"user": {"id": 3}}})", Json{{"id", 3}}},
      {R"({"data": {"email": null, "n": 1}})", Json{{"email", nullptr}, {"n", 1}}},
      {R"({"data": [1], "result": {"userName": "a"}})", Json{{"userName", "a"}}},
      {R"({"userId": 4, "token": "t"})", Json{{"userId", 4}, {"token", "t"}}},
      {R"({"UserId": 4, "token": "t"})", std::nullopt},
  };
  for (const auto& c : users) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(UserService::extractUserDataFromResponse(Json::parse(c.json)), c.user);
  }

  // Header names are matched in any case, and the values are cleaned like stored tokens: the
  // prefix and the outer spaces are removed.
  HttpHeaders headers{{"authorization", "Bearer h1"}, {"X-REFRESH-TOKEN", " r1 "}};
  EXPECT_EQ(UserService::extractBearerFromHeaders(headers), std::optional<QString>("h1"));
  EXPECT_EQ(UserService::extractRefreshTokenFromHeaders(headers), std::optional<QString>("r1"));
}

TEST_F(UserServiceTest, TheTokensClaimsMakeAUser) {
  const QString role2008 = QStringLiteral("http://schemas.microsoft.com/ws/2008/06/identity/claims/role");
  const QString name2005 = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/05/identity/claims/name");
  const QString id2008 = QStringLiteral("http://schemas.microsoft.com/ws/2008/06/identity/claims/nameidentifier");
  // The blank userId must be skipped so that the longer identifier claim supplies the id. The
  // roles are spread over two claims, with commas and a nested list.
  const QString token = jwt(Json{{"userId", "  "},
                                 {toStd(id2008), "id-9"},
                                 {toStd(name2005), " Aigerim "},
                                 {"email", "a@b.kz"},
                                 {"role", " editor ,Editor  "},
                                 {toStd(role2008), Json::array({"EDITOR", "Admin", Json::array({"x,y"})})}});
  // Texts are split at commas and trimmed, and lists are flattened. Duplicates are dropped without
  // regard to case and the first spelling stays: Editor and EDITOR vanish behind editor, and "x,y"
  // gives x and y.
  EXPECT_EQ(UserService::extractRolesFromToken(token), QStringList({"editor", "Admin", "x", "y"}));
  const std::optional<UserModel> user = UserService::buildUserFromToken(token);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, std::optional<QString>("id-9"));
  EXPECT_EQ(user->username, std::optional<QString>("Aigerim"));
  EXPECT_EQ(user->email, std::optional<QString>("a@b.kz"));
  EXPECT_EQ(user->likedCount, 0);
  // Fields without a claim stay unset instead of getting empty texts.
  EXPECT_FALSE(user->avatar || user->phone || user->createdAt || user->useToteScript);

  // An expiry alone identifies nobody, so no user is made from it.
  EXPECT_EQ(UserService::buildUserFromToken(jwt(Json{{"exp", 5}})), std::nullopt);
  EXPECT_EQ(UserService::buildUserFromToken(QStringLiteral("opaque")), std::nullopt);
  EXPECT_TRUE(UserService::extractRolesFromToken(QStringLiteral("  ")).isEmpty());
  // Padding in the payload is accepted, and the next line shows that the third part may be
  // missing. A header with no second part has no payload to read.
  EXPECT_EQ(UserService::decodeJwtPayload(kHeader + ".eyJhIjoxfQ==.x"), std::optional<Json>(Json{{"a", 1}}));
  EXPECT_EQ(UserService::decodeJwtPayload(kHeader + ".eyJhIjoxfQ"), std::optional<Json>(Json{{"a", 1}}));
  EXPECT_EQ(UserService::decodeJwtPayload(kHeader + ".eyJhIjox.x"), std::nullopt);
  EXPECT_EQ(UserService::decodeJwtPayload(kHeader), std::nullopt);
  // Bytes that are no UTF-8 inside a string.
  const QString badUtf8 =
      kHeader + u'.' + QString::fromLatin1(QByteArray("{\"a\":\"\xff\"}").toBase64(QByteArray::Base64UrlEncoding));
  // The payload is rejected as a whole instead of being returned with a damaged text.
  EXPECT_EQ(UserService::decodeJwtPayload(badUtf8), std::nullopt);
}

}  // namespace
}  // namespace maralen::testing
