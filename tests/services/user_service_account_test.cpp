/*
 * Checks the signed-in account calls of the user service against a fake server: preferences, the
 * profile, favourites, likes, the AI quota and the deletion of the account. Each test routes its
 * answers, runs one call to its end and then compares the result, the requests sent and what
 * remains stored. The read calls turn a bad answer into no value or an empty list, while the
 * profile update and the deletion throw with a message. A 401 leads to one token refresh and one
 * repeat. The session is shared state, so the order of sign-in, sign-out and token storing inside
 * a test matters.
 */
#include "account_fixture.h"
#include "models/profile_overview.h"
#include "services/account_security_client.h"

namespace maralen::testing {
namespace {

using Door = FakeListener;

const QString kPreferences = QStringLiteral("/api/User/preferences");
const QString kProfile = QStringLiteral("/api/User/profile");

class AccountOperationsTest : public AccountTest {
 protected:
  // The base set-up comes first and the sign-in second, so each test starts in a session; a test
  // that needs the signed-out state has to leave it itself.
  void SetUp() override {
    AccountTest::SetUp();
    signIn();
  }
};

TEST_F(AccountOperationsTest, PreferencesAreReadOnlyInASessionAndNormalised) {
  // The answer holds its values only under settings and with older key names, so the flat keys
  // expected below must come from the normalising.
  fake.route(Door::Primary, "GET", kPreferences,
             FakeAnswer::json(Json{{"settings", {{"global_fontSize", 18.0}, {"tote_script", true}}}}));
  const std::optional<Json> read = runTask(service().getPreferences());
  ASSERT_TRUE(read);
  // Compared as text, which also fixes the key order and keeps 18.0 a floating number. The
  // settings are copied up first; then tote_script gives useToteScript, global_fontSize gives
  // fontSize, and keys without a source become null.
  EXPECT_EQ(dumpJson(*read),
            QByteArray(R"({"settings":{"global_fontSize":18.0,"tote_script":true},)"
                       R"("global_fontSize":18.0,"tote_script":true,"useToteScript":true,)"
                       R"("fontSize":18.0,"lineHeight":null,"isDarkMode":null,"backgroundColor":null})"));
  ASSERT_EQ(fake.requestCount(), 1);
  const FakeRequest sent = fake.requests().front();
  EXPECT_EQ(sent.queryValue(u"appType"), std::optional<QString>("BookReading"));
  EXPECT_TRUE(sent.header(u"Authorization").has_value());
  EXPECT_TRUE(sent.header(u"X-Device-ID").has_value());

  // Each refused answer gives no value rather than an error. The plain-text case has a body that
  // would parse, so the content type alone is what refuses it.
  const struct {
    const char* name;
    FakeAnswer answer;
    bool some;
  } answers[] = {
      {"404", FakeAnswer::json(Json{{"fontSize", 1}}, 404), false},
      {"not JSON", FakeAnswer::text(R"({"fontSize":1})", "text/plain"), false},
      {"a list", FakeAnswer::json(Json::array()), false},
      {"broken", FakeAnswer::json(QByteArray("{")), false},
      {"flat", FakeAnswer::json(Json{{"fontSize", 16}}), true},
  };
  for (const auto& c : answers) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, "GET", kPreferences, c.answer);
    EXPECT_EQ(runTask(service().getPreferences()).has_value(), c.some);
  }

