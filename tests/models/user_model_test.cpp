/*
 * Feeds JSON to the user model and checks what comes out, from lenient reading of badly typed
 * fields to the exact bytes written back. The cases parse a text, pass it to fromJson and compare
 * the resulting fields and the role and avatar accessors. The fixture's server settings supply the
 * primary server that relative avatar paths are resolved against. The last test closes the loop by
 * writing users with toJson and reading them again.
 */
#include "models/user_model.h"

#include "support/qt_printers.h"
#include "support/server_settings_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace maralen::testing {
namespace {

class UserModelTest : public ServerSettingsTest {
 protected:
  // Parsing happens before the model is involved, so every literal has to be valid JSON even when
  // its shape is wrong for a user.
  static UserModel read(const char* json) { return UserModel::fromJson(Json::parse(json)); }
};

TEST_F(UserModelTest, IdentityFieldsComeFromTheirFirstPresentKeyInTextForm) {
  const UserModel seven = read(R"({"userId": 7, "UserName": "asel"})");
  EXPECT_EQ(seven.id, std::optional<QString>("7"));
  EXPECT_EQ(seven.username, std::optional<QString>("asel"));
  EXPECT_TRUE(seven.isLoggedIn());

  // A null counts as absent, so the search passes over id and takes userId; Id then has no say.
  // Booleans and numbers become their JSON text.
  const UserModel nullFirst = read(R"({"id": null, "userId": "u1", "Id": "u2", "email": true, "phone": 8.5})");
  EXPECT_EQ(nullFirst.id, std::optional<QString>("u1"));
  EXPECT_EQ(nullFirst.email, std::optional<QString>("true"));
  EXPECT_EQ(nullFirst.phone, std::optional<QString>("8.5"));

  // Arrays and objects reaching a text field get a stable text.
  const UserModel odd = read(R"({"username": ["a", 1], "email": {"x": 1}})");
  EXPECT_EQ(odd.username, std::optional<QString>(R"(["a",1])"));
  EXPECT_EQ(odd.email, std::optional<QString>(R"({"x":1})"));

  EXPECT_FALSE(read(R"({"id": ""})").isLoggedIn());
}

TEST_F(UserModelTest, AnEmptyObjectIsAnEmptyGuest) {
  // The last three inputs are valid JSON but not objects; they have to give the same guest as {}
  // instead of throwing.
  for (const char* json : {"{}", "[]", "null", "\"text\""}) {
    SCOPED_TRACE(json);
    const UserModel user = read(json);
    EXPECT_FALSE(user.id || user.username || user.email || user.avatar || user.phone || user.createdAt);
    EXPECT_EQ(user.purchasedCoursesCount + user.purchasedBooksCount + user.likedCount + user.favoritedCount, 0);
    EXPECT_TRUE(user.roles().isEmpty());
    EXPECT_FALSE(user.useToteScript.has_value());
    EXPECT_FALSE(user.isLoggedIn());
    EXPECT_FALSE(user.isAdmin());
    EXPECT_FALSE(user.isEditor());
    EXPECT_EQ(user.avatarUrl(), QString());
  }
}

TEST_F(UserModelTest, CountersAreReadLenientlySoACosmeticFieldNeverBlocksASignIn) {
  // Each value is raw JSON text, so "5" is a number and "\"5\"" a string. Fractions are cut toward
  // zero: -7.9 gives -7, not the -8 of rounding down. 18446744073709551615 is 2^64 - 1, beyond
  // qint64, and is held at the maximum instead of wrapping to -1. Hexadecimal, inf and nan text
  // gives 0, though C's strtod accepts all three.
  const struct {
    const char* value;
    qint64 expected;
  } cases[] = {
      {"5", 5},
      {"null", 0},
      {"\"5\"", 5},
      {"\" 12 \"", 12},
      {"\"-3\"", -3},
      {"7.9", 7},
      {"-7.9", -7},
      {"\"4.6\"", 4},
      {"\"1e3\"", 1000},
      {"1e300", std::numeric_limits<qint64>::max()},
      {"18446744073709551615", std::numeric_limits<qint64>::max()},
      {"\"many\"", 0},
      {"\"0x10\"", 0},
      {"\"inf\"", 0},
      {"\"nan\"", 0},
      {"true", 0},
      {"[1]", 0},
      {"{\"n\": 1}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string json = std::string(R"({"id": "u1", "likedCount": )") + c.value + "}";
    const UserModel user = UserModel::fromJson(Json::parse(json));
    EXPECT_EQ(user.likedCount, c.expected);
    EXPECT_EQ(user.id, std::optional<QString>("u1"));
  }
  // The lower-case likedcount must not override likedCount, so the result is 3, cut from 3.5, and
  // not 99.
  const UserModel all = read(R"({"purchasedCoursesCount": 1, "purchasedBooksCount": "2",
                                  "likedCount": 3.5, "favoritedCount": 4, "likedcount": 99})");
  EXPECT_EQ(all.purchasedCoursesCount, 1);
  EXPECT_EQ(all.purchasedBooksCount, 2);
  EXPECT_EQ(all.likedCount, 3);
  EXPECT_EQ(all.favoritedCount, 4);
}

TEST_F(UserModelTest, RolesAreCollectedTrimmedAndDeduplicatedByTheirNormalisedForm) {
  // Roles gather from several keys, comma-separated text and nested arrays; blanks and nulls drop
  // out, and the first spelling of each normalised form stays. In the first row "admin" repeats
  // "Admin" and the blank goes, leaving two roles. Normalising removes spaces but turns a hyphen
  // into an underscore, so "SUPER ADMIN" and "superadmin" are one role while "Super-Admin" is a
  // second.
  const struct {
    const char* json;
    QStringList roles;
    bool admin;
    bool editor;
  } cases[] = {
      {R"({"roles": "Admin, editor", "role": ["admin", "  "]})", {"Admin", "editor"}, true, true},
      {R"({"userRole": "Moderator"})", {"Moderator"}, false, false},
      {R"({"roles": [["admin"], 5]})", {"admin", "5"}, true, false},
      {R"({"roles": ["sub-admin"]})", {"sub-admin"}, true, false},
      {R"({"roles": ["Administrator"]})", {"Administrator"}, true, false},
      {R"({"roles": ["SUPER ADMIN", "superadmin", "Super-Admin"]})", {"SUPER ADMIN", "Super-Admin"}, true, false},
      {R"({"roles": ["reader"]})", {"reader"}, false, false},
      {R"({"roles": ["chief_editor", "Chief-Editor"]})", {"chief_editor"}, false, true},
      {R"({"roles": " editor ", "roleName": "Editor", "userroles": ["EDITOR", null]})", {"editor"}, false, true},
      {R"({"role": "a,,b", "UserRoles": [[["c"]]], "name": "role-less"})", {"a", "b", "c"}, false, false},
      {R"({"roles": null, "role": {"k": "v"}})", {R"({"k":"v"})"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const UserModel user = read(c.json);
    EXPECT_EQ(user.roles(), c.roles);
    EXPECT_EQ(user.isAdmin(), c.admin);
    EXPECT_EQ(user.isEditor(), c.editor);
  }
  EXPECT_EQ(UserModel::normalizeRole(QStringLiteral(" Super Admin ")), QStringLiteral("superadmin"));
  EXPECT_EQ(UserModel::normalizeRole(QStringLiteral("Content-Editor")), QStringLiteral("content_editor"));

  UserModel set;
  // setRoles follows the same rules as reading: X repeats x, and Y_Z repeats y-z because both
  // normalise to y_z.
  set.setRoles({" x ", "X", "", "y-z", "Y_Z"});
  EXPECT_EQ(set.roles(), QStringList({"x", "y-z"}));
}

TEST_F(UserModelTest, ToteScriptPreferenceTakesBooleansNumbersAndWords) {
  // No value is a third outcome beside true and false, so "maybe" must not turn into false. A null
  // passes the search on to toteScript, and a nonzero number such as 2.5 reads as true.
  const struct {
    const char* json;
    std::optional<bool> expected;
  } cases[] = {
      {R"({"useToteScript": "Yes"})", true},
      {R"({"useToteScript": 0})", false},
      {R"({"useToteScript": 2.5})", true},
      {R"({"useToteScript": "maybe"})", std::nullopt},
      {R"({"toteScript": false})", false},
      {R"({"tote_script": " NO "})", false},
      {R"({"useToteScript": null, "toteScript": "1"})", true},
      {R"({})", std::nullopt},
      {R"({"useToteScript": []})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(read(c.json).useToteScript, c.expected);
  }
}

TEST_F(UserModelTest, TheAvatarIsSanitizedAgainstThePrimaryServer) {
  const QString base = QStringLiteral("https://api.maralen.test");
  // A null avatar lets the next key supply the picture, while the word "null" sent as text means
  // no avatar.
  const struct {
    const char* json;
    std::optional<QString> avatar;
  } cases[] = {
      {R"({"avatar": "/images/a.png"})", base + "/images/a.png"},
      {R"({"avatar": ""})", std::nullopt},
      {R"({"avatar": "null"})", std::nullopt},
      // An empty avatar is still the first present key.
      {R"({"avatar": "", "profileImageUrl": "/images/b.png"})", std::nullopt},
      {R"({"avatar": null, "profile_image_url": "https://api.maralen.test/u/c.png"})", base + "/u/c.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const UserModel user = read(c.json);
    EXPECT_EQ(user.avatar, c.avatar);
    EXPECT_EQ(user.avatarUrl(), c.avatar.value_or(QString()));
  }
}

TEST_F(UserModelTest, CreationDatesReadAsUtcInstantsOrLocalTime) {
  const QDateTime utc(QDate(2024, 1, 2), QTime(3, 4, 5, 123), Qt::UTC);
  EXPECT_EQ(read(R"({"createdAt": "2024-01-02T03:04:05.123Z"})").createdAt, utc);
  // The offset is subtracted: 08:04:05.123 at +05:00 is 03:04:05.123 UTC.
  EXPECT_EQ(read(R"({"createdAt": "2024-01-02T08:04:05.123+05:00"})").createdAt, utc);
  const auto local = read(R"({"createdAt": "2024-01-02T03:04:05"})").createdAt;
  ASSERT_TRUE(local);
  // QDateTime equality compares instants, so the time spec needs its own check; otherwise a UTC
  // result would pass on a machine whose zone is UTC.
  EXPECT_EQ(local->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(*local, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime));
  EXPECT_EQ(read(R"({"createdAt": "2024-01-02"})").createdAt, QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::LocalTime));
  // The last text is well formed, but in UTC it falls on 0000-12-31 at 19:00, before year 1, and
  // so gives no date.
  for (const char* bad : {R"({"createdAt": "yesterday"})", R"({"createdAt": "2024-13-01"})", R"({"createdAt": 5})",
                          R"({"createdAt": ""})", R"({"createdAt": "0001-01-01T00:00:00+05:00"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read(bad).createdAt.has_value());
  }
}

TEST_F(UserModelTest, ToJsonWritesTheFieldsInOrderAndReadsBackTheSame) {
  const UserModel user = read(R"({"Id": 42, "username": "asel", "email": "a@b.kz", "avatar": "/a.png",
      "phone": "+7 700", "createdAt": "2024-01-02T03:04:05.120Z", "purchasedCoursesCount": 1,
      "purchasedBooksCount": 2, "likedCount": 3, "favoritedCount": 4, "roles": ["Editor"], "toteScript": true})");
  const Json json = user.toJson();
  // Bytes are compared, so the order of the keys and the trailing zero of .120 are part of what is
  // fixed here.
  EXPECT_EQ(dumpJson(json), QByteArray(R"({"id":"42","username":"asel","email":"a@b.kz",)"
                                       R"("avatar":"https://api.maralen.test/a.png","phone":"+7 700",)"
                                       R"("createdAt":"2024-01-02T03:04:05.120Z","purchasedCoursesCount":1,)"
                                       R"("purchasedBooksCount":2,"likedCount":3,"favoritedCount":4,)"
                                       R"("roles":["Editor"],"useToteScript":true})"));
  // The avatar is absolute by now, and reading it again must not add the server a second time.
  EXPECT_EQ(UserModel::fromJson(json), user);

  // Absence is written in two ways: useToteScript is left out, createdAt is written as null. Both
  // read back as no value.
  const Json empty = UserModel().toJson();
  EXPECT_FALSE(empty.contains("useToteScript"));
  EXPECT_TRUE(empty.at("createdAt").is_null());
  EXPECT_EQ(UserModel::fromJson(empty), UserModel());

  UserModel local;
  local.id = QStringLiteral("u");
  local.createdAt = QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9, 10), Qt::LocalTime);
  EXPECT_EQ(UserModel::fromJson(local.toJson()), local);
}

}  // namespace
}  // namespace maralen::testing
