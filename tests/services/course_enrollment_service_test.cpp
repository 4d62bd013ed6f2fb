/*
 * Drives the enrolment client against the fake server and pins its requests, its reading of the
 * status and the text given for each refusal. Answers come from tables: a row holds the server's
 * answer and either the expected result or the expected message, and the loop routes it and makes
 * one call. The two calls treat a 404 differently: for the status it is a normal result with a
 * message, for enrolment a failure. The last test calls the message filter directly, without a
 * server.
 */
#include "services/course_enrollment_service.h"

#include "account_fixture.h"

namespace maralen::testing {
namespace {

using Door = FakeListener;

const QString kStatus = QStringLiteral("/api/CourseEnrollment/c1/status");
const QString kEnroll = QStringLiteral("/api/CourseEnrollment/enroll");

class CourseEnrollmentServiceTest : public AccountTest {
 protected:
  void TearDown() override {
    service.dispose();
    AccountTest::TearDown();
  }
  CourseEnrollmentService service;
};

TEST_F(CourseEnrollmentServiceTest, TheRequestsCarryTheHeadersAndOnlyTheBody) {
  signIn();
  const QString token = *storedAccess();
  fake.route(Door::Primary, "GET", kStatus, FakeAnswer::json(Json{{"isEnrolled", true}}));
  fake.route(Door::Primary, "POST", kEnroll, FakeAnswer::json(Json::object()));
  // Routed under its escaped form: the id a/../b must reach the server as the one segment
  // a%2F..%2Fb, and not be resolved to a shorter path.
  fake.route(Door::Primary, "GET", "/api/CourseEnrollment/a%2F..%2Fb/status", FakeAnswer::json(Json::object()));
  EXPECT_TRUE(runTask(service.getEnrollmentStatus("c1")).hasEnrolled);
  // With no password given, the field is left out of the body altogether, as the second and third
  // rows below show.
  EXPECT_TRUE(runTask(service.enrollCourse("c1")));
  EXPECT_TRUE(runTask(service.enrollCourse("c1", QStringLiteral("құпия"))));
  EXPECT_FALSE(runTask(service.getEnrollmentStatus("a/../b")).hasEnrolled);
  const QList<FakeRequest> sent = fake.requests();
  // Counting first keeps the indexed loop within both lists; the assertion stops the test if a
  // request is missing or repeated.
  ASSERT_EQ(sent.size(), 4);
  const struct {
    const char* method;
    const char* target;
    QByteArray body;
  } expected[] = {
      {"GET", "/api/CourseEnrollment/c1/status", ""},
      {"POST", "/api/CourseEnrollment/enroll", R"({"courseId":"c1"})"},
      {"POST", "/api/CourseEnrollment/enroll", R"({"courseId":"c1","enrollmentPassword":"құпия"})"},
      {"GET", "/api/CourseEnrollment/a%2F..%2Fb/status", ""},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const FakeRequest& r = sent.at(i);
    EXPECT_EQ(r.method, QString::fromLatin1(expected[i].method));
    // Compares the target as sent, still escaped; a decoded path would hide a split id.
    EXPECT_EQ(r.target, QString::fromLatin1(expected[i].target));
    EXPECT_EQ(r.body, expected[i].body);
    EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_EQ(r.header(u"Content-Type"), std::optional<QString>("application/json"));
    EXPECT_EQ(r.header(u"Authorization"), "Bearer " + token);
    EXPECT_EQ(r.header(u"X-Device-ID"), runTask(DeviceIdService::instance().getDeviceId()));
    EXPECT_TRUE(r.header(u"X-Install-ID"));
  }
}

TEST_F(CourseEnrollmentServiceTest, TheStatusAnswers) {
  // A row with an empty failure must have a check, as the loop calls it without testing it, and
  // calling an empty std::function throws. Rows with a failure leave the check empty.
  const struct {
    const char* name;
    FakeAnswer answer;
    std::function<void(const EnrollmentStatusResponse&)> check;
    QString failure;
  } cases[] = {
      {"approved",
       FakeAnswer::json(
           Json{{"isEnrolled", true}, {"status", "APPROVED"}, {"hasAccess", true}, {"message", "  Қош келдіңіз "}}),
       [](const EnrollmentStatusResponse& r) {
         EXPECT_TRUE(r.hasEnrolled);
         EXPECT_TRUE(r.hasAccess);
         EXPECT_EQ(r.status, std::optional(EnrollmentStatus::approved));
         // The two leading spaces and the trailing one are gone: the message is trimmed before it
         // is kept.
         EXPECT_EQ(r.message, std::optional<QString>("Қош келдіңіз"));
       },
       {}},
      {"chinese message",
       FakeAnswer::json(Json{{"message", "报名成功"}}),
       [](const EnrollmentStatusResponse& r) { EXPECT_EQ(r.message, std::nullopt); },
       {}},
      {"mixed message",
       FakeAnswer::json(Json{{"message", "Тіркелдіңіз ｜ ok"}}),
       [](const EnrollmentStatusResponse& r) { EXPECT_EQ(r.message, std::nullopt); },
       {}},
      {"blank message",
       FakeAnswer::json(Json{{"message", "   "}}),
       [](const EnrollmentStatusResponse& r) { EXPECT_EQ(r.message, std::nullopt); },
       {}},
      {"numeric message",
       FakeAnswer::json(Json{{"message", 42}}),
       [](const EnrollmentStatusResponse& r) { EXPECT_EQ(r.message, std::optional<QString>("42")); },
       {}},
      {"text content type",
       FakeAnswer::text(R"({"hasAccess":true})"),
       [](const EnrollmentStatusResponse& r) { EXPECT_TRUE(r.hasAccess); },
       {}},
      {"404",
       FakeAnswer::json(Json{{"isEnrolled", true}}, 404),
       [](const EnrollmentStatusResponse& r) {
         // The body says isEnrolled true, yet the result is not enrolled: on a 404 the body is set
         // aside for a fixed answer.
         EXPECT_EQ(r, (EnrollmentStatusResponse{false, false, std::nullopt, false, false,
                                                QStringLiteral("Курс табылмады немесе тіркелу ашық емес")}));
       },
       {}},
      {"array", FakeAnswer::json(Json::array({Json::object()})), {}, "Тіркелу күйі дұрыс емес форматта келді"},
      {"string", FakeAnswer::json(Json("ok")), {}, "Тіркелу күйі дұрыс емес форматта келді"},
      {"401", FakeAnswer::json(Json::object(), 401), {}, "Жүйеге кіру қажет"},
      {"403", FakeAnswer::json(Json::object(), 403), {}, "Тіркелу күйін тексеру сәтсіз (403)"},
      {"500", FakeAnswer::text("down", "text/plain", 500), {}, "Тіркелу күйін тексеру сәтсіз (500)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, "GET", kStatus, c.answer);
    if (c.failure.isEmpty()) {
      c.check(runTask(service.getEnrollmentStatus("c1")));
    } else {
      try {
        runTask(service.getEnrollmentStatus("c1"));
        ADD_FAILURE() << "did not fail";
      } catch (const PlainException& error) {
        EXPECT_EQ(error.message(), c.failure);
      }
    }
  }
  // A field of the wrong type or a body that is no JSON fails with the
  // reader's error, not one of the texts above.
  for (const char* body : {R"({"hasAccess":"true"})", R"({"enrolledAtUtc":"tomorrow"})", R"({"status":1})", "{"}) {
    // The string "true" is not taken for the boolean, nor the number 1 for a status, although a
    // numeric message in the table above is turned into text.
    SCOPED_TRACE(body);
    fake.route(Door::Primary, "GET", kStatus, FakeAnswer::json(QByteArray(body)));
    EXPECT_THROW(runTask(service.getEnrollmentStatus("c1")), FormatError);
  }
}

TEST_F(CourseEnrollmentServiceTest, TheEnrolmentAnswers) {
  signIn();
  const QString wrongPassword = QStringLiteral("Тіркелу құпиясөзі қате. Қайталап көріңіз.");
  const QString already = QStringLiteral("Сіз бұл курсқа тіркеліп қойғансыз.");
  // The rows fix the order in which a 400 is sorted. The password texts come first, so "already
  // enrolled; password" reports the password. Case is ignored, and the server's text counts
  // whether it is the plain body or sits under error or message. A 400 that matches nothing gets
  // the general text without a status, unlike the 403, whose number is shown.
  const struct {
    const char* name;
    FakeAnswer answer;
    QString failure;  // empty: true
  } cases[] = {
      {"200", FakeAnswer::json(Json::object()), {}},
      {"201", FakeAnswer::json(Json::object(), 201), {}},
      {"password", FakeAnswer::text("Wrong PASSWORD", "text/plain", 400), wrongPassword},
      {"password and already", FakeAnswer::json(Json{{"error", "already enrolled; password"}}, 400), wrongPassword},
      {"密码", FakeAnswer::json(Json{{"message", "密码错误"}}, 400), wrongPassword},
      {"秘密", FakeAnswer::json(Json{{"message", "秘密"}}, 400), wrongPassword},
      {"already", FakeAnswer::json(Json{{"message", "Already enrolled"}}, 400), already},
      {"已经报名", FakeAnswer::json(Json{{"message", "已经报名"}}, 400), already},
      {"已报名", FakeAnswer::json(Json{{"message", "您已报名"}}, 400), already},
      {"未开始", FakeAnswer::json(Json{{"message", "报名未开始"}}, 400), "Тіркелу әлі басталған жоқ."},
      {"尚未", FakeAnswer::json(Json{{"message", "尚未"}}, 400), "Тіркелу әлі басталған жоқ."},
      {"已结束", FakeAnswer::json(Json{{"message", "报名已结束"}}, 400), "Тіркелу мерзімі аяқталды."},
      {"结束", FakeAnswer::json(Json{{"message", "结束"}}, 400), "Тіркелу мерзімі аяқталды."},
      {"other 400", FakeAnswer::json(Json{{"message", "no"}}, 400), "Тіркелу сәтсіз аяқталды. Қайталап көріңіз."},
      {"401", FakeAnswer::json(Json::object(), 401), "Жүйеге кіру қажет"},
      {"404", FakeAnswer::json(Json::object(), 404), "Курс табылмады"},
      {"403", FakeAnswer::json(Json::object(), 403), "Тіркелу сәтсіз аяқталды (403)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, "POST", kEnroll, c.answer);
    if (c.failure.isEmpty()) {
      EXPECT_TRUE(runTask(service.enrollCourse("c1", QStringLiteral("pw"))));
    } else {
      try {
        runTask(service.enrollCourse("c1", QStringLiteral("pw")));
        ADD_FAILURE() << "did not fail";
      } catch (const PlainException& error) {
        EXPECT_EQ(error.message(), c.failure);
        EXPECT_EQ(error.textForm(), "Exception: " + c.failure);
      }
    }
  }
  // Neither client refreshes a token: one request per call.
  fake.clearRequests();
  // A refresh would succeed if it were tried, so the zero below comes from the client not asking.
  // The test is signed in, so a missing token is not the reason either.
  fake.route(Door::Primary, "POST", "/api/Auth/refresh-token", FakeAnswer::json(Json{{"token", "fresh"}}));
  fake.route(Door::Primary, "GET", kStatus, FakeAnswer::json(Json::object(), 401));
  EXPECT_THROW(runTask(service.getEnrollmentStatus("c1")), PlainException);
  EXPECT_EQ(requestsTo("/api/Auth/refresh-token").size(), 0);
}

TEST(CourseEnrollmentCjkTest, OneCjkCharacterDropsTheMessage) {
  // The rows stand on the edges of what is dropped. U+2FFF is kept and U+3000 dropped; U+FFEF is
  // dropped and U+FFF0 kept. Katakana falls inside, Hangul outside, so Korean text passes. Moving
  // the filter's bounds by one at these two ends turns a row over.
  const struct {
    const char* text;
    bool kept;
  } cases[] = {
      {"Сәтті тіркелдіңіз", true},
      {"Done.", true},
      {"\xE3\x80\x80", false} /* U+3000 */,
      {"カタカナ", false},
      {"\xE4\xB8\x80", false} /* U+4E00 */,
      {"\xE9\xBF\xBF", false} /* U+9FFF */,
      {"\xE3\x90\x80", false} /* U+3400 */,
      {"\xEF\xA4\x80", false} /* U+F900 */,
      {"\xEF\xBC\x81", false} /* U+FF01 */,
      {"\xEF\xBF\xAF", false} /* U+FFEF */,
      {"\xEF\xBF\xB0", true} /* U+FFF0 */,
      {"\xE2\xBF\xBF", true} /* U+2FFF */,
      {"한국어", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Json value = c.text;
    EXPECT_EQ(CourseEnrollmentService::sanitizeServerMessage(&value).has_value(), c.kept);
  }
  // The filter takes a pointer and must accept null, which gives no message, just as blank text
  // does.
  const Json blank = "  ";
  EXPECT_EQ(CourseEnrollmentService::sanitizeServerMessage(&blank), std::nullopt);
  EXPECT_EQ(CourseEnrollmentService::sanitizeServerMessage(nullptr), std::nullopt);
}

}  // namespace
}  // namespace maralen::testing
