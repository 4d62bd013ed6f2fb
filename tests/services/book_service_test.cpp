/*
 * Drives BookService against scripted HTTP answers, a clock moved by hand, real files and a
 * preferences store whose writes can be made to fail. A test sets up routes, files or stored
 * values, starts a service task, and reads the outcome from the result, the recorded requests and
 * what is left on disk or in the store. Tasks that retry are first left pending while the clock is
 * moved over their pauses, since a paused task cannot finish until then. The service is built
 * after the base fixture is set up and destroyed before it is torn down.
 */
#include "services/book_service.h"

#include "book_files_fixture.h"
#include "security/book_document_security_exception.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace maralen::testing {
namespace {

// Routes are registered by path alone, while a recorded target also carries the query, so target
// checks spell out "?appId=kazakh_cyrillic". kDocument is tied to the id b1, so download tests
// that count on its answers must use that id.
const QString kBooks = QStringLiteral("/api/Books");
const QString kMyBooks = QStringLiteral("/api/Book/my-books");
const QString kDocument = QStringLiteral("/api/Books/b1/protected-document");

QStringList idsOf(const QList<BookModel>& books) {
  QStringList ids;
  for (const BookModel& book : books) ids << book.id;
  return ids;
}

// An object without an id shows as "?", so a wrongly kept fragment makes the comparison fail
// instead of vanishing from the list.
QStringList idsOf(const QList<Json>& objects) {
  QStringList ids;
  for (const Json& object : objects) ids << QString::fromStdString(object.value("id", std::string("?")));
  return ids;
}

// Leaves out downloadStatus: tests that want an unreadable book put a string there.
Json bookJson(const char* id) {
  return Json{{"id", id}, {"title", "Абай жолы"}, {"createdAt", "2024-01-01T00:00:00Z"}};
}

// Answers the scripted answers one after another, the last one from then on.
FakeHandler inTurn(QList<FakeAnswer> answers) {
  // The counter sits behind a shared pointer, so copies of the handler go on counting together.
  // With three answers, calls 0, 1 and 2 take them in order and call 3 gets min(3, 2) = 2, the
  // last again. The list must not be empty, or the index would be -1.
  auto next = std::make_shared<std::atomic<int>>(0);
  return [answers, next](const FakeRequest&) { return answers.at(qMin(int((*next)++), int(answers.size()) - 1)); };
}

class BookServiceTest : public BookFilesTest {
 protected:
  // The base goes first, so that what it prepares is in place when the service is constructed.
  void SetUp() override {
    BookFilesTest::SetUp();
    service.emplace();
  }
  // The reverse of SetUp: the service is gone before the base takes down what it was working with.
  void TearDown() override {
    service.reset();
    BookFilesTest::TearDown();
  }

  // Moves the clock over a pause of exactly `ms`, showing that it was not
  // shorter, and waits for the request that follows it.
  void passPause(qint64 ms, int requestsBefore) {
    // For a pause of 1000 ms after one request, the clock moves 999 ms and the count must still be
    // 1; the last millisecond must bring request 2. Waiting for the exact due time first ensures
    // the pause has begun, otherwise the advance could pass before the timer exists. A failed
    // ASSERT here leaves only this helper, not the calling test.
    ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == ms; }, "the pause"));
    clock->advance(ms - 1);
    // Gives a request sent too early the chance to arrive; without it the count below could pass
    // merely because nothing had run yet.
    letEventsRun(30);
    EXPECT_EQ(fake.requestCount(), requestsBefore);
    clock->advance(1);
    ASSERT_TRUE(fake.waitForRequests(requestsBefore + 1));
  }

  // Optional because the fixture object is constructed before SetUp runs, which is too early to
  // build the service.
  std::optional<BookService> service;
};

