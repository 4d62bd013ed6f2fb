/*
 * Exercises the book repository end to end: a fake server supplies JSON, the repository merges it
 * into the local database, and its change signals and watch streams are checked against what the
 * database then holds. Tests seed BookLocalDb directly, set the server's answer, run a refresh or
 * merge and read the rows back. Signals are counted as well as contents, because a merge that
 * changes nothing must stay silent. Repository and database are reached through instance(), so a
 * count starts only when its ChangeCount is made. The last test needs neither and covers how
 * shelves find their categories by name.
 */
#include "services/book_repository.h"

#include "book_files_fixture.h"
#include "services/book_local_db.h"
#include "services/home_discovery_selection.h"

#include <QObject>

#include <cmath>
#include <limits>
#include <mutex>

namespace maralen::testing {
namespace {

const QString kHealth = QStringLiteral("/health");
const QString kCategories = QStringLiteral("/api/BookCategory");
const QString kBooks = QStringLiteral("/api/Books");

// Two calls with the same id give equal books, change time included, so a difference exists only
// where a test passes or sets one.
Json bookJson(const QString& id, qint64 updatedAt = 1'000, const QString& createdAt = "2024-01-01T00:00:00Z") {
  return Json{{"id", toStd(id)},
              {"title", toStd(QStringLiteral("Кітап ") + id)},
              {"categoryId", "c1"},
              {"author", "Абай"},
              {"createdAt", toStd(createdAt)},
              {"updatedAt", updatedAt}};
}

BookModel serverBook(const Json& object) {
  return BookModel::fromJson(object);
}

QStringList idsOf(const QList<BookModel>& books) {
  QStringList ids;
  for (const BookModel& book : books) ids << book.id;
  return ids;
}

// A default query leaves deleted books out, so checks on deletion marks have to ask with both
// flags set.
QList<BookModel> everyStoredBook() {
  BookListQuery every;
  every.includeDeleted = true;
  every.includeInactive = true;
  return runTask(BookLocalDb::instance().getBooks(every));
}

// Throws when the id is absent, so a test stops with the id named and does not read an empty
// optional. A book marked deleted is still returned.
BookModel storedBook(const QString& id) {
  const std::optional<BookModel> book = runTask(BookLocalDb::instance().getBookById(id));
  if (!book) throw std::runtime_error("no stored book " + id.toStdString());
  return *book;
}

// The change time is 1 unless given. Passing 0 matters: without a change time, default icons and
// colours are merged by another rule.
BookCategory category(const QString& id, const QString& name, qint64 updatedAt = 1) {
  BookCategory c;
  c.id = id;
  c.name = name;
  c.updatedAt = updatedAt;
  return c;
}

// Counts the repository's change signals.
struct ChangeCount {
  // `guard` is the context object of both connections, so they end when this struct does. The
  // lambdas hold `this`, so the struct has to stay where it was made.
  explicit ChangeCount(BookRepository& repository) {
    QObject::connect(&repository, &BookRepository::booksChanged, &guard, [this] { ++books; });
    QObject::connect(&repository, &BookRepository::categoriesChanged, &guard, [this] { ++categories; });
  }
  QObject guard;
  int books = 0;
  int categories = 0;
};

// Everything a watch stream delivered.
template <typename T>
struct Received {
  // Values and errors are stored by lambdas that hold `this`, so the object has to stay in place
  // while the stream can still deliver. Errors are kept as text.
  explicit Received(WatchStream<T>& stream) {
    stream.listen([this](const T& value) { values << value; },
                  [this](std::exception_ptr error) { errors << describeException(error); });
  }
  QList<T> values;
  QStringList errors;
};

class BookRepositoryTest : public BookFilesTest {
 protected:
  void SetUp() override {
    BookFilesTest::SetUp();
    serveCatalogue();
  }

  // The fake's catalogue: health, the scoped category list and the book
  // list (also the preview's), each answered from the test's current
  // value.
  void serveCatalogue() {
    fake.route("GET", kHealth, FakeAnswer::text("ok"));
    fake.route("GET", kCategories, [this](const FakeRequest&) {
      std::lock_guard lock(mutex);
      return FakeAnswer::json(categoriesAnswer);
    });
    fake.route("GET", kBooks, [this](const FakeRequest&) {
      std::lock_guard lock(mutex);
      return booksStatus == 200 ? FakeAnswer::json(booksAnswer) : FakeAnswer::json(Json::object(), booksStatus);
    });
  }
  // The status goes in under the same lock as the list, so no request sees a new list with an old
  // status. Any status but 200 replaces the list by an empty object in the answer.
  void answerBooks(Json books, int status = 200) {
    std::lock_guard lock(mutex);
    booksAnswer = std::move(books);
    booksStatus = status;
  }
  void answerCategories(Json categories) {
    std::lock_guard lock(mutex);
    categoriesAnswer = std::move(categories);
  }
  // Hides the base fixture's function of the same name, which gives the requests themselves, and
  // returns their number.
  int requestsFor(const QString& path) const { return int(BookFilesTest::requestsFor(path).size()); }

