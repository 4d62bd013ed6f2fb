/*
 * Tests the course client from request to result against the fake server: the URLs and headers it
 * sends, how each operation turns status, content type and body into a value or a message, and
 * when it asks again. Two kinds of second request are kept apart: the catalogue's retries after a
 * pause, driven by the virtual clock, and the repeat after a token refresh, which depends on the
 * session. Several tests are tables whose rows route an answer and run one operation; small
 * helpers bring results of different types into one form so that a table can hold them.
 */
#include "services/course_service.h"

#include "account_fixture.h"
#include "services/account_security_client.h"

#include <functional>
#include <variant>

namespace maralen::testing {
namespace {

using Door = FakeListener;

const QString kRestriction = QString::fromLatin1(AccountSecurityClient::kRestrictionHeader);

// Extra fields are laid over the defaults, so a field named title replaces the one set here.
Json lesson(const char* id, Json fields = Json::object()) {
  Json out = {{"contentId", id}, {"title", "Сабақ"}};
  for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = it.value();
  return out;
}
// The nested braces matter: they make sections and contents one-element arrays, each holding an
// object.
Json course(const char* id) {
  return Json{{"courseId", id}, {"title", "Курс"}, {"sections", {{{"sectionId", "s1"}, {"contents", {lesson("l1")}}}}}};
}

// Awaits a task and throws its value away, so that operations with different result types fit one
// function type. The task is taken by value and lives in this coroutine until it ends; a failure
// passes through to the caller.
template <typename T>
QCoro::Task<void> drop(QCoro::Task<T> task) {
  co_await task;
}

// What an operation gave: its result described in a few words, or its
// failure's message.
struct Outcome {
  // outcomeOf() sets exactly one of the two.
  std::optional<QString> value;
  std::optional<QString> failure;
};

class CourseServiceTest : public AccountTest {
 protected:
  void TearDown() override {
    service.dispose();
    AccountTest::TearDown();
  }
  // The fixture's own user service, for the session around the client.
  UserService& users() { return AccountTest::service(); }

  // Runs a task and folds success and failure into one value. T cannot be deduced from a lambda
  // passed as describe, so callers name it. Errors outside AppError are not caught and fail the
  // test.
  template <typename T>
  Outcome outcomeOf(QCoro::Task<T>&& task, std::function<QString(const T&)> describe) {
    try {
      return {describe(runTask(std::move(task))), std::nullopt};
    } catch (const AppError& error) {
      return {std::nullopt, error.message()};
    }
  }

