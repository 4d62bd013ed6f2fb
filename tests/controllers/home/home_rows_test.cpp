// The home's rows against the fake service with the book database on a
// temporary SQLite file, on the virtual clock: what each article loader
// asks for, the rows' rules over real answers, failed, slow and broken
// answers, the new-books sync publishing as covers arrive, opening books and
// support threads, the cover budget, the user and the update notice.
#include "controllers/home/home_page_state.h"

#include "controllers/home/home_row_rules.h"
#include "platform/app_paths.h"
#include "services/background_update_service.h"
#include "services/book_local_db.h"
#include "services/book_repository.h"
#include "services/client_chain_fixture.h"
#include "services/home_interest_service.h"
#include "services/reader_journey_service.h"
#include "services/user_service.h"
#include "storage/platform_preferences.h"
#include "support/gate.h"
#include "support/startup_test_access.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

// Gives 10:00 UTC on 1 March 2025 moved by n days, as ISO text: day(20) falls on 21 March. A
// larger number is therefore a newer record, and a row that lists the newest first begins with the
// highest number.
QString day(int n) {
  return QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC).addDays(n).toString(Qt::ISODate);
}

// Builds one article as the server would send it. The type and the category list are added only
// when given, so a plain article has neither key, and `created` is a day number for day(), not a
// time.
Json article(const QString& id, int created, const char* type = nullptr, const char* slug = nullptr) {
  Json a{{"id", toStd(id)}, {"title", toStd(QStringLiteral("Мақала ") + id)}, {"createdAt", toStd(day(created))}};
  if (type) a["articleType"] = type;
  if (slug) a["categories"] = Json::array({Json{{"id", "c1"}, {"name", "Авторлар"}, {"slug", slug}}});
  return a;
}

// Takes any record that has an `id` and keeps the list's order, so comparing two results checks
// the order of a row as well as its members.
template <typename Record>
QStringList idsOf(const QList<Record>& records) {
  QStringList ids;
  for (const Record& r : records) ids << r.id;
  return ids;
}

