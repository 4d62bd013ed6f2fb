/*
 * Checks the bookshelf's state without drawing it: how books are ranked, where the shown list
 * comes from, and what refreshes, the region check and issue reports change. The ranking tests
 * call static functions on hand-made lists. The others fill the preferences, the database or the
 * fake server first and then call make(), because a new shelf starts loading from them. Results
 * arrive through the event loop, so the tests wait with drive() for a condition and use
 * letEventsRun() to show that something does not happen. Time moves on a fake clock, which lets a
 * delay be tested to the millisecond.
 */
#include "bookshelf_fixture.h"

#include "services/offline_snapshot_service.h"
#include "storage/prefs_store.h"

namespace maralen::testing {
namespace {

// Noon UTC keeps the order of the dates free of the machine's time zone. dayOf(0) is
// 2024-01-01T12:00:00Z and dayOf(9) is 2024-01-10T12:00:00Z.
QString dayOf(int day) {
  return QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).addDays(day).toString(Qt::ISODate);
}

// `count` books b0..b<count-1>, b0 the oldest, one day apart.
QList<BookModel> booksByDay(int count) {
  QList<BookModel> books;
  for (int i = 0; i < count; ++i) books << shelfBook(QStringLiteral("b%1").arg(i), dayOf(i));
  return books;
}

TEST(BookshelfRanking, NewestArePinnedAndTheRestFollowTheRecommendationsWithinHeadAndTail) {
  // Eight books: the six newest first by date, the other two by the ids.
  const QList<BookModel> eight = booksByDay(8);
  // b7 is recommended too, but it is already pinned as the newest and is not listed twice. Only b0
  // and b1 are left to order, and they take the order of the ids, although b1 is newer.
  EXPECT_EQ(idsOf(BookshelfScreenState::rankBooksWith(eight, {"b0", "b7", "b1"})),
            QStringList({"b7", "b6", "b5", "b4", "b3", "b2", "b0", "b1"}));
  // Without recommendations the two unpinned books fall back to their dates, so b1 comes before
  // b0.
  EXPECT_EQ(idsOf(BookshelfScreenState::rankBooksWith(eight, {})),
            QStringList({"b7", "b6", "b5", "b4", "b3", "b2", "b1", "b0"}));

  // 70 books: the recommended oldest leads the tail, not the head.
  const QList<BookModel> seventy = booksByDay(70);
  // The id is padded on purpose: recommended ids are trimmed before they are matched. The 60
  // newest books, b69 down to b10, fill places 0 to 59, so b0 can rise no higher than place 60,
  // the first of the tail.
  const QList<BookModel> ranked = BookshelfScreenState::rankBooksWith(seventy, {" b0 "});
  ASSERT_EQ(ranked.size(), 70);
  EXPECT_EQ(ranked.at(60).id, QStringLiteral("b0"));
  EXPECT_EQ(ranked.at(59).id, QStringLiteral("b10"));
  EXPECT_EQ(ranked.at(0).id, QStringLiteral("b69"));

  // One id with spaces around it lists once, the newer; blank ids go; a
  // book without a date counts from 2000.
  QList<BookModel> twins = {shelfBook("x", dayOf(1)), shelfBook(" x ", dayOf(5)), shelfBook("  ", dayOf(9)),
                            shelfBook("old", QString())};
  // The blank id has the latest date and would come first if it were kept. The surviving twin
  // keeps its id as stored, spaces included; trimming is only used to compare.
  const QList<BookModel> once = BookshelfScreenState::rankBooksWith(twins, {});
  ASSERT_EQ(once.size(), 2);
  EXPECT_EQ(once.at(0).id, QStringLiteral(" x "));
  EXPECT_EQ(once.at(1).id, QStringLiteral("old"));
  // A recommended id that matches no book adds nothing to the list.
  EXPECT_TRUE(BookshelfScreenState::rankBooksWith({}, {"x"}).isEmpty());
}

TEST(BookshelfRanking, ReadyPreviewSourcesAreLocalOnly) {
  BookModel book = shelfBook("r1");
  EXPECT_FALSE(BookshelfScreenState::bookHasReadyPreviewSource(book));
  // A web address does not count as ready, because the picture would still have to be fetched.
  book.thumbnailUrl = QStringLiteral("https://cdn.example.invalid/r1.jpg");
  EXPECT_FALSE(BookshelfScreenState::bookHasReadyPreviewSource(book));
  // The leading space shows that the path is trimmed before its start is examined.
  book.coverUrl = QStringLiteral(" assets/offline/images/books/r1.png");
  EXPECT_TRUE(BookshelfScreenState::bookHasReadyPreviewSource(book));
  BookModel cached = shelfBook("r2");
  // The test never creates this file, so a path that is set is enough here.
  cached.localCoverPath = QStringLiteral("/covers/r2.jpg");
  EXPECT_TRUE(BookshelfScreenState::bookHasReadyPreviewSource(cached));
  // An empty list counts as ready, while a single book without a local picture makes the whole
  // list unready.
  EXPECT_TRUE(BookshelfScreenState::visibleBooksAppearReady({}));
  EXPECT_FALSE(BookshelfScreenState::visibleBooksAppearReady({cached, shelfBook("r3")}));
}

using BookshelfStateTest = BookshelfTest;

TEST_F(BookshelfStateTest, TheSnapshotFillsAnEmptyShelfAndTheDatabaseListTakesOver) {
  Json snapshot = Json{{"schemaVersion", 2},
                       {"books", Json::array({shelfBookJson("s1", dayOf(1)), shelfBookJson("s2", dayOf(2))})},
                       {"categories", Json::array({Json{{"id", "c1"}, {"name", "Роман"}}})},
                       {"recommendedBookIds", Json::array({"s1"})}};
  // The snapshot has to be in the preferences before make(), since the shelf looks for it while
  // starting.
  runTask(PrefsStore(prefs).setString(QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey),
                                      QString::fromStdString(snapshot.dump())));
  BookshelfScreenState& shelf = make();
  ASSERT_TRUE(drive([&] { return !shelf.shelfBooks().isEmpty(); }, "the snapshot's books"));
  EXPECT_FALSE(shelf.isLoading());
  EXPECT_EQ(idsOf(shelf.shelfBooks()), QStringList({"s2", "s1"}));
  EXPECT_EQ(shelf.recommendedBookIds(), QStringList({"s1"}));
  ASSERT_EQ(shelf.shelfCategories().size(), 1);
  // The database's empty answer before any refresh leaves the list alone.
  letEventsRun(30);
  // If the empty database list were taken at face value, the snapshot's books would vanish right
  // after they appeared. Both ids must still be here after the watcher has had time to answer.
  EXPECT_EQ(idsOf(shelf.shelfBooks()), QStringList({"s2", "s1"}));