TEST_F(BookServiceTest, TheCatalogueRetriesOneThenTwoSecondsApartAndKeepsWhatItGot) {
  // Only b1 and b2 are readable. The number and the book with a text downloadStatus must be
  // dropped one by one, without failing the whole list.
  Json list = Json::array({bookJson("b1"), 42, Json{{"id", "bad"}, {"downloadStatus", "two"}}, bookJson("b2")});
  fake.route(
      "GET", kBooks,
      inTurn({FakeAnswer::json(Json::object(), 500), FakeAnswer::text("<html>", "text/html"), FakeAnswer::json(list)}));
  // Local state is planted crosswise: b1 has a document but no progress, b2 has progress but no
  // document. Each book thus also shows the default of the other value.
  writeBytes(documentOf("b1"), "[]");
  runTask(prefs->setDouble(QStringLiteral("reading_progress_b2"), 0.4));
  storeToken(QStringLiteral("tok-7"));

  auto task = service->getBooks();
  ASSERT_TRUE(fake.waitForRequests(1));
  passPause(1'000, 1);
  passPause(2'000, 2);
  const QList<BookModel> books = runTask(task);
  ASSERT_EQ(idsOf(books), QStringList({"b1", "b2"}));
  EXPECT_TRUE(books[0].isDownloaded);
  EXPECT_FALSE(books[1].isDownloaded);
  EXPECT_EQ(books[0].readingProgress, 0.0);
  EXPECT_EQ(books[1].readingProgress, 0.4);

  // Covers all three attempts, so a retry must carry the same query and headers as the first
  // request.
  for (const FakeRequest& r : fake.requests()) {
    EXPECT_EQ(r.target, QStringLiteral("/api/Books?appId=kazakh_cyrillic"));
    EXPECT_EQ(r.header(u"Accept"), std::optional<QString>("application/json"));
    EXPECT_EQ(r.header(u"Content-Type"), std::optional<QString>("application/json"));
    EXPECT_EQ(r.header(u"Authorization"), std::optional<QString>("Bearer tok-7"));
  }
  // Both cache keys hold the list.
  const std::optional<QString> cached = prefs->getString(QStringLiteral("cached_books_list"));
  // Without this check two missing entries would compare equal below and pass.
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(prefs->getString(QStringLiteral("cached_books")), cached);
  EXPECT_EQ(idsOf(runTask(service->loadCachedBooks())), QStringList({"b1", "b2"}));
}

TEST_F(BookServiceTest, ThreeFailedCatalogueAttemptsGiveTheCacheOrTheLastFailure) {
  // A successful status is not enough: the catalogue must be a bare list. This object with items
  // counts as a failed attempt, so after three requests the result is the cached c1 and not s1.
  fake.route("GET", kBooks, FakeAnswer::json(Json{{"items", Json::array({bookJson("s1")})}}));
  runTask(service->cacheBooks({BookModel::fromJson(bookJson("c1"))}));
  auto fromCache = service->getBooks();
  const QList<BookModel> cached = finishThroughPauses(fromCache);
  EXPECT_EQ(idsOf(cached), QStringList({"c1"}));
  EXPECT_EQ(fake.requestCount(), 3);

  // The list is stored under both keys, so both are removed to leave no cache that could hide the
  // failure.
  runTask(prefs->remove(QStringLiteral("cached_books_list")));
  runTask(prefs->remove(QStringLiteral("cached_books")));
  fake.route("GET", kBooks, FakeAnswer::json(Json::object(), 500));
  auto failing = service->getBooks();
  try {
    finishThroughPauses(failing);
    ADD_FAILURE() << "no failure";
  } catch (const AppError& error) {
    // The attempt count is put in front of the last failure, whose own text is kept whole.
    EXPECT_EQ(error.message(),
              QStringLiteral("Failed to fetch books after 3 attempts: Exception: Failed to get books: HTTP 500"));
  }
}

TEST_F(BookServiceTest, MyBooksSalvageCutOffAnswersAndFailuresGiveNoBooks) {
  // A filled catalogue cache shows that my-books failures do not fall back to it: the failing
  // cases below must give an empty list, not this book.
  runTask(service->cacheBooks({BookModel::fromJson(bookJson("catalogue"))}));
  // The brace inside m1's title is string content and must not close the object, and the object
  // nested in m2's tags must not count as a book. m3 is cut inside its title and is lost, which
  // leaves m1 and m2.
  const QByteArray three = R"([{"id":"m1","title":"a \"}\" b"},{"id":"m2","tags":[{"x":1}]},{"id":"m3","title":"cut)";
  // When items holds an object, the data list beside it is not consulted and the result is empty.
  // The text/plain case has a valid list as its body, so there it is the content type that makes
  // the answer unusable.
  const struct {
    const char* what;
    FakeAnswer answer;
    QStringList ids;
  } cases[] = {
      {"a list cut inside its third object", FakeAnswer::json(three), {"m1", "m2"}},
      {"a data list cut inside its third element",
       FakeAnswer::json(QByteArray(R"({"total": 3, "data": [{"id":"m1"}, {"id":"m2"}, {"id":)")),
       {"m1", "m2"}},
      {"items holding an object",
       FakeAnswer::json(QByteArray(R"({"items": {"id": "m1"}, "data": [{"id": "m2"}]})")),
       {}},
      {"a whole result list",
       FakeAnswer::json(QByteArray(R"({"result": [{"id":"m1"}, 5, {"id":"m2"}]})")),
       {"m1", "m2"}},
      {"an unreadable book among them",
       FakeAnswer::json(QByteArray(R"([{"id":"m1"}, {"id":"m2", "downloadStatus": "two"}, {"id":"m3"}])")),
       {"m1", "m3"}},
      {"a refused sign-in", FakeAnswer::json(Json::object(), 401), {}},
      {"not JSON", FakeAnswer::text("[{\"id\":\"m1\"}]", "text/plain"), {}},
      {"a server failure", FakeAnswer::json(Json::object(), 500), {}},
      {"an empty body", FakeAnswer::json(QByteArray("  ")), {}},
  };
  storeToken(QStringLiteral("tok-9"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts the count afresh, so each case can demand exactly one request.
    fake.clearRequests();
    fake.route("GET", kMyBooks, c.answer);
    EXPECT_EQ(idsOf(runTask(service->getMyBooks())), c.ids);
    // One request even for the 500: unlike the catalogue, my-books is not retried. It also guards
    // the front() calls below against an empty list.
    ASSERT_EQ(fake.requestCount(), 1);
    EXPECT_EQ(fake.requests().front().target, QStringLiteral("/api/Book/my-books?appId=kazakh_cyrillic"));
    EXPECT_EQ(fake.requests().front().header(u"Authorization"), std::optional<QString>("Bearer tok-9"));
  }
}

TEST_F(BookServiceTest, TheLenientDecoderKeepsOnlyWholeTopLevelObjects) {
  // In the fifth body the string is one escaped backslash, so the quote after it does end the
  // string; b's text that looks like an object stays text. "deep" sits in an inner list and is
  // skipped. "Items" matches despite its capital, "data" as a value is not taken for a key, and an
  // items of 1 or null lets a later key supply the list.
  const struct {
    const char* body;
    QStringList ids;
  } cases[] = {
      {"", {}},
      {"[]", {}},
      {R"([{"id":"a"},{"id":"b"}])", {"a", "b"}},
      {R"(  [{"id":"a"}, {"id":"b", "n": {"id": "inner"}}, {"id":)", {"a", "b"}},
      {R"([{"id":"a","s":"\\"},{"id":"b","s":"{\"id\":\"x\"}"},{)", {"a", "b"}},
      {R"([[{"id":"deep"}], {"id":"a"}, 7, {"id":)", {"a"}},
      {R"({"Items": [{"id":"a"}, {"id":"b)", {"a"}},
      {R"({"note": "data", "items": 1, "result": [{"id":"r1"}, {"id":)", {"r1"}},
      {R"({"items": [{"id":"a"}], "x": )", {"a"}},
      {R"({"data": "no list here)", {}},
      {R"("just text)", {}},
      {R"({"items": null, "data": [{"id":"d"}]})", {"d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(idsOf(BookService::decodeBooksPayloadLenient(QByteArray(c.body))), c.ids);
  }
}

TEST_F(BookServiceTest, LocalStateComesFromOneListingOfTheBooksFolder) {
  writeBytes(documentOf("b1"), "[]");
  QDir().mkpath(bookDir("b2") + "/segments");  // a folder without its document
  writeBytes(QDir(support()).filePath("books/b3.json"), "[]");
  writeBytes(QDir(support()).filePath("outside/segments/book_segments.json"), "[]");
  // b4 has a document only through a link to a folder elsewhere, which must not count as
  // downloaded. Without the link b4 would be a plain missing book and prove nothing.
  ASSERT_TRUE(QFile::link(QDir(support()).filePath("outside"), bookDir("b4")));
  runTask(prefs->setDouble(QStringLiteral("reading_progress_b3"), 0.25));

  QList<BookModel> books;
  // b5 has nothing on disk. b1 has a document in its folder and b3 the older single file, so these
  // two are expected below.
  for (const char* id : {"b1", "b2", "b3", "b4", "b5"}) books << BookModel::fromJson(bookJson(id));
  const QList<BookModel> hydrated = runTask(service->hydrateBooksLocalState(books));
  QStringList downloaded;
  for (const BookModel& book : hydrated)
    if (book.isDownloaded) downloaded << book.id;
  EXPECT_EQ(downloaded, QStringList({"b1", "b3"}));
  EXPECT_EQ(hydrated[2].readingProgress, 0.25);
  EXPECT_EQ(hydrated[0].readingProgress, 0.0);

  // Ids that are no plain folder name, or are 161 characters long, give false here rather than an
  // exception.
  const struct {
    QString id;
    bool downloaded;
  } checks[] = {{"b1", true},  {"b2", false},         {"b3", true},
                {"b5", false}, {"../outside", false}, {QString(161, u'b'), false}};
  for (const auto& c : checks) {
    SCOPED_TRACE(c.id.toStdString());
    EXPECT_EQ(runTask(service->checkBookDownloaded(c.id)), c.downloaded);
  }
  EXPECT_EQ(runTask(service->getBookDirectory(QStringLiteral("b9"))), std::optional<QString>(bookDir("b9")));
  // Asking for the directory only works out its path; it does not create it.
  EXPECT_FALSE(QFileInfo::exists(bookDir("b9")));
  // Unlike the download check, which answers false, this call throws for an id with a slash.
  EXPECT_THROW(runTask(service->getBookDirectory(QStringLiteral("b/9"))), BookDocumentSecurityException);

  // With no support folder the lookups still answer, with false or no value, although b1 was found
  // before.
  withoutSupportFolder();
  EXPECT_FALSE(runTask(service->checkBookDownloaded(QStringLiteral("b1"))));
  EXPECT_EQ(runTask(service->getBookDirectory(QStringLiteral("b1"))), std::nullopt);
  for (const BookModel& book : runTask(service->hydrateBooksLocalState(books))) EXPECT_FALSE(book.isDownloaded);
}

TEST_F(BookServiceTest, ADownloadWaitsTwoThenFourSecondsAndNamesTheLastFailure) {
  fake.route("GET", kDocument, FakeAnswer::json(Json::object(), 500));
  // The callback holds this list by reference, so it must outlive the task.
  QList<double> progress;
  auto task = service->downloadBook(QStringLiteral("b1"), [&progress](double p) { progress << p; });
  ASSERT_TRUE(fake.waitForRequests(1));
  passPause(2'000, 1);
  passPause(4'000, 2);
  try {
    runTask(task);
    ADD_FAILURE() << "no failure";
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(),
              QStringLiteral("قايتا سىناپ كورىڭىز 3 次: Exception: Қорғалған оқу сервисі қолжетімді емес. "
                             "Кейін қайта көріңіз."));
  }
  // Two reports of 0.0 for each of three attempts make six.
  EXPECT_EQ(progress, QList<double>({0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));  // each attempt starts again from 0
  // A failed download leaves the flag unset, which differs from the stored false that a deletion
  // leaves.
  EXPECT_EQ(prefs->getBool(QStringLiteral("book_downloaded_b1")), std::nullopt);

  // The records, and the last failed result after the same pauses.
  fake.clearRequests();
  ProgressLog log;
  auto withResult = service->downloadBookWithProgress(QStringLiteral("b1"), log.callback());
  ASSERT_TRUE(fake.waitForRequests(1));
  passPause(2'000, 1);
  passPause(4'000, 2);
  // This variant returns the failure as a result instead of throwing, and without the attempt
  // count in front.
  EXPECT_EQ(runTask(withResult),
            DownloadResult::failed(QStringLiteral("Қорғалған оқу сервисі қолжетімді емес. Кейін қайта көріңіз.")));
  EXPECT_EQ(log.seen.size(), 6);

  // Success marks the book downloaded.
  fake.route("GET", kDocument, FakeAnswer::json(QByteArray("[]")));
  progress.clear();
  runTask(service->downloadBook(QStringLiteral("b1"), [&progress](double p) { progress << p; }));
  EXPECT_EQ(progress.last(), 1.0);
  EXPECT_EQ(prefs->getBool(QStringLiteral("book_downloaded_b1")), std::optional<bool>(true));
  EXPECT_EQ(runTask(service->downloadBookWithProgress(QStringLiteral("b1"))),
            DownloadResult::succeeded(documentOf("b1")));
}

TEST_F(BookServiceTest, ABookWithoutContentIsNeverRequested) {
  runTask(service->saveBookNoContentStatus(QStringLiteral("b1")));
  // Saving the same id twice must leave a single entry in the list.
  runTask(service->saveBookNoContentStatus(QStringLiteral("b1")));
  EXPECT_EQ(prefs->getStringList(QStringLiteral("no_content_books")), std::optional<QStringList>(QStringList{"b1"}));
  EXPECT_TRUE(runTask(service->isBookNoContent(QStringLiteral("b1"))));
  EXPECT_FALSE(runTask(service->isBookNoContent(QStringLiteral("b2"))));
  try {
    runTask(service->downloadBook(QStringLiteral("b1")));
    ADD_FAILURE() << "no failure";
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("مازمۇن جوق"));
  }
  // The second argument marks the failure as missing content, which sets it apart from a failed
  // transfer.
  EXPECT_EQ(runTask(service->downloadBookWithProgress(QStringLiteral("b1"))),
            DownloadResult::failed(QStringLiteral("مازمۇن جوق"), true));
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(BookServiceTest, DeletingABookRemovesItsFolderAndItsOlderDocument) {
  writeBytes(documentOf("b1"), "[]");
  writeBytes(audioOf("b1"), "ID3");
  writeBytes(QDir(support()).filePath("books/b1.json"), "[]");
  // Set to true first, so the false checked below must come from the deletion.
  runTask(service->updateDownloadStatus(QStringLiteral("b1"), true));
  runTask(service->deleteBook(QStringLiteral("b1")));
  EXPECT_FALSE(QFileInfo::exists(bookDir("b1")));
  EXPECT_FALSE(QFileInfo::exists(QDir(support()).filePath("books/b1.json")));
  EXPECT_FALSE(runTask(service->checkBookDownloaded(QStringLiteral("b1"))));
  EXPECT_EQ(prefs->getBool(QStringLiteral("book_downloaded_b1")), std::optional<bool>(false));

  // A link in a book folder's place goes; what it points to stays.
  writeBytes(QDir(support()).filePath("keep/segments/book_segments.json"), "mine");
  ASSERT_TRUE(QFile::link(QDir(support()).filePath("keep"), bookDir("b2")));
  runTask(service->deleteBook(QStringLiteral("b2")));
  EXPECT_FALSE(QFileInfo(bookDir("b2")).isSymLink());
  EXPECT_EQ(readBytes(QDir(support()).filePath("keep/segments/book_segments.json")), QByteArray("mine"));

  try {
    runTask(service->deleteBook(QStringLiteral("../keep")));
    ADD_FAILURE() << "no failure";
  } catch (const AppError& error) {
    // The refused id surfaces as an AppError with the reason behind a prefix, and the file that
    // "../keep" could reach must still be there.
    EXPECT_EQ(error.message(), QStringLiteral("删除书籍失败: Кітап идентификаторы жарамсыз."));
  }
  EXPECT_TRUE(QFileInfo::exists(QDir(support()).filePath("keep/segments/book_segments.json")));
}

TEST_F(BookServiceTest, LocalFactsNeverFailWhenTheStoreDoes) {
  runTask(service->updateReadingProgress(QStringLiteral("b1"), 0.5));
  EXPECT_EQ(runTask(service->getReadingProgress(QStringLiteral("b1"))), 0.5);
  EXPECT_EQ(runTask(service->getReadingProgress(QStringLiteral("b2"))), 0.0);
  // From here each write fails, yet none of the calls may throw. The 0.9 is lost and the earlier
  // 0.5 stays readable.
  prefs->failWrites = true;
  runTask(service->updateReadingProgress(QStringLiteral("b1"), 0.9));
  runTask(service->updateDownloadStatus(QStringLiteral("b1"), true));
  runTask(service->saveBookNoContentStatus(QStringLiteral("b1")));
  runTask(service->cacheBooks({BookModel::fromJson(bookJson("c1"))}));
  EXPECT_EQ(runTask(service->getReadingProgress(QStringLiteral("b1"))), 0.5);
  EXPECT_FALSE(runTask(service->isBookNoContent(QStringLiteral("b1"))));
  EXPECT_TRUE(runTask(service->loadCachedBooks()).isEmpty());

  prefs->failWrites = false;
  // The failed caching above left nothing under either key, so the broken text is all there is to
  // load.
  runTask(prefs->setString(QStringLiteral("cached_books_list"), QStringLiteral("[{\"id\": ")));
  EXPECT_TRUE(runTask(service->loadCachedBooks()).isEmpty());
  runTask(prefs->setString(QStringLiteral("cached_books_list"), QStringLiteral("{\"items\": []}")));
  EXPECT_TRUE(runTask(service->loadCachedBooks()).isEmpty());
}

TEST_F(BookServiceTest, AddressesAreMadeFromPathsOrKeptAsTheyAre) {
  const QString base = QStringLiteral("https://api.example.test");
  // Leading slashes collapse into one, http becomes https except for localhost, and a file address
  // keeps only its path, which is put on the base.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/api/Books", "https://api.example.test/api/Books"},
      {"api/Books", "https://api.example.test/api/Books"},
      {"///api/x", "https://api.example.test/api/x"},
      {"https://api.example.test/api/y", "https://api.example.test/api/y"},
      {"http://cdn.example.test/z", "https://cdn.example.test/z"},
      {"http://localhost:8080/z", "http://localhost:8080/z"},
      {"file:///api/f", "https://api.example.test/api/f"},
  };
  for (const auto& c : cases) EXPECT_EQ(BookService::buildApiUrl(base, c.in), QString(c.out)) << c.in;
}

}  // namespace
}  // namespace maralen::testing