  // Made after the fake service is installed as the server.
  static BookRepository& repository() { return BookRepository::instance(); }
  // Guards the three answers below, which a test may change while the fake's handlers are reading
  // them.
  std::mutex mutex;
  Json booksAnswer = Json::array();
  Json categoriesAnswer = Json::array();
  int booksStatus = 200;
};

TEST_F(BookRepositoryTest, AFullRefreshKeepsLocalStateMarksMissingBooksAndBringsThemBack) {
  // Carries what only the device knows: file paths, the download flag and progress. The refresh
  // has to bring the new title in around them.
  BookModel kept = serverBook(bookJson("b1"));
  kept.thumbnailUrl = primaryBase() + "/uploads/b1.jpg";
  kept.localFilePath = QStringLiteral("/local/b1.json");
  kept.localCoverPath = QStringLiteral("/local/b1.jpg");
  kept.isDownloaded = true;
  kept.readingProgress = 0.4;
  runTask(BookLocalDb::instance().upsertBooks({kept, serverBook(bookJson("gone"))}));

  // The server renames b1 and lists it without a thumbnail; b2 is new.
  Json renamed = bookJson("b1", 2'000);
  renamed["title"] = "Жаңа атау";
  answerBooks(Json::array({renamed, bookJson("b2")}));
  answerCategories(Json::array({Json{{"id", "c1"}, {"name", "Поэзия"}, {"updatedAt", 1}}}));

  ChangeCount changes(repository());
  auto refresh = repository().refreshAll();
  const RefreshResult result = finishThroughPauses(refresh);
  EXPECT_TRUE(result.performed());
  EXPECT_TRUE(result.hasData());
  EXPECT_FALSE(result.error());
  EXPECT_EQ(changes.books, 2);  // one upsert batch, one deletion batch
  EXPECT_EQ(changes.categories, 1);

  const BookModel b1 = storedBook("b1");
  EXPECT_EQ(b1.title, QStringLiteral("Жаңа атау"));
  // The server sent no thumbnail, and a missing address does not wipe the stored one.
  EXPECT_EQ(b1.thumbnailUrl, kept.thumbnailUrl);
  EXPECT_EQ(b1.localFilePath, kept.localFilePath);
  EXPECT_EQ(b1.localCoverPath, kept.localCoverPath);
  EXPECT_TRUE(b1.isDownloaded);
  EXPECT_DOUBLE_EQ(b1.readingProgress, 0.4);
  // "gone" is in the database but not in the server's list; a full refresh marks such a book
  // deleted and keeps its row.
  EXPECT_TRUE(storedBook("gone").deleted);
  EXPECT_FALSE(storedBook("b2").deleted);
  EXPECT_EQ(runTask(BookLocalDb::instance().getCategories()).size(), 1);

  // The same answer again changes nothing and announces nothing.
  auto again = repository().refreshAll();
  EXPECT_TRUE(finishThroughPauses(again).hasData());
  EXPECT_EQ(changes.books, 2);
  EXPECT_EQ(changes.categories, 1);

  // An empty book list deletes every book; an empty category list nothing.
  answerBooks(Json::array());
  answerCategories(Json::array());
  auto emptied = repository().refreshAll();
  finishThroughPauses(emptied);
  for (const BookModel& book : everyStoredBook()) EXPECT_TRUE(book.deleted) << book.id.toStdString();
  EXPECT_EQ(runTask(BookLocalDb::instance().getCategories()).size(), 1);
  EXPECT_EQ(changes.books, 3);

  // The books come back unchanged: they are shown again, local state kept.
  answerBooks(Json::array({renamed, bookJson("b2")}));
  auto back = repository().refreshAll();
  finishThroughPauses(back);
  // Neither book differs from its stored copy except in the deletion mark, which has to be reason
  // enough to write it.
  EXPECT_FALSE(storedBook("b1").deleted);
  EXPECT_FALSE(storedBook("b2").deleted);
  EXPECT_TRUE(storedBook("b1").isDownloaded);
  EXPECT_TRUE(storedBook("gone").deleted);
  EXPECT_EQ(idsOf(runTask(BookLocalDb::instance().getBooks())), QStringList({"b1", "b2"}));
}

TEST_F(BookRepositoryTest, AKnownBookIsWrittenOnlyWhenAChangeTestFires) {
  Json base = bookJson("b1");
  base["thumbnailUrl"] = "/uploads/b1.jpg";
  base["publishDate"] = "2023-05-01";
  const struct {
    const char* what;
    std::function<void(Json&)> change;
    // Whether the merge must write, seen from outside as one booksChanged signal.
    bool written;
  } cases[] = {
      {"nothing", [](Json&) {}, false},
      {"a later change time", [](Json& b) { b["updatedAt"] = 5'000; }, true},
      {"a later creation", [](Json& b) { b["createdAt"] = "2025-01-01T00:00:00Z"; }, true},
      {"a description", [](Json& b) { b["description"] = "Сипаттама"; }, true},
      {"made inactive", [](Json& b) { b["isActive"] = false; }, true},
      {"another cover", [](Json& b) { b["coverUrl"] = "/uploads/other.jpg"; }, true},
      {"no thumbnail", [](Json& b) { b.erase("thumbnailUrl"); }, false},
      {"another slug", [](Json& b) { b["slug"] = "another-slug"; }, false},
      {"other pictures", [](Json& b) { b["imagePaths"] = Json::array({"/uploads/p.png"}); }, false},
      {"another category", [](Json& b) { b["categoryId"] = "c2"; }, false},
      {"blank creation text", [](Json& b) { b["createdAt"] = "   "; }, true},
  };
  // The unwritten cases mark the limits of the change test: with updatedAt and the other tested
  // fields equal, a new slug, other pictures, another category or a lost thumbnail do not cause a
  // write.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same single stored book, or the write of one case would decide the
    // next.
    runTask(BookLocalDb::instance().clearOfflineData());
    runTask(BookLocalDb::instance().upsertBooks({serverBook(base)}));
    const BookModel before = storedBook("b1");
    Json incoming = base;
    c.change(incoming);
    ChangeCount changes(repository());
    runTask(repository().mergeIncomingBooks({serverBook(incoming)}));
    EXPECT_EQ(changes.books, c.written ? 1 : 0);
    const BookModel after = storedBook("b1");
    // Addresses and dates never give way to nothing.
    EXPECT_EQ(after.thumbnailUrl, before.thumbnailUrl);
    // The blank creation text does count as a change and causes a write, yet the stored date stays
    // filled.
    EXPECT_EQ(after.createdAt.trimmed().isEmpty(), false);
    EXPECT_EQ(after.publishDate, before.publishDate);
  }

  // A book without a category takes the first one it is given.
  BookModel uncategorised = serverBook(base);
  // Goes over the b1 left by the last case. A move from c1 to c2 was no reason to write above, but
  // filling an empty category is.
  uncategorised.categoryId = QString();
  runTask(BookLocalDb::instance().upsertBooks({uncategorised}));
  ChangeCount changes(repository());
  runTask(repository().mergeIncomingBooks({serverBook(base)}));
  EXPECT_EQ(changes.books, 1);
  EXPECT_EQ(storedBook("b1").categoryId, std::optional<QString>("c1"));

  // Flagged deleted by the server: marked, once; nothing for an empty list.
  Json deleted = base;
  deleted["isDeleted"] = true;
  // Two copies in one call make one batch, so the count goes from 1 to 2.
  runTask(repository().mergeIncomingBooks({serverBook(deleted), serverBook(deleted)}));
  EXPECT_TRUE(storedBook("b1").deleted);
  EXPECT_EQ(changes.books, 2);
  // An empty merge means there is nothing to do, whereas an empty list in a full refresh means
  // that every book is gone.
  runTask(repository().mergeIncomingBooks({}));
  EXPECT_EQ(changes.books, 2);
}

TEST_F(BookRepositoryTest, CategoriesKeepTheirChosenLookAgainstBareDefaults) {
  BookCategory stored = category("c1", "Поэзия", 3);
  stored.icon = QStringLiteral("fas fa-feather");
  stored.color = QStringLiteral("#aa3300");
  stored.iconUrl = QStringLiteral("https://cdn.test/icon.png");
  stored.localCoverPath = QStringLiteral("/local/c1.png");
  const struct {
    const char* what;
    qint64 updatedAt;
    const char* icon;
    const char* color;
    const char* expectedIcon;
    const char* expectedColor;
  } cases[] = {
      {"bare defaults", 0, "  FAS FA-BOOK ", "#0D6EFD", "fas fa-feather", "#aa3300"},
      {"defaults with a change time", 5, "fas fa-book", "#0d6efd", "fas fa-book", "#0d6efd"},
      {"a chosen icon without a change time", 0, "fas fa-star", "#0d6efd", "fas fa-star", "#aa3300"},
  };
  // Default icon and colour are recognised whatever their case or outer spaces, so "  FAS FA-BOOK
  // " still counts as the default. Without a change time a default gives way to the stored value,
  // field by field: the third case takes the new star and keeps #aa3300. With a change time of 5
  // the same defaults count as a choice and are stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runTask(BookLocalDb::instance().clearOfflineData());
    runTask(BookLocalDb::instance().upsertCategories({stored}));
    BookCategory incoming = category("c1", "Поэзия жинағы", c.updatedAt);
    incoming.icon = QString::fromUtf8(c.icon);
    incoming.color = QString::fromUtf8(c.color);
    // Blank and not empty: spaces must not replace the stored address either.
    incoming.iconUrl = QStringLiteral("   ");
    answerCategories(Json::array({incoming.toJson()}));
    runTask(repository().refreshHomeCategories());
    const QList<BookCategory> after = runTask(BookLocalDb::instance().getCategories());
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].name, QStringLiteral("Поэзия жинағы"));
    EXPECT_EQ(after[0].icon, QString::fromUtf8(c.expectedIcon));
    EXPECT_EQ(after[0].color, QString::fromUtf8(c.expectedColor));
    EXPECT_EQ(after[0].iconUrl, stored.iconUrl);
    EXPECT_EQ(after[0].localCoverPath, stored.localCoverPath);
  }

