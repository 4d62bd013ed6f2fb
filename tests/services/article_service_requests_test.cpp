/*
 * Runs ArticleService against a fake HTTP service and checks the requests it sends, the models it
 * returns and the errors it ends with. A test gives the fake an answer with route(), runs the
 * service's coroutine through runTask() or failureOf(), and then reads the recorded requests back.
 * Variants sit in tables of rows, and loops that count the requests of one row clear the record
 * first. The fake, the clock, the token store and the preferences come from ClientChainTest, so
 * the request deadline is reached by advancing the clock, not by waiting.
 */
#include "client_chain_fixture.h"
#include "services/article_service.h"
#include "services/auth_required_exception.h"

#include <functional>
#include <mutex>

namespace maralen::testing {
namespace {

// The address of the list and of creating; a single article, its read mark and its content address
// are built by appending to it.
const QString kListPath = QStringLiteral("/api/Articles");

// The smallest article the tests use: an id and a title. Tests that need more, or something
// broken, add keys to the returned object.
Json articleJson(const std::string& id, const std::string& title = "Мақала") {
  return Json{{"id", id}, {"title", title}};
}

// Reduces models to their ids in list order, so that one comparison shows which elements were
// kept, which were dropped and whether the order held.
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
    // A failure of the wrong kind comes back with a prefix, so a comparison with the exact message
    // fails and the test output shows what was thrown instead.
    if (isExpected && !isExpected(error)) return QStringLiteral("unexpected kind: ") + error.message();
    return error.message();
  }
  return QString();
}

// Made to be passed as the isExpected argument of failureOf(). The dynamic_cast also accepts
// classes derived from E.
template <typename E>
bool is(const AppError& error) {
  return dynamic_cast<const E*>(&error) != nullptr;
}

// Adds the service under test and an optional gate to the shared client fixture. The gate stays
// null unless a test stalls an answer with it.
class ArticleRequestTest : public ClientChainTest {
 protected:
  void TearDown() override {
    // Runs before the base class tears down, so that an answer still held at the gate is let go
    // first, also when an ASSERT has ended the test early.
    if (gate) gate->release();
    ClientChainTest::TearDown();
  }

  // Matches on the path alone. The query belongs to the target, so a request for
  // "/api/Articles?take=40" is found under kListPath.
  QList<FakeRequest> requestsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r;
    return out;
  }

  ArticleService articles;
  std::shared_ptr<FakeGate> gate;
};

// Compares the whole target as text, which fixes the order take, skip, includeContent, slug, type,
// author as well as the percent-encoding. Parameters that were not given must be absent rather
// than empty.
TEST_F(ArticleRequestTest, AListAsksWithTheQueryInItsOrderAndOnlyWhatWasGiven) {
  fake.route("GET", kListPath, FakeAnswer::json(Json::array()));
  // The delimiter row shows why encoding matters: "a&b=c d+e#f" must become
  // "a%26b%3Dc%20d%2Be%23f". A bare & would start another parameter, a bare # would end the query,
  // and a bare + could be read back as a space.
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
    // Without this the requests of earlier rows would still be counted, and the size check below
    // would fail from the second row on.
    fake.clearRequests();
    EXPECT_TRUE(runTask(articles.fetchArticles(row.pageSize, row.query)).isEmpty());
    ASSERT_EQ(requestsTo(kListPath).size(), 1);
    const FakeRequest request = requestsTo(kListPath).front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, kListPath + row.target);
    EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
    // Reading a list carries no token; only the Accept header is expected.
    EXPECT_EQ(request.header(u"Authorization"), std::nullopt);
  }
  // The slug decodes back to what was given.
  fake.clearRequests();
  runTask(articles.fetchArticles(8, {.categorySlug = "a&b=c d+e#f"}));
  EXPECT_EQ(requestsTo(kListPath).front().queryValue(u"slug"), std::optional<QString>("a&b=c d+e#f"));
}