  // 401: one refresh and one more read; the session stays.
  fake.clearRequests();
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "fresh"}}));
  // Answers by the token it is sent, so the second read succeeds only if the refreshed token was
  // stored and used.
  fake.route(Door::Primary, "GET", kPreferences, [](const FakeRequest& r) {
    if (r.header(u"Authorization") == QStringLiteral("Bearer fresh")) return FakeAnswer::json(Json{{"fontSize", 22}});
    return FakeAnswer::json(Json::object(), 401);
  });
  const std::optional<Json> again = runTask(service().getPreferences());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->at("fontSize"), 22);
  // The exact sequence rules out a second refresh and a third read.
  EXPECT_EQ(pathsSent(),
            QList<QString>({"GET " + kPreferences, "POST /api/Auth/refresh-token", "GET " + kPreferences}));
  EXPECT_FALSE(UserService::isSessionEnded());

  // Signed out: nothing is asked, even with a token still readable.
  fake.clearRequests();
  runTask(service().logout());
  // Stored after the sign-out so that it is present when the preferences are asked for. The ended
  // session, not a missing token, must stop the request.
  store(QStringLiteral("still-there"), std::nullopt);
  EXPECT_EQ(runTask(service().getPreferences()), std::nullopt);
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(AccountOperationsTest, NormalisingTheServersForms) {
  // The precedence differs by key. For useToteScript the settings win, so false outside and true
  // inside gives true. For fontSize the outer value wins, 20 over 16, unless it is null, and then
  // 16 is taken. Under settings a null toteScript is passed over and tote_script supplies false. A
  // payload whose settings are absent or not an object comes back unchanged, without the added
  // null keys, and so does a list.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"useToteScript":false,"settings":{"useToteScript":true}})",
       R"({"useToteScript":true,"settings":{"useToteScript":true},"fontSize":null,"lineHeight":null,)"
       R"("isDarkMode":null,"backgroundColor":null})"},
      {R"({"fontSize":null,"settings":{"fontSize":16}})",
       R"({"fontSize":16,"settings":{"fontSize":16},"lineHeight":null,"isDarkMode":null,"backgroundColor":null})"},
      {R"({"fontSize":20,"settings":{"fontSize":16,"darkMode":true,"global_backgroundColor":4294967295,)"
       R"("textDirection":"rtl"}})",
       R"({"fontSize":20,"settings":{"fontSize":16,"darkMode":true,"global_backgroundColor":4294967295,)"
       R"("textDirection":"rtl"},"darkMode":true,"global_backgroundColor":4294967295,"textDirection":"rtl",)"
       R"("lineHeight":null,"isDarkMode":true,"backgroundColor":4294967295})"},
      {R"({"textDirection":null,"settings":{"textDirection":"ltr","toteScript":null,"tote_script":false}})",
       R"({"textDirection":"ltr","settings":{"textDirection":"ltr","toteScript":null,"tote_script":false},)"
       R"("toteScript":null,"tote_script":false,"useToteScript":false,"fontSize":null,"lineHeight":null,)"
       R"("isDarkMode":null,"backgroundColor":null})"},
      {R"({"settings":[1,2],"fontSize":3})", R"({"settings":[1,2],"fontSize":3})"},
      {R"({"fontSize":3})", R"({"fontSize":3})"},
      {R"([1])", R"([1])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const Json in = Json::parse(c.in);
    EXPECT_EQ(dumpJson(UserService::normalizePreferencesPayload(in)), QByteArray(c.out));
    // Parses the text again and compares, to show that the payload given to the normalising was
    // not altered.
    EXPECT_EQ(in, Json::parse(c.in));
  }
}

