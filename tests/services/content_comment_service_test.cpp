/*
 * Checks the comment client against the fake server: what it sends, how it reads the list, and how
 * its failures read. The tests route answers by method and path, run the service's tasks to their
 * end, then look at the result or at the recorded requests. Failures are compared as text, because
 * the client puts the operation's own prefix in front of whatever went wrong. The session comes
 * from the account fixture's user service, reached through users(), since the member named service
 * hides the fixture's service().
 */
#include "services/content_comment_service.h"

#include "account_fixture.h"

namespace maralen::testing {
namespace {

using Door = FakeListener;

const QString kComments = QStringLiteral("/api/CourseContent/l1/comments");
const QString kListPrefix = QStringLiteral("获取评论失败: ");
const QString kPostPrefix = QStringLiteral("发表评论失败: ");
const QString kLikePrefix = QStringLiteral("点赞失败: ");
const QString kUnlikePrefix = QStringLiteral("取消点赞失败: ");

class ContentCommentServiceTest : public AccountTest {
 protected:
  void TearDown() override {
    service.dispose();
    AccountTest::TearDown();
  }
  // The fixture's own user service, for the session around the client.
  UserService& users() { return AccountTest::service(); }

  // Gives the message of the expected failure. Another exception type is not caught and fails the
  // test; a task that succeeds is reported here and yields an empty string, which none of the
  // prefix checks accepts.
  template <typename T>
  QString failure(QCoro::Task<T>&& task) {
    try {
      runTask(std::move(task));
    } catch (const PlainException& error) {
      return error.message();
    }
    ADD_FAILURE() << "did not fail with a plain error";
    return {};
  }

  ContentCommentService service;
};

TEST_F(ContentCommentServiceTest, TheRequests) {
  signIn();
  const QString token = *storedAccess();
  fake.route(Door::Primary, "GET", kComments, FakeAnswer::json(Json::array()));
  fake.route(Door::Primary, "POST", kComments, FakeAnswer::json(Json{{"commentId", 9}, {"content", " Сәлем "}}, 201));
  fake.route(Door::Primary, "POST", "/api/Comments/9/like", FakeAnswer::text("", "text/plain", 204));
  fake.route(Door::Primary, "DELETE", "/api/Comments/9/unlike", FakeAnswer::json(Json::object()));
  // Answers the last request, whose escaped path has no route of its own.
  fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::array()); });
  EXPECT_TRUE(runTask(service.getContentComments("l1")).isEmpty());
  const ContentComment created = runTask(service.addContentComment(QStringLiteral(" Сәлем "), QStringLiteral("l1")));
  EXPECT_EQ(created.commentId, QStringLiteral("9"));
  runTask(service.likeComment("9"));
  runTask(service.unlikeComment("9"));
  // The id must stay one path segment: its slash, question mark and hash arrive as %2F, %3F and
  // %23, so none of them starts a new segment, a query or a fragment.
  runTask(service.getContentComments("l/1?#"));
  const struct {
    const char* method;
    QString target;
    QByteArray body;
  } expected[] = {
      {"GET", kComments, ""},
      {"POST", kComments, R"({"content":" Сәлем ","isQuestion":false})"},
      {"POST", "/api/Comments/9/like", ""},
      {"DELETE", "/api/Comments/9/unlike", ""},
      {"GET", "/api/CourseContent/l%2F1%3F%23/comments", ""},
  };
  const QList<FakeRequest> sent = fake.requests();
  // Five calls, five requests: the index below pairs each request with its row, so the rows must
  // keep the order of the calls.
  ASSERT_EQ(sent.size(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const FakeRequest& r = sent.at(i);
    EXPECT_EQ(r.method, QString::fromLatin1(expected[i].method));
    EXPECT_EQ(r.target, expected[i].target);
    EXPECT_EQ(r.body, expected[i].body);
    EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_EQ(r.header(u"Content-Type"), std::optional<QString>("application/json; charset=UTF-8"));
    EXPECT_EQ(r.header(u"Authorization"), "Bearer " + token);
    // The routing client adds the identity to a request with a token.
    EXPECT_TRUE(r.header(u"X-Device-ID"));
  }

  // An id that cannot be a segment fails under the prefix, unsent.
  fake.clearRequests();
  EXPECT_TRUE(failure(service.likeComment("..")).startsWith(kLikePrefix));
  EXPECT_TRUE(failure(service.getContentComments("")).startsWith(kListPrefix));
  EXPECT_EQ(fake.requestCount(), 0);

  // Without the user's token nothing stands in for it, not even a stored one.
  runTask(users().logout());
  // Puts a token in the store after the sign-out, while the user service still gives none. The
  // course client would send this one; the comment client must not.
  store(QStringLiteral("plain-token"), std::nullopt);
  ASSERT_FALSE(runTask(users().getAuthToken()));
  fake.clearRequests();
  EXPECT_TRUE(runTask(service.getContentComments("l1")).isEmpty());
  EXPECT_FALSE(fake.requests().front().header(u"Authorization"));
}

