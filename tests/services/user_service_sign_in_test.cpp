/*
 * Runs the account service's password, registration, Google and Apple sign-ins, and its social
 * settings lookups, against a fake HTTP listener. A test first scripts the listener's answers,
 * then runs a service call to its end, and last reads back the recorded requests, the vault, the
 * preferences and the count of change announcements. Those stores, the clock and the counter
 * belong to the shared fixture and carry over between the cases of a table, so loops clear or
 * reseed what their checks depend on. Time moves only by hand: timeout tests hold an answer behind
 * a gate and advance the clock once the request has arrived.
 */
#include "account_fixture.h"
#include "services/account_security_client.h"
#include "storage/warning_capture.h"

#include <QUrlQuery>

namespace maralen::testing {
namespace {

using Door = FakeListener;

const QString kLogin = QStringLiteral("/api/Auth/login");
// The order is part of the expectation: the walk tries these paths from first to last, with four
// bodies each, which gives the twelve requests the registration tests count.
const QStringList kRegisterPaths = {"/api/Auth/register", "/api/Auth/signup", "/api/User/register"};
// Tried in this order. With only an access token there are four bodies per path, so a walk over
// these nine that never succeeds makes 36 requests.
const QStringList kGooglePaths = {
    "/api/Auth/google-login",        "/api/Auth/google",          "/api/Auth/google-signin",
    "/api/Auth/googleSignIn",        "/api/Auth/google-register", "/api/Auth/google-quick-register",
    "/api/Auth/googleQuickRegister", "/api/Auth/external-login",  "/api/Auth/social-login"};

// Adds to the account fixture a ready-made successful answer and one shared check of the state
// that a successful sign-in must leave behind.
class SignInTest : public AccountTest {
 protected:
  // A sign-in answer with both tokens and the user.
  static FakeAnswer sessionAnswer(const QString& access = QStringLiteral("access-1"),
                                  const QString& refresh = QStringLiteral("refresh-9"), int status = 200) {
    // The tokens sit under "data" while the user stands beside it at the top level, so a test that
    // uses this answer also needs the service to find the two in different places.
    return FakeAnswer::json(Json{{"data", {{"accessToken", toStd(access)}, {"refreshToken", toStd(refresh)}}},
                                 {"user", {{"id", "u7"}, {"username", "dana"}, {"roles", {"editor"}}}}},
                            status);
  }

  // Every value the preferences hold, for checking that no token is there.
  QString allPreferenceText() {
    // A key for which getString gives nothing still adds a line with its name, so a token used as
    // a key would be found as well.
    QString out;
    for (const QString& key : prefs->keys()) out += key + u'=' + prefs->getString(key).value_or(QString()) + u'\n';
    return out;
  }