TEST_F(AccountOperationsTest, ThePreferencesUploadInItsKeyOrder) {
  fake.route(Door::Primary, "PUT", kPreferences, FakeAnswer::json(Json{{"ok", true}}));
  // The colour is sent as an unsigned number, 0xFFFFFFFF as 4294967295; read as a signed 32-bit
  // value it would be -1. The whole numbers 20 and, in the next call, 2 are sent as 20.0 and 2.0.
  EXPECT_TRUE(runTask(service().updatePreferences(0xFFFFFFFFu, 20, false, 1.7, true)));
  EXPECT_TRUE(runTask(service().updatePreferences(0xFF112233u, 18.5, true, 2, std::nullopt)));
  const QList<FakeRequest> sent = requestsTo(kPreferences);
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent.at(0).queryValue(u"appType"), std::optional<QString>("BookReading"));
  // The bodies are compared byte by byte, so the order of the keys is part of what is checked. A
  // chosen script adds useToteScript and a text direction at the top and again inside the
  // settings.
  EXPECT_EQ(sent.at(0).body,
            QByteArray(R"({"appType":"BookReading","useToteScript":true,"textDirection":"rtl","settings":{)"
                       R"("useToteScript":true,"toteScript":true,"fontSize":20.0,"global_fontSize":20.0,)"
                       R"("lineHeight":1.7,"global_lineHeight":1.7,"isDarkMode":false,"global_isDarkMode":false,)"
                       R"("backgroundColor":4294967295,"global_backgroundColor":4294967295,"textDirection":"rtl"}})"));
  // No script chosen: no script keys anywhere.
  EXPECT_EQ(sent.at(1).body,
            QByteArray(R"({"appType":"BookReading","settings":{"fontSize":18.5,"global_fontSize":18.5,)"
                       R"("lineHeight":2.0,"global_lineHeight":2.0,"isDarkMode":true,"global_isDarkMode":true,)"
                       R"("backgroundColor":4279312947,"global_backgroundColor":4279312947}})"));

  // A 404 or 405 means that the preferences address is not served, and then the script choice
  // alone goes to the profile. The call still returns false, because font size, line height and
  // colours were not stored. A 500 causes no such second request, and without a script there is
  // nothing to send.
  const struct {
    const char* name;
    int preferencesStatus;
    std::optional<bool> tote;
    bool stored;
    int profileUpdates;
  } cases[] = {
      {"204", 204, false, true, 0},
      {"500", 500, true, false, 0},
      {"405 with a script: the profile gets it, still false", 405, false, false, 1},
      {"404 with a script", 404, true, false, 1},
      {"404 without a script", 404, std::nullopt, false, 0},
  };
  // This answer says true even for the case that sends false, so the checks below look at the body
  // that was sent and not at the reply.
  fake.route(Door::Primary, "PUT", kProfile, FakeAnswer::json(Json{{"id", "u1"}, {"useToteScript", true}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    fake.route(Door::Primary, "PUT", kPreferences, FakeAnswer::json(Json::object(), c.preferencesStatus));
    EXPECT_EQ(runTask(service().updatePreferences(0xFFFFFFFFu, 20, false, 1.7, c.tote)), c.stored);
    const QList<FakeRequest> profile = requestsTo(kProfile);
    // Also protects the dereference of the script choice below: a profile update is expected only
    // in cases that have one.
    ASSERT_EQ(profile.size(), c.profileUpdates);
    if (!profile.isEmpty()) {
      EXPECT_EQ(profile.front().body,
                *c.tote ? QByteArray(R"({"useToteScript":true})") : QByteArray(R"({"useToteScript":false})"));
    }
  }
  // A failing profile update is only false.
  fake.route(Door::Primary, "PUT", kPreferences, FakeAnswer::json(Json::object(), 405));
  fake.route(Door::Primary, "PUT", kProfile, FakeAnswer::json(Json::object(), 500));
  EXPECT_FALSE(runTask(service().updatePreferences(0xFFFFFFFFu, 20, false, 1.7, true)));
}

TEST_F(AccountOperationsTest, TheProfileUpdate) {
  // The accepted answer stands last, because it replaces the stored user; the failing cases before
  // it each check that the old user is still there. Status 201 counts as refused even though its
  // body is a usable user.
  const struct {
    const char* name;
    FakeAnswer answer;
    std::optional<QString> failure;
  } cases[] = {
      {"refused", FakeAnswer::json(Json{{"id", "u1"}}, 201), "Update profile failed"},
      {"not JSON", FakeAnswer::text(R"({"id":"u1"})", "text/plain"), "Update profile API returned non-JSON"},
      {"a list", FakeAnswer::json(Json::array()), "Update profile API returned a JSON array, not an object"},
      {"stored", FakeAnswer::json(Json{{"id", "u1"}, {"username", "Асел"}, {"useToteScript", "yes"}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, "PUT", kProfile, c.answer);
    if (c.failure) {
      EXPECT_EQ(failureOf(service().updateProfile(true)), *c.failure);
      // A failed update must leave the stored user as the sign-in left it.
      EXPECT_EQ(storedUser()->value("username", ""), "asel");
      continue;
    }
    const UserModel user = runTask(service().updateProfile(true));
    // The server sent the text "yes", which the user model reads as true.
    EXPECT_EQ(user.useToteScript, std::optional<bool>(true));
    // The stored form is that of the parsed user, not the server's raw answer, so the "yes" is not
    // what ends up in the store.
    EXPECT_EQ(storedUser(), std::optional<Json>(user.toJson()));
  }
}

TEST_F(AccountOperationsTest, FavouritesLikesAndTheAiQuota) {
  const struct {
    const char* name;
    FakeAnswer answer;
    bool read;
  } cases[] = {
      {"200 JSON", FakeAnswer::json(QByteArray(R"([{"id":1},{"id":2}])")), true},
      {"an object report", FakeAnswer::json(Json{{"dailyLimit", 20}, {"remaining", 5}}), true},
      {"404", FakeAnswer::json(Json::array(), 404), false},
      {"401", FakeAnswer::json(Json::array(), 401), false},
      {"not JSON", FakeAnswer::text("[1]", "text/plain"), false},
      {"broken", FakeAnswer::json(QByteArray("[1,")), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One answer serves three addresses although they expect different shapes: favourites and
    // likes need a list, the quota an object.
    for (const char* path : {"/api/User/favorites", "/api/User/likes", "/api/rate-limit/deepseek"})
      fake.route(Door::Primary, "GET", path, c.answer);
    const Json favorites = runTask(service().getFavorites());
    const Json likes = runTask(service().getLikes());
    const std::optional<Json> usage = runTask(service().getDeepSeekUsage());
    // Even for a failed read the two lists are arrays, so callers can count or walk them without
    // checking for a missing value first.
    ASSERT_TRUE(favorites.is_array());
    ASSERT_TRUE(likes.is_array());
    // Tells the two good answers apart by their first byte. With the list, both list calls give 2
    // entries and the quota gives none; with the object it is the other way round.
    const bool list = c.read && c.answer.body.startsWith('[');
    EXPECT_EQ(favorites.size(), list ? 2u : 0u);
    EXPECT_EQ(likes.size(), list ? 2u : 0u);
    EXPECT_EQ(usage.has_value(), c.read && !list);
    if (usage) {
      EXPECT_EQ(usage->at("dailyLimit"), 20);
    }
  }
  // With no server left the connection itself fails, and the results are the same as for a refused
  // answer.
  fake.stop();
  EXPECT_TRUE(runTask(service().getLikes()).empty());
  EXPECT_EQ(runTask(service().getDeepSeekUsage()), std::nullopt);
}

struct Deletion {
  QString method;
  QString path;
  QByteArray body;
};

// Listed in the order in which the client tries them. The tests use the position both to route an
// answer and to compare the request that was sent, so a reordering in the client has to be
// repeated here.
const QList<Deletion> kDeletions = {
    {"DELETE", "/api/User/profile", ""},
    {"DELETE", "/api/User/account", ""},
    {"POST", "/api/User/delete-account", R"({"confirm":true})"},
    {"DELETE", "/api/User/delete-account", ""},
    {"POST", "/api/account/delete", R"({"confirm":true})"},
    {"DELETE", "/api/account", ""},
};

TEST_F(AccountOperationsTest, DeletionWalksSixAttempts) {
  // The message has to be chosen from several failures. In the third case a 400 without text at
  // attempt three is followed by a 500 at attempt five, and the server error is reported. A 400
  // with its own message at attempt one outlasts five later 404s. Status 418 has no text of its
  // own, so its number goes into the general message. An HTML page counts as a failure although
  // its status is a success. A 403 ends the walk after one request.
  const struct {
    const char* name;
    QList<FakeAnswer> answers;  // per attempt; missing ones answer 404
    std::optional<QString> failure;
    int requests;
  } cases[] = {
      {"everything 404", {}, "Аккаунтты жою сервисі табылмады", 6},
      {"HTML pages are no deletion",
       QList<FakeAnswer>(6, FakeAnswer::text("<!DOCTYPE html><html>ok</html>", "text/html")),
       "Аккаунтты жою сервисі HTML бетімен жауап берді", 6},
      {"400 and 500 with empty bodies",
       {FakeAnswer::json(Json::object(), 404), FakeAnswer::json(Json::object(), 404),
        FakeAnswer::text("", "text/plain", 400), FakeAnswer::json(Json::object(), 404),
        FakeAnswer::text("", "text/plain", 500)},
       "Сервер ішінде қате пайда болды",
       6},
      {"a specific 400 is kept",
       {FakeAnswer::json(Json{{"message", "Алдымен жазылымды тоқтатыңыз"}}, 400)},
       "Алдымен жазылымды тоқтатыңыз",
       6},
      {"a status without a text", {FakeAnswer::text("", "text/plain", 418)}, "Аккаунтты жою сәтсіз аяқталды (418)", 6},
      {"403 stops at once", {FakeAnswer::text("", "text/plain", 403)}, "Бұл әрекетке рұқсат жоқ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    for (qsizetype i = 0; i < kDeletions.size(); ++i) {
      const Deletion& d = kDeletions.at(i);
      // All six addresses are routed anew for each case, so no answer from the case before stays
      // behind.
      const FakeAnswer answer = i < c.answers.size() ? c.answers.at(i) : FakeAnswer::json(Json::object(), 404);
      fake.route(Door::Primary, d.method, d.path, answer);
    }
    EXPECT_EQ(failureOf(service().deleteAccount()), *c.failure);
    QList<FakeRequest> sent;
    // Leaves out requests for tokens, so that the list lines up with the deletion attempts by
    // position.
    for (const FakeRequest& r : fake.requests())
      if (!r.path.startsWith(u"/api/Auth/")) sent << r;
    // Stops the case if the number is wrong, since the loop below uses the same index in both
    // lists.
    ASSERT_EQ(sent.size(), c.requests);
    for (qsizetype i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent.at(i).method, kDeletions.at(i).method);
      EXPECT_EQ(sent.at(i).path, kDeletions.at(i).path);
      EXPECT_EQ(sent.at(i).body, kDeletions.at(i).body);
      EXPECT_TRUE(sent.at(i).header(u"Authorization").has_value());
    }
    // The session stays.
    EXPECT_TRUE(storedAccess().has_value());
    EXPECT_FALSE(UserService::isSessionEnded());
  }
}

TEST_F(AccountOperationsTest, ADeletionSignsTheUserOut) {
  // Put in place beforehand, so that its absence after the deletion shows that the cached overview
  // is cleared too.
  ASSERT_TRUE(runTask(prefs->setString(QString::fromLatin1(ProfileOverview::kCacheKey), "{}")));
  fake.route(Door::Primary, "DELETE", "/api/User/profile", FakeAnswer::json(Json::object(), 404));
  // A 204 has no body and still counts as deleted. The walk then ends at the second address, hence
  // the 2 requests below.
  fake.route(Door::Primary, "DELETE", "/api/User/account", FakeAnswer::text("", "text/plain", 204));
  // Reset here because the sign-in may already have been counted; the 1 expected below belongs to
  // the deletion alone.
  changes = 0;
  runTask(service().deleteAccount());
  EXPECT_EQ(fake.requestCount(), 2);
  EXPECT_EQ(storedAccess(), std::nullopt);
  EXPECT_EQ(storedRefresh(), std::nullopt);
  EXPECT_EQ(storedUser(), std::nullopt);
  EXPECT_EQ(prefs->getString(QString::fromLatin1(ProfileOverview::kCacheKey)), std::nullopt);
  EXPECT_TRUE(UserService::isSessionEnded());
  EXPECT_EQ(changes, 1);

  // Signed out: refused without a request.
  fake.clearRequests();
  // The refusal is decided before anything is sent: the message asks the user to sign in first,
  // and the request count stays at 0.
  EXPECT_EQ(failureOf(service().deleteAccount()), QStringLiteral("Аккаунтты жою үшін алдымен жүйеге кіріңіз"));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(AccountOperationsTest, ARefusalAfterARefreshEndsTheDeletion) {
  // 401 before and after a refresh that worked: the message, nothing more.
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "fresh"}}));
  // Answers 401 whatever token is sent, so the refresh works but cannot help.
  fake.route(Door::Primary, "DELETE", "/api/User/profile", FakeAnswer::text("", "text/plain", 401));
  EXPECT_EQ(failureOf(service().deleteAccount()), QStringLiteral("Кіру деректері қате немесе сессия аяқталды"));
  // The third request repeats the first address with the new token. The other five addresses are
  // not tried, because a refusal after a good refresh concerns the user and not the address.
  EXPECT_EQ(pathsSent(),
            QList<QString>({"DELETE /api/User/profile", "POST /api/Auth/refresh-token", "DELETE /api/User/profile"}));
  EXPECT_EQ(requestsTo("/api/User/profile").back().header(u"Authorization"), std::optional<QString>("Bearer fresh"));
  // Although the deletion was refused, the session goes on, unlike after a deletion that
  // succeeded.
  EXPECT_FALSE(UserService::isSessionEnded());
}

}  // namespace
}  // namespace maralen::testing
