// The unified search's corpus over the fake service: the seed from the
// home, the three loads that may each fail without losing what is there,
// the de-duplication rules, the query field's changes, and the warning that
// keeps a failure's addresses and secrets out of sight.
#include "controllers/home/home_search_state.h"

#include "platform/http_client.h"
#include "services/book_remote_api.h"
#include "services/client_chain_fixture.h"

#include <QTcpServer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

BookModel book(const QString& id, qint64 updatedAt = 0, const QString& title = QStringLiteral("Кітап")) {
  BookModel out;
  out.id = id;
  out.title = title;
  out.updatedAt = updatedAt;
  return out;
}

ArticleModel article(const QString& id, const QString& title = QStringLiteral("Мақала")) {
  ArticleModel out;
  out.id = id;
  out.title = title;
  return out;
}

Course course(const QString& id, std::optional<QString> updated, std::optional<QString> created = std::nullopt,
              const QString& title = QStringLiteral("Курс")) {
  Course out;
  out.courseId = id;
  out.title = title;
  if (updated) out.updatedAt = RecordDateTime::parseIso(*updated);
  if (created) out.createdAt = RecordDateTime::parseIso(*created);
  return out;
}

QStringList bookTitles(const QList<BookModel>& books) {
  QStringList out;
  for (const BookModel& b : books) out << b.id.trimmed() + u'=' + b.title;
  return out;
}
QStringList articleIds(const QList<ArticleModel>& articles) {
  QStringList out;
  for (const ArticleModel& a : articles) out << a.id.trimmed();
  return out;
}
QStringList courseTitles(const QList<Course>& courses) {
  QStringList out;
  for (const Course& c : courses) out << c.courseId.trimmed() + u'=' + c.title;
  return out;
}

Json listOf(const QList<BookModel>& books) {
  Json out = Json::array();
  for (const BookModel& b : books) out.push_back(b.toJson());
  return out;
}
Json listOf(const QList<ArticleModel>& articles) {
  Json out = Json::array();
  for (const ArticleModel& a : articles) out.push_back(a.toJson());
  return out;
}
// A client whose every request fails with `text`, as a transport failure
// reads when the failure's own words name where it went.
class FailingClient final : public HttpClient {
 public:
  explicit FailingClient(QString text) : text_(std::move(text)) {}
  QCoro::Task<StreamedResponse> send(HttpRequest request) override {
    (void)request;
    if (!text_.isEmpty()) throw AppError(text_);
    co_return StreamedResponse();
  }
  void close() override {}

 private:
  QString text_;
};

Json catalogueOf(const QList<Course>& courses) {
  Json items = Json::array();
  for (const Course& c : courses) items.push_back(c.toJson());
  return Json{{"items", items}};
}