  // Call it after the sign-in task has finished. Passing no refresh token means that none may be
  // stored, not that the check is skipped.
  void expectSignedInAs(const QString& id, const QString& access, const std::optional<QString>& refresh) {
    // The vault is polled rather than read once, so the check holds even if the write lands
    // shortly after the task ends. The count test goes first so that the index lookup does not add
    // an empty entry for a missing key.
    EXPECT_TRUE(waitUntil([&] { return vault->entries.count("auth_token") && vault->entries["auth_token"] == access; },
                          "the access token in the vault"));
    if (refresh) {
      EXPECT_TRUE(waitUntil(
          [&] { return vault->entries.count("refresh_token") && vault->entries["refresh_token"] == *refresh; },
          "the refresh token in the vault"));
    }
    EXPECT_EQ(storedRefresh(), refresh);
    // A fatal assertion leaves only this helper, not the calling test. It is needed here because
    // the next line dereferences the stored user.
    ASSERT_TRUE(storedUser());
    EXPECT_EQ(storedUser()->value("id", ""), id.toStdString());
    // The flag has to be absent; a stored false would fail too.
    EXPECT_FALSE(prefs->getBool(QStringLiteral("account_session_revoked")).has_value());
    EXPECT_FALSE(UserService::isSessionEnded());
    // Needs a token that is not empty, because a text always contains the empty string and the
    // check would then fail for no reason.
    EXPECT_FALSE(allPreferenceText().contains(access));
    if (refresh) {
      EXPECT_FALSE(allPreferenceText().contains(*refresh));
    }
  }
};

// --- Error texts ---------------------------------------------------------------

TEST_F(SignInTest, RefusedAnswersBecomeOneMessage) {
  // Longer than the 220 characters that a plain text message may keep. The letter takes one UTF-16
  // unit, so left(220) gives exactly 220 letters.
  const QString longText = QString(300, u'ж');
  // A message of nullopt means that neither body nor status gave a text. Field errors come first,
  // then message, error, detail or a specific title, and blank or null values are passed over. In
  // the validation case "Username" wins although "Password" sorts before it, so the order of the
  // document counts. A body that yields no field is handled as plain text at 400, while 502 and
  // 503 give their status text instead.
  const struct {
    const char* name;
    QString body;
    int status;
    std::optional<QString> message;
  } cases[] = {
      {"empty, 500", "", 500, "Сервер ішінде қате пайда болды"},
      {"empty, 418", "  ", 418, std::nullopt},
      {"HTML is never a message", "<!DOCTYPE html><html><body>Bad gateway</body></html>", 400,
       "Сұраныс қате жіберілді"},
      {"HTML without a status text", "<BODY>oops</BODY>", 418, std::nullopt},
      {"validation problem", R"({"title":"Custom title","errors":{"Username":["Логин бос"],"Password":["x"]}})", 400,
       "Логин бос"},
      {"an empty error list is passed over", R"({"errors":{"A":[],"B":"  ","C":"екінші"}})", 400, "екінші"},
      {"message before error", R"({"error":"e","message":"  m  "})", 400, "m"},
      {"detail", R"({"detail":"толығырақ","message":""})", 422, "толығырақ"},
      {"a generic title is passed over", R"({"title":"One or more validation errors occurred."})", 400,
       R"({"title":"One or more validation errors occurred."})"},
      {"a specific title", R"({"title":"Рұқсат жоқ"})", 403, "Рұқсат жоқ"},
      {"a null message is no message", R"({"message":null,"error":"қате"})", 400, "қате"},
      {"a list", R"(["бірінші", "екінші"])", 400, "бірінші"},
      {"a JSON object with nothing useful, 502", R"({"x":1})", 502, "Сервер уақытша қолжетімсіз (502 Bad Gateway)"},
      {"plain text", "  just text  ", 400, "just text"},
      {"plain text is cut at 220", longText, 400, longText.left(220)},
      {"220 stays whole", longText.left(220), 400, longText.left(220)},
      {"plain text, 503", longText, 503, "Сервис уақытша қолжетімсіз (503)"},
      {"broken JSON is plain text", R"({"message":)", 400, R"({"message":)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UserService::parseErrorMessage(c.body, c.status), c.message);
  }

  // 507 shows a server error answered with a general text that carries its number. 418 and 200
  // have no text at all, which is why the sign-in tests use 418 to reach each route's own
  // fallback, such as "Кіру сәтсіз аяқталды (418)".
  const std::pair<int, std::optional<QString>> statuses[] = {
      {400, "Сұраныс қате жіберілді"},
      {401, "Кіру деректері қате немесе сессия аяқталды"},
      {403, "Бұл әрекетке рұқсат жоқ"},
      {404, "Қызмет табылмады"},
      {409, "Деректер қайшылығы анықталды"},
      {429, "Сұраныс тым жиі жіберілді, кейінірек қайталап көріңіз"},
      {500, "Сервер ішінде қате пайда болды"},
      {502, "Сервер уақытша қолжетімсіз (502 Bad Gateway)"},
      {503, "Сервис уақытша қолжетімсіз (503)"},
      {504, "Серверден жауап кешікті (504 Gateway Timeout)"},
      {507, "Сервер уақытша қолжетімсіз (507)"},
      {418, std::nullopt},
      {200, std::nullopt},
  };
  for (const auto& [status, message] : statuses) EXPECT_EQ(UserService::statusToFriendlyMessage(status), message);

  // Surrounding blanks and letter case do not matter, for Kazakh letters as well: the upper-case
  // entry is the status text of 400. A status number in brackets after the registration text keeps
  // it generic.
  for (const char* generic : {"", "  Bad Request ", "СҰРАНЫС ҚАТЕ ЖІБЕРІЛДІ", "request failed", "тіркелу қатесі",
                              "One or more validation errors occurred.", "Тіркелу қатесі (400)"})
    EXPECT_TRUE(UserService::isGenericErrorText(QString::fromUtf8(generic))) << generic;
  // The whole text must match. One extra character, as in "bad request!", or a detail after the
  // colon makes the text specific and worth showing.
  for (const char* specific : {"Логин бос", "bad request!", "тіркелу қатесі: логин"})
    EXPECT_FALSE(UserService::isGenericErrorText(QString::fromUtf8(specific))) << specific;

  // The tag may stand anywhere, in any letter case and with attributes. Ordinary markup such as a
  // bold tag is not enough to call a text a page.
  EXPECT_TRUE(UserService::looksLikeHtml("x <HTML lang=kk>"));
  EXPECT_TRUE(UserService::looksLikeHtml("<!doctype HTML>"));
  EXPECT_FALSE(UserService::looksLikeHtml("<b>bold</b>"));
}

// --- Password sign-in -------------------------------------------------------------

TEST_F(SignInTest, LoginStoresTheSessionInTheVaultAndAnnouncesItOnce) {
  fake.route(Door::Primary, "POST", kLogin, sessionAnswer());
  // The flag starts out set, so its absence in expectSignedInAs shows that it was removed on the
  // way and not merely never written.
  ASSERT_TRUE(runTask(prefs->setBool(QStringLiteral("account_session_revoked"), true)));
  // From a session that was signed out: still one change.
  runTask(service().logout());
  // Reset after the logout, so that an announcement made by the logout itself is not counted with
  // the one expected from the login.
  changes = 0;

  // Has to exist before the login starts, since its messages are searched below for the access
  // token and the password.
  WarningCapture log;
  // The blanks around the password are deliberate: login must send them unchanged, while
  // registration trims its password.
  const UserModel user = runTask(service().login(QStringLiteral("dana"), QStringLiteral(" pass word ")));
  EXPECT_EQ(user.id, std::optional<QString>("u7"));
  EXPECT_EQ(user.roles(), QStringList({"editor"}));
  expectSignedInAs("u7", "access-1", QStringLiteral("refresh-9"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(runTask(service().getAuthToken()), std::optional<QString>("access-1"));

  // Fatal, because front() on an empty list is undefined. The count is taken after getAuthToken,
  // so it also shows that reading the fresh token made no request of its own.
  ASSERT_EQ(fake.requestCount(), 1);
  const FakeRequest sent = fake.requests().front();
  // Compared byte for byte, so the capitalised keys and their order are part of what is checked.
  EXPECT_EQ(sent.body, QByteArray(R"({"Username":"dana","Password":" pass word "})"));
  EXPECT_EQ(sent.header(u"Content-Type"), std::optional<QString>("application/json"));
  EXPECT_EQ(sent.header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_TRUE(sent.header(u"X-Device-ID").has_value());
  EXPECT_TRUE(sent.header(u"X-Install-ID").has_value());
  EXPECT_FALSE(sent.header(u"Authorization").has_value());
  for (const QString& line : log.messages()) {
    EXPECT_FALSE(line.contains(u"access-1")) << line.toStdString();
    EXPECT_FALSE(line.contains(u"pass word")) << line.toStdString();
  }
}

TEST_F(SignInTest, WhatALoginAnswerGives) {
  // Each case starts from the stored token "old". A failed login leaves it in place and announces
  // nothing. A user without a token still counts as a success, but "old" is then removed, and that
  // removal is not announced as a change.
  const struct {
    const char* name;
    FakeAnswer answer;
    std::optional<QString> access;  // stored afterwards
    std::optional<QString> failure;
    int changes;
  } cases[] = {
      {"the token only in the Authorization header",
       FakeAnswer::json(Json{{"id", "u1"}}).withHeader("Authorization", "Bearer header-token"), "header-token",
       std::nullopt, 1},
      {"no token anywhere: the user, no token, no change", FakeAnswer::json(Json{{"id", "u2"}}), std::nullopt,
       std::nullopt, 0},
      {"a JSON list", FakeAnswer::json(Json::array({{{"id", "u1"}}})), "old",
       "Unable to parse user data, format: array", 0},
      {"an object without a user", FakeAnswer::json(Json{{"token", "t"}}), "old",
       "Unable to parse user data, format: object", 0},
      {"HTML", FakeAnswer::text("<html>ok</html>", "text/html"), "old", "Login API returned non-JSON format", 0},
      {"401", FakeAnswer::json(Json{{"message", "no"}}, 401), "old", "Invalid username or password", 0},
      {"404", FakeAnswer::json(Json::object(), 404), "old", "Login endpoint not found", 0},
      {"500 with an empty body", FakeAnswer::text("", "text/plain", 500), "old", "Сервер ішінде қате пайда болды", 0},
      {"418 with an empty body", FakeAnswer::text("", "text/plain", 418), "old", "Кіру сәтсіз аяқталды (418)", 0},
      {"a validation problem",
       FakeAnswer::json(Json{{"title", "Bad Request"}, {"errors", {{"Username", {"Логин қате"}}}}}, 400), "old",
       "Логин қате", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded again for each case, because the cases before may have replaced or removed the
    // session. The counter is reset afterwards so that seeding cannot count as a change.
    store(QStringLiteral("old"), QStringLiteral("old-refresh"));
    changes = 0;
    fake.route(Door::Primary, "POST", kLogin, c.answer);
    // Failing cases compare the text only. Successful ones must also leave the returned user in
    // the store, even when no token came with it.
    if (c.failure) {
      EXPECT_EQ(failureOf(service().login("dana", "secret1")), *c.failure);
    } else {
      const UserModel user = runTask(service().login("dana", "secret1"));
      EXPECT_TRUE(user.isLoggedIn());
      ASSERT_TRUE(storedUser());
      EXPECT_EQ(storedUser()->value("id", ""), user.id->toStdString());
    }
    EXPECT_EQ(storedAccess(), c.access);
    EXPECT_EQ(changes, c.changes);
  }
}

TEST_F(SignInTest, ALoginThatRunsOutOfTimeSaysSo) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "POST", kLogin, FakeAnswer::stalled(gate));
  auto login = service().login("dana", "secret1");
  // The clock may move only after the request has arrived. Moved earlier, it could pass before the
  // request's time limit is set, and the login would then stay stalled.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the login request"));
  clock->advance(UserService::kRequestTimeoutMs);
  EXPECT_EQ(failureOf(std::move(login)), QStringLiteral("Connection timed out"));
  // Lets the held answer go, so that nothing is left waiting at the gate when the test ends.
  gate->release();
}

// --- Registration -----------------------------------------------------------------

TEST_F(SignInTest, RegistrationWalksTwelveRequestsUntilAPayloadIsTaken) {
  // Only the last path has a route, and it accepts only the body that starts with "name", the
  // fourth of four. Success therefore comes at the twelfth request: two paths of four, then three
  // refusals and the match.
  fake.route(Door::Primary, "POST", "/api/User/register", [](const FakeRequest& r) {
    if (r.body.startsWith(R"({"name":)")) return sessionAnswer("reg-access", "reg-refresh", 201);
    return FakeAnswer::json(Json{{"title", "Bad Request"}}, 400);
  });
  // The e-mail, password and user name each carry blanks here, and the bodies below hold them
  // trimmed.
  const std::optional<UserModel> user = runTask(
      service().registerUser(QStringLiteral(" a@b.kz "), QStringLiteral(" pw123456 "), QStringLiteral(" asel ")));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, std::optional<QString>("u7"));
  expectSignedInAs("u7", "reg-access", QStringLiteral("reg-refresh"));
  EXPECT_EQ(changes, 1);

  const QList<FakeRequest> sent = fake.requests();
  ASSERT_EQ(sent.size(), 12);
  // The same four values under different key spellings, in the order in which they are tried on
  // each path.
  const QByteArray bodies[4] = {
      R"({"username":"asel","password":"pw123456","email":"a@b.kz","profileImageUrl":"/images/default_profile.png"})",
      R"({"Username":"asel","Password":"pw123456","Email":"a@b.kz","ProfileImageUrl":"/images/default_profile.png"})",
      R"({"userName":"asel","password":"pw123456","emailAddress":"a@b.kz","profileImageUrl":"/images/default_profile.png"})",
      R"({"name":"asel","password":"pw123456","email":"a@b.kz","profileImageUrl":"/images/default_profile.png"})",
  };
  // The path changes after each four requests and the body with each one. For i = 6, 6 / 4 = 1
  // gives "/api/Auth/signup" and 6 % 4 = 2 gives the "userName" body.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(sent.at(i).path, kRegisterPaths.at(i / 4));
    EXPECT_EQ(sent.at(i).body, bodies[i % 4]);
    EXPECT_FALSE(sent.at(i).header(u"Authorization").has_value());
  }
}

TEST_F(SignInTest, RegistrationKeepsTheFirstSpecificMessage) {
  // The answers depend on the position in the walk, not on path or body. The counter is locked
  // because the listener may call the handler from a thread other than the test's.
  int count = 0;
  std::mutex mutex;
  fake.setFallback([&](const FakeRequest&) {
    std::lock_guard lock(mutex);
    ++count;
    // The first answer leaves the status text of 400, which is generic and may be replaced. The
    // second is specific and stays: the third is generic, the fourth comes too late, and the 404
    // answers from the fifth to the twelfth do not displace it.
    switch (count) {
      case 1: return FakeAnswer::text("", "text/plain", 400);                       // generic: the status text
      case 2: return FakeAnswer::json(Json{{"message", "Email дұрыс емес"}}, 400);  // replaces it
      case 3: return FakeAnswer::json(Json{{"title", "Bad Request"}}, 400);         // generic: kept out
      case 4: return FakeAnswer::json(Json{{"message", "Басқа мәтін"}}, 422);       // specific: kept out
      default: return FakeAnswer::json(Json::object(), 404);
    }
  });
  EXPECT_EQ(failureOf(service().registerUser("", "pw", "asel")), QStringLiteral("Email дұрыс емес"));
  EXPECT_EQ(fake.requestCount(), 12);
  EXPECT_EQ(changes, 0);
}

TEST_F(SignInTest, RegistrationEndsEarlyOrWithItsOwnMessages) {
  // 409 and 429 end the walk at the first request, since another path or body would not help. 409
  // replaces the server's "x" with a fixed text, whereas 429 keeps the server's own. 404 and 405
  // count as not served, and the "not available" message appears when nothing else was met.
  const struct {
    const char* name;
    FakeAnswer answer;
    QString message;
    int requests;
  } cases[] = {
      {"409 at once", FakeAnswer::json(Json{{"message", "x"}}, 409), "Бұл логин немесе email бұрын тіркелген", 1},
      {"429 at once with its text", FakeAnswer::json(Json{{"message", "Күте тұрыңыз"}}, 429), "Күте тұрыңыз", 1},
      {"429 without a text", FakeAnswer::text("", "text/plain", 429),
       "Сұраныс тым жиі жіберілді, кейінірек қайталап көріңіз", 1},
      {"nothing served", FakeAnswer::json(Json::object(), 404), "Тіркелу сервисі қазір қолжетімсіз", 12},
      {"405 everywhere", FakeAnswer::json(Json::object(), 405), "Тіркелу сервисі қазір қолжетімсіз", 12},
      {"a status without a text", FakeAnswer::text("", "text/plain", 418), "Тіркелу қатесі (418)", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    // The handler holds its own copy of the answer, so it does not depend on the loop's reference.
    fake.setFallback([answer = c.answer](const FakeRequest&) { return answer; });
    EXPECT_EQ(failureOf(service().registerUser("a@b.kz", "pw", "asel")), c.message);
    EXPECT_EQ(fake.requestCount(), c.requests);
  }

  // Refused before any request.
  fake.clearRequests();
  // A blank user name, a blank password and both empty are each enough to refuse. The password
  // counts as blank after trimming, so three spaces do not pass.
  for (const auto& [user, password] : {std::pair{"  ", "pw"}, std::pair{"asel", "   "}, std::pair{"", ""}})
    EXPECT_EQ(failureOf(service().registerUser("a@b.kz", password, user)),
              QStringLiteral("Тіркелу үшін логин мен құпиясөзді толтырыңыз"));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(SignInTest, ATimedOutRegistrationAttemptIsRememberedAndTheWalkGoesOn) {
  auto gate = std::make_shared<FakeGate>();
  // The prefix is matched with its letter case, so only the first body stalls; "Username" and
  // "userName" do not match and get 404.
  fake.route(Door::Primary, "POST", "/api/Auth/register", [gate](const FakeRequest& r) {
    if (r.body.startsWith(R"({"username")")) return FakeAnswer::stalled(gate);
    return FakeAnswer::json(Json::object(), 404);
  });
  auto registering = service().registerUser("", "pw", "asel");
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the first registration request"));
  clock->advance(UserService::kRequestTimeoutMs);
  // Eleven requests follow the timeout. Their 404 answers would alone give the "not available"
  // message, so this text shows that the timeout is remembered over them.
  EXPECT_EQ(failureOf(std::move(registering)), QStringLiteral("Серверге қосылу уақыты аяқталды"));
  // The stalled request is counted too: one timeout plus eleven further attempts.
  EXPECT_EQ(fake.requestCount(), 12);
  gate->release();
}

TEST_F(SignInTest, AnAnswerWithoutASessionSignsInWithTheUserNameThenTheEmail) {
  // Here the registration itself succeeds but brings no usable session, so the service logs in
  // with the new credentials. If both logins are refused, the result is an empty optional and not
  // a failure, because the account does exist. A blank e-mail allows no second try, even in the
  // case where a login by e-mail would work.
  const struct {
    const char* name;
    QString email;
    FakeAnswer registration;
    bool loginByNameWorks;
    bool loginByEmailWorks;
    QStringList loginUsers;  // "Username" of each login, in order
    bool signedIn;
  } cases[] = {
      {"201 empty, by user name", "a@b.kz", FakeAnswer::text("", "application/json", 201), true, false, {"asel"}, true},
      {"201 empty, by e-mail",
       "a@b.kz",
       FakeAnswer::text("", "application/json", 201),
       false,
       true,
       {"asel", "a@b.kz"},
       true},
      {"both refused: the account exists",
       "a@b.kz",
       FakeAnswer::text("", "text/plain", 204),
       false,
       false,
       {"asel", "a@b.kz"},
       false},
      {"no e-mail: no second try", " ", FakeAnswer::text("", "application/json", 200), false, true, {"asel"}, false},
      {"an answer without a token falls back",
       "",
       FakeAnswer::json(Json{{"user", {{"id", "u7"}}}}),
       true,
       false,
       {"asel"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    // Removes the session of the case before. Requests are later picked by path, so one sent by
    // the logout would not disturb the checks.
    runTask(service().logout());
    fake.route(Door::Primary, "POST", "/api/Auth/register", c.registration);
    // Copies the case, because the handler stays registered after this pass of the loop.
    fake.route(Door::Primary, "POST", kLogin, [c](const FakeRequest& r) {
      const Json body = parseJson(r.body);
      const bool byEmail = body.value("Username", "") == "a@b.kz";
      if (byEmail ? c.loginByEmailWorks : c.loginByNameWorks) return sessionAnswer();
      return FakeAnswer::json(Json{{"message", "no"}}, 401);
    });
    const std::optional<UserModel> user = runTask(service().registerUser(c.email, "  pw123456 ", "asel"));
    EXPECT_EQ(user.has_value(), c.signedIn);
    QStringList users;
    for (const FakeRequest& r : requestsTo(kLogin)) {
      const Json body = parseJson(r.body);
      users << fromStd(body.value("Username", ""));
      // The password as registered: trimmed.
      EXPECT_EQ(body.value("Password", ""), "pw123456");
    }
    EXPECT_EQ(users, c.loginUsers);
    // A blank e-mail must leave the key out altogether. Looking for the lower-case key is enough
    // because the first body is accepted; the second would spell it "Email".
    for (const FakeRequest& r : requestsTo("/api/Auth/register"))
      EXPECT_EQ(parseJson(r.body).contains("email"), !c.email.trimmed().isEmpty());
  }
}

// --- Google -----------------------------------------------------------------------

TEST_F(SignInTest, GoogleSendsTheBodySetsOfTheTokensItHas) {
  // Nothing is served, so the walk runs to its end and shows each body on each path.
  fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
  // With both tokens the first two bodies carry the pair, and the single-token bodies follow, ID
  // token before access token, which makes six instead of four. Surrounding blanks and a "Bearer "
  // prefix are removed: " Bearer idt " is sent as "idt". The display name goes only into the first
  // body.
  const struct {
    const char* name;
    std::optional<QString> access;
    std::optional<QString> id;
    QList<QByteArray> bodies;
  } cases[] = {
      {"access token only",
       "acc",
       std::nullopt,
       {R"({"provider":"google","accessToken":"acc","email":"a@b.kz","displayName":"Асель"})",
        R"({"Provider":"Google","AccessToken":"acc","Email":"a@b.kz"})", R"({"provider":"google","token":"acc"})",
        R"({"type":"google","access_token":"acc"})"}},
      {"ID token only",
       std::nullopt,
       " Bearer idt ",
       {R"({"provider":"google","idToken":"idt","email":"a@b.kz","displayName":"Асель"})",
        R"({"Provider":"Google","IdToken":"idt","Email":"a@b.kz"})", R"({"provider":"google","token":"idt"})",
        R"({"type":"google","id_token":"idt"})"}},
      {"both",
       "acc",
       "idt",
       {R"({"provider":"google","idToken":"idt","accessToken":"acc","email":"a@b.kz","displayName":"Асель"})",
        R"({"Provider":"Google","IdToken":"idt","AccessToken":"acc","Email":"a@b.kz"})",
        R"({"provider":"google","token":"idt"})", R"({"type":"google","id_token":"idt"})",
        R"({"provider":"google","token":"acc"})", R"({"type":"google","access_token":"acc"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    EXPECT_EQ(
        failureOf(service().loginWithGoogle(c.access, QStringLiteral(" Асель "), QStringLiteral(" a@b.kz "), c.id)),
        QStringLiteral("Google арқылы кіру сервисі бапталмаған"));
    const QList<FakeRequest> sent = fake.requests();
    // 9 × 4 = 36 requests with one token and 9 × 6 = 54 with both. The assertion is fatal because
    // the loop uses the same sizes to index both lists.
    ASSERT_EQ(sent.size(), kGooglePaths.size() * c.bodies.size());
    // With six bodies, i = 13 falls on path 13 / 6 = 2, "/api/Auth/google-signin", and body 13 % 6
    // = 1, the capitalised one.
    for (qsizetype i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent.at(i).path, kGooglePaths.at(i / c.bodies.size()));
      EXPECT_EQ(sent.at(i).body, c.bodies.at(i % c.bodies.size()));
    }
  }

  // Without a token nothing is sent.
  fake.clearRequests();
  // The text "null" and a blank text both count as no token.
  EXPECT_EQ(failureOf(service().loginWithGoogle(QStringLiteral("null"), std::nullopt, "a@b.kz", QStringLiteral("  "))),
            QStringLiteral("Google токені алынбады"));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(SignInTest, GoogleGoesOnPastUnusableAnswersAndKeepsTheLastMessage) {
  // An unusable answer, even one with a success status, does not end the walk. The 404 answers of
  // the other eight paths leave the message of the first one standing, so it is what the caller
  // gets.
  const struct {
    const char* name;
    FakeAnswer first;  // the first endpoint's answer to every body
    QString message;
  } cases[] = {
      {"JSON without a token", FakeAnswer::json(Json{{"user", {{"id", "u1"}}}}), "Exception: Кіру токені алынбады"},
      {"not JSON", FakeAnswer::text("ok", "text/plain"), "Google арқылы кіру API JSON емес жауап берді"},
      {"a JSON list", FakeAnswer::json(Json::array()), "Google арқылы кіру жауабы танылмады"},
      {"a refusal without a text", FakeAnswer::text("", "text/plain", 418), "Google арқылы кіру сәтсіз (418)"},
      {"a refusal with a text", FakeAnswer::json(Json{{"error", "Токен жарамсыз"}}, 400), "Токен жарамсыз"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
    fake.route(Door::Primary, "POST", kGooglePaths.front(), c.first);
    EXPECT_EQ(failureOf(service().loginWithGoogle(QStringLiteral("acc"), std::nullopt, "", std::nullopt)), c.message);
    // The total of 36 shows that the first path was tried with its four bodies and the other eight
    // after it.
    EXPECT_EQ(fake.requestCount(), 36);
  }

  // Every new message replaces the last; a later success still signs in.
  fake.clearRequests();
  // Takes the place of the route left by the last case above. The 404 fallback set in the loop
  // still answers for the remaining paths.
  fake.route(Door::Primary, "POST", kGooglePaths.at(0), FakeAnswer::json(Json{{"message", "бірінші"}}, 400));
  fake.route(Door::Primary, "POST", kGooglePaths.at(1), FakeAnswer::json(Json{{"message", "екінші"}}, 400));
  EXPECT_EQ(failureOf(service().loginWithGoogle(QStringLiteral("acc"), std::nullopt, "", std::nullopt)),
            QStringLiteral("екінші"));
  // The first two paths go on refusing, so this sign-in succeeds only after eight refused
  // requests, and their messages must not surface.
  fake.route(Door::Primary, "POST", kGooglePaths.at(2), sessionAnswer("g-access", "g-refresh"));
  changes = 0;
  const UserModel user = runTask(service().loginWithGoogle(QStringLiteral("acc"), std::nullopt, "", std::nullopt));
  EXPECT_EQ(user.id, std::optional<QString>("u7"));
  expectSignedInAs("u7", "g-access", QStringLiteral("g-refresh"));
  EXPECT_EQ(changes, 1);
}

// --- Apple ------------------------------------------------------------------------

TEST_F(SignInTest, AppleSendsOneRequestAndSignsIn) {
  AppleSignInDetails details;
  details.identityToken = QStringLiteral(" id-token ");
  details.authorizationCode = QStringLiteral("code-1");
  // Blank on purpose: the body below has no "email" key at all, while the other values arrive
  // trimmed.
  details.email = QStringLiteral("  ");
  details.displayName = QStringLiteral(" Асель Н ");
  details.clientId = QStringLiteral("kz.maralen.web");
  // Only the token's claims say who signed in: no user object in the answer.
  fake.route(Door::Primary, "POST", "/api/Auth/apple-login",
             FakeAnswer::json(Json{{"token", toStd(tokenFor(Json{{"sub", "apple-7"}, {"email", "a@b.kz"}}))}}));
  const UserModel user = runTask(service().loginWithApple(details));
  EXPECT_EQ(user.id, std::optional<QString>("apple-7"));
  EXPECT_EQ(user.email, std::optional<QString>("a@b.kz"));
  // No refresh token came: none is kept from before.
  EXPECT_EQ(storedRefresh(), std::nullopt);
  // Counts from the start of the test, as nothing before the sign-in resets the counter.
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(fake.requestCount(), 1);
  // The body is split over two raw strings that join into one, and is compared byte for byte,
  // including the order of the keys.
  EXPECT_EQ(fake.requests().front().body,
            QByteArray(R"({"provider":"apple","idToken":"id-token","authorizationCode":"code-1",)"
                       R"("displayName":"Асель Н","clientId":"kz.maralen.web"})"));

  fake.clearRequests();
  // Empty details hold no token, so the sign-in is refused before a request is made.
  EXPECT_EQ(failureOf(service().loginWithApple(AppleSignInDetails{})), QStringLiteral("Apple токені алынбады"));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(SignInTest, AppleFailures) {
  AppleSignInDetails details;
  details.identityToken = QStringLiteral("id-token");
  // Unlike Google there is only one endpoint, so a 404 means at once that the service is not set
  // up. An empty 400 falls back to the status text, and 418, which has none, to Apple's own text
  // with the number.
  const struct {
    const char* name;
    FakeAnswer answer;
    QString message;
  } cases[] = {
      {"not served", FakeAnswer::json(Json::object(), 404), "Apple арқылы кіру сервисі бапталмаған"},
      {"not JSON", FakeAnswer::text("ok", "text/plain", 201), "Apple арқылы кіру API JSON емес жауап берді"},
      {"no object", FakeAnswer::json(Json("text")), "Apple арқылы кіру жауабы танылмады"},
      {"no token", FakeAnswer::json(Json{{"id", "x"}}), "Exception: Кіру токені алынбады"},
      {"refused", FakeAnswer::text("", "text/plain", 400), "Сұраныс қате жіберілді"},
      {"refused without a text", FakeAnswer::text("", "text/plain", 418), "Apple арқылы кіру сәтсіз (418)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, "POST", "/api/Auth/apple-login", c.answer);
    EXPECT_EQ(failureOf(service().loginWithApple(details)), c.message);
  }

  // An account restriction ends the session that was there.
  signIn();
  fake.route(Door::Primary, "POST", "/api/Auth/apple-login",
             FakeAnswer::json(Json{{"code", "DEVICE_ACCOUNT_LIMIT"}}, 403));
  // The code in the body turns this 403 into an exception type of its own. Unlike the refused
  // password logins above, which keep the stored session, it removes both token and user and marks
  // the session as ended.
  EXPECT_THROW(runTask(service().loginWithApple(details)), AccountRestrictionException);
  EXPECT_EQ(storedAccess(), std::nullopt);
  EXPECT_EQ(storedUser(), std::nullopt);
  EXPECT_TRUE(UserService::isSessionEnded());

  // A request that runs out of time ends the sign-in at once: no second try.
  auto gate = std::make_shared<FakeGate>();
  fake.clearRequests();
  fake.route(Door::Primary, "POST", "/api/Auth/apple-login", FakeAnswer::stalled(gate));
  auto apple = service().loginWithApple(details);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the Apple request"));
  // Apple sign-in has its own time budget, so the clock moves by that and not by the ordinary
  // request timeout.
  clock->advance(UserService::kAppleBudgetMs);
  bool timedOut = false;
  // Caught by hand because the type alone is not enough: the exception must also report a timeout.
  // An exception of another type is not caught here and fails the test.
  try {
    runTask(std::move(apple));
  } catch (const HttpException& error) {
    timedOut = error.isTimeout();
  }
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(fake.requestCount(), 1);
  gate->release();
}

// --- Social settings ----------------------------------------------------------------

TEST_F(SignInTest, TheSocialSettingsAndTheGoogleClientId) {
  // A config of nullopt means that the settings could not be read: a refusal, a list or broken
  // JSON. An answer of another content type gives the defaults instead. Switches accept words
  // regardless of case and blanks, and the number 0 is off, but "off" is not a known word and
  // leaves the default on. The text "null" under the first spelling of an id gives no id, and
  // "second" is not taken in its place.
  const struct {
    const char* name;
    FakeAnswer answer;
    std::optional<SocialAuthConfig> config;
  } cases[] = {
      {"an empty object: both offered", FakeAnswer::json(Json::object()), SocialAuthConfig{}},
      {"off is no boolean: the fallback", FakeAnswer::json(Json{{"googleEnabled", "off"}, {"appleEnabled", 0}}),
       SocialAuthConfig{true, false, std::nullopt, std::nullopt, std::nullopt}},
      {"texts and ids",
       FakeAnswer::json(Json{{"googleEnabled", " No "},
                             {"appleEnabled", "YES"},
                             {"googleWebClientId", "null"},
                             {"GoogleWebClientId", "second"},
                             {"AppleWebClientId", " apple.web "},
                             {"appleRedirectUri", " https://maralen.kz/apple "}}),
       SocialAuthConfig{false, true, std::nullopt, "apple.web", "https://maralen.kz/apple"}},
      {"a list", FakeAnswer::json(Json::array()), std::nullopt},
      {"not JSON", FakeAnswer::text("{}", "text/html"), SocialAuthConfig{}},
      {"broken", FakeAnswer::json(QByteArray("{")), std::nullopt},
      {"a refusal", FakeAnswer::json(Json::object(), 500), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    fake.route(Door::Primary, "GET", "/api/Auth/social-config", c.answer);
    EXPECT_EQ(runTask(service().fetchSocialAuthConfig()), c.config);
    ASSERT_EQ(fake.requestCount(), 1);
    EXPECT_EQ(fake.requests().front().header(u"Accept"), std::optional<QString>("application/json"));
    // The settings request carries no device header, unlike the login request.
    EXPECT_FALSE(fake.requests().front().header(u"X-Device-ID").has_value());
  }

  // Without preferWeb the general id comes before the web id, and with it the web id comes first.
  // Null and blank values are passed over: "  " under clientId leads on to "web", and a null
  // clientId to "second". An iosClientId alone is used only when preferWeb is true.
  const struct {
    Json config;
    bool preferWeb;
    std::optional<QString> id;
  } ids[] = {
      {Json{{"iosClientId", "ios"}}, true, "ios"},
      {Json{{"iosClientId", "ios"}}, false, std::nullopt},
      {Json{{"ClientId", " general "}, {"webClientId", "web"}}, false, "general"},
      {Json{{"ClientId", " general "}, {"webClientId", "web"}}, true, "web"},
      {Json{{"clientId", "  "}, {"WebClientId", "web"}}, false, "web"},
      {Json{{"clientId", nullptr}, {"ClientId", "second"}}, false, "second"},
  };
  for (const auto& c : ids) {
    SCOPED_TRACE(dumpJson(c.config).toStdString());
    fake.route(Door::Primary, "GET", "/api/Auth/google-config", FakeAnswer::json(c.config));
    EXPECT_EQ(runTask(service().fetchGoogleClientId(c.preferWeb)), c.id);
  }
  // The body holds a usable id, so the empty result shows that the status decides before the body
  // is looked at.
  fake.route(Door::Primary, "GET", "/api/Auth/google-config", FakeAnswer::json(Json{{"clientId", "x"}}, 404));
  EXPECT_EQ(runTask(service().fetchGoogleClientId()), std::nullopt);
  // Has to come last, as no request can be answered afterwards. Both lookups then give an empty
  // result instead of throwing, so a caller needs no handling of its own for an unreachable
  // server.
  fake.stop();
  EXPECT_EQ(runTask(service().fetchGoogleClientId()), std::nullopt);
  EXPECT_EQ(runTask(service().fetchSocialAuthConfig()), std::nullopt);
}

}  // namespace
}  // namespace maralen::testing