// Encodes a real image in memory, so that what the fake serves as a cover can be decoded. The fill
// matters because a new QImage holds uninitialised pixels.
QByteArray pngBytes(QColor color) {
  QImage image(12, 18, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Fixture for one home on the virtual clock. A test gets its home from makeState(), runs
// coroutines with drive() or driveUntil(), which move the clock between turns of the event loop,
// and reads the screens the home asked for from `opened`. The home must be settled before it is
// destroyed or replaced, since its queue and background work can outlive the call that began them.
class HomeRowsTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // A request no test has routed gets a 503, so a loader that reaches an unplanned address sees
    // a failed answer and ends instead of waiting.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
    OfflineSnapshotServiceTestAccess::setAssetFolder(QDir(AppPaths::temporary()).filePath(QStringLiteral("assets")));
  }

  void TearDown() override {
    // The order matters: settle() still needs the home and the clock, and the home has to be gone
    // before the base fixture takes down what it runs on.
    settle();
    state.reset();
    ClientChainTest::TearDown();
  }

  // Disposes the home and then moves the clock until its queue is idle and no work is pending, for
  // at most 2,000 rounds of 200 ms, or 400 virtual seconds. Without a home it returns at once. It
  // leaves the home in place, so a test that settles at its end has it settled again in
  // TearDown(), and dispose() must bear being called twice.
  void settle() {
    if (!state) return;
    state->dispose();
    for (int i = 0; i < 2'000; ++i) {
      // Both halves are needed: the queue can be idle while other work of the home is still
      // pending, and the other way round.
      if (!state->backgroundQueue().isDraining() && state->pendingWork() == 0) break;
      clock->advance(200);
      letEventsRun(1);
    }
    EXPECT_EQ(state->pendingWork(), 0);
    // Work a deadline gave up on (cover warming, a slow fetch) still runs in
    // the repository and the client; let it end before the process does.
    for (int i = 0; i < 50; ++i) {
      clock->advance(200);
      letEventsRun(10);
    }
    runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
    letEventsRun(20);
  }

  // A home that is not started: its loaders are run by the test, its queue
  // only once the test starts it. Screens it opens are written down.
  HomePageState& makeState() {
    // The new home is built before the assignment destroys the old one, so for a moment both
    // exist. Tests that make a home per case therefore call settle() in between, to keep the old
    // one's work out of the new case.
    state = std::make_unique<HomePageState>();
    // Replaces the wait for a drawn frame with one turn of the event loop and a yes, so that code
    // which waits for the screen goes on without a window.
    state->setFrameWaiter([]() -> QCoro::Task<bool> {
      co_await yieldToEventLoop();
      co_return true;
    });
    // Gives the home an empty preview, so that no rows come from a snapshot on disk. A test that
    // needs saved rows sets its own reader afterwards.
    state->setPreviewReader([]() -> QCoro::Task<HomeSnapshotData> { co_return HomeSnapshotData(); });
    state->backgroundQueue().setOnTaskStarted([this](const QString& name) { started << name; });
    // Notes the request and ends at once. To the home this looks like a screen that was opened and
    // closed straight away, so whatever it does after the closing runs within the same drive().
    state->setScreenOpener([this](HomeScreenRequest request) -> QCoro::Task<void> {
      opened << request;
      co_return;
    });
    // The fixture keeps ownership: the reference holds until the next makeState() or TearDown().
    return *state;
  }

  // Runs `task` while moving the clock in steps of `stepMs`.
  void drive(QCoro::Task<void> task, qint64 stepMs = 100, int steps = 3'000) {
    bool done = false;
    // The task and the flag are passed as parameters, not captured. A coroutine copies its
    // parameters into its own frame, while captures stay in the lambda object, and this one is
    // gone at the end of the statement.
    auto wrapped = [](QCoro::Task<void> inner, bool* flag) -> QCoro::Task<void> {
      co_await inner;
      *flag = true;
    }(std::move(task), &done);
    // Lets events run before each step of the clock, so a task that needs no time ends without
    // moving it. By default the limit is 3,000 steps of 100 ms, or 300 virtual seconds.
    for (int i = 0; i < steps && !done; ++i) {
      letEventsRun(0);
      if (done) break;
      clock->advance(stepMs);
    }
    // An ASSERT in a helper leaves only the helper, not the test. Here it keeps runTask() below
    // from waiting on a task that did not end, and the test goes on with its own checks.
    ASSERT_TRUE(done) << "the task did not end";
    runTask(wrapped);
  }

  ::testing::AssertionResult driveUntil(const std::function<bool()>& done, std::string_view what, int polls = 1'500) {
    // Checks the condition before each step, so one that already holds costs no virtual time. Each
    // step is the home's own idle poll interval, which lets its queue look for work once per
    // round.
    for (int i = 0; i < polls; ++i) {
      if (done()) return ::testing::AssertionSuccess();
      clock->advance(HomePageState::kIdlePollMs);
      letEventsRun(0);
    }
    // The last round moved the clock after its check, so the condition is looked at once more
    // before the failure is reported.
    return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "never: " << what;
  }

  // Every article list request is answered from `lists`, by its "type" or
  // "slug" (the empty key for the plain list).
  void serveArticles(std::map<QString, FakeAnswer> lists) {
    // The handler runs long after this call has returned, so it shares ownership of the map
    // instead of referring to the parameter.
    auto shared = std::make_shared<std::map<QString, FakeAnswer>>(std::move(lists));
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Articles"), [shared](const FakeRequest& request) {
      // "type" is looked up before "slug", and a request with neither gets the empty key, which
      // stands for the general list.
      const QString key = request.queryValue(u"type").value_or(request.queryValue(u"slug").value_or(QString()));
      const auto it = shared->find(key);
      // A list the test did not name is answered with an empty array. That is a successful answer
      // without articles, which the loaders treat differently from a failed one.
      return it == shared->end() ? FakeAnswer::json(Json::array()) : it->second;
    });
  }

  QStringList articleRequests() const {
    QStringList lines;
    for (const FakeRequest& r : fake.requests())
      if (r.path == u"/api/Articles") lines << r.target.mid(r.target.indexOf(u'?') + 1);
    // Keeps only the query, so "/api/Articles?take=40" becomes "take=40". Without a question mark
    // indexOf() gives -1, the cut starts at 0 and the whole target is kept.
    return lines;
  }

  // Marks an article read to 95 % on this machine.
  void readFarInto(const QString& id) {
    // This only records the progress. A home that has already loaded its rows drops the article
    // after refreshHomeArticleVisibilityFromLocalProgress(), while one that loads later leaves it
    // out from the start.
    runTask(ReaderJourneyService::instance().recordLocalAction(QStringLiteral("read"), id, std::nullopt,
                                                               Json{{"readPercent", 95}}, QString()));
  }

  std::unique_ptr<HomePageState> state;
  QStringList started;
  QList<HomeScreenRequest> opened;
};

// Pins the exact queries and their order. The typed rows first ask for eight articles of their own
// kind and then for the general forty. The authors row selects by category slug, the other two by
// type.
TEST_F(HomeRowsTest, EachArticleLoaderAsksForItsLists) {
  struct Case {
    const char* loader;
    std::function<QCoro::Task<void>(HomePageState&)> run;
    QStringList requests;
  };
  const std::vector<Case> cases = {
      {"articles", [](HomePageState& h) { return h.loadArticles(); }, {"take=40"}},
      {"stories", [](HomePageState& h) { return h.loadStoryArticles(); }, {"take=8&type=story", "take=40"}},
      {"current-affairs",
       [](HomePageState& h) { return h.loadCurrentAffairsArticles(); },
       {"take=8&type=current_affairs", "take=40"}},
      {"authors",
       [](HomePageState& h) { return h.loadAuthorArticles(); },
       {"take=8&slug=authors-and-books", "take=40"}},
  };
  // No lists are named, so each request succeeds with an empty array.
  serveArticles({});
  HomePageState& home = makeState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loader);
    // One home serves all the cases, so the requests of the case before must go before the next
    // comparison.
    fake.clearRequests();
    drive(c.run(home));
    EXPECT_EQ(articleRequests(), c.requests);
  }
}