  // An unchanged category is not written; one flagged deleted is marked.
  ChangeCount changes(repository());
  // The answer still has the last case's default colour while the store holds #aa3300, so the
  // comparison has to use the merged category; compared raw, this refresh would write.
  runTask(repository().refreshHomeCategories());
  EXPECT_EQ(changes.categories, 0);
  Json gone = categoriesAnswer[0];
  gone["deleted"] = true;
  answerCategories(Json::array({gone}));
  runTask(repository().refreshHomeCategories());
  EXPECT_EQ(changes.categories, 1);
  EXPECT_TRUE(runTask(BookLocalDb::instance().getCategories()).isEmpty());
}

TEST_F(BookRepositoryTest, ARefreshThatIsRunningAnswersTheOthersAtOnce) {
  auto gate = std::make_shared<FakeGate>();
  // Holding the health probe keeps the full refresh in progress for as long as the test needs.
  fake.route("GET", kHealth, FakeAnswer::stalled(gate));
  auto full = repository().refreshAll();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the health probe"));

  // Round 0 is a preview, round 1 a second full refresh. Both come back without doing any work,
  // and they report data and no error, so a caller does not take being turned away for a failure.
  for (int i = 0; i < 2; ++i) {
    const RefreshResult other = runTask(i == 0 ? repository().refreshPreview() : repository().refreshAll());
    EXPECT_FALSE(other.performed());
    EXPECT_TRUE(other.hasData());
    EXPECT_FALSE(other.error());
  }
  EXPECT_EQ(requestsFor(kBooks), 0);
  gate->release();
  EXPECT_TRUE(finishThroughPauses(full).performed());

  // Once it has ended, the next call runs.
  answerBooks(Json::array({bookJson("p1")}));
  const RefreshResult preview = runTask(repository().refreshPreview());
  EXPECT_TRUE(preview.performed());
  EXPECT_TRUE(preview.hasData());
  EXPECT_EQ(idsOf(everyStoredBook()), QStringList({"p1"}));
  // The preview deletes nothing.
  answerBooks(Json::array({bookJson("p2")}));
  EXPECT_TRUE(runTask(repository().refreshPreview()).hasData());
  EXPECT_EQ(idsOf(runTask(BookLocalDb::instance().getBooks())), QStringList({"p1", "p2"}));
  // The result comes from the server's list alone, so the stored p1 is not in it.
  EXPECT_EQ(idsOf(runTask(repository().fetchNewestBooks())), QStringList({"p2"}));
}

TEST_F(BookRepositoryTest, AnUnreachableServerIsReportedAsNoData) {
  runTask(BookLocalDb::instance().upsertBooks({serverBook(bookJson("b1"))}));
  fake.route("GET", kHealth, FakeAnswer::text("down", "text/plain", 503));
  fake.route("GET", kCategories, FakeAnswer::json(Json::object(), 500));
  fake.route("GET", QStringLiteral("/api/Books/Category"), FakeAnswer::json(Json::object(), 500));
  answerBooks(Json::object(), 500);

  auto refresh = repository().refreshAll();
  // A timer due in exactly this delay shows that the first attempt has failed and the retry is
  // scheduled, so the request count taken next is that of one attempt.
  ASSERT_TRUE(waitUntil([&] { return clock->nextDueInMs() == BookRepository::kRetryDelayMs; }, "the retry pause"));
  const int booksRequests = requestsFor(kBooks);
  clock->advance(BookRepository::kRetryDelayMs);
  const RefreshResult result = finishThroughPauses(refresh);
  EXPECT_TRUE(result.performed());
  EXPECT_FALSE(result.hasData());
  ASSERT_TRUE(result.error());
  EXPECT_TRUE(result.errorText().contains(QStringLiteral("HTTP 500"))) << result.errorText().toStdString();
  // Two attempts of the books fetch, each over both of its routes.
  EXPECT_EQ(requestsFor(kBooks), 2 * booksRequests);
  // A failed fetch must not be read as an empty list, which would mark the stored book deleted.
  EXPECT_FALSE(storedBook("b1").deleted);

  // A healthy server with a failing list still counts as reachable.
  fake.route("GET", kHealth, FakeAnswer::text("ok"));
  auto partial = repository().refreshAll();
  const RefreshResult reachable = finishThroughPauses(partial);
  EXPECT_TRUE(reachable.hasData());
  EXPECT_TRUE(reachable.error());

  // For the preview the healthy probe does not help: without its list it reports no data.
  const RefreshResult preview = runTask(repository().refreshPreview());
  EXPECT_TRUE(preview.performed());
  EXPECT_FALSE(preview.hasData());
  EXPECT_TRUE(preview.error());
}

TEST_F(BookRepositoryTest, LocalStateUpdatesAnnounceAChangeAndRefuseNonFiniteProgress) {
  runTask(BookLocalDb::instance().upsertBooks({serverBook(bookJson("b1"))}));
  ChangeCount changes(repository());
  runTask(repository().updateBookLocalState(
      "b1", {.isDownloaded = true, .localFilePath = "/local/b1.json", .readingProgress = 0.25}));
  BookModel b1 = storedBook("b1");
  EXPECT_TRUE(b1.isDownloaded);
  EXPECT_EQ(b1.localFilePath, std::optional<QString>("/local/b1.json"));
  EXPECT_DOUBLE_EQ(b1.readingProgress, 0.25);
  EXPECT_EQ(changes.books, 1);

  runTask(repository().updateBookLocalState("b1", {}));
  // An update with nothing set still sends the signal, although the row comes out equal. Fields
  // left out of an update keep their stored values.
  EXPECT_EQ(changes.books, 2);
  EXPECT_EQ(storedBook("b1"), b1);

  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // The refusal comes before both the write and the signal: progress stays 0.25 and the count
    // stays at 2.
    EXPECT_THROW(runTask(repository().updateBookLocalState("b1", {.readingProgress = bad})), FormatError);
    EXPECT_DOUBLE_EQ(storedBook("b1").readingProgress, 0.25);
  }
  EXPECT_EQ(changes.books, 2);
}