  // Stored books with ready covers replace the shown list at once, and the
  // shown list goes back into the snapshot.
  BookModel d1 = shelfBook("d1", dayOf(3));
  // The local path makes d1 count as ready to show, which lets the database list replace the
  // snapshot's at once.
  d1.localCoverPath = QStringLiteral("/covers/d1.jpg");
  runTask(BookRepository::instance().mergeIncomingBooks({d1}));
  ASSERT_TRUE(drive([&] { return idsOf(shelf.shelfBooks()) == QStringList({"d1"}); }, "the database's list"));
  // The save comes after the change of the shown list, so it needs a wait of its own. The quotes
  // are part of the search text, so only the whole JSON string d1 matches.
  ASSERT_TRUE(drive(
      [&] {
        const std::optional<QString> text =
            prefs->getString(QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey));
        return text && text->contains(QLatin1String("\"d1\""));
      },
      "the snapshot save"));
  // The optional is dereferenced without a check because the wait above has already proved that
  // the text is there.
  const Json saved =
      parseJson(prefs->getString(QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey))->toUtf8());
  EXPECT_EQ(saved.at("books").size(), 1u);
  EXPECT_EQ(saved.at("categories").size(), 1u);  // never replaced by the shelf
  // The recommendations are stored apart from the books: s1 stays in them although it has left the
  // shown list.
  EXPECT_EQ(saved.at("recommendedBookIds"), Json::array({"s1"}));
}