// No page size is passed here, so the targets show the service's own: 8 for a type and 24 for an
// author.
TEST_F(ArticleRequestTest, TheTypeAndAuthorListsUseTheirPageSizes) {
  fake.route("GET", kListPath, FakeAnswer::json(Json::array({articleJson("1")})));
  EXPECT_EQ(idsOf(runTask(articles.fetchArticlesByType("story"))), QStringList({"1"}));
  EXPECT_EQ(idsOf(runTask(articles.fetchArticlesByAuthor("Мұхтар Әуезов"))), QStringList({"1"}));
  const QList<FakeRequest> sent = requestsTo(kListPath);
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].target, kListPath + "?take=8&type=story");
  // Compares the decoded pairs instead of the raw target, so the Cyrillic name and its space can
  // be written plainly.
  EXPECT_EQ(sent[1].query, (QList<std::pair<QString, QString>>{{"take", "24"}, {"author", "Мұхтар Әуезов"}}));
}

TEST_F(ArticleRequestTest, AListIsFoundInTheAnswersShapesAndElementsThatDoNotReadAreDropped) {
  // The 5 between the two articles is no object. Rows that expect "1" and "2" therefore also prove
  // that such an element is dropped without ending the list.
  const Json two = Json::array({articleJson("1"), 5, articleJson("2")});
  Json badCategories = articleJson("bad");
  // A categories value that is not a list makes this one article unreadable, and the whole article
  // is dropped, not just the field.
  badCategories["categories"] = "not a list";
  // A wrapper key counts only if it holds a list. With items "x", data [d] and result [r], items
  // is passed over and data is taken before result. An empty items list does count, so the search
  // ends there and the two articles under data are not used. Bodies without a usable list give an
  // empty result, not an error.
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
    // Routing the same method and path again puts this row's answer in place of the previous one.
    fake.route("GET", kListPath, FakeAnswer::json(row.body));
    EXPECT_EQ(idsOf(runTask(articles.fetchArticles(20))), row.ids);
  }
}

TEST_F(ArticleRequestTest, AListFailsOnAnotherStatusOnBytesThatAreNotUtf8AndAfterThirtySeconds) {
  // The body is a good list each time, so only the status can cause the failure. Even 201 is
  // refused: a list is accepted with 200 alone among the statuses tried in this file.
  for (const int status : {500, 404, 201, 403}) {
    SCOPED_TRACE(status);
    fake.route("GET", kListPath, FakeAnswer::json(Json::array({articleJson("1")}), status));
    EXPECT_EQ(failureOf(articles.fetchArticles(20), is<ArticleServiceException>),
              QStringLiteral("Failed to fetch articles: %1").arg(status));
  }
  // The byte 0xFF occurs nowhere in valid UTF-8. Such bytes end in an error, unlike the text that
  // is merely not JSON, which reads as an empty list.
  fake.route("GET", kListPath, FakeAnswer::json(QByteArray("[{\"id\": \"\xff\"}]")));
  EXPECT_FALSE(failureOf(articles.fetchArticles(20), is<FormatError>).isEmpty());

  gate = std::make_shared<FakeGate>();
  fake.route("GET", kListPath, FakeAnswer::stalled(gate));
  auto waiting = articles.fetchArticles(20);
  // The request must be under way before the clock moves; otherwise the advance could pass before
  // the deadline has been set.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the request to arrive"));
  // Checks the deadline from both sides: one millisecond short of it the task is still waiting,
  // and the last millisecond ends it. The events run in between give a timer that fires too early
  // the chance to show itself.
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
  // 200 articles of 20,000 characters each make a body of about 4 MB.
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
        // The predicate runs once per turn of the wait. More than one turn means that the task was
        // not finished at the first look and that the loop went on in the meantime.
        ++turns;
        return running.isReady();
      },
      "the list"));
  const QList<ArticleModel> got = runTask(std::move(running));
  ASSERT_EQ(got.size(), 200);
  // The last article is checked in full length, which shows that the long contents came through
  // the decoding uncut.
  EXPECT_EQ(got.back().contentJson, QString(20'000, 'x'));
  EXPECT_GT(turns, 1);
}

// A wrapped article is looked for before the body itself: with item {id "i"} and an outer id, the
// inner one wins, and data wins over article. The body counts as an article if it has an id or a
// title. With a title alone the id is an empty string, which the table keeps apart from nullopt,
// no article at all.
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
    // The id is given with blanks around it, while the route is "/42": the request is answered
    // only because the id is trimmed first.
    const std::optional<ArticleModel> got = runTask(articles.fetchArticle(" 42 "));
    EXPECT_EQ(got ? std::optional<QString>(got->id) : std::nullopt, row.id);
  }
  const QList<FakeRequest> sent = requestsTo(kListPath + "/42");
  // The record is not cleared in the loop, so this size shows that each row sent exactly one
  // request.
  ASSERT_EQ(sent.size(), std::size(rows));
  EXPECT_EQ(sent.front().target, kListPath + "/42");
  EXPECT_EQ(sent.front().header(u"Accept"), std::optional<QString>("application/json"));

  // A record received is kept for reading offline.
  Json full = articleJson("42", "Толық");
  full["contentJson"] = "[{\"text\":\"Мәтін\"}]";
  fake.route("GET", kListPath + "/42", FakeAnswer::json(full));
  const std::optional<ArticleModel> got = runTask(articles.fetchArticle("42"));
  ASSERT_TRUE(got.has_value());
  // The fetch may return before the copy is written, so the test waits for the key to appear
  // instead of reading it at once.
  ASSERT_TRUE(waitUntil([&] { return prefs->getString("article.cache.v1.42").has_value(); }, "the stored copy"));
  // The stored text must read back to an equal model, so a field lost in writing or reading it
  // would show here.
  EXPECT_EQ(ArticleModel::fromJson(parseJson(*prefs->getString("article.cache.v1.42"))), *got);
}

