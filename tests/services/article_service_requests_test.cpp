#include "client_chain_fixture.h"
#include "services/article_service.h"

#include <functional>

namespace maralen::testing {
namespace {

const QString kListPath = QStringLiteral("/api/Articles");

Json articleJson(const std::string& id, const std::string& title = "Мақала") {
  return Json{{"id", id}, {"title", title}};
}

QStringList idsOf(const QList<ArticleModel>& articles) {
  QStringList out;
  for (const ArticleModel& article : articles) out << article.id;
  return out;
}

// The message of the failure `task` ends with; empty when it succeeds or
// fails with something that is not an AppError.
template <typename T>
QString failureOf(QCoro::Task<T> task, const std::function<bool(const AppError&)>& isExpected = {}) {
  try {
    runTask(std::move(task));
  } catch (const AppError& error) {
    if (isExpected && !isExpected(error)) return QStringLiteral("unexpected kind: ") + error.message();
    return error.message();
  }
  return QString();
}

template <typename E>
bool is(const AppError& error) {
  return dynamic_cast<const E*>(&error) != nullptr;
}

class ArticleRequestTest : public ClientChainTest {
 protected:
  void TearDown() override {
    if (gate) gate->release();
    ClientChainTest::TearDown();
  }

  QList<FakeRequest> requestsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r;
    return out;
  }

  ArticleService articles;
  std::shared_ptr<FakeGate> gate;
};

TEST_F(ArticleRequestTest, AListAsksWithTheQueryInItsOrderAndOnlyWhatWasGiven) {
  fake.route("GET", kListPath, FakeAnswer::json(Json::array()));
  const struct {
    const char* name;
    int pageSize;
    ArticleListQuery query;
    QString target;
  } rows[] = {
      {"only the page size", 40, {}, "?take=40"},
      {"skip 0 is not sent", 40, {.skip = 0}, "?take=40"},
      {"a negative skip is not sent", 10, {.skip = -3}, "?take=10"},
      {"everything",
       12,
       {.categorySlug = "ғылым", .type = "story", .author = "Абай", .skip = 24, .includeContent = true},
       "?take=12&skip=24&includeContent=true&slug=%D2%93%D1%8B%D0%BB%D1%8B%D0%BC&type=story&author=%D0%90%D0%B1%D0%B0%"
       "D0%B9"},
      {"delimiters stay inside their value", 8, {.categorySlug = "a&b=c d+e#f"}, "?take=8&slug=a%26b%3Dc%20d%2Be%23f"},
      {"the slug, the type and the author in that order whatever is given",
       5,
       {.type = "t", .author = "a"},
       "?take=5&type=t&author=a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.clearRequests();
    EXPECT_TRUE(runTask(articles.fetchArticles(row.pageSize, row.query)).isEmpty());
    ASSERT_EQ(requestsTo(kListPath).size(), 1);
    const FakeRequest request = requestsTo(kListPath).front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, kListPath + row.target);
    EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_EQ(request.header(u"Authorization"), std::nullopt);
  }
  // The slug decodes back to what was given.
  fake.clearRequests();
  runTask(articles.fetchArticles(8, {.categorySlug = "a&b=c d+e#f"}));
  EXPECT_EQ(requestsTo(kListPath).front().queryValue(u"slug"), std::optional<QString>("a&b=c d+e#f"));
}

TEST_F(ArticleRequestTest, TheTypeAndAuthorListsUseTheirPageSizes) {
  fake.route("GET", kListPath, FakeAnswer::json(Json::array({articleJson("1")})));
  EXPECT_EQ(idsOf(runTask(articles.fetchArticlesByType("story"))), QStringList({"1"}));
  EXPECT_EQ(idsOf(runTask(articles.fetchArticlesByAuthor("Мұхтар Әуезов"))), QStringList({"1"}));
  const QList<FakeRequest> sent = requestsTo(kListPath);
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].target, kListPath + "?take=8&type=story");
  EXPECT_EQ(sent[1].query, (QList<std::pair<QString, QString>>{{"take", "24"}, {"author", "Мұхтар Әуезов"}}));
}