TEST_F(BookshelfStateTest, AnEmptyDatabaseEndsLoadingAndAnOfflineRefreshIsRemembered) {
  BookshelfScreenState& shelf = make();
  ASSERT_TRUE(drive([&] { return !shelf.isLoading(); }, "the first empty list"));
  EXPECT_TRUE(shelf.shelfBooks().isEmpty());
  EXPECT_FALSE(shelf.lastRefreshPerformed());

  // The catalogue answers; the watcher delivers the merged books.
  {
    // The lock guards the answer the fixture serves. The inner block gives it up before the
    // refresh starts, so code that takes the same mutex to answer is not held up.
    std::lock_guard lock(mutex);
    booksAnswer = Json::array({shelfBookJson("n1", dayOf(1)), shelfBookJson("n2", dayOf(2))});
  }
  runTask(shelf.triggerRefresh(true));
  EXPECT_TRUE(shelf.lastRefreshPerformed());
  EXPECT_TRUE(shelf.lastRefreshHadData());
  EXPECT_FALSE(shelf.isRefreshing());
  // The end of the refresh task does not mean that the list has changed: the books reach the shelf
  // through the database watcher, a little later.
  ASSERT_TRUE(drive([&] { return shelf.shelfBooks().size() == 2; }, "the refreshed books"));
  EXPECT_EQ(idsOf(shelf.shelfBooks()), QStringList({"n2", "n1"}));
  EXPECT_EQ(recommendations->asked.size(), 2);  // at the start and with the refresh
  EXPECT_EQ(recommendations->asked.front(), 36);
}