TEST_F(ArticleRequestTest, ADetailFailsOnAnotherStatusOnBytesThatAreNotUtf8AndOnIdsThatAreNoPathSegment) {
  // The 204 is refused as well, although it is a success status: a single article is not accepted
  // with it.
  for (const int status : {500, 404, 204}) {
    SCOPED_TRACE(status);
    fake.route("GET", kListPath + "/9", FakeAnswer::json(articleJson("9"), status));
    EXPECT_EQ(failureOf(articles.fetchArticle("9"), is<ArticleServiceException>),
              QStringLiteral("Failed to fetch article: %1").arg(status));
  }
  // In UTF-8 0xC3 opens a two-byte character and needs a byte from 0x80 to 0xBF after it; 0x28 is
  // a plain "(", so the text cannot be decoded.
  fake.route("GET", kListPath + "/9", FakeAnswer::json(QByteArray("{\"id\": \"9\", \"title\": \"\xc3\x28\"}")));
  EXPECT_FALSE(failureOf(articles.fetchArticle("9"), is<FormatError>).isEmpty());

  // Cleared before the blank id and the "..", so the single request counted further down also
  // proves that neither of them was sent.
  fake.clearRequests();
  // A blank id is simply no article, while ".." is an error: as a path segment it would point to
  // the parent address.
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
  // After dispose() a call still returns a task, and the failure comes out when that task is run.
  // The zero count shows that nothing was sent before it.
  articles.dispose();
  EXPECT_FALSE(failureOf(articles.fetchArticles(20), is<StateError>).isEmpty());
  EXPECT_FALSE(failureOf(articles.fetchArticle("1"), is<StateError>).isEmpty());
  EXPECT_EQ(fake.requestCount(), 0);
}

// --- The read mark ---------------------------------------------------------------

