/*
 * Checks how loosely typed JSON becomes profile counters, sign-in settings and a course, and how
 * the counters are written back. The first two tests look at the counters from both sides: one
 * reads odd input, the other fixes the written text and reads it back to an equal value.
 * Unreadable counters fall back to defaults, while a course refuses input that is not an object.
 */
#include "models/profile_overview.h"

#include "models/course_model.h"
#include "models/social_auth_config.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

#include <limits>

namespace maralen::testing {
namespace {

// Halves round away from zero (-2.5 gives -3). Text must be a whole number once trimmed, so " 7 "
// gives 7 but "7.5" gives 0. Null counts as absent, so liked_count is read instead, and numbers
// beyond qint64 stop at its maximum rather than wrap.
TEST(ProfileOverviewTest, CountersReadTolerantly) {
  const struct {
    const char* json;
    qint64 liked;
  } cases[] = {
      {R"({"likedCount":3.6})", 4},
      {R"({"likedCount":-2.5})", -3},
      {R"({"likedCount":2.5})", 3},
      {R"({"likedCount":" 7 "})", 7},
      {R"({"likedCount":"7.5"})", 0},
      {R"({"likedCount":true})", 0},
      {R"({"likedCount":[1]})", 0},
      {R"({"likedCount":null,"liked_count":9})", 9},
      {R"({"liked_count":"11"})", 11},
      {R"({"likedCount":1e300})", std::numeric_limits<qint64>::max()},
      {R"({"likedCount":18446744073709551615})", std::numeric_limits<qint64>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(ProfileOverview::fromJson(Json::parse(c.json)).likedCount, c.liked) << c.json;

  const ProfileOverview read = ProfileOverview::fromJson(Json::parse(
      R"({"purchased_course_count":2,"purchasedBookCount":"3","reading_book_count":1.2,"favoritedCount":5,
          "deep_seek_limit":"abc","deepSeekRemaining":"4","deepSeekRaw":[1],"other":1})"));
  EXPECT_EQ(read.purchasedCourseCount, 2);
  EXPECT_EQ(read.purchasedBookCount, 3);
  EXPECT_EQ(read.readingBookCount, 1);
  EXPECT_EQ(read.favoritedCount, 5);
  // The optional fields keep unreadable apart from zero: "abc" and [1] leave no value, where
  // likedCount would become 0.
  EXPECT_EQ(read.deepSeekLimit, std::nullopt);
  EXPECT_EQ(read.deepSeekRemaining, std::optional<qint64>(4));
  EXPECT_EQ(read.deepSeekRaw, std::nullopt);
  EXPECT_EQ(ProfileOverview::fromJson(Json::array()), ProfileOverview{});
}

TEST(ProfileOverviewTest, ItsJsonInOrderAndBack) {
  ProfileOverview overview;
  overview.purchasedCourseCount = 1;
  overview.purchasedBookCount = 2;
  overview.readingBookCount = 1;
  overview.likedCount = 7;
  overview.favoritedCount = 3;
  overview.deepSeekLimit = 20;
  overview.deepSeekRaw = Json{{"limit", 20}};
  // Comparing text instead of values pins the key order and shows that an unset remaining count is
  // written as null.
  EXPECT_EQ(
      dumpJson(overview.toJson()),
      QByteArray(R"({"purchasedCourseCount":1,"purchasedBookCount":2,"readingBookCount":1,"likedCount":7,)"
                 R"("favoritedCount":3,"deepSeekLimit":20,"deepSeekRemaining":null,"deepSeekRaw":{"limit":20}})"));
  EXPECT_EQ(ProfileOverview::fromJson(overview.toJson()), overview);
}

// A missing, null or unknown flag means enabled: "off" stays true, while 0, 0.0 and "FALSE" in
// either case, trimmed, turn it off. For the id, null moves on to the second spelling but "N/A"
// does not: it ends the search with no id.
TEST(SocialAuthConfigTest, EnabledFlagsAndIds) {
  const struct {
    const char* json;
    bool google;
    bool apple;
    std::optional<QString> googleId;
  } cases[] = {
      {R"({})", true, true, std::nullopt},
      {R"({"googleEnabled":"off","appleEnabled":0})", true, false, std::nullopt},
      {R"({"googleEnabled":0.0,"appleEnabled":2})", false, true, std::nullopt},
      {R"({"googleEnabled":" FALSE ","appleEnabled":"1"})", false, true, std::nullopt},
      {R"({"googleEnabled":null,"googleWebClientId":" Bearer abc "})", true, true, "abc"},
      {R"({"googleWebClientId":"N/A","GoogleWebClientId":"second"})", true, true, std::nullopt},
      {R"({"googleWebClientId":null,"GoogleWebClientId":"second"})", true, true, "second"},
      {R"({"googleWebClientId":{"a":1}})", true, true, std::nullopt},
      {R"({"googleWebClientId":12345})", true, true, "12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const SocialAuthConfig config = SocialAuthConfig::fromJson(Json::parse(c.json));
    EXPECT_EQ(config.googleEnabled, c.google);
    EXPECT_EQ(config.appleEnabled, c.apple);
    EXPECT_EQ(config.googleWebClientId, c.googleId);
  }
}

TEST(CourseTest, OnlyObjectsAreCourses) {
  const Course course = Course::fromJson(Json::parse(R"({"courseId":5,"title":"Курс","extra":true})"));
  EXPECT_EQ(course.courseId, QStringLiteral("5"));
  EXPECT_EQ(course.title, QStringLiteral("Курс"));
  EXPECT_THROW(Course::fromJson(Json::array()), FormatError);
}

}  // namespace
}  // namespace maralen::testing
