/*
 * Runs the remote book API through a client chain against a fake HTTP service and checks which
 * routes it asks, in what order, and what comes back. A test installs answers with fake.route(),
 * starts a fetch and drives it with runTask(), or holds the answer on a gate and moves the fake
 * clock by hand to reach a time limit. The requests recorded by the fake tell how many routes were
 * needed. Category and book fetches share a pattern: a scoped request with appId, then an unscoped
 * one if the first gives nothing usable.
 */
#include "services/book_remote_api.h"

#include "client_chain_fixture.h"
#include "services/routing_http_client.h"
#include "storage/warning_capture.h"

#include <algorithm>
#include <random>

namespace maralen::testing {
namespace {

using Door = FakeListener;
using Query = QList<std::pair<QString, QString>>;

const QString kCategories = QStringLiteral("/api/BookCategory");
const QString kCategoriesFallback = QStringLiteral("/api/Books/Category");
const QString kBooks = QStringLiteral("/api/Books");

Json bookJson(const QString& id, const QString& createdAt, const QString& title = QStringLiteral("Кітап")) {
  return Json{{"id", toStd(id)}, {"title", toStd(title)}, {"createdAt", toStd(createdAt)}};
}

// "2024-01-01T00:00:00Z" plus `minutes`.
QString minuteOf(int minutes) {
  return QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(minutes) * 60).toString(Qt::ISODate);
}

QStringList idsOf(const QList<BookModel>& books) {
  QStringList ids;
  for (const BookModel& book : books) ids << book.id;
  return ids;
}

QStringList idsOf(const QList<BookCategory>& categories) {
  QStringList ids;
  for (const BookCategory& category : categories) ids << category.id;
  return ids;
}

// The body cut into pieces of `size` bytes, wherever that falls: inside
// strings, escapes and multi-byte characters.
QList<QByteArray> piecesOf(const QByteArray& body, qsizetype size) {
  QList<QByteArray> pieces;
  // With size 7 a body of 16 bytes gives pieces of 7, 7 and 2. The size must be above zero, or the
  // loop never ends.
  for (qsizetype at = 0; at < body.size(); at += size) pieces << body.mid(at, size);
  return pieces;
}

FakeAnswer jsonText(const char* text, int status = 200) {
  return FakeAnswer::json(QByteArray(text), status);
}

FakeAnswer chunkedJson(const QList<QByteArray>& chunks) {
  return FakeAnswer::chunked(chunks, QStringLiteral("application/json; charset=utf-8"));
}

// Joins one client and one API object to the fake service for a single test. TearDown() closes the
// client before the base fixture takes its own things down, the reverse of the order in which
// SetUp() builds on that fixture.
class BookRemoteApiTest : public ClientChainTest {
 protected:
  void TearDown() override {
    client->close();
    ClientChainTest::TearDown();
  }

  void storeToken(const QString& token) { runTask(tokens->writeToken(token)); }

  // Requests for `path`, in order: their queries.
  QList<Query> queriesOf(const QString& path) const {
    QList<Query> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == path) out << r.query;
    return out;
  }

  void SetUp() override {
    ClientChainTest::SetUp();
    api.emplace(client);  // on the fake service's address, installed above
  }

  std::shared_ptr<RoutingHttpClient> client = RoutingHttpClient::create();
  // Optional because it cannot be built before the base SetUp() has run; tests may use it without
  // a check, since SetUp() has filled it by then.
  std::optional<BookRemoteApi> api;
};