  CourseService service;
};

TEST_F(CourseServiceTest, EachOperationSendsItsOwnRequest) {
  signIn();
  // No route is set, so each request gets this 404; the test looks at what was sent, not at what
  // came of it.
  fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
  const QString token = *storedAccess();
  // Each row makes its task when run is called, so building the table sends nothing. The catalogue
  // is asked with 0 retries, as a 404 would otherwise be followed by further requests after a
  // pause.
  const struct {
    const char* name;
    std::function<QCoro::Task<void>()> run;
    const char* method;
    QString target;
  } cases[] = {
      {"catalogue", [&] { return drop(service.getCourses(80, 0)); }, "GET",
       "/api/Course?pageNumber=1&pageSize=80&isPublished=true"},
      {"mine", [&] { return drop(service.getMyCourses()); }, "GET", "/api/Course/my-courses"},
      {"one", [&] { return drop(service.getCourseById("c1")); }, "GET", "/api/Course/c1"},
      {"comments", [&] { return drop(service.getCourseComments("c1")); }, "GET",
       "/api/Course/c1/comments?pageNumber=1&pageSize=50"},
      {"play", [&] { return drop(service.getContentPlayInfo("c1", "l-2")); }, "GET",
       "/api/Course/c1/contents/l-2/play"},
      {"favourite", [&] { return drop(service.favoriteCourse("c1")); }, "POST", "/api/Course/c1/favorite"},
      {"unfavourite", [&] { return drop(service.unfavoriteCourse("c1")); }, "DELETE", "/api/Course/c1/favorite"},
      {"like", [&] { return drop(service.likeCourse("c1")); }, "POST", "/api/Course/c1/like"},
      {"unlike", [&] { return drop(service.unlikeCourse("c1")); }, "DELETE", "/api/Course/c1/like"},
      {"delete", [&] { return drop(service.deleteCourse("c1")); }, "DELETE", "/api/Course/c1"},
      // Ids are one path segment each, whatever they hold.
      {"hostile id", [&] { return drop(service.getCourseById("a/b?c#d")); }, "GET", "/api/Course/a%2Fb%3Fc%23d"},
      {"slashed lesson id", [&] { return drop(service.getContentPlayInfo("c1", "../x")); }, "GET",
       "/api/Course/c1/contents/..%2Fx/play"},
      {"unicode id", [&] { return drop(service.likeCourse("курс 1")); }, "POST",
       "/api/Course/%D0%BA%D1%83%D1%80%D1%81%201/like"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    try {
      runTask(c.run());
    } catch (const AppError&) {
      // Every answer here is a 404; what each operation makes of it is
      // tested below.
    }
    const QList<FakeRequest> sent = fake.requests();
    // One request exactly: this also shows that a 404 sets off neither a retry here nor a token
    // refresh.
    ASSERT_EQ(sent.size(), 1);
    const FakeRequest& r = sent.front();
    EXPECT_EQ(r.listener, Door::Primary);
    EXPECT_EQ(r.method, QString::fromLatin1(c.method));
    // The target is compared escaped: a/b?c#d arrives as a%2Fb%3Fc%23d, and the slash in ../x
    // becomes %2F, which keeps ..%2Fx one segment below contents.
    EXPECT_EQ(r.target, c.target);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_EQ(r.header(u"Content-Type"), std::optional<QString>("application/json"));
    EXPECT_EQ(r.header(u"Authorization"), "Bearer " + token);
    EXPECT_EQ(r.header(u"X-Device-ID"), runTask(DeviceIdService::instance().getDeviceId()));
    EXPECT_EQ(r.header(u"X-Install-ID"), runTask(DeviceIdService::instance().getInstallId()));
  }
  // Ids that cannot be a segment are refused before anything is sent.
  fake.clearRequests();
  // Escaping cannot help here: it leaves dots as they are, and an empty id would leave an empty
  // segment. The ../x above is accepted because its slash is escaped and the whole is no longer a
  // dot segment.
  for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
    SCOPED_TRACE(id.toStdString());
    EXPECT_THROW(runTask(service.getCourseById(id)), FormatError);
    EXPECT_THROW(runTask(service.getContentPlayInfo("c1", id)), FormatError);
    EXPECT_THROW(runTask(service.deleteCourse(id)), FormatError);
    EXPECT_THROW(runTask(service.likeCourse(id)), FormatError);
  }
  EXPECT_EQ(fake.requestCount(), 0);
  // The comments always ask for page 1 of 50, in this order.
  fake.clearRequests();
  EXPECT_THROW(runTask(service.getCourseComments("c1")), AppError);
  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(fake.requests().front().query,
            (QList<std::pair<QString, QString>>{{"pageNumber", "1"}, {"pageSize", "50"}}));
}

TEST_F(CourseServiceTest, WithoutTheUsersTokenTheStoredOneOrNoneIsSent) {
  fake.route(Door::Primary, "GET", "/api/Course/my-courses", FakeAnswer::json(Json::array()));
  // After a sign-out the user service gives no token; one stored since is
  // still sent, as the course client reads the store itself.
  signIn();
  runTask(users().logout());
  store(QStringLiteral("plain-token"), std::nullopt);
  ASSERT_FALSE(runTask(users().getAuthToken()));
  EXPECT_EQ(runTask(service.getMyCourses()).size(), 0);
  EXPECT_EQ(fake.requests().back().header(u"Authorization"), std::optional<QString>("Bearer plain-token"));
  // Clears what was stored, so the next request must go without the Authorization header but still
  // carry the device's identity.
  store(std::nullopt, std::nullopt);
  fake.clearRequests();
  EXPECT_EQ(runTask(service.getMyCourses()).size(), 0);
  EXPECT_FALSE(fake.requests().front().header(u"Authorization"));
  EXPECT_TRUE(fake.requests().front().header(u"X-Device-ID"));
}

TEST_F(CourseServiceTest, AnAnswerWithoutATypeIsJsonOnlyForTheCatalogue) {
  // Builds a 200 answer with no Content-Type at all, which the readers get directly, without a
  // request.
  const auto untyped = [](const QByteArray& body) {
    HttpResponse response;
    response.statusCode = 200;
    response.body = body;
    return response;
  };
  const QList<Course> read = CourseService::readCatalogueAnswer(untyped(R"({"items":[{"courseId":"c1"}]})"));
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(read.front().courseId, QStringLiteral("c1"));
  try {
    CourseService::readCourseAnswer(untyped(R"({"courseId":"c1"})"));
    ADD_FAILURE() << "an untyped course answer was read";
  } catch (const PlainException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Course details API returned non-JSON"));
  }
  // The same body with a JSON type reads, so the missing header alone made the difference above.
  HttpResponse typed = untyped(R"({"courseId":"c1"})");
  typed.headers.set(QStringLiteral("content-type"), QStringLiteral("application/json; charset=utf-8"));
  EXPECT_EQ(CourseService::readCourseAnswer(typed)->courseId, QStringLiteral("c1"));
}

TEST_F(CourseServiceTest, TheCatalogueAnswers) {
  const QString path = QStringLiteral("/api/Course");
  // A row sets count for a list that must be read, or failure for the expected message. 404 and
  // 500 have texts of their own; 503 and 401 share one that ends in the status. An object without
  // items, or with null items, is an empty list and not an error.
  const struct {
    const char* name;
    FakeAnswer answer;
    std::optional<int> count;
    QString failure;
  } cases[] = {
      {"items", FakeAnswer::json(Json{{"items", {course("c1"), course("c2")}}, {"total", 2}}), 2, {}},
      {"empty object", FakeAnswer::json(Json::object()), 0, {}},
      {"null items", FakeAnswer::json(Json{{"items", nullptr}}), 0, {}},
      {"json with charset",
       FakeAnswer::text(R"({"items":[{"courseId":"c1","title":"Қазақ"}]})", "application/json; charset=utf-8"),
       1,
       {}},
      {"text", FakeAnswer::text(R"({"items":[]})", "text/plain"), std::nullopt, "API returned non-JSON response"},
      {"404", FakeAnswer::json(Json::object(), 404), std::nullopt, "Course feature not enabled"},
      {"500", FakeAnswer::json(Json::object(), 500), std::nullopt, "Internal server error (500)"},
      {"503", FakeAnswer::json(Json::object(), 503), std::nullopt, "Failed to get courses: 503"},
      {"401", FakeAnswer::json(Json::object(), 401), std::nullopt, "Failed to get courses: 401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, "GET", path, c.answer);
    // With 0 retries a failing row ends after one attempt; with more, the task would wait for a
    // pause on the virtual clock, which this loop does not advance.
    const Outcome got = outcomeOf<QList<Course>>(service.getCourses(80, 0),
                                                 [](const QList<Course>& l) { return QString::number(l.size()); });
    if (c.count) {
      EXPECT_EQ(got.value, QString::number(*c.count)) << got.failure.value_or("").toStdString();
    } else {
      EXPECT_EQ(got.failure, c.failure);
    }
  }
  // Wrong kinds and unreadable bodies fail with the reader's error.
  for (const char* body :
       {R"([])", R"({"items":{}})", R"({"items":[1]})", R"({"items":[{"sections":[{"title":3}]}]})", R"({"items":)"}) {
    // The damage sits at different depths: a list at the top, items as an object, a number among
    // the items, a number as a section title, and text that breaks off. One bad record fails the
    // whole list.
    SCOPED_TRACE(body);
    fake.route(Door::Primary, "GET", path, FakeAnswer::json(QByteArray(body)));
    EXPECT_THROW(runTask(service.getCourses(80, 0)), AppError);
  }
  // A negative retry count asks nothing.
  fake.clearRequests();
  // With -1 there is not even a first attempt, and the failure has a text of its own.
  const Outcome none = outcomeOf<QList<Course>>(service.getCourses(80, -1), [](const auto&) { return QString(); });
  EXPECT_EQ(none.failure, QStringLiteral("获取课程列表失败"));
  EXPECT_EQ(fake.requestCount(), 0);
}

// The catalogue's records are built on a worker: their pictures still
// follow the server settings the test put in force.
TEST_F(CourseServiceTest, TheCatalogueResolvesPicturesAgainstTheServerInForce) {
  Json relative = course("c1");
  relative["thumbnailUrl"] = "/uploads/courses/c1.png";
  // This one has no thumbnailUrl, so both picture addresses are made from the media id, whose
  // space must be escaped: "m 2" becomes m%202.png.
  Json byMedia = course("c2");
  byMedia["coverMediaId"] = "m 2";
  fake.route(Door::Primary, "GET", "/api/Course", FakeAnswer::json(Json{{"items", {relative, byMedia}}}));
  const QList<Course> read = runTask(service.getCourses(80, 0));
  ASSERT_EQ(read.size(), 2);
  const QString base = fake.baseUrl().toString();
  // Without a difference between the two addresses, the checks below would pass even if the worker
  // had read the built-in settings.
  ASSERT_NE(base, ServerSettings::builtIn().primaryBaseUrl);
  EXPECT_EQ(read[0].thumbnailUrl, base + QStringLiteral("/uploads/courses/c1.png"));
  EXPECT_EQ(read[1].thumbnailUrl, base + QStringLiteral("/uploads/courses/thumbnails/m%202.png"));
  EXPECT_EQ(read[1].coverUrl, read[1].thumbnailUrl);
}

TEST_F(CourseServiceTest, TheCatalogueTriesAgainAfterOneAndTwoSeconds) {
  // Atomic, so that the count can be read here even if the fake calls the handler on another
  // thread.
  std::atomic<int> asked = 0;
  fake.route(Door::Primary, "GET", "/api/Course", [&asked](const FakeRequest&) {
    // Requests one and two get a 500 and the third the course, so the call goes through two
    // pauses.
    return ++asked < 3 ? FakeAnswer::json(Json::object(), 500) : FakeAnswer::json(Json{{"items", {course("c3")}}});
  });
  // The task starts running at once, before it is awaited, which is why the test can follow its
  // requests and pauses from outside.
  auto task = service.getCourses(80);
  // Waits until the next timer due is exactly ms away. Advancing the clock before the client has
  // set its timer would lose that time, and the pause would end later than the test expects.
  const auto pausesFor = [&](qint64 ms) {
    return waitUntil([&] { return clock->nextDueInMs() == ms; }, "the pause before the next attempt");
  };
  ASSERT_TRUE(fake.waitForRequests(1));
  ASSERT_TRUE(pausesFor(1'000));
  // One millisecond short of the pause: once events have run, a request sent too early would show
  // in the count. The last millisecond then lets the next attempt go.
  clock->advance(999);
  letEventsRun(50);
  EXPECT_EQ(asked, 1);
  clock->advance(1);
  ASSERT_TRUE(fake.waitForRequests(2));
  ASSERT_TRUE(pausesFor(2'000));
  clock->advance(1'999);
  letEventsRun(50);
  EXPECT_EQ(asked, 2);
  clock->advance(1);
  const QList<Course> got = runTask(std::move(task));
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got.front().courseId, QStringLiteral("c3"));

  // A 404 is retried like any failure; the last attempt's failure stands.
  fake.clearRequests();
  fake.route(Door::Primary, "GET", "/api/Course", FakeAnswer::json(Json::object(), 404));
  // One retry means two attempts, 1 s apart.
  auto failing = service.getCourses(80, 1);
  ASSERT_TRUE(fake.waitForRequests(1));
  ASSERT_TRUE(pausesFor(1'000));
  clock->advance(1'000);
  EXPECT_EQ(failureOf(std::move(failing)), QStringLiteral("Course feature not enabled"));
  EXPECT_EQ(fake.requestCount(), 2);

  // Each attempt is limited to 30 s; the time-out moves on to the next.
  fake.clearRequests();
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "GET", "/api/Course", FakeAnswer::stalled(gate));
  // 0 retries, so that the time-out itself comes out as the failure and no further attempt
  // follows.
  auto stalled = service.getCourses(80, 0);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the request to arrive"));
  // The request has reached the server, but the clock must not move until the deadline's timer is
  // set too.
  ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == CourseService::kRequestTimeoutMs; }, "the deadline"));
  clock->advance(CourseService::kRequestTimeoutMs - 1);
  letEventsRun(50);
  EXPECT_FALSE(stalled.isReady());
  clock->advance(1);
  try {
    runTask(std::move(stalled));
    ADD_FAILURE() << "the stalled catalogue did not fail";
  } catch (const HttpException& error) {
    EXPECT_TRUE(error.isTimeout());
  }
  // Lets the held answer go, so that the fake is not left with a waiting request.
  gate->release();
}

TEST_F(CourseServiceTest, TheOtherReadsAnswerByStatusAndContentType) {
  signIn();
  using Op = std::function<Outcome()>;
  const auto count = [](const auto& list) { return QString::number(list.size()); };
  const Op mine = [&] { return outcomeOf<QList<Course>>(service.getMyCourses(), count); };
  // A missing course is a value here, described as "none", so a row can tell it from a failure.
  const Op one = [&] {
    return outcomeOf<std::optional<Course>>(service.getCourseById("c1"), [](const std::optional<Course>& c) {
      return c ? c->courseId : QStringLiteral("none");
    });
  };
  const Op comments = [&] { return outcomeOf<QList<CourseComment>>(service.getCourseComments("c1"), count); };
  // "no url" and "none" keep apart a record without an address and no record at all.
  const Op play = [&] {
    return outcomeOf<std::optional<ContentPlayModel>>(
        service.getContentPlayInfo("c1", "l1"), [](const std::optional<ContentPlayModel>& m) {
          return m ? m->playUrl.value_or("no url") : QStringLiteral("none");
        });
  };
  const Json comment = {{"commentId", 1}, {"userName", "Асел"}, {"createdAt", "2026-01-02T03:04:05Z"}};
  // The server answers with a relative playUrl; the client is expected to complete it with the
  // primary's address.
  const QString streamUrl = primaryBase() + "/api/MediaFile/m1/stream";
  // What a 404 means depends on the operation: for one course and for play info it is an empty
  // result, for comments a failure. Play info that is JSON but no object also counts as none. An
  // answer typed as text is refused even where its body would parse as JSON.
  const struct {
    const char* name;
    const Op* op;
    QString path;
    FakeAnswer answer;
    std::optional<QString> value;
    std::optional<QString> failure;
  } cases[] = {
      {"mine", &mine, "/api/Course/my-courses", FakeAnswer::json(Json::array({course("a"), course("b")})), "2", {}},
      {"mine not JSON",
       &mine,
       "/api/Course/my-courses",
       FakeAnswer::text("[]"),
       {},
       "Purchased courses API returned non-JSON"},
      {"mine 500",
       &mine,
       "/api/Course/my-courses",
       FakeAnswer::json(Json::array(), 500),
       {},
       "Failed to get purchased courses: 500"},
      {"one", &one, "/api/Course/c1", FakeAnswer::json(course("c1")), "c1", {}},
      {"one 404", &one, "/api/Course/c1", FakeAnswer::json(Json::object(), 404), "none", {}},
      {"one text",
       &one,
       "/api/Course/c1",
       FakeAnswer::text(dumpJson(course("c1"))),
       {},
       "Course details API returned non-JSON"},
      {"one 403", &one, "/api/Course/c1", FakeAnswer::json(Json::object(), 403), {}, "获取课程详情失败: 403"},
      {"comments", &comments, "/api/Course/c1/comments", FakeAnswer::json(Json::array({comment, comment})), "2", {}},
      {"comments html",
       &comments,
       "/api/Course/c1/comments",
       FakeAnswer::text("<html/>", "text/html"),
       {},
       "Comments API returned non-JSON"},
      {"comments 404",
       &comments,
       "/api/Course/c1/comments",
       FakeAnswer::json(Json::array(), 404),
       {},
       "Failed to get comments: 404"},
      {"play",
       &play,
       "/api/Course/c1/contents/l1/play",
       FakeAnswer::json(Json{{"playUrl", "/api/MediaFile/m1/stream"}}),
       streamUrl,
       {}},
      {"play array", &play, "/api/Course/c1/contents/l1/play", FakeAnswer::json(Json::array({1})), "none", {}},
      {"play 404", &play, "/api/Course/c1/contents/l1/play", FakeAnswer::json(Json::object(), 404), "none", {}},
      {"play text",
       &play,
       "/api/Course/c1/contents/l1/play",
       FakeAnswer::text("{}"),
       {},
       "Play info API returned non-JSON"},
      {"play 502",
       &play,
       "/api/Course/c1/contents/l1/play",
       FakeAnswer::json(Json::object(), 502),
       {},
       "Failed to get play info: 502"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, "GET", c.path, c.answer);
    const Outcome got = (*c.op)();
    // Both halves are compared, so an unexpected failure shows in either line, and its message is
    // printed.
    EXPECT_EQ(got.value, c.value) << got.failure.value_or("").toStdString();
    EXPECT_EQ(got.failure, c.failure);
  }
  // Wrong kinds and records that do not read fail with the reader's error.
  const struct {
    const Op* op;
    QString path;
    const char* body;
  } wrong[] = {
      {&mine, "/api/Course/my-courses", R"({"items":[]})"},
      {&mine, "/api/Course/my-courses", R"([{"standaloneContents":[{"duration":"5"}]}])"},
      {&one, "/api/Course/c1", R"([])"},
      {&one, "/api/Course/c1", R"({"sections":[{"contents":[{"contentId":7}]}]})"},
      {&comments, "/api/Course/c1/comments", R"({})"},
      {&comments, "/api/Course/c1/comments", R"([{"createdAt":"yesterday"}])"},
      {&play, "/api/Course/c1/contents/l1/play", R"({"playUrl":)"},
  };
  for (const auto& w : wrong) {
    SCOPED_TRACE(w.body);
    fake.route(Door::Primary, "GET", w.path, FakeAnswer::json(QByteArray(w.body)));
    const Outcome got = (*w.op)();
    // That it failed is all that is fixed; the reader's wording is free to change.
    EXPECT_FALSE(got.value);
    EXPECT_TRUE(got.failure);
  }
}

TEST_F(CourseServiceTest, MarksAndDeletionAnswerTrueOrFail) {
  signIn();
  using Op = std::function<QCoro::Task<bool>()>;
  const Op favorite = [&] { return service.favoriteCourse("c1"); };
  const Op unfavorite = [&] { return service.unfavoriteCourse("c1"); };
  const Op like = [&] { return service.likeCourse("c1"); };
  const Op unlike = [&] { return service.unlikeCourse("c1"); };
  const Op remove = [&] { return service.deleteCourse("c1"); };
  const auto html = [](int status) { return FakeAnswer::text("<html></html>", "text/html; charset=utf-8", status); };
  // The rows show which check comes first. For favourite, a 200 succeeds even with an HTML page, a
  // 401 asks for a login although it is a page, and a 302 page gets the page text. Unfavourite
  // reports its 500 page by number. 201 is a failure for favourite and 204 for like, while delete
  // takes 204.
  const struct {
    const char* name;
    const Op* op;
    const char* method;
    QString path;
    FakeAnswer answer;
    std::optional<QString> failure;  // none: true
  } cases[] = {
      {"favourite", &favorite, "POST", "/api/Course/c1/favorite", FakeAnswer::json(Json::object()), {}},
      {"favourite 201", &favorite, "POST", "/api/Course/c1/favorite", FakeAnswer::json(Json::object(), 201),
       "收藏失败: 201"},
      {"favourite 401", &favorite, "POST", "/api/Course/c1/favorite", html(401), "Please login first"},
      {"favourite page", &favorite, "POST", "/api/Course/c1/favorite", html(302), "API返回了错误页面，请检查登录状态"},
      {"favourite 200 page", &favorite, "POST", "/api/Course/c1/favorite", html(200), {}},
      {"unfavourite", &unfavorite, "DELETE", "/api/Course/c1/favorite", FakeAnswer::json(Json::object()), {}},
      {"unfavourite 401", &unfavorite, "DELETE", "/api/Course/c1/favorite", FakeAnswer::json(Json::object(), 401),
       "请先登录"},
      {"unfavourite page", &unfavorite, "DELETE", "/api/Course/c1/favorite", html(500), "取消收藏失败: 500"},
      {"like", &like, "POST", "/api/Course/c1/like", FakeAnswer::json(Json::object()), {}},
      {"like 401", &like, "POST", "/api/Course/c1/like", FakeAnswer::json(Json::object(), 401), "Please login first"},
      {"like page", &like, "POST", "/api/Course/c1/like", html(403), "API returned error page"},
      {"like 204", &like, "POST", "/api/Course/c1/like", FakeAnswer::text("", "text/plain", 204), "Like failed: 204"},
      {"unlike", &unlike, "DELETE", "/api/Course/c1/like", FakeAnswer::json(Json::object()), {}},
      {"unlike 401", &unlike, "DELETE", "/api/Course/c1/like", FakeAnswer::json(Json::object(), 401), "请先登录"},
      {"unlike 404", &unlike, "DELETE", "/api/Course/c1/like", FakeAnswer::json(Json::object(), 404),
       "取消点赞失败: 404"},
      {"delete", &remove, "DELETE", "/api/Course/c1", FakeAnswer::json(Json::object()), {}},
      {"delete 204", &remove, "DELETE", "/api/Course/c1", FakeAnswer::text("", "text/plain", 204), {}},
      {"delete 401", &remove, "DELETE", "/api/Course/c1", FakeAnswer::json(Json::object(), 401),
       "请先登录，或检查权限"},
      {"delete 403", &remove, "DELETE", "/api/Course/c1", FakeAnswer::json(Json::object(), 403), "删除课程失败: 403"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route(Door::Primary, QString::fromLatin1(c.method), c.path, c.answer);
    if (c.failure) {
      try {
        runTask((*c.op)());
        ADD_FAILURE() << "did not fail";
      } catch (const PlainException& error) {
        EXPECT_EQ(error.message(), *c.failure);
        EXPECT_EQ(error.textForm(), "Exception: " + *c.failure);
      }
    } else {
      EXPECT_TRUE(runTask((*c.op)()));
    }
  }
}

TEST_F(CourseServiceTest, OnlyAGetWithATokenIsRefreshedOnceAfterAPlain401) {
  const QString refresh = QStringLiteral("/api/Auth/refresh-token");
  // The refresh is ready to succeed in each row, so where it is missing from the sent list the
  // client did not ask for it.
  fake.route(Door::Primary, "POST", refresh, FakeAnswer::json(Json{{"token", "fresh"}}));
  // Answers 401 unless the fresh token comes; `again` says what the second
  // request gets.
  const auto answerer = [](int again) {
    // Copies again, as the parameter is gone by the time the handler runs.
    return [again](const FakeRequest& r) {
      if (r.header(u"Authorization") == QStringLiteral("Bearer fresh")) return FakeAnswer::json(Json::array(), again);
      return FakeAnswer::json(Json::object(), 401);
    };
  };
  // A refreshed call sends three requests: the GET, the refresh and the GET again. "401 twice"
  // shows the limit: the second 401 stands, with no second refresh. The restricted, tokenless,
  // POST and DELETE rows stop after one request and report the first 401 in the operation's own
  // words.
  const struct {
    const char* name;
    bool signedIn;
    bool restricted;
    const char* method;
    QString path;
    std::function<QCoro::Task<void>()> run;
    int again;
    QList<QString> sent;
    QString failure;  // empty: success
  } cases[] = {
      {"plain 401",
       true,
       false,
       "GET",
       "/api/Course/my-courses",
       [&] { return drop(service.getMyCourses()); },
       200,
       {"GET /api/Course/my-courses", "POST /api/Auth/refresh-token", "GET /api/Course/my-courses"},
       {}},
      {"401 twice",
       true,
       false,
       "GET",
       "/api/Course/c1/comments",
       [&] { return drop(service.getCourseComments("c1")); },
       401,
       {"GET /api/Course/c1/comments", "POST /api/Auth/refresh-token", "GET /api/Course/c1/comments"},
       "Failed to get comments: 401"},
      {"restricted",
       true,
       true,
       "GET",
       "/api/Course/c1",
       [&] { return drop(service.getCourseById("c1")); },
       200,
       {"GET /api/Course/c1"},
       "获取课程详情失败: 401"},
      {"no token",
       false,
       false,
       "GET",
       "/api/Course/my-courses",
       [&] { return drop(service.getMyCourses()); },
       200,
       {"GET /api/Course/my-courses"},
       "Failed to get purchased courses: 401"},
      {"post",
       true,
       false,
       "POST",
       "/api/Course/c1/like",
       [&] { return drop(service.likeCourse("c1")); },
       200,
       {"POST /api/Course/c1/like"},
       "Please login first"},
      {"delete",
       true,
       false,
       "DELETE",
       "/api/Course/c1",
       [&] { return drop(service.deleteCourse("c1")); },
       200,
       {"DELETE /api/Course/c1"},
       "请先登录，或检查权限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row sets up its own session state; the row before may have left the refreshed token
    // behind.
    if (c.signedIn)
      signIn();
    else
      store(std::nullopt, std::nullopt);
    // Drops what signing in may have sent, since the list of requests is compared whole.
    fake.clearRequests();
    // What sets this 401 apart is the code in its body; with it the client leaves the token alone.
    if (c.restricted)
      fake.route(Door::Primary, QString::fromLatin1(c.method), c.path,
                 FakeAnswer::json(Json{{"code", "DEVICE_ACCOUNT_LIMIT"}}, 401));
    else
      fake.route(Door::Primary, QString::fromLatin1(c.method), c.path, answerer(c.again));
    QString failure;
    try {
      runTask(c.run());
    } catch (const AppError& error) {
      failure = error.message();
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(pathsSent(), c.sent);
    // Three requests mean a refreshed call: the first must not carry the new token, the third
    // must, and the device header has to be on the repeat as well.
    if (c.sent.size() == 3) {
      const QList<FakeRequest> got = fake.requests();
      EXPECT_NE(got.at(0).header(u"Authorization"), std::optional<QString>("Bearer fresh"));
      EXPECT_EQ(got.at(2).header(u"Authorization"), std::optional<QString>("Bearer fresh"));
      EXPECT_TRUE(got.at(2).header(u"X-Device-ID"));
    }
  }
}

TEST_F(CourseServiceTest, AfterDisposeNothingIsSent) {
  // A client of its own, so the fixture's service is left as it is until TearDown.
  CourseService other;
  other.dispose();
  EXPECT_THROW(runTask(other.getMyCourses()), AppError);
  EXPECT_EQ(fake.requestCount(), 0);
}

}  // namespace
}  // namespace maralen::testing