TEST_F(ArticleRequestTest, AListIsFoundInTheAnswersShapesAndElementsThatDoNotReadAreDropped) {
  const Json two = Json::array({articleJson("1"), 5, articleJson("2")});
  Json badCategories = articleJson("bad");
  badCategories["categories"] = "not a list";
  const struct {
    const char* name;
    QByteArray body;
    QStringList ids;
  } rows[] = {
      {"a bare list", dumpJson(two), {"1", "2"}},
      {"items", dumpJson(Json{{"items", two}}), {"1", "2"}},
      {"data", dumpJson(Json{{"data", two}}), {"1", "2"}},
      {"result", dumpJson(Json{{"result", two}}), {"1", "2"}},
      {"articles", dumpJson(Json{{"articles", two}}), {"1", "2"}},
      {"the first key holding a list wins",
       dumpJson(Json{
           {"items", "x"}, {"result", Json::array({articleJson("r")})}, {"data", Json::array({articleJson("d")})}}),
       {"d"}},
      {"an empty list is a list", dumpJson(Json{{"items", Json::array()}, {"data", two}}), {}},
      {"one bad article keeps the others",
       dumpJson(Json::array({articleJson("1"), badCategories, articleJson("3")})),
       {"1", "3"}},
      {"no known key", dumpJson(Json{{"list", two}}), {}},
      {"a nested list is not searched", dumpJson(Json{{"data", Json{{"items", two}}}}), {}},
      {"not json", "<html>oops</html>", {}},
      {"blank", "  \n ", {}},
      {"empty", "", {}},
      {"a number", "42", {}},
      {"too deep to be a list", QByteArray(600, '[') + QByteArray(600, ']'), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.route("GET", kListPath, FakeAnswer::json(row.body));
    EXPECT_EQ(idsOf(runTask(articles.fetchArticles(20))), row.ids);
  }
}

TEST_F(ArticleRequestTest, AListFailsOnAnotherStatusOnBytesThatAreNotUtf8AndAfterThirtySeconds) {
  for (const int status : {500, 404, 201, 403}) {
    SCOPED_TRACE(status);
    fake.route("GET", kListPath, FakeAnswer::json(Json::array({articleJson("1")}), status));
    EXPECT_EQ(failureOf(articles.fetchArticles(20), is<ArticleServiceException>),
              QStringLiteral("Failed to fetch articles: %1").arg(status));
  }
  fake.route("GET", kListPath, FakeAnswer::json(QByteArray("[{\"id\": \"\xff\"}]")));
  EXPECT_FALSE(failureOf(articles.fetchArticles(20), is<FormatError>).isEmpty());

  gate = std::make_shared<FakeGate>();
  fake.route("GET", kListPath, FakeAnswer::stalled(gate));
  auto waiting = articles.fetchArticles(20);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the request to arrive"));
  clock->advance(ArticleService::kRequestDeadlineMs - 1);
  letEventsRun(20);
  EXPECT_FALSE(waiting.isReady());
  clock->advance(1);
  try {
    runTask(std::move(waiting));
    ADD_FAILURE() << "the list did not time out";
  } catch (const HttpException& error) {
    EXPECT_TRUE(error.isTimeout()) << error.message().toStdString();
  }
}

TEST_F(ArticleRequestTest, AListIsDecodedOffTheUiThread) {
  // A list large enough that decoding on the UI thread would be felt.
  Json list = Json::array();
  for (int i = 0; i < 200; ++i) {
    Json a = articleJson(std::to_string(i));
    a["contentJson"] = std::string(20'000, 'x');
    list.push_back(std::move(a));
  }
  fake.route("GET", kListPath, FakeAnswer::json(list));
  auto running = articles.fetchArticles(200, {.includeContent = true});
  int turns = 0;
  // The UI loop keeps turning while the list is read and decoded.
  ASSERT_TRUE(waitUntil(
      [&] {
        ++turns;
        return running.isReady();
      },
      "the list"));
  const QList<ArticleModel> got = runTask(std::move(running));
  ASSERT_EQ(got.size(), 200);
  EXPECT_EQ(got.back().contentJson, QString(20'000, 'x'));
  EXPECT_GT(turns, 1);
}

TEST_F(ArticleRequestTest, ADetailIsFoundInItsShapesAndStoredOffline) {
  const struct {
    const char* name;
    QByteArray body;
    std::optional<QString> id;  // none: no article
  } rows[] = {
      {"article", dumpJson(Json{{"article", Json{{"id", "7"}}}}), "7"},
      {"data", dumpJson(Json{{"data", articleJson("d")}, {"article", articleJson("a")}}), "d"},
      {"result", dumpJson(Json{{"result", articleJson("r")}}), "r"},
      {"item", dumpJson(Json{{"item", articleJson("i")}, {"id", "outer"}}), "i"},
      {"a data that is no object is passed over", dumpJson(Json{{"data", "x"}, {"item", articleJson("i")}}), "i"},
      {"the body itself by its id", dumpJson(Json{{"id", "self"}, {"data", 3}}), "self"},
      {"the body itself by its title", dumpJson(Json{{"title", "Тек тақырып"}}), ""},
      {"a message only", dumpJson(Json{{"message", "x"}}), std::nullopt},
      {"a list", dumpJson(Json::array({articleJson("1")})), std::nullopt},
      {"not json", "Not found", std::nullopt},
      {"blank", "   ", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.route("GET", kListPath + "/42", FakeAnswer::json(row.body));
    const std::optional<ArticleModel> got = runTask(articles.fetchArticle(" 42 "));
    EXPECT_EQ(got ? std::optional<QString>(got->id) : std::nullopt, row.id);
  }
  const QList<FakeRequest> sent = requestsTo(kListPath + "/42");
  ASSERT_EQ(sent.size(), std::size(rows));
  EXPECT_EQ(sent.front().target, kListPath + "/42");
  EXPECT_EQ(sent.front().header(u"Accept"), std::optional<QString>("application/json"));

  // A record received is kept for reading offline.
  Json full = articleJson("42", "Толық");
  full["contentJson"] = "[{\"text\":\"Мәтін\"}]";
  fake.route("GET", kListPath + "/42", FakeAnswer::json(full));
  const std::optional<ArticleModel> got = runTask(articles.fetchArticle("42"));
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(waitUntil([&] { return prefs->getString("article.cache.v1.42").has_value(); }, "the stored copy"));
  EXPECT_EQ(ArticleModel::fromJson(parseJson(*prefs->getString("article.cache.v1.42"))), *got);
}

TEST_F(ArticleRequestTest, ADetailFailsOnAnotherStatusOnBytesThatAreNotUtf8AndOnIdsThatAreNoPathSegment) {
  for (const int status : {500, 404, 204}) {
    SCOPED_TRACE(status);
    fake.route("GET", kListPath + "/9", FakeAnswer::json(articleJson("9"), status));
    EXPECT_EQ(failureOf(articles.fetchArticle("9"), is<ArticleServiceException>),
              QStringLiteral("Failed to fetch article: %1").arg(status));
  }
  fake.route("GET", kListPath + "/9", FakeAnswer::json(QByteArray("{\"id\": \"9\", \"title\": \"\xc3\x28\"}")));
  EXPECT_FALSE(failureOf(articles.fetchArticle("9"), is<FormatError>).isEmpty());

  fake.clearRequests();
  EXPECT_EQ(runTask(articles.fetchArticle("  ")), std::nullopt);
  EXPECT_FALSE(failureOf(articles.fetchArticle(".."), is<FormatError>).isEmpty());
  // A slash is part of the one segment, never a step to another path.
  fake.route("GET", kListPath + "/a/../b", FakeAnswer::json(articleJson("a/../b")));
  const std::optional<ArticleModel> slashed = runTask(articles.fetchArticle("a/../b"));
  ASSERT_TRUE(slashed.has_value());
  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(fake.requests().front().target, kListPath + "/a%2F..%2Fb");
}

TEST_F(ArticleRequestTest, ADisposedServiceFailsItsRequestsWithoutSendingThem) {
  articles.dispose();
  EXPECT_FALSE(failureOf(articles.fetchArticles(20), is<StateError>).isEmpty());
  EXPECT_FALSE(failureOf(articles.fetchArticle("1"), is<StateError>).isEmpty());
  EXPECT_EQ(fake.requestCount(), 0);
}

}  // namespace
}  // namespace maralen::testing