TEST_F(BookshelfStateTest, TheSlowNetworkHintWaitsEightSecondsForAnyList) {
  auto gate = std::make_shared<FakeGate>();
  // The answer is held at the gate, so the refresh stays unfinished for as long as the test needs.
  fake.route("GET", "/api/Books", FakeAnswer::stalled(gate));
  BookshelfScreenState& shelf = make({}, false);  // neither snapshot nor database has answered
  auto refresh = shelf.triggerRefresh(true);
  // The clock may only move once the request is out, or the time would pass before the refresh is
  // really waiting.
  ASSERT_TRUE(fake.waitForRequests(1));
  // 7,999 ms must not be enough and one more must be, which fixes the limit at exactly 8,000 ms.
  // The hint comes on top of the loading state and does not end it.
  clock->advance(7'999);
  EXPECT_FALSE(shelf.showSlowNetworkHint());
  clock->advance(1);
  EXPECT_TRUE(shelf.showSlowNetworkHint());
  EXPECT_TRUE(shelf.isLoading());
  // The gate has to open before the wait below, which could not end otherwise. An answered refresh
  // then clears both the loading state and the hint.
  gate->release();
  ASSERT_TRUE(drive([&] { return refresh.isReady(); }, "the refresh"));
  EXPECT_TRUE(shelf.lastRefreshPerformed());
  EXPECT_FALSE(shelf.isLoading());
  EXPECT_FALSE(shelf.showSlowNetworkHint());
}

TEST_F(BookshelfStateTest, TwoUncleanEmptyResultsResetTheStorageOnceAndReport) {
  // This book is only there to be wiped: the database must be empty after the reset.
  storeBooks({shelfBook("kept")});
  BookshelfScreenState& shelf = make({}, false);
  const auto failure = std::make_exception_ptr(AppError(QStringLiteral("offline")));

  struct Case {
    const char* name;
    RefreshResult result;
    int streak;
  };
  // The cases run in order on one shelf, so each starts from the streak the one before left. The
  // clean answer brings the streak from 1 back to 0, which is why the following failure counts as
  // the first again and starts no reset.
  const Case cases[] = {
      {"another screen's refresh running", RefreshResult::alreadyRunning(), 0},
      {"offline without data", RefreshResult(true, false, failure), 1},
      {"a clean answer", RefreshResult(true, true), 0},
      {"offline again", RefreshResult(true, false, failure), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shelf.applyRefreshResult(c.result);
    EXPECT_EQ(shelf.emptyResultStreak(), c.streak);
    EXPECT_FALSE(shelf.autoRepairAttempted());
  }
  // This is the second unclean result in a row, 1 + 1 = 2, and the one that starts the reset.
  shelf.applyRefreshResult(RefreshResult(true, false, failure));
  EXPECT_TRUE(shelf.autoRepairAttempted());
  ASSERT_TRUE(drive([&] { return messageTexts().contains(QStringLiteral("Кэш тазаланды. Қайта жүктелуде...")); },
                    "the recovery"));
  EXPECT_EQ(messageTexts().first(), QStringLiteral("Ескі storage/cache автоматты тазалануда..."));
  EXPECT_TRUE(runTask(BookLocalDb::instance().getBooks()).isEmpty());

  // The values inside the info are strings, numbers included, so the counts are compared with "0".
  const QList<Json> sent = reports();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.front().at("errorMessage"), "Automatic storage/cache reset executed");
  EXPECT_EQ(sent.front().at("errorType"), "Network");
  EXPECT_EQ(sent.front().at("screen"), "BookshelfScreen");
  const Json info = infoOf(sent.front());
  EXPECT_EQ(info.at("source"), "auto_storage_cleanup");
  EXPECT_EQ(info.at("reason"), "offline_no_data");
  EXPECT_EQ(info.at("baseUrl"), toStd(primaryBase()));
  EXPECT_EQ(info.at("booksCount"), "0");
  EXPECT_EQ(info.at("activeJobs"), "0");
  ASSERT_TRUE(drive([&] { return requestsTo("/api/Books") > 0 && !shelf.isRefreshing(); }, "the new refresh"));

  // A third unclean result does not start it again.
  shelf.applyRefreshResult(RefreshResult(true, false, failure));
  shelf.applyRefreshResult(RefreshResult(true, false, failure));
  letEventsRun(30);
  EXPECT_EQ(reports().size(), 1);
}

TEST_F(BookshelfStateTest, TheRegionCheckRunsOnceAfterTheFirstFrame) {
  cacheCountry(QStringLiteral("CN"));
  BookshelfScreenState& shelf = make();
  shelf.firstFrameShown();
  const QString message = QStringLiteral("Қытай IP анықталды. Тұрақты оқу үшін қажет кітапты офлайн жүктей аласыз.");
  // One millisecond short of 250, the check must not have run yet. The events are let run so that
  // an early check would show itself.
  clock->advance(249);
  letEventsRun(20);
  EXPECT_FALSE(shelf.regionOfflineMode());
  ASSERT_TRUE(drive([&] { return shelf.regionOfflineMode(); }, "the region check"));
  // A second first-frame call must not repeat the check. The message is counted only after both
  // refreshes are over, when a repeated one would have had time to appear.
  shelf.firstFrameShown();
  ASSERT_TRUE(drive([&] { return requestsTo("/api/Books") >= 2 && !shelf.isRefreshing(); }, "both refreshes"));
  EXPECT_EQ(messageTexts().count(message), 1);
}

TEST_F(BookshelfStateTest, TheIssueReportCarriesTheShelfAndSaysWhetherItWasSent) {
  BookshelfScreenState& shelf = make(BookshelfParams{std::nullopt, false, QStringLiteral("Қазақ әдебиеті")});
  ASSERT_TRUE(drive([&] { return !shelf.isLoading(); }));
  auto reporting = shelf.reportIssue(QStringLiteral("bookshelf_empty"));
  EXPECT_TRUE(shelf.isReportingIssue());
  // The second call comes while the first is still being sent and returns without a report, so
  // exactly one is expected below.
  runTask(shelf.reportIssue(QStringLiteral("again")));  // ignored while one is sent
  runTask(reporting);
  EXPECT_FALSE(shelf.isReportingIssue());
  EXPECT_EQ(messageTexts().last(), QStringLiteral("قاتەلىك مالىمدەۋ جىبەرىلدى"));
  ASSERT_EQ(reports().size(), 1);
  const Json report = reports().front();
  EXPECT_EQ(report.at("errorMessage"), "Bookshelf China issue reported manually");
  const Json info = infoOf(report);
  // The lists are compared in order, so this fixes the sequence of the keys as well as their
  // names. A key added to the report has to be added here at the same place.
  const QStringList keys = {"source",
                            "baseUrl",
                            "readBaseUrl",
                            "categoryId",
                            "categoryName",
                            "refreshAttempted",
                            "lastRefreshOnline",
                            "chinaDefaultOfflineEnabled",
                            "showSlowNetworkHint",
                            "booksCount",
                            "activeJobs",
                            "downloadingBooks",
                            "time"};
  QStringList got;
  for (auto it = info.begin(); it != info.end(); ++it) got << QString::fromStdString(it.key());
  EXPECT_EQ(got, keys);
  EXPECT_EQ(info.at("source"), "bookshelf_empty");
  EXPECT_EQ(info.at("categoryName"), "Қазақ әдебиеті");
  // No refresh has run yet, and the online flag still reports true, its value before the first
  // result.
  EXPECT_EQ(info.at("refreshAttempted"), "false");
  EXPECT_EQ(info.at("lastRefreshOnline"), "true");

  // A report the server refuses says so.
  fake.route("POST", kErrorLog, FakeAnswer::json(Json::object(), 500));
  auto refused = shelf.reportIssue(QStringLiteral("bookshelf_loading"));
  ASSERT_TRUE(drive([&] { return refused.isReady(); }, "the refused report", 16'000));
  EXPECT_EQ(messageTexts().last(), QStringLiteral("قاتەلىك مالىمدەۋ جىبەرىلمىدى"));
}

TEST_F(BookshelfStateTest, ViewsFilterByCategoryAndNameTheAuthorScope) {
  QList<BookModel> books = {shelfBook("a", dayOf(1), "c1"), shelfBook("b", dayOf(2), "c2")};
  // With local covers set, both books count as ready to show.
  for (BookModel& b : books) b.localCoverPath = QStringLiteral("/c/") + b.id;
  storeBooks(books);
  BookCategory novels;
  novels.id = QStringLiteral("c1");
  novels.name = QStringLiteral(" Роман ");
  novels.displayOrder = 2;
  BookCategory poems = novels;
  poems.id = QStringLiteral("c2");
  poems.name = QStringLiteral("Өлең");
  poems.displayOrder = 1;
  // Copies of a valid category with one thing changed each: this one is marked deleted, the next
  // has a name of spaces only. Neither may appear in the catalogue, which leaves c2 with order 1
  // before c1 with order 2.
  BookCategory gone = poems;
  gone.id = QStringLiteral("c3");
  gone.deleted = true;
  BookCategory blank = poems;
  blank.id = QStringLiteral("c4");
  blank.name = QStringLiteral("  ");
  runTask(BookLocalDb::instance().upsertCategories({novels, poems, gone, blank}));

  BookshelfScreenState& shelf = make(BookshelfParams{std::nullopt, false, QStringLiteral(" Сөре ")});
  ASSERT_TRUE(drive([&] { return shelf.shelfBooks().size() == 2 && shelf.shelfCategories().size() >= 2; }));
  EXPECT_TRUE(shelf.showCategoryFilter());
  QStringList catalog;
  for (const BookCategory& c : shelf.catalogCategories()) catalog << c.id;
  EXPECT_EQ(catalog, QStringList({"c2", "c1"}));
  // With no category chosen the scope is the shelf's own title, trimmed. Once c1 is chosen below,
  // the trimmed name of that category takes its place.
  EXPECT_EQ(shelf.activeAuthorCategoryScope(), std::optional<QString>("Сөре"));
  EXPECT_TRUE(shelf.selectCategory(QStringLiteral("c1")));
  // Choosing the category that is already active changes nothing and returns false.
  EXPECT_FALSE(shelf.selectCategory(QStringLiteral("c1")));
  EXPECT_EQ(idsOf(shelf.visibleBooks()), QStringList({"a"}));
  EXPECT_EQ(shelf.activeAuthorCategoryScope(), std::optional<QString>("Роман"));

  // The filter is hidden in two cases, each tested alone: the flag in the second parameter, and a
  // fixed set of category ids in the first.
  BookshelfScreenState mine(BookshelfParams{std::nullopt, true});
  EXPECT_FALSE(mine.showCategoryFilter());
  BookshelfScreenState scoped(BookshelfParams{QSet<QString>{"c2"}});
  EXPECT_FALSE(scoped.showCategoryFilter());
}

}  // namespace
}  // namespace maralen::testing