// The articles that must stay out are dated so that they would come first if a filter failed:
// "read", the blank id and au0 are from days 29 to 31, while the newest expected article, g0, is
// from day 20.
TEST_F(HomeRowsTest, TheRowsFollowTheirFiltersOrderCapsAndHiddenArticles) {
  Json general = Json::array();
  // g0 is from day 20 and g12 from day 8. Newest first gives g0 to g12, and the cap of twelve then
  // drops g12.
  for (int i = 0; i < 13; ++i) general.push_back(article(QStringLiteral("g%1").arg(i), 20 - i));
  general.push_back(article(QStringLiteral("read"), 30));                               // read to 95 %: never shown
  general.push_back(article(QStringLiteral("  "), 31));                                 // no id: never shown
  general.push_back(article(QStringLiteral("au0"), 29, nullptr, "authors-and-books"));  // authors row only
  Json stories = Json::array();
  // Six stories from day 10 down to day 5, one more than the row shows, so s5 falls off. The
  // article of another type is from day 11 and would lead the row if its type were not checked.
  for (int i = 0; i < 6; ++i) stories.push_back(article(QStringLiteral("s%1").arg(i), 10 - i, "story"));
  stories.push_back(article(QStringLiteral("not-a-story"), 11, "current_affairs"));
  Json affairs = Json::array({article(QStringLiteral("n0"), 3, "current_affairs")});
  // The article's type is "story", but its category puts it in the authors row. There it follows
  // au0, which comes from the general list and is newer (day 29 against day 2).
  Json authors = Json::array({article(QStringLiteral("au1"), 2, "story", "authors-and-books")});
  serveArticles({{QString(), FakeAnswer::json(general)},
                 {QStringLiteral("story"), FakeAnswer::json(stories)},
                 {QStringLiteral("current_affairs"), FakeAnswer::json(affairs)},
                 {QStringLiteral("authors-and-books"), FakeAnswer::json(authors)}});
  // Recorded before the first load, so the article is already hidden when the general row is
  // built.
  readFarInto(QStringLiteral("read"));

  HomePageState& home = makeState();
  drive(home.loadArticles());
  drive(home.loadStoryArticles());
  drive(home.loadCurrentAffairsArticles());
  drive(home.loadAuthorArticles());

  QStringList twelve;
  for (int i = 0; i < 12; ++i) twelve << QStringLiteral("g%1").arg(i);
  EXPECT_EQ(idsOf(home.articles()), twelve);
  EXPECT_EQ(idsOf(home.storyArticles()), QStringList({"s0", "s1", "s2", "s3", "s4"}));
  // The typed answer's article of another family stays out.
  EXPECT_EQ(idsOf(home.currentAffairsArticles()), QStringList({"n0"}));
  EXPECT_EQ(idsOf(home.authorArticles()), QStringList({"au0", "au1"}));
  EXPECT_TRUE(home.hiddenArticleIds().contains(QStringLiteral("read")));
  const HomeLoadingFlags& flags = home.loading();
  EXPECT_FALSE(flags.articlesLoading || flags.storyArticlesLoading || flags.currentAffairsLoading ||
               flags.authorArticlesLoading);

  // Each row went to the snapshot as shown.
  // The saves run in the background, one after another.
  HomeSnapshotData saved;
  // The authors row was loaded last and the saves run in order, so once that row has reached the
  // snapshot the earlier ones are there too. If it never does, the loop ends and the comparisons
  // below fail.
  for (int i = 0; i < 200; ++i) {
    saved = runTask(OfflineSnapshotService::instance().readHomePreview());
    if (idsOf(saved.authorArticles) == idsOf(home.authorArticles())) break;
    letEventsRun(20);
  }
  EXPECT_EQ(idsOf(saved.articles), idsOf(home.articles()));
  EXPECT_EQ(idsOf(saved.storyArticles), idsOf(home.storyArticles()));
  EXPECT_EQ(idsOf(saved.authorArticles), idsOf(home.authorArticles()));

  // Reading one far leaves every row at once.
  readFarInto(QStringLiteral("s0"));
  readFarInto(QStringLiteral("au0"));
  drive(home.refreshHomeArticleVisibilityFromLocalProgress());
  EXPECT_FALSE(idsOf(home.storyArticles()).contains(QStringLiteral("s0")));
  EXPECT_EQ(idsOf(home.authorArticles()), QStringList({"au1"}));

  // The queued picture and body work, one task per article and one for the
  // bodies.
  const QStringList waiting = home.backgroundQueue().waitingNames();
  EXPECT_TRUE(waiting.contains(QStringLiteral("article-cover:g0")));
  EXPECT_TRUE(waiting.contains(QStringLiteral("article-cover:s1")));
  EXPECT_EQ(waiting.count(QStringLiteral("article-bodies")), 1);
}