TEST(HomeSearchCorpusRules, EachListKeepsOneItemPerTrimmedIdByItsOwnRule) {
  // Books: the greater or equal update time wins, in the first one's place.
  EXPECT_EQ(
      bookTitles(HomeSearchScreenState::dedupeBooks(
          {book("b1", 5, "ескі"), book("b2", 1), book(" b1 ", 5, "жаңа"), book("  "), book("b1", 4, "одан ескі")})),
      QStringList({"b1=жаңа", "b2=Кітап"}));
  EXPECT_EQ(bookTitles(HomeSearchScreenState::dedupeBooks({book("b1", 9, "жаңа"), book("b1\t", 3, "ескі")})),
            QStringList({"b1=жаңа"}));

  // Articles: hidden ids never enter, a repeat is merged into the first.
  const QList<ArticleModel> articles = HomeSearchScreenState::dedupeArticles(
      {article("a1"), article(" a2"), article("a1 "), article(""), article("a3")}, {QStringLiteral("a3")});
  EXPECT_EQ(articleIds(articles), QStringList({"a1", "a2"}));

  // Courses: a later one wins unless it is older; undated is 1 January 2000.
  const struct {
    const char* name;
    QList<Course> courses;
    QStringList kept;
  } cases[] = {
      {"newer replaces",
       {course("c1", "2024-01-01T00:00:00Z", std::nullopt, "ескі"),
        course("c1", "2024-02-01T00:00:00Z", std::nullopt, "жаңа")},
       {"c1=жаңа"}},
      {"older is ignored",
       {course("c1", "2024-02-01T00:00:00Z", std::nullopt, "жаңа"),
        course(" c1", "2024-01-01T00:00:00Z", std::nullopt, "ескі")},
       {"c1=жаңа"}},
      {"created stands in",
       {course("c1", std::nullopt, "2023-05-01T00:00:00Z", "бірінші"),
        course("c1", std::nullopt, "2023-06-01T00:00:00Z", "екінші")},
       {"c1=екінші"}},
      {"undated loses to a dated one before it",
       {course("c1", "2010-01-01T00:00:00Z", std::nullopt, "датасы бар"),
        course("c1", std::nullopt, std::nullopt, "датасыз")},
       {"c1=датасы бар"}},
      {"undated replaces undated",
       {course("c1", std::nullopt, std::nullopt, "бірінші"), course("c1", std::nullopt, std::nullopt, "екінші")},
       {"c1=екінші"}},
      {"blank ids dropped", {course(" ", std::nullopt), course("c2", std::nullopt)}, {"c2=Курс"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(courseTitles(HomeSearchScreenState::dedupeCourses(c.courses)), c.kept) << c.name;

  EXPECT_EQ(HomeSearchScreenState::errorText(QStringLiteral("Exception: Failed to fetch articles: 500")),
            QStringLiteral("Failed to fetch articles: 500"));
  EXPECT_EQ(HomeSearchScreenState::errorText(QStringLiteral("Failed: Exception: x Exception: y")),
            QStringLiteral("Failed: x Exception: y"));
}

class HomeSearchStateTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    clock->setTimeZone(QTimeZone("Asia/Almaty"));
  }

  std::unique_ptr<HomeSearchScreenState> make() {
    HomeSearchInputs in;
    in.books = {book("b1", 5, "үйдегі"), book("b2", 1)};
    in.articleSeeds = {article("a1", "үйдегі"), article("a2"), article("h1")};
    in.hiddenArticleIds = {QStringLiteral("h1"), QStringLiteral("h2")};
    auto state = std::make_unique<HomeSearchScreenState>(in);
    QObject::connect(state.get(), &HomeSearchScreenState::changed, [this] { ++changes; });
    return state;
  }

  void serveAll() {
    fake.route("GET", "/api/Books", FakeAnswer::json(listOf({book(" b1", 9, "серверден"), book("b3", 2)})));
    fake.route("GET", "/api/Articles", FakeAnswer::json(listOf({article("a1"), article("a3"), article("h2")})));
    fake.route("GET", "/api/Course",
               FakeAnswer::json(catalogueOf({course("c1", "2024-01-01T00:00:00Z"), course("c2", std::nullopt)})));
  }

  // Runs the clock on until the refresh is over (the course retry waits).
  ::testing::AssertionResult settle(HomeSearchScreenState& state) {
    for (int i = 0; i < 400; ++i) {
      letEventsRun(0);
      if (!state.isLoading()) return ::testing::AssertionSuccess();
      clock->advance(50);
    }
    return ::testing::AssertionFailure() << "the refresh did not end";
  }

  int requestsTo(const QString& path) const {
    int n = 0;
    for (const FakeRequest& r : fake.requests()) n += r.path == path;
    return n;
  }

  int changes = 0;
};

TEST_F(HomeSearchStateTest, TheSeedIsSearchableAtOnceAndTheRefreshMergesTheServersLists) {
  serveAll();
  auto state = make();
  state->start();
  // The seed at once, hidden articles left out; the refresh under way.
  EXPECT_EQ(bookTitles(state->books()), QStringList({"b1=үйдегі", "b2=Кітап"}));
  EXPECT_EQ(articleIds(state->articles()), QStringList({"a1", "a2"}));
  EXPECT_TRUE(state->isLoading());
  ASSERT_TRUE(settle(*state));
  EXPECT_EQ(bookTitles(state->books()), QStringList({"b1=серверден", "b2=Кітап", "b3=Кітап"}));
  EXPECT_EQ(articleIds(state->articles()), QStringList({"a1", "a2", "a3"}));
  EXPECT_EQ(courseTitles(state->courses()), QStringList({"c1=Курс", "c2=Курс"}));
  EXPECT_FALSE(state->error().has_value());
  // What was asked.
  bool sawArticles = false, sawCourses = false;
  for (const FakeRequest& r : fake.requests()) {
    if (r.path == u"/api/Articles") sawArticles = r.queryValue(u"take") == QStringLiteral("200");
    if (r.path == u"/api/Course")
      sawCourses = r.queryValue(u"pageSize") == QStringLiteral("200") &&
                   r.queryValue(u"pageNumber") == QStringLiteral("1") &&
                   r.queryValue(u"isPublished") == QStringLiteral("true");
  }
  EXPECT_TRUE(sawArticles);
  EXPECT_TRUE(sawCourses);

  // A second refresh while one runs does nothing.
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/Articles", FakeAnswer::stalled(gate));
  const int books = requestsTo(QStringLiteral("/api/Books"));
  auto first = state->refreshSearchCorpus();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the stalled articles"));
  auto second = state->refreshSearchCorpus();
  EXPECT_TRUE(second.isReady());
  gate->release();
  ASSERT_TRUE(settle(*state));
  EXPECT_EQ(requestsTo(QStringLiteral("/api/Books")), books + 1);
}

TEST_F(HomeSearchStateTest, FailedLoadsNeverLoseTheCorpusAndTheFirstFailureIsShown) {
  serveAll();
  auto state = make();
  state->start();
  ASSERT_TRUE(settle(*state));
  const QStringList coursesShown = courseTitles(state->courses());
  ASSERT_EQ(coursesShown.size(), 2);

  // Books fail at once; the articles are held back and fail later; the
  // courses fail after their retry.
  fake.route("GET", "/api/Books", FakeAnswer::json(Json{{"message", "no"}}, 500));
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/Articles", FakeAnswer::json(Json::object(), 503).withStall(gate));
  fake.route("GET", "/api/Course", FakeAnswer::json(Json::object(), 404));
  auto refreshing = state->refreshSearchCorpus();
  EXPECT_FALSE(state->error().has_value()) << "cleared when a refresh starts";
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the held articles"));
  ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/api/Books")) >= 3; }, "both book routes"));
  letEventsRun(20);
  gate->release();
  ASSERT_TRUE(settle(*state));
  runTask(refreshing);
  EXPECT_EQ(state->error(), std::optional<QString>(QStringLiteral("Failed to fetch books: HTTP 500")));
  EXPECT_EQ(bookTitles(state->books()), QStringList({"b1=серверден", "b2=Кітап", "b3=Кітап"}));
  EXPECT_EQ(articleIds(state->articles()), QStringList({"a1", "a2", "a3"}));
  EXPECT_EQ(courseTitles(state->courses()), coursesShown) << "a failed course list keeps what was shown";

  // The plain failures lose their "Exception: " prefix.
  fake.route("GET", "/api/Books", FakeAnswer::json(listOf(QList<BookModel>{})));
  fake.route("GET", "/api/Articles", FakeAnswer::json(Json::object(), 500));
  state->run(state->refreshSearchCorpus(), QStringLiteral("again"));
  ASSERT_TRUE(settle(*state));
  EXPECT_EQ(state->error(), std::optional<QString>(QStringLiteral("Failed to fetch articles: 500")));
  // A course list that loads, even empty, is the one shown.
  fake.route("GET", "/api/Course", FakeAnswer::json(catalogueOf({})));
  state->run(state->refreshSearchCorpus(), QStringLiteral("again"));
  ASSERT_TRUE(settle(*state));
  EXPECT_TRUE(state->courses().isEmpty());
}

TEST_F(HomeSearchStateTest, TheWarningHidesTheAddressesAndSecretsOfTheFailure) {
  serveAll();
  const QString prefix = QStringLiteral("Толық corpus жаңартуы кезінде қате болды: ");
  const struct {
    const char* name;
    QString failure;
    QStringList hidden;
    QString kept;
  } cases[] = {
      {"an address with its port",
       QStringLiteral("HTTP request to 10.20.30.40:8443 failed: connection refused"),
       {"10.20.30.40", "8443"},
       QStringLiteral("connection refused")},
      {"an IP origin",
       QStringLiteral("refused by https://192.168.7.9:5008/api/Books"),
       {"192.168.7.9", "5008"},
       QStringLiteral("/api/Books")},
      {"a bearer token",
       QStringLiteral("401 for Authorization: Bearer abcdefghijklmnop1234"),
       {"abcdefghijklmnop1234"},
       QStringLiteral("401")},
      {"a JWT",
       QStringLiteral("session eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJl expired"),
       {"eyJhbGciOiJIUzI1NiJ9", "c2lnbmF0dXJl"},
       QStringLiteral("expired")},
      {"a token in a query",
       QStringLiteral("GET /api/Books?access_token=s3cr3t-value failed"),
       {"s3cr3t-value"},
       QStringLiteral("failed")},
      {"a server path",
       QStringLiteral("cannot read /var/lib/maralen/books.db"),
       {"/var/lib", "books.db"},
       QStringLiteral("cannot read")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HomeSearchInputs in;
    auto state = std::make_unique<HomeSearchScreenState>(
        in, nullptr, std::make_shared<BookRemoteApi>(std::make_shared<FailingClient>(c.failure)));
    state->start();
    ASSERT_TRUE(settle(*state));
    ASSERT_TRUE(state->error().has_value());
    EXPECT_TRUE(state->error()->contains(c.hidden.first())) << "kept whole for the log";
    const std::optional<QString> warning = state->corpusWarning();
    ASSERT_TRUE(warning.has_value());
    EXPECT_TRUE(warning->startsWith(prefix)) << warning->toStdString();
    EXPECT_TRUE(warning->contains(c.kept)) << warning->toStdString();
    for (const QString& secret : c.hidden) EXPECT_FALSE(warning->contains(secret)) << warning->toStdString();
  }

  // A real refusal: the books are sent on to a closed port on loopback.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 closed = probe.serverPort();
  probe.close();
  fake.route("GET", "/api/Books",
             FakeAnswer::redirect(QStringLiteral("https://127.0.0.1:%1/api/Books").arg(closed), 307));
  auto state = make();
  state->start();
  ASSERT_TRUE(settle(*state));
  ASSERT_TRUE(state->error().has_value());
  const std::optional<QString> warning = state->corpusWarning();
  ASSERT_TRUE(warning.has_value());
  EXPECT_TRUE(warning->startsWith(prefix));
  EXPECT_FALSE(warning->contains(QStringLiteral("127.0.0.1"))) << warning->toStdString();
  EXPECT_FALSE(warning->contains(QString::number(closed))) << warning->toStdString();
}

TEST_F(HomeSearchStateTest, AClosedScreenTakesNoResultAndAnUnchangedQueryRebuildsNothing) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/Books", FakeAnswer::stalled(gate));
  auto state = make();
  state->start();
  state->handleQueryChanged(QStringLiteral(" абай "));
  EXPECT_EQ(state->query(), QStringLiteral(" абай ")) << "stored as typed";
  const int before = changes;
  state->handleQueryChanged(QStringLiteral(" абай "));
  EXPECT_EQ(changes, before);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the books request"));
  state->dispose();
  gate->release();
  // The loads still end (the course retry waits on the clock).
  for (int i = 0; i < 200 && state->pendingWork() > 0; ++i) {
    letEventsRun(0);
    clock->advance(50);
  }
  EXPECT_EQ(state->pendingWork(), 0);
  EXPECT_EQ(changes, before);
  EXPECT_EQ(bookTitles(state->books()), QStringList({"b1=үйдегі", "b2=Кітап"}));
  EXPECT_TRUE(state->isLoading()) << "the merge never came";
}

}  // namespace
}  // namespace maralen::testing