TEST_F(BookRepositoryTest, WatchedBooksCoalesceABurstAndStopWhenCancelled) {
  runTask(BookLocalDb::instance().upsertBooks({serverBook(bookJson("b1")), serverBook(bookJson("b2"))}));
  // The file makes b2 count as downloaded in the stream, although nothing has set the flag in its
  // stored row.
  writeBytes(documentOf("b2"), "[]");
  WatchStream<QList<BookModel>> stream = repository().watchBooks();
  // The first emission is kept until the listener arrives.
  letEventsRun(50);
  Received<QList<BookModel>> received(stream);
  ASSERT_TRUE(waitUntil([&] { return received.values.size() == 1; }, "the first emission"));
  ASSERT_EQ(idsOf(received.values[0]), QStringList({"b1", "b2"}));
  EXPECT_FALSE(received.values[0][0].isDownloaded);
  EXPECT_TRUE(received.values[0][1].isDownloaded);  // its document is on disk

  // A burst of changes: never more emissions than changes, and the last one
  // is the stored state. How many a burst costs depends on whether a read
  // ends before the next change comes; the runner's own test pins the bound
  // with runs held open.
  for (int i = 0; i < 10; ++i) emit repository().booksChanged();
  ASSERT_TRUE(waitUntil([&] { return received.values.size() >= 2; }, "an emission after the burst"));
  letEventsRun(100);
  // The first emission plus at most one for each of the ten signals.
  EXPECT_LE(received.values.size(), 11);
  EXPECT_EQ(idsOf(received.values.back()), QStringList({"b1", "b2"}));

  stream.cancel();
  const qsizetype seen = received.values.size();
  runTask(repository().mergeIncomingBooks({serverBook(bookJson("b3"))}));
  letEventsRun(100);
  EXPECT_EQ(received.values.size(), seen);
  // A cancelled stream cannot be listened to again; a new one has to be taken from the repository.
  EXPECT_THROW(stream.listen([](const QList<BookModel>&) {}), StateError);
}