TEST_F(BookRemoteApiTest, CategoryRoutesAreTriedInOrderWithTheCatalogueHeaders) {
  fake.route(Door::Primary, "GET", kCategories, [](const FakeRequest& r) {
    // Scoped: an empty list; unscoped: a server failure.
    return r.queryValue(u"appId") ? FakeAnswer::json(Json::array()) : FakeAnswer::json(Json::object(), 500);
  });
  fake.route(Door::Primary, "GET", kCategoriesFallback,
             jsonText(R"({"data": [{"id": "b", "displayOrder": 2, "isActive": false}, {"id": "a", "displayOrder": "1"},
                                   "not a category", {"id": "c", "displayOrder": 3}]})"));
  WarningCapture warnings;
  // The scoped list is empty and is passed over without a log line, the unscoped 500 is passed
  // over with one, and the fallback answers. Its entries come out by displayOrder, the text "1"
  // counting as 1, and the entry that is no object is left out.
  const QList<BookCategory> categories = runTask(api->fetchCategories(12'000));
  ASSERT_EQ(idsOf(categories), QStringList({"a", "b", "c"}));
  EXPECT_FALSE(categories[1].isActive);  // inactive ones are kept

  ASSERT_EQ(fake.requestCount(), 3);
  EXPECT_EQ(queriesOf(kCategories),
            QList<Query>({{{"appId", "kazakh_cyrillic"}, {"includeInactive", "true"}}, {{"includeInactive", "true"}}}));
  EXPECT_EQ(queriesOf(kCategoriesFallback), QList<Query>({{}}));
  for (const FakeRequest& r : fake.requests()) {
    EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("application/json")) << r.target.toStdString();
    EXPECT_FALSE(r.header(u"Authorization").has_value()) << r.target.toStdString();
  }
  EXPECT_EQ(warnings.matching(QStringLiteral("Unscoped categories fetch failed: Failed to fetch categories: HTTP 500"))
                .size(),
            1);
  EXPECT_TRUE(warnings.matching(QStringLiteral("Scoped categories fetch failed")).isEmpty());

  // With a token stored, every catalogue request carries it; the health
  // probe sends no headers of its own.
  storeToken(QStringLiteral("  Bearer tok-123 "));
  fake.clearRequests();
  fake.route(Door::Primary, "GET", QStringLiteral("/health"), FakeAnswer::text("ok"));
  runTask(api->fetchCategories(12'000));
  EXPECT_TRUE(runTask(api->checkHealth()));
  ASSERT_EQ(fake.requestCount(), 4);
  for (const FakeRequest& r : fake.requests()) {
    if (r.path == u"/health") {
      EXPECT_FALSE(r.header(u"Accept").has_value());
      EXPECT_FALSE(r.header(u"Authorization").has_value());
      EXPECT_FALSE(r.header(u"X-Device-ID").has_value());
    } else {
      // The token was stored with spaces around it and its own prefix; it has to leave trimmed and
      // without a second Bearer.
      EXPECT_EQ(r.header(u"Authorization"), std::optional<QString>("Bearer tok-123")) << r.target.toStdString();
    }
  }
}

TEST_F(BookRemoteApiTest, CategoryBodiesAreListsOrWrapThem) {
  const struct {
    const char* what;
    FakeAnswer scoped;
    FakeAnswer unscoped;
    FakeAnswer fallback;
    QStringList ids;
    // How many routes were asked before the search ended: 1 for the scoped one alone, 2 with the
    // unscoped one, 3 with the last resort.
    int requests;
  } cases[] = {
      {"a list under data",
       FakeAnswer::json(QByteArray(R"({"data": [{"id": "s"}]})")),
       jsonText("[]"),
       jsonText("[]"),
       {"s"},
       1},
      {"a list under value",
       FakeAnswer::json(QByteArray(R"({"other": 1, "value": [{"id": "v"}]})")),
       jsonText("[]"),
       jsonText("[]"),
       {"v"},
       1},
      {"a bare number everywhere", jsonText("5"), jsonText("5"), jsonText("5"), {}, 3},
      {"an unscoped list",
       FakeAnswer::json(QByteArray("{\"items\": 3}")),
       FakeAnswer::json(QByteArray(R"({"result": [{"id": "u"}]})")),
       jsonText("[]"),
       {"u"},
       2},
      {"the last resort missing", jsonText("[]"), jsonText("not json"), jsonText("{}", 404), {}, 3},
      {"the last resort not JSON", jsonText("[]"), jsonText("[]"), jsonText("[{"), {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.clearRequests();
    // The lambda refers to an entry of the table, which outlives the requests made here; the next
    // round's route() call puts a new answer in place of this one.
    fake.route(Door::Primary, "GET", kCategories,
               [&c](const FakeRequest& r) { return r.queryValue(u"appId") ? c.scoped : c.unscoped; });
    fake.route(Door::Primary, "GET", kCategoriesFallback, c.fallback);
    WarningCapture warnings;
    // When the last resort fails too, by a 404, broken JSON or a bare number, the caller gets an
    // empty list and no exception. Book fetches differ: there the unscoped failure is thrown.
    EXPECT_EQ(idsOf(runTask(api->fetchCategories(12'000))), c.ids);
    EXPECT_EQ(fake.requestCount(), c.requests);
    if (std::string_view(c.what) == "a bare number everywhere") {
      EXPECT_EQ(warnings.matching(QStringLiteral("Scoped categories fetch failed: Expected list JSON payload")).size(),
                1);
      EXPECT_EQ(
          warnings.matching(QStringLiteral("Unscoped categories fetch failed: Expected list JSON payload")).size(), 1);
    }
  }
}

TEST_F(BookRemoteApiTest, BooksComeInServerOrderAndMalformedRecordsAreSkippedWithALogLine) {
  fake.route(Door::Primary, "GET", kBooks, [](const FakeRequest& r) {
    if (!r.queryValue(u"appId")) return FakeAnswer::json(Json::array());
    Json list = Json::array();
    list.push_back(bookJson("z", "2020"));
    list.push_back(Json{{"id", "bad"}, {"downloadStatus", "2"}});
    list.push_back(42);
    Json deleted = bookJson("d", "2030");
    deleted["deleted"] = true;
    deleted["isActive"] = false;
    list.push_back(deleted);
    list.push_back(Json{{"id", 7}});
    list.push_back(bookJson("a", "2025"));
    return FakeAnswer::json(list);
  });
  WarningCapture warnings;
  const QList<BookModel> books = runTask(api->fetchBooks(300'000));
  // The dates run 2020, 2030, 2025, so a sort by time would show up here. The deleted, inactive
  // book is handed on with its flags and not filtered out.
  ASSERT_EQ(idsOf(books), QStringList({"z", "d", "a"}));
  EXPECT_TRUE(books[1].deleted);
  EXPECT_FALSE(books[1].isActive);
  // Three entries cannot be read as books, yet two log lines are expected, one of them naming
  // downloadStatus.
  EXPECT_EQ(warnings.matching(QStringLiteral("Skipping malformed book payload: ")).size(), 2);
  EXPECT_EQ(warnings.matching(QStringLiteral("\"downloadStatus\"")).size(), 1);
  ASSERT_EQ(fake.requestCount(), 1);
  EXPECT_EQ(fake.requests().front().target, QStringLiteral("/api/Books?appId=kazakh_cyrillic"));
  EXPECT_EQ(fake.requests().front().header(u"Accept"), std::optional<QString>("application/json"));
}

// An empty or failing scoped answer sends the fetch on to the unscoped route. What that one throws
// is final, so with 500 followed by 404 the caller hears of the 404.
TEST_F(BookRemoteApiTest, BooksFallBackToTheUnscopedRouteWhoseFailureReachesTheCaller) {
  const struct {
    const char* what;
    FakeAnswer scoped;
    FakeAnswer unscoped;
    // Part of the expected message, or nullopt when the fetch must succeed and give `ids`.
    std::optional<QString> error;
    QStringList ids;
  } cases[] = {
      {"scoped empty", jsonText("[]"), FakeAnswer::json(QByteArray(R"([{"id": "u"}])")), std::nullopt, {"u"}},
      {"scoped failing",
       jsonText("{}", 503),
       FakeAnswer::json(QByteArray(R"({"items": [{"id": "u"}]})")),
       std::nullopt,
       {"u"}},
      {"both failing", jsonText("[]", 500), jsonText("[]", 404), QStringLiteral("Failed to fetch books: HTTP 404"), {}},
      {"not a list",
       jsonText("[]"),
       FakeAnswer::json(QByteArray(R"({"books": []})")),
       QStringLiteral("Expected list JSON payload"),
       {}},
      {"broken UTF-8",
       jsonText("[]"),
       FakeAnswer::json(QByteArray("[{\"id\": \"\xC3\x28\"}]")),
       QStringLiteral("Invalid JSON"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.route(Door::Primary, "GET", kBooks,
               [&c](const FakeRequest& r) { return r.queryValue(u"appId") ? c.scoped : c.unscoped; });
    // Success and failure share this block: a return where an error was expected fails at the
    // check on c.error, and an AppError where none was expected fails in the handler.
    try {
      EXPECT_EQ(idsOf(runTask(api->fetchBooks(300'000))), c.ids);
      EXPECT_FALSE(c.error.has_value());
    } catch (const AppError& error) {
      ASSERT_TRUE(c.error.has_value()) << error.message().toStdString();
      EXPECT_TRUE(error.message().contains(*c.error)) << error.message().toStdString();
    }
  }
}

TEST_F(BookRemoteApiTest, ATimeLimitCoversTheWholeRequestBodyIncluded) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "GET", kBooks, chunkedJson({"[", "{\"id\": \"x\"}]"}).withStall(gate, 1));
  WarningCapture warnings;
  auto task = api->fetchBooks(12'000);
  // Both routes get a full 12 seconds of their own. The second is held only after the first has
  // timed out, so it takes two rounds of 11'999 + 1 ms to end the task.
  for (int route = 1; route <= 2; ++route) {
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == route; }, "a route held in the middle of its body"));
    // The gate counts on the service's side; this pause gives the client time to take in the first
    // piece before the clock moves.
    letEventsRun(50);
    clock->advance(11'999);
    letEventsRun(50);
    // One millisecond short of the limit nothing has given up: no further route is held and the
    // task is still open. At 12'000 ms it fails although the head and a first piece had arrived,
    // so progress does not extend the limit.
    EXPECT_EQ(gate->arrivals(), route);
    EXPECT_FALSE(task.isReady());
    clock->advance(1);
  }
  try {
    runTask(task);
    ADD_FAILURE() << "no failure";
  } catch (const HttpException& error) {
    EXPECT_TRUE(error.isTimeout()) << error.message().toStdString();
  }
  // The scoped timeout is logged and passed over; the unscoped one is what the handler above
  // received.
  EXPECT_EQ(warnings.matching(QStringLiteral("Scoped books fetch failed: ")).size(), 1);
}

TEST_F(BookRemoteApiTest, HealthIsTrueOnlyForASuccessfulAnswer) {
  const struct {
    int status;
    bool healthy;
  } cases[] = {{200, true}, {204, true}, {299, true}, {301, false}, {404, false}, {500, false}};
  for (const auto& c : cases) {
    fake.route(Door::Primary, "GET", QStringLiteral("/health"), FakeAnswer::text("", "text/plain", c.status));
    EXPECT_EQ(runTask(api->checkHealth()), c.healthy) << c.status;
  }
  // With nobody listening the probe answers false and does not throw.
  fake.stop();
  EXPECT_FALSE(runTask(api->checkHealth()));
}

TEST_F(BookRemoteApiTest, PreviewCompletesAtTheListsEndWhileTheConnectionStaysOpen) {
  auto gate = std::make_shared<FakeGate>();
  QByteArray body = "{\"data\": [";
  body += dumpJson(bookJson("old", "2020-01-01T00:00:00Z")) + ",";
  body += dumpJson(bookJson("new", "2024-01-01T00:00:00Z")) + ",";
  body += dumpJson(bookJson("mid", "2022-01-01T00:00:00Z")) + "]";
  // The stall sits before piece 1, the final brace, so the client sees the list close but neither
  // the object around it nor the end of the body.
  fake.route(Door::Primary, "GET", kBooks, chunkedJson({body, "}"}).withStall(gate, 1));
  const QList<BookModel> books = runTask(api->fetchBooksPreview());
  EXPECT_EQ(idsOf(books), QStringList({"new", "mid", "old"}));
  // Still held: the preview finished on the list's closing bracket and not because the answer ran
  // out.
  EXPECT_FALSE(gate->isReleased());
  ASSERT_EQ(fake.requestCount(), 1);
  EXPECT_EQ(fake.requests().front().target, QStringLiteral("/api/Books?appId=kazakh_cyrillic"));
  EXPECT_EQ(fake.requests().front().header(u"Accept"), std::optional<QString>("application/json"));
}

TEST_F(BookRemoteApiTest, PreviewKeepsTheSixtyNewestOfTwoHundredHoweverTheBodyIsCut) {
  // 200 books in shuffled order, titles with braces, brackets, escaped
  // quotes and Cyrillic; books without an id and repeats in between.
  std::vector<int> order(200);
  std::iota(order.begin(), order.end(), 0);
  // A fixed seed keeps the order the same from run to run.
  std::mt19937 random(7);
  std::shuffle(order.begin(), order.end(), random);
  QByteArray body = "[";
  for (int n : order) {
    const QString id = QStringLiteral("book-%1").arg(n, 3, 10, QLatin1Char('0'));
    const Json book = bookJson(id, minuteOf(n), QStringLiteral("Том {%1} [\"тырнақша\"] \\ ]}").arg(n));
    body += dumpJson(book) + ",";
    // Repeats come at 0, 50, 100 and 150. The one at 150 lies within the sixty newest, so an id
    // let in twice would show there and push book-140 out.
    if (n % 50 == 0) body += dumpJson(book) + ",";
    // Blank ids get times from minute 1000 on, later than the real books, so one that slipped
    // through would stand ahead of them.
    if (n % 40 == 0) body += dumpJson(bookJson(QStringLiteral("  "), minuteOf(1000 + n))) + ",";
  }
  body += dumpJson(bookJson(QString(), minuteOf(5000))) + "]";
  QStringList expected;
  for (int n = 199; n >= 140; --n) expected << QStringLiteral("book-%1").arg(n, 3, 10, QLatin1Char('0'));

  // One byte at a time splits every multi-byte character and escape, 7 and 4096 cut at shifting
  // places, and the last size sends the body whole.
  for (const qsizetype size : {qsizetype(1), qsizetype(7), qsizetype(4096), body.size()}) {
    fake.route(Door::Primary, "GET", kBooks, chunkedJson(piecesOf(body, size)));
    const QList<BookModel> books = runTask(api->fetchBooksPreview());
    EXPECT_EQ(idsOf(books), expected) << "pieces of " << size;
    ASSERT_FALSE(books.isEmpty());
    EXPECT_EQ(books.front().title, QStringLiteral("Том {199} [\"тырнақша\"] \\ ]}"));
  }
}

TEST_F(BookRemoteApiTest, PreviewThatStallsGivesWhatArrivedThirtySecondsAfterTheHead) {
  auto gate = std::make_shared<FakeGate>();
  QList<QByteArray> chunks{"["};
  for (int i = 0; i < 10; ++i) chunks << dumpJson(bookJson(QStringLiteral("b%1").arg(i), minuteOf(i))) + ",";
  // All eleven pieces go out, the bracket and ten books, and then the answer is held with neither
  // list nor body ended.
  fake.route(Door::Primary, "GET", kBooks, chunkedJson(chunks).withStall(gate, int(chunks.size())));
  int seen = 0;
  // The callback receives the books read so far. `seen` is captured by reference and must live
  // until the task is over.
  auto task = api->fetchBooksPreview([&seen](const QList<BookModel>& books) { seen = int(books.size()); });
  ASSERT_TRUE(waitUntil([&] { return seen == 10; }, "ten books read from the open answer"));
  clock->advance(29'999);
  letEventsRun(50);
  EXPECT_FALSE(task.isReady());
  clock->advance(1);
  const QList<BookModel> books = runTask(task);
  EXPECT_EQ(books.size(), 10);
  EXPECT_EQ(books.front().id, QStringLiteral("b9"));
  // Ten books are a usable result even from an open list, so the unscoped route stays unasked.
  EXPECT_EQ(fake.requestCount(), 1);
}

TEST_F(BookRemoteApiTest, PreviewWithNothingInThirtySecondsMovesToTheUnscopedRoute) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "GET", kBooks, [gate](const FakeRequest& r) {
    if (r.queryValue(u"appId")) return chunkedJson({"["}).withStall(gate, 1);
    return FakeAnswer::json(QByteArray(R"([{"id": "unscoped"}])"));
  });
  auto task = api->fetchBooksPreview();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the scoped answer held open"));
  letEventsRun(50);
  // The open list holds no book when the limit comes, so there is nothing to give back and the
  // unscoped route takes over.
  clock->advance(30'000);
  EXPECT_EQ(idsOf(runTask(task)), QStringList{QStringLiteral("unscoped")});
  EXPECT_EQ(fake.requestCount(), 2);
}

TEST_F(BookRemoteApiTest, PreviewHeadMustArriveWithinThirtySeconds) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "GET", kBooks, [gate](const FakeRequest& r) {
    if (r.queryValue(u"appId")) return FakeAnswer::stalled(gate);
    return FakeAnswer::json(QByteArray(R"([{"id": "late"}])"));
  });
  WarningCapture warnings;
  auto task = api->fetchBooksPreview();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the scoped answer held before its head"));
  // Waiting for the head is limited as well: at 29'999 ms the unscoped route is still unasked, at
  // 30'000 ms it is tried.
  clock->advance(29'999);
  letEventsRun(50);
  EXPECT_EQ(fake.requestCount(), 1);
  clock->advance(1);
  EXPECT_EQ(idsOf(runTask(task)), QStringList{QStringLiteral("late")});
  EXPECT_EQ(warnings.matching(QStringLiteral("Scoped books preview fetch failed: ")).size(), 1);
}

TEST_F(BookRemoteApiTest, PreviewThatBreaksOffGivesTheBooksReadOrFails) {
  auto gate = std::make_shared<FakeGate>();
  QList<QByteArray> chunks{"["};
  for (int i = 0; i < 3; ++i) chunks << dumpJson(bookJson(QStringLiteral("b%1").arg(i), minuteOf(i))) + ",";
  chunks << "{\"id\": \"cut";
  fake.route(Door::Primary, "GET", kBooks, chunkedJson(chunks).withStall(gate, int(chunks.size())));
  int seen = 0;
  auto task = api->fetchBooksPreview([&seen](const QList<BookModel>& books) { seen = int(books.size()); });
  ASSERT_TRUE(waitUntil([&] { return seen == 3; }, "three books read"));
  fake.stop();  // the held answer breaks off without its end
  // The half-read object is left out and the break is no error, because three whole books had been
  // read.
  EXPECT_EQ(idsOf(runTask(task)), QStringList({"b2", "b1", "b0"}));
}

TEST_F(BookRemoteApiTest, PreviewThatBreaksOffBeforeAnyBookFails) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "GET", kBooks, [gate](const FakeRequest& r) {
    // The scoped route fails at once, so the break happens on the unscoped one, after which there
    // is no further route to try.
    if (r.queryValue(u"appId")) return jsonText("[]", 500);
    return chunkedJson({"[{\"id\": \"cut"}).withStall(gate, 1);
  });
  auto task = api->fetchBooksPreview();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the unscoped answer held mid-object"));
  letEventsRun(50);
  fake.stop();
  EXPECT_THROW(runTask(task), HttpException);
}

TEST_F(BookRemoteApiTest, PreviewOfMalformedUtf8IsAnError) {
  const QByteArray good = dumpJson(bookJson("good", minuteOf(1)));
  const struct {
    const char* what;
    QList<QByteArray> chunks;
    // The books expected back, or nullopt where a FormatError must come.
    std::optional<QStringList> ids;
  } cases[] = {
      {"a bad byte before any book", {"[{\"id\": \"a\xFF\"}]"}, std::nullopt},
      {"a character cut by the end", {"[" + good + ", \"\xD0"}, QStringList{"good"}},
      {"an encoded surrogate after a book", {"[" + good, ",{\"title\": \"\xED\xA0\x80\"}]"}, QStringList{"good"}},
      {"a character split between pieces", {"[{\"id\": \"\xD0", "\x90\"}]"}, QStringList{QString::fromUtf8("А")}},
  };
  // A UTF-8 fault is judged by what came before it: with a whole book already read the preview
  // returns that book, without one it throws. D0 90 is one Cyrillic letter, so splitting it over
  // two pieces is no fault, while ED A0 80 encodes the surrogate U+D800, which UTF-8 forbids.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.route(Door::Primary, "GET", kBooks, [&c](const FakeRequest& r) {
      return r.queryValue(u"appId") ? jsonText("[]", 404) : chunkedJson(c.chunks);
    });
    try {
      const QList<BookModel> books = runTask(api->fetchBooksPreview());
      ASSERT_TRUE(c.ids.has_value());
      EXPECT_EQ(idsOf(books), *c.ids);
    } catch (const FormatError& error) {
      EXPECT_FALSE(c.ids.has_value());
      EXPECT_TRUE(error.message().contains(QStringLiteral("UTF-8"))) << error.message().toStdString();
    }
  }
}

TEST_F(BookRemoteApiTest, PreviewStatusFailuresNameTheStatus) {
  // The scoped 500 is passed over; the message carries the 403 of the last route asked.
  fake.route(Door::Primary, "GET", kBooks,
             [](const FakeRequest& r) { return jsonText("[]", r.queryValue(u"appId") ? 500 : 403); });
  try {
    runTask(api->fetchBooksPreview());
    ADD_FAILURE() << "no failure";
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Failed to fetch books preview: HTTP 403"));
  }
  EXPECT_EQ(fake.requestCount(), 2);
}

}  // namespace
}  // namespace maralen::testing