// Both rows are first filled from good answers, so that each bad answer after that has something
// to lose. A row must keep its articles, and its loading flag must still end.
TEST_F(HomeRowsTest, AFailedSlowOrBrokenAnswerKeepsTheRowAndEndsItsFlag) {
  serveArticles({{QString(), FakeAnswer::json(Json::array({article("g1", 3), article("g2", 2)}))},
                 {QStringLiteral("story"), FakeAnswer::json(Json::array({article("s1", 3, "story")}))}});
  HomePageState& home = makeState();
  drive(home.loadArticles());
  drive(home.loadStoryArticles());
  ASSERT_EQ(idsOf(home.articles()), QStringList({"g1", "g2"}));
  ASSERT_EQ(idsOf(home.storyArticles()), QStringList({"s1"}));

  struct Case {
    const char* what;
    FakeAnswer answer;
  };
  const std::vector<Case> cases = {
      {"a server error", FakeAnswer::json(Json::object(), 500)},
      {"an empty body", FakeAnswer::text(QByteArray(), QStringLiteral("application/json"))},
      {"text that is not JSON", FakeAnswer::text("<html>oops", QStringLiteral("text/html"))},
      {"a shape without a list", FakeAnswer::json(Json{{"items", 5}})},
      {"a list with broken entries", FakeAnswer::json(Json::array({"x", 5, Json::array(), article("g1", 3)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The story loader also asks for the general list, so both keys carry the bad answer.
    // Otherwise a good general list could hide how the row takes a failure.
    serveArticles({{QString(), c.answer}, {QStringLiteral("story"), c.answer}});
    drive(home.loadArticles());
    drive(home.loadStoryArticles());
    // The last case is the subtle one: its list holds a readable g1 among the broken entries, and
    // still the row must not shrink to g1 alone.
    EXPECT_EQ(idsOf(home.articles()), QStringList({"g1", "g2"}));
    EXPECT_FALSE(home.loading().articlesLoading);
    EXPECT_FALSE(home.loading().storyArticlesLoading);
  }
  // Both story fetches failed above; one that succeeds without a story
  // empties the row.
  serveArticles({{QStringLiteral("story"), FakeAnswer::json(Json::array())}});
  drive(home.loadStoryArticles());
  EXPECT_TRUE(home.storyArticles().isEmpty());

  // A general list that never comes is abandoned at 12 s.
  auto gate = std::make_shared<FakeGate>();
  serveArticles({{QString(), FakeAnswer::stalled(gate)}});
  bool done = false;
  // The load is started without drive(), because the test has to stop the clock just short of the
  // limit and look at `done` there.
  auto loading = [](HomePageState& h, bool* flag) -> QCoro::Task<void> {
    co_await h.loadArticles();
    *flag = true;
  }(home, &done);
  ASSERT_TRUE(waitUntil([&] { return fake.requestCount() > 0 && !articleRequests().isEmpty(); }, "the request"));
  fake.clearRequests();
  // 119 steps of 100 ms make 11.9 s, at which point the load must still be waiting. The single
  // step after the check brings the clock to 12.0 s, and the load must end.
  for (int i = 0; i < 119; ++i) {
    clock->advance(100);
    letEventsRun(0);
  }
  EXPECT_FALSE(done);
  clock->advance(100);
  ASSERT_TRUE(waitUntil([&] { return done; }, "the general load's end at its limit"));
  EXPECT_EQ(idsOf(home.articles()), QStringList({"g1", "g2"}));
  EXPECT_FALSE(home.loading().articlesLoading);
  // The load has ended, but its request is still held at the gate. Opening it lets that answer
  // finish before the test does.
  gate->release();
  runTask(loading);
}

// --- Books ---------------------------------------------------------------------

class HomeBooksTest : public HomeRowsTest {
 protected:
  Json book(const QString& id, int created, bool cover = true) const {
    Json b{{"id", toStd(id)}, {"title", toStd(QStringLiteral("Кітап ") + id)}, {"createdAt", toStd(day(created))}};
    // The address lies under the fake service's own base, so the cover is fetched from the route
    // that serveBooks() sets up. Without a cover the key is missing altogether.
    if (cover) b["thumbnailUrl"] = toStd(primaryBase() + QStringLiteral("/covers/") + id + QStringLiteral(".png"));
    return b;
  }

  // Serves `books` as the newest list and their covers, except those in
  // `failing`, which answer 404.
  void serveBooks(const Json& books, QSet<QString> failing = {}) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Books"), FakeAnswer::json(books));
    const QByteArray png = pngBytes(QColor(40, 90, 160));
    for (const Json& b : books) {
      const QString id = fromStd(b["id"].get<std::string>());
      // Must be the same path that book() puts into the thumbnail address, or the cover would meet
      // the fallback's 503 instead of the answer meant for it.
      const QString path = QStringLiteral("/covers/") + id + QStringLiteral(".png");
      fake.route(QStringLiteral("GET"), path,
                 failing.contains(id) ? FakeAnswer::json(Json::object(), 404)
                                      : FakeAnswer::text(png, QStringLiteral("image/png")));
    }
  }

  int requestsFor(const QString& path) const {
    int n = 0;
    // Each comparison adds 0 or 1. Failed tries count as well, which is how the retries of a cover
    // are measured.
    for (const FakeRequest& r : fake.requests()) n += r.path == path;
    return n;
  }

  // Runs the sync, then lets the queue run its cover tasks.
  QList<int> syncAndRecordRows(HomePageState& home, int expectedRows) {
    QList<int> sizes;
    QObject::connect(&home, &HomePageState::booksChanged, &home, [&] { sizes << int(home.books().size()); });
    drive(home.runIncrementalNewBooksSync());
    // Started only after the sync has ended, so the sync has queued its cover tasks before the
    // first of them runs.
    home.backgroundQueue().start();
    EXPECT_TRUE(driveUntil(
        [&] {
          // The row's length alone is not enough: a failing cover may still have tries to come
          // when the row is full, and a task that is already running no longer shows among the
          // waiting names.
          return home.books().size() == expectedRows && home.backgroundQueue().waitingNames().isEmpty() &&
                 !home.backgroundQueue().isDraining();
        },
        "the cover tasks"));
    return sizes;
  }
};

// Seven covers in groups of three give rows of 3, 6 and then 7, where the last group is the single
// book left over. nb1 is from day 19 and nb7 from day 13, so the expected order is newest first.
TEST_F(HomeBooksTest, NewBooksArriveInGroupsOfThreeAsTheirCoversAreOnDisk) {
  Json books = Json::array();
  for (int i = 1; i <= 7; ++i) books.push_back(book(QStringLiteral("nb%1").arg(i), 20 - i));
  serveBooks(books);
  HomePageState& home = makeState();
  const QList<int> sizes = syncAndRecordRows(home, 7);
  EXPECT_EQ(sizes, QList<int>({3, 6, 7}));
  EXPECT_EQ(idsOf(home.books()), QStringList({"nb1", "nb2", "nb3", "nb4", "nb5", "nb6", "nb7"}));
  // A book without a local path is checked as an empty file name, which is no file, so a missing
  // path fails here just like a missing cover.
  for (const BookModel& b : home.books()) EXPECT_TRUE(QFileInfo(b.localCoverPath.value_or(QString())).isFile());
  EXPECT_FALSE(home.loading().booksLoading);
  EXPECT_FALSE(home.loading().awaitingFirstBookRow);
  EXPECT_TRUE(home.loading().bookRowShown);
  EXPECT_FALSE(home.newBooksSyncRunning());
  ASSERT_TRUE(home.lastRefreshResult().has_value());
  EXPECT_TRUE(home.lastRefreshResult()->hasData());
  // The database holds the server's books; the snapshot the published row.
  EXPECT_EQ(runTask(BookLocalDb::instance().getBooks(BookListQuery{})).size(), 7);
  QStringList savedBooks;
  for (int i = 0; i < 200 && savedBooks != idsOf(home.books()); ++i) {
    savedBooks = idsOf(runTask(OfflineSnapshotService::instance().readHomePreview()).books);
    if (savedBooks != idsOf(home.books())) letEventsRun(20);
  }
  EXPECT_EQ(savedBooks, idsOf(home.books()));

  // A sync that brings nothing new changes nothing.
  QList<int> again = syncAndRecordRows(home, 7);
  EXPECT_TRUE(again.isEmpty());
}

// The groups count covers that arrived, not places in the list. With nb2 missing the row still
// grows to 3 and then 6, not to 2, 5 and 6.
TEST_F(HomeBooksTest, ABookWhoseCoverNeverComesIsTriedThreeTimesAndLeftOut) {
  struct Case {
    const char* what;
    QString failing;
    QList<int> sizes;
  };
  const std::vector<Case> cases = {
      {"in the middle", QStringLiteral("nb2"), {3, 6}},
      {"the last candidate", QStringLiteral("nb7"), {3, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The home of the case before must have ended its work before the storage is emptied, or it
    // could write books and covers back. The reset then makes all seven books new again for this
    // case.
    settle();
    runTask(BookRepository::instance().resetOfflineStorage());
    fake.clearRequests();
    Json books = Json::array();
    for (int i = 1; i <= 7; ++i) books.push_back(book(QStringLiteral("nb%1").arg(i), 20 - i));
    serveBooks(books, {c.failing});
    HomePageState& home = makeState();
    EXPECT_EQ(syncAndRecordRows(home, 6), c.sizes);
    EXPECT_FALSE(idsOf(home.books()).contains(c.failing));
    EXPECT_EQ(requestsFor(QStringLiteral("/covers/") + c.failing + QStringLiteral(".png")),
              HomePageState::kCoverAttempts);
  }
}

// An id becomes part of a file name, and "../../escape" would lead out of the covers' folder. That
// book is the newer of the two, so its task would be in the queue if ids were not checked. The
// queue is not started, which keeps the names readable.
TEST_F(HomeBooksTest, IdsThatCannotNameACoverFileGetNoCoverTask) {
  Json books = Json::array({book(QStringLiteral("good"), 5), book(QStringLiteral("../../escape"), 6)});
  serveBooks(books);
  HomePageState& home = makeState();
  drive(home.runIncrementalNewBooksSync());
  QStringList covers;
  for (const QString& name : home.backgroundQueue().waitingNames())
    if (name.startsWith(u"book-cover:")) covers << name;
  // The name of a cover task carries the sync's generation before the book's id, for example
  // "book-cover:1:good" in generation 1.
  EXPECT_EQ(covers, QStringList({QStringLiteral("book-cover:%1:good").arg(home.newBooksGeneration())}));
}

// The shown book has a local file, the downloaded mark and progress of 0.4 but no thumbnail, and
// the server's copy is the reverse. The merged book must hold both sides.
TEST_F(HomeBooksTest, AShownBookKeepsWhatOnlyThisMachineKnowsWhenTheServersCopyArrives) {
  serveBooks(Json::array({book(QStringLiteral("kept"), 4)}));
  HomePageState& home = makeState();
  BookModel shown = BookModel::fromJson(book(QStringLiteral("kept"), 4, false));
  shown.localFilePath = QStringLiteral("/books/kept.mbook");
  shown.isDownloaded = true;
  shown.readingProgress = 0.4;
  home.publishReadyBookRow({shown});
  ASSERT_EQ(home.books().size(), 1);
  syncAndRecordRows(home, 1);
  // The row had its one book before the sync began, so its length says nothing about the cover,
  // and the path is waited for separately.
  ASSERT_TRUE(driveUntil([&] { return home.books()[0].localCoverPath.has_value(); }, "the cover"));
  const BookModel& merged = home.books()[0];
  EXPECT_EQ(merged.localFilePath, std::optional<QString>(QStringLiteral("/books/kept.mbook")));
  EXPECT_TRUE(merged.isDownloaded);
  EXPECT_DOUBLE_EQ(merged.readingProgress, 0.4);
  EXPECT_TRUE(merged.thumbnailUrl.has_value());  // the server's copy
}

TEST_F(HomeBooksTest, ASecondSyncTurnsTheFirstOnesCoverTasksIntoNothing) {
  Json books = Json::array({book(QStringLiteral("a"), 5), book(QStringLiteral("b"), 4)});
  serveBooks(books);
  HomePageState& home = makeState();
  // Both syncs run before the queue starts, so when it does start, the cover tasks of the first
  // belong to an outdated generation.
  drive(home.runIncrementalNewBooksSync());
  const int first = home.newBooksGeneration();
  drive(home.runIncrementalNewBooksSync());
  EXPECT_EQ(home.newBooksGeneration(), first + 1);
  home.backgroundQueue().start();
  ASSERT_TRUE(driveUntil([&] { return home.books().size() == 2 && home.backgroundQueue().waitingNames().isEmpty(); },
                         "the second sync's covers"));
  // Each cover was fetched once: the first sync's tasks did nothing.
  EXPECT_EQ(requestsFor(QStringLiteral("/covers/a.png")), 1);
}

// --- Opening, scrolling, the user and updates ----------------------------------

TEST_F(HomeRowsTest, OpeningABookTracksItsSourceAndOpensTheReaderOrTheDownloadPage) {
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  struct Case {
    const char* what;
    bool downloaded;
    std::optional<QString> source;
    QString tracked;
    HomeScreenRequest::Kind screen;
  };
  // Without a source from the caller the tracked one depends on whether the book is downloaded. A
  // given source replaces only the tracked text: the third book is not downloaded and still opens
  // the download page.
  const std::vector<Case> cases = {
      {"downloaded", true, std::nullopt, "home_open", HomeScreenRequest::Kind::Reader},
      {"not downloaded", false, std::nullopt, "home_download_open", HomeScreenRequest::Kind::BookDownload},
      {"the caller's source", false, QStringLiteral("home_discovery"), "home_discovery",
       HomeScreenRequest::Kind::BookDownload},
  };
  HomePageState& home = makeState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.clearRequests();
    opened.clear();
    BookModel b;
    b.id = QStringLiteral("open-me");
    b.title = QStringLiteral("Кітап");
    b.isDownloaded = c.downloaded;
    drive(home.openBook(b, c.source));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].kind, c.screen);
    ASSERT_TRUE(opened[0].book);
    EXPECT_EQ(opened[0].book->id, QStringLiteral("open-me"));
    // The home refreshes once it is closed (the queue is not started here,
    // so the first cycle is still running and later ones join it).
    EXPECT_TRUE(home.isRefreshRunning());
    EXPECT_EQ(home.refreshCycles(), 1);
    ASSERT_TRUE(waitUntil([&] { return fake.requestCount() > 0; }, "the tracking event"));
    bool tracked = false;
    for (const FakeRequest& r : fake.requests()) {
      if (r.path != u"/api/recommendations/events") continue;
      const Json event = Json::parse(r.body.toStdString(), nullptr, false);
      tracked = event.value("source", "") == c.tracked.toStdString() && event.value("eventType", "") == "open";
    }
    EXPECT_TRUE(tracked);
  }
}

TEST_F(HomeRowsTest, SupportRequestsOpenTheInboxOrAChatByRole) {
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  struct Case {
    const char* what;
    Json roles;
    QString ownerId;
    HomeScreenRequest::Kind screen;
    std::optional<QString> chatOwner;
  };
  // Only an administrator's request may name another owner. A reader who passes "u-9" gets a chat
  // without an owner, so the id is dropped rather than followed.
  const std::vector<Case> cases = {
      {"an administrator without an owner", Json::array({"admin"}), QString(), HomeScreenRequest::Kind::SupportInbox,
       std::nullopt},
      {"an administrator with an owner", Json::array({"admin"}), QStringLiteral("u-9"),
       HomeScreenRequest::Kind::SupportChat, QStringLiteral("u-9")},
      {"a reader", Json::array({"user"}), QStringLiteral("u-9"), HomeScreenRequest::Kind::SupportChat, std::nullopt},
  };
  HomePageState& home = makeState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/User/profile"),
               FakeAnswer::json(Json{{"id", "u-1"}, {"email", "a@b.kz"}, {"roles", c.roles}}));
    opened.clear();
    drive(home.handleSupportOpenRequest(c.ownerId));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].kind, c.screen);
    EXPECT_EQ(opened[0].ownerId, c.chatOwner);
  }
  // A reading reminder for another owner, or for a book no longer in the
  // list, opens nothing.
  opened.clear();
  // The first call names an owner other than the profile's "u-1". The second has the right owner,
  // but this home has no books, so "gone" cannot be found.
  drive(home.handleReadingOpenRequest({{"kind", "reading"}, {"ownerId", "someone-else"}, {"bookId", "b1"}}));
  drive(home.handleReadingOpenRequest({{"kind", "reading"}, {"ownerId", "u-1"}, {"bookId", "gone"}}));
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HomeRowsTest, TheCoverBudgetGrowsByThreeNearTheEndOfThePage) {
  HomePageState& home = makeState();
  QList<BookModel> ten;
  for (int i = 0; i < 10; ++i) {
    BookModel b;
    b.id = QStringLiteral("b%1").arg(i);
    b.title = b.id;
    b.createdAt = day(i);
    b.thumbnailUrl = QStringLiteral("assets/offline/images/books/none.png");
    ten << b;
  }
  home.publishReadyBookRow(ten);
  ASSERT_EQ(home.books().size(), 10);
  struct Step {
    double maxExtent;
    double offset;
    int budget;
    bool warms;
  };
  // The budget starts at 3. With 400 px left it grows to 6, with 300 px to 9, and at the end to
  // 10, because 9 + 3 is capped at the ten books there are. The last step repeats the end of the
  // page and must not start another warming.
  const std::vector<Step> steps = {
      {2'000, 1'500, 3, false},  // 500 px from the end: nothing yet
      {2'000, 1'600, 6, true},  {2'000, 1'700, 9, true},
      {2'000, 2'000, 10, true}, {2'000, 2'000, 10, false},  // every book is warmed already
  };
  for (const Step& s : steps) {
    const int generation = home.coverWarmingGeneration();
    home.onHomeScroll(s.maxExtent, s.offset);
    EXPECT_EQ(home.coverBudget(), s.budget);
    // The generation rises by one when a scroll starts a warming and stays put otherwise, so it
    // shows whether there was one even where the covers themselves do not change.
    EXPECT_EQ(home.coverWarmingGeneration(), generation + (s.warms ? 1 : 0));
  }
  for (int i = 0; i < 100 && home.pendingWork() > 0; ++i) {
    clock->advance(100);
    letEventsRun(0);
  }
  EXPECT_EQ(home.pendingWork(), 0);
  EXPECT_TRUE(home.loading().bookRowShown);
}