TEST_F(ContentCommentServiceTest, TheListReadsAnyObjectInOrder) {
  // One record per kind of gap: a numeric id with a count held as text, a date that does not
  // parse, and an empty object, which still reads.
  const Json list = Json::parse(R"([{"commentId":5,"likeCount":"7","createdAt":"2026-01-02T03:04:05Z"},
      {"userName":"Асел","createdAt":"soon","isLiked":true},{}])");
  fake.route(Door::Primary, "GET", kComments,
             FakeAnswer::json(list).withHeader("Content-Type", "text/plain; charset=latin1"));
  const QList<ContentComment> got = runTask(service.getContentComments("l1"));
  ASSERT_EQ(got.size(), 3);
  EXPECT_EQ(got.at(0).commentId, QStringLiteral("5"));
  EXPECT_EQ(got.at(0).likeCount, std::optional<qint64>(7));
  EXPECT_EQ(got.at(0).userName, QStringLiteral("未知用户"));
  EXPECT_EQ(got.at(0).moderationStatus, QStringLiteral("Approved"));
  // Decoded as UTF-8 whatever the answer declares.
  EXPECT_EQ(got.at(1).userName, QStringLiteral("Асел"));
  EXPECT_TRUE(got.at(1).isLiked);
  // An unreadable date becomes the current time. Exact equality needs a clock that stands still
  // between the reading and this line.
  EXPECT_EQ(got.at(1).createdAt, RecordDateTime::nowLocal());
  EXPECT_EQ(got.at(2).likeCount, std::optional<qint64>(0));
}

TEST_F(ContentCommentServiceTest, EveryFailureCarriesItsPrefix) {
  using Op = std::function<QString()>;
  // The table keeps pointers to these four operations, so they must outlive it.
  const Op list = [&] { return failure(service.getContentComments("l1")); };
  const Op post = [&] { return failure(service.addContentComment(QStringLiteral("Сәлем"), QStringLiteral("l1"))); };
  const Op like = [&] { return failure(service.likeComment("9")); };
  const Op unlike = [&] { return failure(service.unlikeComment("9")); };
  // A refused status carries the prefix twice, with "Exception: " between, so a 404 on the list
  // reads "获取评论失败: Exception: 获取评论失败: 404". The rows without a message have an accepted status but
  // a body that is missing, of the wrong kind or unreadable; there the text after the prefix is
  // left open.
  const struct {
    const char* name;
    const Op* op;
    const char* method;
    QString path;
    FakeAnswer answer;
    QString message;  // empty: only the prefix is checked
    QString prefix;
  } cases[] = {
      {"list 404", &list, "GET", kComments, FakeAnswer::json(Json::array(), 404),
       kListPrefix + "Exception: " + kListPrefix + "404", kListPrefix},
      {"list object", &list, "GET", kComments, FakeAnswer::json(Json::object()), {}, kListPrefix},
      {"list element", &list, "GET", kComments, FakeAnswer::json(Json::array({1})), {}, kListPrefix},
      {"list no JSON", &list, "GET", kComments, FakeAnswer::text("<html>"), {}, kListPrefix},
      {"list no UTF-8", &list, "GET", kComments, FakeAnswer::json(QByteArray("[\"\xFF\"]")), {}, kListPrefix},
      {"post 500", &post, "POST", kComments, FakeAnswer::json(Json::object(), 500),
       kPostPrefix + "Exception: " + kPostPrefix + "500", kPostPrefix},
      {"post 204", &post, "POST", kComments, FakeAnswer::text("", "text/plain", 204), {}, kPostPrefix},
      {"post list", &post, "POST", kComments, FakeAnswer::json(Json::array(), 201), {}, kPostPrefix},
      {"like 201", &like, "POST", "/api/Comments/9/like", FakeAnswer::json(Json::object(), 201),
       kLikePrefix + "Exception: " + kLikePrefix + "201", kLikePrefix},
      {"unlike 404", &unlike, "DELETE", "/api/Comments/9/unlike", FakeAnswer::json(Json::object(), 404),
       kUnlikePrefix + "Exception: " + kUnlikePrefix + "404", kUnlikePrefix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share paths, so each route has to replace the one set before it.
    fake.route(Door::Primary, QString::fromLatin1(c.method), c.path, c.answer);
    const QString message = (*c.op)();
    EXPECT_TRUE(message.startsWith(c.prefix)) << message.toStdString();
    if (!c.message.isEmpty()) {
      EXPECT_EQ(message, c.message);
    }
  }
  EXPECT_EQ(kPostPrefix, QStringLiteral("发表") + QStringLiteral("评论") + QStringLiteral("失败: "));
  // A transport failure is prefixed too.
  service.dispose();
  // TearDown disposes the service a second time, so dispose() must allow repeated calls.
  EXPECT_TRUE(failure(service.likeComment("9")).startsWith(kLikePrefix));
}

}  // namespace
}  // namespace maralen::testing