TEST_F(BookRepositoryTest, WatchedCategoriesFollowEveryChange) {
  WatchStream<QList<BookCategory>> stream = repository().watchCategories();
  Received<QList<BookCategory>> received(stream);
  ASSERT_TRUE(waitUntil([&] { return received.values.size() == 1; }, "the first emission"));
  EXPECT_TRUE(received.values[0].isEmpty());
  answerCategories(Json::array({category("c1", "Поэзия").toJson(), category("c2", "Проза").toJson()}));
  runTask(repository().refreshHomeCategories());
  ASSERT_TRUE(waitUntil([&] { return received.values.size() == 2; }, "the emission after the merge"));
  EXPECT_EQ(received.values[1].size(), 2);
}

TEST_F(BookRepositoryTest, HomeBooksAreTheNewestThenEachShelfOnce) {
  WatchStream<QList<BookModel>> empty = repository().watchHomeBooks();
  letEventsRun(50);
  Received<QList<BookModel>> first(empty);
  ASSERT_TRUE(waitUntil([&] { return first.values.size() == 1; }, "the empty selection"));
  EXPECT_TRUE(first.values[0].isEmpty());
  empty.cancel();

  // 50 books of other categories, newest first n49..n0; three old books in
  // a shelf category, one of which is also among the newest.
  const QString shelf = HomeDiscoverySelection::shelfTitles().at(1);
  runTask(BookLocalDb::instance().upsertCategories({category("lit", shelf), category("other", "Басқа")}));
  QList<BookModel> books;
  for (int i = 0; i < 50; ++i) {
    BookModel book = serverBook(bookJson(QStringLiteral("n%1").arg(i, 2, 10, QChar(u'0')), 1,
                                         QStringLiteral("2024-02-01T00:%1:00Z").arg(i, 2, 10, QChar(u'0'))));
    book.categoryId = QStringLiteral("other");
    books << book;
  }
  // n49 is now both the newest book and one of the shelf, which makes it the candidate for a
  // double entry.
  books[49].categoryId = QStringLiteral("lit");
  for (const char* id : {"s1", "s2"}) {
    BookModel book = serverBook(bookJson(id, 1, "2020-01-01T00:00:00Z"));
    book.categoryId = QStringLiteral("lit");
    books << book;
  }
  runTask(BookLocalDb::instance().upsertBooks(books));

  WatchStream<QList<BookModel>> stream = repository().watchHomeBooks();
  Received<QList<BookModel>> received(stream);
  ASSERT_TRUE(waitUntil([&] { return received.values.size() == 1; }, "the home selection"));
  const QStringList ids = idsOf(received.values[0]);
  // The 48 newest books come first, n49 down to n02, then the shelf's books that are not there
  // yet, s1 and s2. That makes 48 + 2 = 50 and leaves n00 and n01 out.
  ASSERT_EQ(ids.size(), 50);
  EXPECT_EQ(ids.first(), QStringLiteral("n49"));
  EXPECT_EQ(ids.mid(48), QStringList({"s1", "s2"}));
  EXPECT_EQ(ids.count(QStringLiteral("n49")), 1);
  EXPECT_FALSE(ids.contains(QStringLiteral("n00")));

  // A category change emits again.
  runTask(BookLocalDb::instance().upsertCategories({category("lit", QStringLiteral("Басқа атау"))}));
  // The category was written straight to the database, so the test sends the signal itself. The
  // new name matches no shelf, and with no shelf filled only the 48 newest remain.
  emit repository().categoriesChanged();
  ASSERT_TRUE(waitUntil([&] { return received.values.size() == 2; }, "the emission after the change"));
  EXPECT_EQ(received.values[1].size(), 48);
  EXPECT_TRUE(received.errors.isEmpty());
}