TEST_F(ArticleRequestTest, TheReadMarkIsOnePostWhoseAnswerAndFailuresAreIgnored) {
  const QString path = kListPath + "/5/read";
  // runTask() would pass an exception on and fail the test, so reaching the checks with 500 and
  // 404 proves that these answers are swallowed.
  for (const int status : {200, 500, 404}) {
    SCOPED_TRACE(status);
    fake.clearRequests();
    fake.route("POST", path, FakeAnswer::json(Json{{"ok", false}}, status));
    runTask(articles.recordRead(" 5 "));
    ASSERT_EQ(requestsTo(path).size(), 1);
    EXPECT_EQ(requestsTo(path).front().method, "POST");
    EXPECT_EQ(requestsTo(path).front().header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_TRUE(requestsTo(path).front().body.isEmpty());
  }
  // Three calls that must end quietly without a request: a blank id, an id that is no path
  // segment, and a call after dispose(). The dispose comes last because the service sends nothing
  // afterwards.
  fake.clearRequests();
  runTask(articles.recordRead("  "));
  runTask(articles.recordRead(".."));
  articles.dispose();
  runTask(articles.recordRead("5"));
  EXPECT_EQ(fake.requestCount(), 0);
}

// --- Creating and saving ----------------------------------------------------------

TEST_F(ArticleRequestTest, CreatingNeedsATokenAndSendsTheBodyInItsKeyOrder) {
  // A token of blanks counts as none. The count after the loop shows that the refusal comes before
  // sending.
  for (const char* token : {"", "   "}) {
    EXPECT_EQ(failureOf(articles.createArticle("T", "[]", "", token), is<AuthRequiredException>),
              "Authorization required");
  }
  EXPECT_EQ(fake.requestCount(), 0);

  fake.route("POST", kListPath, FakeAnswer::json(Json{{"data", articleJson("new")}}, 201));
  // The bodies are compared byte by byte, so key order matters. The title keeps its outer blanks,
  // and contentJson travels as a string with escaped quotes, not as nested JSON. A blank picture
  // leaves thumbnailUrl out, while the text "null" is sent as ordinary text.
  const struct {
    const char* name;
    QString thumbnail;
    QByteArray body;
  } rows[] = {
      {"no picture", "  ", R"({"title":" Тақырып ","contentJson":"[{\"t\":1}]","isActive":true})"},
      {"a cleaned picture", R"( "wwwroot\uploads\a.png" )",
       R"({"title":" Тақырып ","contentJson":"[{\"t\":1}]","isActive":true,"thumbnailUrl":"/uploads/a.png"})"},
      {"a placeholder is kept", "null",
       R"({"title":" Тақырып ","contentJson":"[{\"t\":1}]","isActive":true,"thumbnailUrl":"null"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.clearRequests();
    const std::optional<ArticleModel> made =
        runTask(articles.createArticle(" Тақырып ", R"([{"t":1}])", row.thumbnail, "tok-1"));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->id, "new");
    ASSERT_EQ(fake.requests().size(), 1);
    const FakeRequest request = fake.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kListPath);
    EXPECT_EQ(request.body, row.body);
    EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_EQ(request.header(u"Content-Type"), std::optional<QString>("application/json"));
    EXPECT_EQ(request.header(u"Authorization"), std::optional<QString>("Bearer tok-1"));
  }
}

TEST_F(ArticleRequestTest, CreatingAnswersByStatus) {
  // Each of these letters takes two bytes in UTF-8, so 250 characters are 500 bytes. The expected
  // message keeps 200 characters, which shows that the cut counts characters and splits none.
  const QString longBody = QString(250, QChar(u'ә'));
  // Success does not need an article: a 204 or a body without one gives nullopt. 401 and 403 give
  // a fixed message without the body, and the other failures carry the status and the trimmed
  // body.
  const struct {
    const char* name;
    FakeAnswer answer;
    std::optional<QString> id;  // the article made, when it succeeds
    QString failure;            // the message, when it fails
    bool authRequired;
  } rows[] = {
      {"200", FakeAnswer::json(articleJson("a")), "a", "", false},
      {"201 wrapped", FakeAnswer::json(Json{{"article", articleJson("b")}}, 201), "b", "", false},
      {"204 without a body", FakeAnswer::text("", "text/plain", 204), std::nullopt, "", false},
      {"200 without an article", FakeAnswer::json(Json{{"message", "ok"}}), std::nullopt, "", false},
      {"401", FakeAnswer::json(Json{{"m", "x"}}, 401), std::nullopt, "Authorization required", true},
      {"403", FakeAnswer::json(Json{{"m", "x"}}, 403), std::nullopt, "Authorization required", true},
      {"500", FakeAnswer::text("  boom  ", "text/plain", 500), std::nullopt, "Create article failed: 500 boom", false},
      {"400 with a long body", FakeAnswer::text(longBody.toUtf8(), "text/plain", 400), std::nullopt,
       "Create article failed: 400 " + longBody.left(200) + "...", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.route("POST", kListPath, row.answer);
    // An empty failure text marks a row that should succeed.
    if (row.failure.isEmpty()) {
      const std::optional<ArticleModel> made = runTask(articles.createArticle("T", "[]", "", "tok"));
      EXPECT_EQ(made ? std::optional<QString>(made->id) : std::nullopt, row.id);
    } else {
      const auto expected = row.authRequired ? is<AuthRequiredException> : is<ArticleServiceException>;
      EXPECT_EQ(failureOf(articles.createArticle("T", "[]", "", "tok"), expected), row.failure);
    }
  }
}

// Answers the edit requests with the statuses given, in order; every later
// request gets the last one. Successes carry an article, failures "denied".
FakeHandler scriptedEdits(QList<int> statuses) {
  // Held by a shared pointer, because the handler is copied into two routes and the copies must
  // advance one common count.
  struct Script {
    // Guards the count, so that requests answered at the same time cannot take the same step
    // twice.
    std::mutex mutex;
    QList<int> statuses;
    qsizetype used = 0;
  };
  auto script = std::make_shared<Script>();
  script->statuses = std::move(statuses);
  return [script](const FakeRequest&) {
    std::lock_guard lock(script->mutex);
    // The index stops at the last entry: with {405} four requests all read index 0. The list must
    // hold at least one status, since an empty one would give index -1.
    const int status = script->statuses.at(std::min<qsizetype>(script->used++, script->statuses.size() - 1));
    if (status >= 200 && status < 300) return FakeAnswer::json(Json{{"data", articleJson("e1", "Сақталды")}}, status);
    return FakeAnswer::text("denied", "text/plain", status);
  };
}

// Only 404 and 405 lead on to the next address. With {404, 404, 200} the item's PUT and PATCH miss
// and the PUT to its content address succeeds, which makes three requests. Any other failure in
// the table ends the tries at once, with its own status in the message.
TEST_F(ArticleRequestTest, SavingTriesTheFourAddressesUntilOneTakesIt) {
  const QString item = kListPath + "/e1";
  const QString content = item + "/content";
  const QStringList all = {"PUT " + item, "PATCH " + item, "PUT " + content, "PATCH " + content};
  const struct {
    const char* name;
    QList<int> statuses;
    int sent;
    QString failure;  // empty: saved
    bool authRequired;
  } rows[] = {
      {"the first takes it", {200}, 1, "", false},
      {"the content address after two misses", {404, 404, 200}, 3, "", false},
      {"202 and 204 are taken too", {405, 202}, 2, "", false},
      {"405 everywhere", {405}, 4, "Update article failed: 405 denied", false},
      {"another status ends the tries", {404, 500}, 2, "Update article failed: 500 denied", false},
      {"403 stops at once", {403}, 1, "Өңдеуге рұқсат жоқ (403). denied", true},
      {"401 after a miss", {404, 401}, 2, "Өңдеуге рұқсат жоқ (401). denied", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.clearRequests();
    // A new handler for each row starts again at that row's first status. Both routes get the same
    // one, so the script runs on when the service moves from the item to its content address.
    const FakeHandler edits = scriptedEdits(row.statuses);
    fake.route("*", item, edits);
    fake.route("*", content, edits);
    auto saving = articles.updateArticleContent({.id = " e1 ", .title = "T", .contentJson = "[]"});
    if (row.failure.isEmpty()) {
      const std::optional<ArticleModel> saved = runTask(std::move(saving));
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ(saved->title, "Сақталды");
    } else {
      const auto expected = row.authRequired ? is<AuthRequiredException> : is<ArticleServiceException>;
      EXPECT_EQ(failureOf(std::move(saving), expected), row.failure);
    }
    QStringList sent;
    for (const FakeRequest& r : fake.requests()) sent << r.method + " " + r.path;
    // Compares method and path of each request with the first row.sent entries, so a skipped,
    // repeated or swapped try fails as well as a wrong number.
    EXPECT_EQ(sent, all.mid(0, row.sent));
  }
  EXPECT_EQ(failureOf(articles.updateArticleContent({.id = "  "}), is<ArticleServiceException>), "Article ID missing");
}

TEST_F(ArticleRequestTest, SavingSendsTheTrimmedFieldsInTheirOrderAndTheStoredToken) {
  const QString item = kListPath + "/e1";
  fake.route("PUT", item, FakeAnswer::text("", "text/plain", 204));
  // Mixes the cleaning rules: text fields lose their outer blanks, but contentJson goes out as it
  // is. The thumbnail loses blanks, quotes and "./" and becomes "img/a.png". The cover loses only
  // the "~", so "~/wwwroot/c.jpg" becomes "/wwwroot/c.jpg" with the folder name kept.
  const ArticleContentUpdate full{.id = " e1 ",
                                  .title = "  Жаңа  ",
                                  .contentJson = " [1] ",
                                  .isActive = false,
                                  .summary = " Қысқа ",
                                  .thumbnailUrl = " './img/a.png' ",
                                  .coverImageUrl = "~/wwwroot/c.jpg",
                                  .author = " Абай ",
                                  .tags = " a, b ",
                                  .contentTags = " c "};
  // The second row does not set isActive, and true is sent. Its blank summary and its author of a
  // single tab are left out instead of being sent empty.
  const struct {
    const char* name;
    std::optional<QString> token;
    ArticleContentUpdate update;
    QByteArray body;
  } rows[] = {
      {"every field, with a token", QStringLiteral(" tok-2 "), full,
       R"({"id":"e1","title":"Жаңа","contentJson":" [1] ","isActive":false,"summary":"Қысқа",)"
       R"("thumbnailUrl":"img/a.png","coverImageUrl":"/wwwroot/c.jpg","author":"Абай","tags":"a, b","contentTags":"c"})"},
      {"blank fields are left out, without a token",
       std::nullopt,
       {.id = "e1", .title = "T", .contentJson = "[]", .summary = "  ", .author = "\t"},
       R"({"id":"e1","title":"T","contentJson":"[]","isActive":true})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.clearRequests();
    // The store keeps its token between rows, so a row without one has to delete what the row
    // before it wrote.
    if (row.token)
      runTask(tokens->writeToken(*row.token));
    else
      runTask(tokens->deleteToken());
    // The 204 has no body, so a successful save returns no article here.
    EXPECT_EQ(runTask(articles.updateArticleContent(row.update)), std::nullopt);
    ASSERT_EQ(fake.requests().size(), 1);
    const FakeRequest request = fake.requests().front();
    EXPECT_EQ(request.body, row.body);
    EXPECT_EQ(request.header(u"Content-Type"), std::optional<QString>("application/json"));
    EXPECT_EQ(request.header(u"Accept"), std::optional<QString>("application/json"));
    // Saving without a stored token still sends the request, just without this header, unlike
    // creating, which refuses. The stored " tok-2 " appears without its blanks.
    EXPECT_EQ(request.header(u"Authorization"),
              row.token ? std::optional<QString>("Bearer tok-2") : std::optional<QString>());
  }
}

// --- Texts sent and shown ----------------------------------------------------------

TEST_F(ArticleRequestTest, MediaPathsAreCleanedForTheServer) {
  // Quotes go only as a matching pair, so "mixed' stays as it is and so does a lone quote; blanks
  // inside a removed pair are trimmed too. Backslashes are turned before the prefix is looked at:
  // wwwroot\a.png becomes wwwroot/a.png and then /a.png. The folder name matches in any letter
  // case.
  const struct {
    QString raw;
    QString clean;
  } rows[] = {
      {"", ""},
      {"   ", ""},
      {" /uploads/a.png ", "/uploads/a.png"},
      {R"("  /a.png ")", "/a.png"},
      {"'b.png'", "b.png"},
      {R"("mixed')", R"("mixed')"},
      {R"(")", R"(")"},
      {R"("")", ""},
      {R"(uploads\x\y.png)", "uploads/x/y.png"},
      {"~/uploads/a.png", "/uploads/a.png"},
      {"./uploads/a.png", "uploads/a.png"},
      {"WwwRoot/uploads/a.png", "/uploads/a.png"},
      {R"(wwwroot\a.png)", "/a.png"},
      {"null", "null"},
      {"https://x.kz/a.png", "https://x.kz/a.png"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(ArticleService::normalizeMediaPath(row.raw), row.clean) << row.raw.toStdString();
}

TEST_F(ArticleRequestTest, ABodySnippetIsTrimmedAndCutAtTwoHundredCharacters) {
  const QString ks = QString(300, QChar(u'қ'));
  // Exactly 200 characters stay whole, and dots appear only when something was cut: 250 give 200
  // plus "...". The last row holds 600 bytes but 300 characters, so a count in bytes would cut it
  // too early.
  const struct {
    QByteArray body;
    QString snippet;
  } rows[] = {
      {"", ""},
      {"  \n ", ""},
      {"  short  ", "short"},
      {QByteArray(200, 'a'), QString(200, 'a')},
      {QByteArray(250, 'b'), QString(200, 'b') + "..."},
      {ks.toUtf8(), ks.left(200) + "..."},
  };
  for (const auto& row : rows) EXPECT_EQ(ArticleService::safeBodySnippet(row.body), row.snippet);
}

}  // namespace
}  // namespace maralen::testing