TEST_F(HomeRowsTest, TwoWarmingRequestsInQuickSuccessionLeaveTheFlagsToTheSecond) {
  HomePageState& home = makeState();
  QList<BookModel> books;
  BookModel b;
  b.id = QStringLiteral("w1");
  b.thumbnailUrl = QStringLiteral("assets/x.png");
  books << b;
  // QCoro tasks start when they are called, so the first request is already under way when the
  // second one overtakes it.
  QCoro::Task<void> first = home.ensureVisibleBookCoversReady(books);
  QCoro::Task<void> second = home.ensureVisibleBookCoversReady({});
  drive(std::move(second));
  // The second (empty) request only ends the wait for the first row.
  EXPECT_FALSE(home.loading().awaitingFirstBookRow);
  drive(std::move(first));
  // The first request ends after it was overtaken and must not mark the row as shown, although it
  // was the one that had a book.
  EXPECT_FALSE(home.loading().bookRowShown);
}

TEST_F(HomeRowsTest, ANormalUpdateNoticeGoesAndStaysDismissedAForcedOneStays) {
  struct Case {
    const char* what;
    bool forced;
    bool shownAfterDismiss;
    bool offeredAgain;
  };
  // The order of the cases matters: the normal update leaves its dismissal in the preferences, and
  // the forced one then has to show despite it and without changing it.
  const std::vector<Case> cases = {
      {"normal", false, false, false},
      {"forced", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UpdateInfo info{
        c.forced ? QStringLiteral("3.0.0") : QStringLiteral("2.5.0"), QStringLiteral("250"), {}, c.forced};
    BackgroundUpdateService::install([info](bool) -> QCoro::Task<std::optional<UpdateInfo>> { co_return info; });
    HomePageState& home = makeState();
    drive(home.checkForUpdates());
    ASSERT_TRUE(home.updateNoticeShown());
    home.dismissUpdateNotification();
    EXPECT_EQ(home.updateNoticeShown(), c.shownAfterDismiss);
    // The dismissal is written in the background: once it is on disk (the
    // normal update's, which the forced one leaves alone), check again.
    const std::shared_ptr<PlatformPreferences> prefs = runTask(PlatformPreferences::getInstance());
    const QString key = QString::fromLatin1(BackgroundUpdateService::kDismissedTargetKey);
    ASSERT_TRUE(waitUntil([&] { return prefs->getString(key).has_value(); }, "the stored dismissal"));
    letEventsRun(20);
    // The stored target is the version and the build joined by a plus. In the forced round it is
    // still "2.5.0+250", not "3.0.0+250", because dismissing a forced notice stores nothing.
    EXPECT_EQ(prefs->getString(key), std::optional<QString>(QStringLiteral("2.5.0+250")));
    drive(home.checkForUpdates(true));
    EXPECT_EQ(home.updateNoticeShown(), c.offeredAgain);
    settle();
  }
}

TEST_F(HomeRowsTest, ANewOwnerClearsTheAccountRowsAndTheSameOneKeepsThem) {
  HomePageState& home = makeState();
  home.setPreviewReader([]() -> QCoro::Task<HomeSnapshotData> {
    HomeSnapshotData data;
    // The snapshot holds one article that is also recommended, so the test can tell the
    // recommendations, which belong to an account, from the articles.
    data.articles << ArticleModel::fromJson(article("g1", 2));
    data.recommendedArticleIds = QStringList({"g1"});
    co_return data;
  });
  UserModel first = UserModel::fromJson(Json{{"id", "u-1"}, {"email", "a@b.kz"}});
  UserModel second = UserModel::fromJson(Json{{"id", "u-2"}, {"email", "c@d.kz"}});
  ASSERT_TRUE(first.isLoggedIn());
  // The stored sign-in is the one applied, as after a real sign-in.
  UserService users;
  runTask(users.saveUserData(first));
  home.applyCurrentUser(first);
  EXPECT_EQ(HomeInterestService::instance().owner(), QStringLiteral("u-1"));
  drive(home.hydrateArticlesFromSnapshotIfEmpty());
  ASSERT_EQ(home.recommendedArticleIds(), QStringList({"g1"}));
  // Applying the same user again must not count as a change of owner, or each refresh of the
  // profile would empty the account's rows.
  home.applyCurrentUser(first);
  EXPECT_EQ(home.recommendedArticleIds(), QStringList({"g1"}));
  EXPECT_EQ(idsOf(home.articles()), QStringList({"g1"}));
  runTask(users.saveUserData(second));
  home.applyCurrentUser(second);
  letEventsRun(20);
  EXPECT_TRUE(home.recommendedArticleIds().isEmpty());
  EXPECT_EQ(home.ownerKey(), std::optional<QString>(QStringLiteral("u-2")));
  drive(users.logout());
  // Without a user the two keys differ: the interest service files its data under "guest", while
  // the home's own key has no value at all.
  home.applyCurrentUser(std::nullopt);
  letEventsRun(20);
  EXPECT_EQ(HomeInterestService::instance().owner(), QStringLiteral("guest"));
  EXPECT_FALSE(home.ownerKey().has_value());

  // A guest's status asks for no preferences.
  drive(home.loadUserStatus());
  EXPECT_FALSE(home.backgroundQueue().waitingNames().contains(QStringLiteral("preferences")));
}

}  // namespace
}  // namespace maralen::testing