// Status is left at its default, which the stall test reads back as running. updatedAt decides
// whether the job counts as left alone.
TransferJob runningJob(const QString& id, qint64 updatedAt, std::optional<QString> message = std::nullopt) {
  TransferJob job;
  job.id = id;
  job.type = QStringLiteral("book_images");
  job.bookId = QStringLiteral("b1");
  job.total = 4;
  job.updatedAt = updatedAt;
  job.message = std::move(message);
  return job;
}

TEST_F(BookRepositoryTest, RunningJobsLeftAloneForMoreThanThirtySecondsAreStalled) {
  const qint64 now = clock->nowMs();
  WatchStream<QList<TransferJob>> stream = repository().watchJobs();
  Received<QList<TransferJob>> received(stream);
  ASSERT_TRUE(waitUntil([&] { return received.values.size() == 1; }, "the first emission"));
  EXPECT_TRUE(received.values[0].isEmpty());

  int announced = 0;
  QObject guard;
  QObject::connect(&repository(), &BookRepository::jobsChanged, &guard, [&] { ++announced; });
  // Exactly at the limit and therefore still running, while "old" is one millisecond past it: the
  // comparison is strict.
  runTask(repository().upsertJob(runningJob("fresh", now - BookRepository::kStalledAfterMs)));
  runTask(repository().upsertJob(runningJob("old", now - BookRepository::kStalledAfterMs - 1)));
  runTask(repository().upsertJob(runningJob("told", now - 90'000, QStringLiteral("2 / 4"))));
  TransferJob failed = runningJob("failed", now - 90'000);
  failed.status = TransferJob::kFailed;
  runTask(repository().upsertJob(failed));
  EXPECT_EQ(announced, 4);

  runTask(repository().markStalledJobs());
  EXPECT_EQ(announced, 5);
  QHash<QString, TransferJob> byId;
  for (const TransferJob& job : runTask(BookLocalDb::instance().getJobs())) byId.insert(job.id, job);
  EXPECT_EQ(byId["fresh"].status, QStringLiteral("running"));
  EXPECT_EQ(byId["old"].status, QStringLiteral("stalled"));
  EXPECT_EQ(byId["old"].message, std::optional<QString>("stalled"));
  // Stalling counts as a change of its own and moves the change time to the present.
  EXPECT_EQ(byId["old"].updatedAt, now);
  // Only a job without a message gets "stalled" as its text; progress already told to the user is
  // kept.
  EXPECT_EQ(byId["told"].message, std::optional<QString>("2 / 4"));
  EXPECT_EQ(byId["failed"].status, QStringLiteral("failed"));
  // Nothing more to stall: no announcement.
  runTask(repository().markStalledJobs());
  EXPECT_EQ(announced, 5);

  // A retry runs it again; completed jobs leave the list.
  clock->advance(5'000);
  // Reporting progress is enough to bring a stalled job back: it sets the running status, the
  // count and the change time together.
  runTask(repository().updateJobProgress("old", 3, 4));
  runTask(repository().markJobStatus("fresh", TransferJob::kCompleted, QStringLiteral("done")));
  // A status outside the known ones is refused with nothing written or announced, which is why
  // "told" is still stalled below.
  EXPECT_THROW(runTask(repository().markJobStatus("told", "paused")), FormatError);
  byId.clear();
  for (const TransferJob& job : runTask(BookLocalDb::instance().getJobs())) byId.insert(job.id, job);
  EXPECT_FALSE(byId.contains("fresh"));
  EXPECT_EQ(byId["old"].status, QStringLiteral("running"));
  EXPECT_EQ(byId["old"].completed, 3);
  EXPECT_EQ(byId["old"].updatedAt, now + 5'000);
  EXPECT_EQ(byId["told"].status, QStringLiteral("stalled"));
  // One emission at the start, four for the upserts, one for stalling two jobs, one for progress
  // and one for the status change make 8. The second markStalledJobs() and the refused status add
  // none.
  ASSERT_TRUE(waitUntil([&] { return received.values.size() == 8; }, "an emission per change"));
  EXPECT_EQ(received.values.last().size(), 3);
}

TEST_F(BookRepositoryTest, AnOfflineResetEmptiesTheCatalogueAndCachesButKeepsDownloadedBooks) {
  runTask(BookLocalDb::instance().upsertBooks({serverBook(bookJson("b1"))}));
  runTask(BookLocalDb::instance().upsertCategories({category("c1", "Поэзия")}));
  runTask(BookLocalDb::instance().upsertJob(runningJob("j1", 1)));
  writeBytes(documentOf("b1"), "[]");
  // The file sits one level down, so clearing only the files directly inside would leave the
  // folder behind.
  for (const QString& name : BookRepository::offlineCacheFolders())
    writeBytes(QDir(support()).filePath(name + "/sub/file.bin"), "bytes");
  // A cache folder that is a link: the link goes, its target stays.
  const QString outside = folders.path(QStringLiteral("outside"));
  writeBytes(outside + "/keep.bin", "keep");
  QDir(QDir(support()).filePath("image_cache")).removeRecursively();
  ASSERT_TRUE(QFile::link(outside, QDir(support()).filePath("image_cache")));

  WatchStream<QList<BookModel>> books = repository().watchBooks();
  WatchStream<QList<BookCategory>> categories = repository().watchCategories();
  WatchStream<QList<TransferJob>> jobs = repository().watchJobs();
  Received<QList<BookModel>> seenBooks(books);
  Received<QList<BookCategory>> seenCategories(categories);
  Received<QList<TransferJob>> seenJobs(jobs);
  // The reset has to wait for the first emissions, or the second value of a stream might not be
  // the one that follows the reset.
  ASSERT_TRUE(waitUntil(
      [&] { return seenBooks.values.size() == 1 && seenCategories.values.size() == 1 && seenJobs.values.size() == 1; },
      "the first emissions"));
  QStringList order;
  QObject guard;
  QObject::connect(&repository(), &BookRepository::booksChanged, &guard, [&] { order << "books"; });
  QObject::connect(&repository(), &BookRepository::categoriesChanged, &guard, [&] { order << "categories"; });
  QObject::connect(&repository(), &BookRepository::jobsChanged, &guard, [&] { order << "jobs"; });

  runTask(repository().resetOfflineStorage());
  EXPECT_EQ(order, QStringList({"books", "categories", "jobs"}));
  ASSERT_TRUE(waitUntil(
      [&] { return seenBooks.values.size() == 2 && seenCategories.values.size() == 2 && seenJobs.values.size() == 2; },
      "the emissions after the reset"));
  EXPECT_TRUE(seenBooks.values[1].isEmpty());
  EXPECT_TRUE(seenCategories.values[1].isEmpty());
  EXPECT_TRUE(seenJobs.values[1].isEmpty());
  // exists() follows links and the target is still there, so for image_cache a false answer means
  // that the link itself was removed.
  for (const QString& name : BookRepository::offlineCacheFolders())
    EXPECT_FALSE(QFileInfo::exists(QDir(support()).filePath(name))) << name.toStdString();
  EXPECT_TRUE(QFileInfo::exists(outside + "/keep.bin"));
  // Book documents are not part of the cache folders: the catalogue row of b1 goes, its file on
  // disk stays.
  EXPECT_TRUE(QFileInfo::exists(documentOf("b1")));
}

TEST(HomeDiscoverySelectionTest, ShelvesTakeTheirCategoriesByName) {
  const QList<BookCategory> categories = {category("a", "  ҚАЗАҚ_әдебиеті "), category("b", "Қазақ - әдебиеті"),
                                          category("c", "Әлем әдебиеті"), category("d", "Қазақ әдебиеті тарихы")};
  // Writing to an element detaches the copy, so `categories` keeps b undeleted for the last check.
  QList<BookCategory> withDeleted = categories;
  withDeleted[1].deleted = true;
  const struct {
    QString title;
    QStringList ids;
  } cases[] = {
      // The shelf's fixed ids that the list lacks follow as placeholders.
      {QStringLiteral("Қазақ әдебиеті"),
       {"a", "kazakh-classics", "cat-proza", "cat-poeziya", "cat-folklor", "cat-dramaturgiya"}},
      {QStringLiteral("Әлем әдебиеті"), {"c"}},
      {QStringLiteral("Тұлғалық даму"), {}},
      {QStringLiteral("Басқа"), {}},
  };
  // Names are compared whole after case, outer spaces, underscores and dashes are evened out, so a
  // and b equal the shelf's title while d, with one word more, does not. b is marked deleted here
  // and is skipped, which leaves a and the five placeholders.
  for (const auto& c : cases) {
    QStringList ids;
    for (const BookCategory& found : HomeDiscoverySelection::categoriesFor(c.title, withDeleted)) ids << found.id;
    EXPECT_EQ(ids, c.ids) << c.title.toStdString();
  }
  // With b not deleted, both a and b match, and the five placeholders follow: 7 in all.
  EXPECT_EQ(HomeDiscoverySelection::categoriesFor(QStringLiteral("Қазақ әдебиеті"), categories).size(), 2 + 5);
}

}  // namespace
}  // namespace maralen::testing
