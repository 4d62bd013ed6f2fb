// The home's refresh cycle and the loaders it adds, against the fake service
// with the book database on a temporary SQLite file and the preferences in
// memory, on the virtual clock: where the banners come from, the palette,
// the continue-reading filter, the daily feed's effect on the rows and ids,
// one cycle for many triggers, and the bad-result streak with its one
// storage repair and report.
#include "controllers/home/home_page_state.h"

#include "platform/app_paths.h"
#include "services/book_continue_reading_service.h"
#include "services/book_local_db.h"
#include "services/client_chain_fixture.h"
#include "services/error_reporting_service.h"
#include "services/reader_journey_service.h"
#include "services/user_service.h"
#include "storage/prefs_store.h"
#include "support/gate.h"
#include "support/startup_test_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace maralen {

// Tests only: where the continue-reading service finds the books.
class BookContinueReadingServiceTestAccess {
 public:
  // The service is a singleton, so the replaced sources serve whichever home asks next, not just
  // the test that set them. The callables are moved in and may run after the caller's scope has
  // ended, so what they capture has to be held by value.
  static void replaceSources(BookContinueReadingService::BooksLoader loader,
                             BookContinueReadingService::DownloadedTest downloaded) {
    BookContinueReadingService::instance().replaceSources(std::move(loader), std::move(downloaded));
  }
};

}  // namespace maralen

namespace maralen::testing {
namespace {

// Shared by the routes and by the request counters: a path that differs in one character would
// fall through to the 503 fallback and also count as zero requests.
const QString kSliderPath = QStringLiteral("/api/Slider/active");
const QString kFeedPath = QStringLiteral("/api/recommendations/feed");
const QString kContinuePath = QStringLiteral("/api/reader/me/continue-reading");
const QString kReportPath = QStringLiteral("/api/AppErrorLog/submit");

// The eleven tasks of a cycle, in the order it queues them.
const QStringList kCycleTasks = {"profile", "recommendations",  "categories", "books",           "articles", "stories",
                                 "media",   "continue-reading", "authors",    "current-affairs", "banners"};

// Day 0 is 1 March 2025, 10:00 UTC, so day(20) is 21 March and a larger n is newer. The fixed UTC
// date keeps the sort order independent of the machine's time zone and of the virtual clock.
QString day(int n) {
  return QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC).addDays(n).toString(Qt::ISODate);
}

// Keeps the row's order, so comparing with a list of ids checks order, membership and duplicates
// at once.
template <typename Record>
QStringList idsOf(const QList<Record>& records) {
  QStringList ids;
  for (const Record& r : records) ids << r.id;
  return ids;
}

QStringList titlesOf(const QList<BannerItem>& banners) {
  QStringList out;
  for (const BannerItem& b : banners) out << b.title;
  return out;
}

// Read in row order next to titlesOf, so a palette assigned by position can be checked entry by
// entry.
QStringList coloursOf(const QList<BannerItem>& banners) {
  QStringList out;
  for (const BannerItem& b : banners) out << b.color;
  return out;
}

// Each slider is sent as white with a relative picture path. The banner test expects palette
// colours for these, so a white banner in a row would mean that the server's colour was taken
// over.
Json slider(int id, const QString& title, int order) {
  return Json{{"id", id},
              {"authorName", toStd(title)},
              {"quoteText", "<b>Жаңа</b> кітаптар"},
              {"imageUrl", toStd(QStringLiteral("/uploads/banners/%1.png").arg(id))},
              {"color", "#ffffff"},
              {"order", order},
              {"isActive", true}};
}

// Without a type the articleType key is left out altogether rather than set to null. The created
// number goes through day(), so a higher one sorts as newer.
Json article(const QString& id, int created, const char* type = nullptr) {
  Json a{{"id", toStd(id)}, {"title", toStd(QStringLiteral("Мақала ") + id)}, {"createdAt", toStd(day(created))}};
  if (type) a["articleType"] = type;
  return a;
}

// Holds one home at a time in front of the fake service. A test seeds the stores and routes, calls
// makeState, then either drives one loader directly or starts the queue. Nothing runs from the
// queue until then, so its waiting names can be read at leisure.
class HomeRefreshTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
    // An accepted report is not sent again, which lets the repair test expect exactly one. The
    // test of a failing report replaces this route.
    fake.route(QStringLiteral("POST"), kReportPath, FakeAnswer::json(Json{{"success", true}}));
    OfflineSnapshotServiceTestAccess::setAssetFolder(QDir(AppPaths::temporary()).filePath(QStringLiteral("assets")));
  }

  // The home has to come to rest while the clock, the fake service and the database of the base
  // fixture still work, so the base is torn down last.
  void TearDown() override {
    settle();
    state.reset();
    ClientChainTest::TearDown();
  }

  // Ends the home's work without destroying the home. It can run more than once on the same home,
  // since the banner cases call it and makeState calls it again, so dispose has to bear being
  // repeated.
  void settle() {
    if (!state) return;
    state->dispose();
    // At most 2,000 steps of 200 ms, or 400 s of virtual time. Tasks waiting on delays or timeouts
    // end only if the clock moves, and their answers arrive only if events run, so both happen in
    // each round.
    for (int i = 0; i < 2'000; ++i) {
      if (!state->backgroundQueue().isDraining() && state->pendingWork() == 0) break;
      clock->advance(200);
      letEventsRun(1);
    }
    EXPECT_EQ(state->pendingWork(), 0);
    // The loop above can leave on its first round when nothing is counted as pending. These 50
    // rounds give another 10 s of virtual time to timers and answers outside that count.
    for (int i = 0; i < 50; ++i) {
      clock->advance(200);
      letEventsRun(10);
    }
    // Queries run one behind another, so once this read is answered the earlier ones are too. The
    // events after it deliver their results before the caller goes on.
    runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
    letEventsRun(20);
  }

  // A home that is not started, reading the real stored preview; its queue
  // runs only once the test starts it.
  HomePageState& makeState() {
    // The old home must be at rest before it is replaced, or its late saves could land in the
    // stores of the next case. A reference returned by an earlier call dangles once the new home
    // is assigned below.
    settle();
    state = std::make_unique<HomePageState>();
    // Reports a finished frame after one pass through the event loop, so work that waits for a
    // frame goes on without a window being painted.
    state->setFrameWaiter([]() -> QCoro::Task<bool> {
      co_await yieldToEventLoop();
      co_return true;
    });
    // Cleared after the old home has settled, so tasks that its queue started while ending are not
    // counted for the new one.
    started.clear();
    state->backgroundQueue().setOnTaskStarted([this](const QString& name) { started << name; });
    return *state;
  }

  // Runs a task to its end while moving the clock, by default for up to 3,000 steps of 100 ms, or
  // 300 s of virtual time. A loader with a 12 s limit therefore needs about 120 steps and hardly
  // any real time.
  void drive(QCoro::Task<void> task, qint64 stepMs = 100, int steps = 3'000) {
    bool done = false;
    // The task and the flag are passed as parameters because a coroutine copies those into its
    // frame. Captures would stay in the lambda object, which is gone at the end of this statement
    // while the coroutine may still be suspended.
    auto wrapped = [](QCoro::Task<void> inner, bool* flag) -> QCoro::Task<void> {
      co_await inner;
      *flag = true;
    }(std::move(task), &done);
    // Events run before the clock moves, so a task that needs no time ends at virtual time zero
    // and no timeout is brought nearer for it.
    for (int i = 0; i < steps && !done; ++i) {
      letEventsRun(0);
      if (done) break;
      clock->advance(stepMs);
    }
    // An exception leaves the wrapper before the flag is set, so a task that throws is reported
    // here as one that did not end. The assertion returns from this helper alone; the test that
    // called it carries on.
    ASSERT_TRUE(done) << "the task did not end";
    runTask(wrapped);
  }

  ::testing::AssertionResult driveUntil(const std::function<bool()>& done, std::string_view what, int polls = 2'000) {
    // The condition is tested before each move of the clock and once more after the last one, so a
    // condition that already holds costs no virtual time.
    for (int i = 0; i < polls; ++i) {
      if (done()) return ::testing::AssertionSuccess();
      // One idle poll per round lets a queue whose gate is polled at this interval look again each
      // time.
      clock->advance(HomePageState::kIdlePollMs);
      letEventsRun(2);
    }
    return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "never: " << what;
  }

  // Sets the banners and leaves the other fields of the update untouched. An empty list is still a
  // value to save, which is how the tests wipe banners left by an earlier case.
  void storeBanners(const QList<BannerItem>& banners) {
    HomeSnapshotUpdate save;
    save.banners = banners;
    runTask(OfflineSnapshotService::instance().saveHomeSnapshot(save));
  }

  // The stored preview once `done` holds for it (saves run in the
  // background, one after another).
  HomeSnapshotData storedPreviewWhen(const std::function<bool(const HomeSnapshotData&)>& done) {
    // Returns the last read whether or not the condition came to hold, so callers compare the
    // result again. After 200 failed reads that comparison shows the difference.
    HomeSnapshotData preview;
    for (int i = 0; i < 200; ++i) {
      preview = runTask(OfflineSnapshotService::instance().readHomePreview());
      if (done(preview)) break;
      letEventsRun(20);
    }
    return preview;
  }

  // Needs a home from makeState, since it hands the user to the current state. The token and the
  // stored user are written first, so that loads begun by the change of user find both in place.
  void signIn(const QString& token, const QString& id) {
    runTask(tokens->writeToken(token));
    const UserModel user = UserModel::fromJson(Json{{"id", toStd(id)}, {"email", "a@b.kz"}});
    UserService users;
    runTask(users.saveUserData(user));
    state->applyCurrentUser(user);
    letEventsRun(20);
  }

  // Records 95 percent for an article in the local journal, with no server involved. The tests use
  // it to make an article count as read, so that it must be missing from the rows.
  void readFarInto(const QString& id) {
    runTask(ReaderJourneyService::instance().recordLocalAction(QStringLiteral("read"), id, std::nullopt,
                                                               Json{{"readPercent", 95}}, QString()));
  }

  // The error reports the service received, oldest first.
  QList<Json> reports() const {
    // Parsed without exceptions: a body that is not JSON becomes a discarded value instead of
    // ending the test. Repeated tries of one report are separate requests and so separate entries.
    QList<Json> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == kReportPath) out << Json::parse(r.body.toStdString(), nullptr, false);
    return out;
  }

  // Adds 1 for each request whose path matches, whatever its method or query.
  int requestsFor(const QString& path) const {
    int n = 0;
    for (const FakeRequest& r : fake.requests()) n += r.path == path;
    return n;
  }

  std::unique_ptr<HomePageState> state;
  QStringList started;
};

// --- Banners ---------------------------------------------------------------------

TEST_F(HomeRefreshTest, BannersComeFromTheServerElseTheStoredOnesElseTheBuiltInOnes) {
  // The colour lies outside the palette on purpose: a stored banner has to keep its own #123456,
  // so one that was recoloured on loading would show up at once.
  BannerItem kept;
  kept.id = 7;
  kept.title = QStringLiteral("Сақталған");
  kept.imageType = BannerImageType::Network;
  kept.imageData = primaryBase() + QStringLiteral("/uploads/banners/7.png");
  kept.color = QStringLiteral("#123456");
  // Stays closed until all cases have run, so the stalled case can end only through the loader's
  // own time limit on the virtual clock.
  auto gate = std::make_shared<FakeGate>();
  // One banner more than the palette has colours. Positions 0 to 4 take the five colours, and
  // position 5 starts again with the first, #2f654b.
  Json six = Json::array();
  for (int i = 0; i < 6; ++i) six.push_back(slider(i + 1, QStringLiteral("Баннер %1").arg(i + 1), i));
  const QStringList builtInTitles = {"Кітап оқу", "Кітап тыңдау", "Оқу және ойлану"};
  const QStringList sixTitles = {"Баннер 1", "Баннер 2", "Баннер 3", "Баннер 4", "Баннер 5", "Баннер 6"};

  struct Case {
    const char* what;
    bool stored;
    FakeAnswer answer;
    QStringList shown;
    QStringList colours;
    // What is stored afterwards: the stored one, the server's, or nothing.
    QStringList storedAfter;
  };
  // The cases separate a failure from an empty answer. An error, a 204 or a page that is not JSON
  // falls back to the stored banner and leaves the store alone. An empty list with status 200 is a
  // real answer, so it clears both the row and the store.
  const std::vector<Case> cases = {
      {"nothing stored, a server error",
       false,
       FakeAnswer::json(Json::object(), 503),
       builtInTitles,
       QStringList({"#2f654b", "#3b715c", "#6e718e"}),
       {}},
      {"nothing stored, no answer within 12 s",
       false,
       FakeAnswer::stalled(gate),
       builtInTitles,
       QStringList({"#2f654b", "#3b715c", "#6e718e"}),
       {}},
      {"stored, a server error",
       true,
       FakeAnswer::json(Json::object(), 500),
       {"Сақталған"},
       {"#123456"},
       {"Сақталған"}},
      {"stored, 204",
       true,
       FakeAnswer::text(QByteArray(), QStringLiteral("application/json"), 204),
       {"Сақталған"},
       {"#123456"},
       {"Сақталған"}},
      {"stored, an answer that is not JSON",
       true,
       FakeAnswer::text("<html>", QStringLiteral("text/html")),
       {"Сақталған"},
       {"#123456"},
       {"Сақталған"}},
      {"stored, six server banners", true, FakeAnswer::json(Json{{"data", six}}), sixTitles,
       QStringList({"#2f654b", "#3b715c", "#6e718e", "#e6a23c", "#a1cfac", "#2f654b"}), sixTitles},
      {"stored, no active banner", true, FakeAnswer::json(Json{{"data", Json::array()}}), {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case's home may still be saving. Seeding before it has settled could let its
    // banners overwrite the ones stored for this case.
    settle();
    // The store lives on from case to case, so a case with nothing stored has to write an empty
    // list and cannot rely on a fresh store.
    storeBanners(c.stored ? QList<BannerItem>{kept} : QList<BannerItem>{});
    fake.route(QStringLiteral("GET"), kSliderPath, c.answer);
    HomePageState& home = makeState();
    // Checked before the load, so that the false below shows a change made by loadBanners and not
    // merely the starting value.
    EXPECT_TRUE(home.loading().bannersLoading);
    drive(home.loadBanners());
    EXPECT_EQ(titlesOf(home.banners()), c.shown);
    EXPECT_EQ(coloursOf(home.banners()), c.colours);
    EXPECT_FALSE(home.loading().bannersLoading);
    const HomeSnapshotData after =
        storedPreviewWhen([&](const HomeSnapshotData& p) { return titlesOf(p.banners) == c.storedAfter; });
    EXPECT_EQ(titlesOf(after.banners), c.storedAfter);
    // Server pictures are cached in the background; built-in ones need none.
    EXPECT_EQ(home.backgroundQueue().waitingNames().contains(QStringLiteral("banner-images")), c.stored);
  }
  gate->release();

  // The built-in banners carry the logo and nothing of a server.
  for (const BannerItem& b : HomePageState::defaultBanners()) {
    EXPECT_FALSE(b.id.has_value());
    EXPECT_EQ(b.imageType, BannerImageType::Asset);
    EXPECT_EQ(b.imageData, HomePageState::kLogoAsset);
    EXPECT_EQ(b.order, 0);
    EXPECT_TRUE(b.isActive);
  }
  // The asset name begins with "assets/" while sourceAssets() is already that folder, so the first
  // seven characters are cut off. This looks at the source tree, not at the temporary folder that
  // SetUp put in place.
  EXPECT_TRUE(QFileInfo::exists(QDir(OfflineSnapshotServiceTestAccess::sourceAssets())
                                    .filePath(HomePageState::kLogoAsset.mid(QStringLiteral("assets/").size()))));
}

TEST_F(HomeRefreshTest, TheStoredBannersShowWhileTheServerIsStillAsked) {
  BannerItem kept;
  kept.title = QStringLiteral("Сақталған");
  storeBanners({kept});
  auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("GET"), kSliderPath, FakeAnswer::json(Json::array()).withStall(gate));
  HomePageState& home = makeState();
  // Started by hand instead of with drive, which would return only after the answer. The test
  // needs to look at the home while the request is still held.
  bool done = false;
  auto loading = [](HomePageState& h, bool* flag) -> QCoro::Task<void> {
    co_await h.loadBanners();
    *flag = true;
  }(home, &done);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() > 0; }, "the slider request"));
  EXPECT_EQ(titlesOf(home.banners()), QStringList({"Сақталған"}));
  // The stored banners alone end the loading state; the row does not wait for the server to
  // confirm them.
  EXPECT_FALSE(home.loading().bannersLoading);
  EXPECT_FALSE(done);
  gate->release();
  ASSERT_TRUE(driveUntil([&] { return done; }, "the server's answer"));
  // The task has already ended; running it here collects its result before the home and the flag
  // go out of scope.
  runTask(loading);
  // Its empty list then empties the row.
  EXPECT_TRUE(home.banners().isEmpty());
}

TEST_F(HomeRefreshTest, AFailingBannerRequestLeavesTheShownBannersAsTheyAre) {
  storeBanners({});
  // A bare array this time, where the cases above wrap the list in "data": the loader has to read
  // both forms.
  fake.route(QStringLiteral("GET"), kSliderPath,
             FakeAnswer::json(Json::array({slider(1, QStringLiteral("Бір"), 0), slider(2, QStringLiteral("Екі"), 1)})));
  HomePageState& home = makeState();
  drive(home.loadBanners());
  ASSERT_EQ(titlesOf(home.banners()), QStringList({"Бір", "Екі"}));
  // Server texts stay as they came: the view shows them as plain text.
  EXPECT_EQ(home.banners()[0].subtitle, QStringLiteral("<b>Жаңа</b> кітаптар"));
  fake.route(QStringLiteral("GET"), kSliderPath, FakeAnswer::json(Json::object(), 502));
  // Counted from after the first load, so it covers just the failing one. Showing the same banners
  // again must not emit a change, or the view would rebuild for nothing.
  int emissions = 0;
  QObject::connect(&home, &HomePageState::bannersChanged, &home, [&] { ++emissions; });
  drive(home.loadBanners());
  EXPECT_EQ(titlesOf(home.banners()), QStringList({"Бір", "Екі"}));
  EXPECT_EQ(emissions, 0);
}

// --- Continue reading ------------------------------------------------------------

TEST_F(HomeRefreshTest, ContinueReadingKeepsBooksAndUnfinishedVisibleArticles) {
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  readFarInto(QStringLiteral("hidden"));
  // The type is set for books and left out for articles, so the filter has to treat an entry
  // without one as an article.
  const auto entry = [](const char* id, const char* title, int percent, bool book) {
    Json e{{"id", id}, {"title", title}, {"progressPercent", percent}};
    if (book) e["type"] = "book";
    return e;
  };
  // Three of the seven survive. The progress limit applies to articles: a90 stays at exactly 90,
  // a91 goes, and book-done stays at 100 because it is a book. Entries with a blank title or a
  // blank id are dropped, and "hidden" goes at 20 percent because the local journal already has it
  // at 95.
  fake.route(QStringLiteral("GET"), kContinuePath,
             FakeAnswer::json(Json{{"items", Json::array({
                                                 entry("book-done", "Кітап", 100, true),
                                                 entry("a90", "Тоқсан", 90, false),
                                                 entry("a91", "Тоқсан бір", 91, false),
                                                 entry("blank", "   ", 10, true),
                                                 entry(" ", "Атаусыз", 10, false),
                                                 entry("hidden", "Жасырын", 20, false),
                                                 entry("a5", "Бес", 5, false),
                                             })}}));
  HomePageState& home = makeState();
  drive(home.loadContinueReading());
  const QStringList visible = {"book-done", "a90", "a5"};
  EXPECT_EQ(idsOf(home.continueReading()), visible);
  EXPECT_FALSE(home.loading().continueReadingLoading);
  EXPECT_EQ(idsOf(storedPreviewWhen([&](const HomeSnapshotData& p) {
                    return idsOf(p.continueReading) == visible;
                  }).continueReading),
            visible);

  // Broken or failed answers: the row and the stored list stay.
  for (const FakeAnswer& broken : {FakeAnswer::json(QByteArray("{")), FakeAnswer::json(Json{{"items", 3}}),
                                   FakeAnswer::json(Json::object(), 500)}) {
    // The same home is kept through all three answers, so each must leave the row that the good
    // answer filled: a body cut short, items of the wrong type and a plain server error.
    fake.route(QStringLiteral("GET"), kContinuePath, broken);
    drive(home.loadContinueReading());
    EXPECT_EQ(idsOf(home.continueReading()), visible);
    EXPECT_FALSE(home.loading().continueReadingLoading);
  }
  // A save that should not happen cannot be waited for. The pause gives a wrong one time to reach
  // the store before it is read.
  letEventsRun(50);
  EXPECT_EQ(idsOf(runTask(OfflineSnapshotService::instance().readHomePreview()).continueReading), visible);
}

TEST_F(HomeRefreshTest, ContinueBooksBelongToTheSignedInOwnerAndALateLoadIsDropped) {
  // The flag decides whether a load passes straight through or waits at the gate. It is false for
  // the first loads and set later, so the same source serves both halves of the test.
  auto gate = std::make_shared<Gate>();
  auto held = std::make_shared<bool>(false);
  // The second source is a coroutine that reads its captures after suspending. They live in the
  // lambda object held by the service, so the sources must not be replaced while a load waits at
  // the gate.
  BookContinueReadingServiceTestAccess::replaceSources(
      []() -> QCoro::Task<QList<BookModel>> { co_return QList<BookModel>(); },
      [gate, held](QString) -> QCoro::Task<bool> {
        if (*held) co_await gate->wait();
        co_return true;
      });
  const auto book = [](const char* id) {
    return BookModel::fromJson(Json{{"id", id}, {"title", toStd(QStringLiteral("Кітап ") + QString::fromLatin1(id))}});
  };
  // The owner id has to match the one signed in below, because entries are kept per owner.
  // Recording them before the guest's load shows that the guest's empty list is not due to an
  // empty store.
  runTask(BookContinueReadingService::instance().record(book("b1"), QStringLiteral("u-1"), 0.3));
  runTask(BookContinueReadingService::instance().record(book("b2"), QStringLiteral("u-1"), 0.6));

  HomePageState& home = makeState();
  // A guest has none.
  drive(home.loadContinueBooks());
  EXPECT_TRUE(home.continueBooks().isEmpty());

  signIn(QStringLiteral("tok-1"), QStringLiteral("u-1"));
  drive(home.loadContinueBooks());
  EXPECT_EQ(home.continueBooks().size(), 2);

  // Signed out while a load waits: the list empties and the late entries
  // never come back.
  *held = true;
  // A third entry gives the held load something the row has not shown yet, so a late result could
  // not pass for the old list.
  runTask(BookContinueReadingService::instance().record(book("b3"), QStringLiteral("u-1"), 0.1));
  const int before = home.continueBooksGeneration();
  bool done = false;
  auto loading = [](HomePageState& h, bool* flag) -> QCoro::Task<void> {
    co_await h.loadContinueBooks();
    *flag = true;
  }(home, &done);
  ASSERT_TRUE(waitUntil([&] { return gate->waiting() > 0; }, "the held load"));
  UserService users;
  drive(users.logout());
  home.applyCurrentUser(std::nullopt);
  EXPECT_TRUE(home.continueBooks().isEmpty());
  // The value was taken before the held load began, so one step up is not enough: from 5, reaching
  // 6 fails and 7 passes. The load has to see a different generation when it wakes, or it would
  // fill the emptied list.
  EXPECT_GT(home.continueBooksGeneration(), before + 1);
  // Opened only after the list was seen empty, so the held entries arrive for a reader who is
  // already gone.
  gate->open();
  ASSERT_TRUE(driveUntil([&] { return done; }, "the late load"));
  runTask(loading);
  letEventsRun(20);
  EXPECT_TRUE(home.continueBooks().isEmpty());
}

// --- Recommendations -------------------------------------------------------------

class HomeFeedTest : public HomeRefreshTest {
 protected:
  // With withFamily false the type is not read, so it may be null there. The item then carries
  // nothing that says which row it belongs to.
  static Json feedArticle(const char* id, const char* type, bool withFamily = true) {
    Json item{{"contentType", "article"}, {"contentId", id}, {"title", toStd(QStringLiteral("Ұсыныс ") + id)}};
    if (withFamily) item["articleType"] = type;
    return item;
  }

  // The general row g0..g3 (g0 newest) and the story row s1, s2, x, y.
  void loadRows(HomePageState& home) {
    // The general articles are dated day 20 down to day 17 and the stories day 9 to day 2. Each
    // list is already newest first, so any later move in a row comes from the feed.
    Json general = Json::array();
    for (int i = 0; i < 4; ++i) general.push_back(article(QStringLiteral("g%1").arg(i), 20 - i));
    Json stories = Json::array(
        {article("s1", 9, "story"), article("s2", 8, "story"), article("x", 3, "story"), article("y", 2, "story")});
    // Shared and captured by value, because the route goes on answering after this helper has
    // returned.
    auto answers = std::make_shared<std::pair<Json, Json>>(general, stories);
    // One path serves both rows, told apart by the type in the query. Any request that does not
    // ask for stories gets the general list.
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Articles"), [answers](const FakeRequest& request) {
      return FakeAnswer::json(request.queryValue(u"type") == std::optional<QString>(QStringLiteral("story"))
                                  ? answers->second
                                  : answers->first);
    });
    drive(home.loadArticles());
    drive(home.loadStoryArticles());
    ASSERT_EQ(idsOf(home.articles()), QStringList({"g0", "g1", "g2", "g3"}));
    ASSERT_EQ(idsOf(home.storyArticles()), QStringList({"s1", "s2", "x", "y"}));
  }
};

TEST_F(HomeFeedTest, TheDailyFeedOrdersTheRowsAndBringsItsOwnArticles) {
  // Recorded before the home exists, so the article is already marked as read when the feed brings
  // it.
  readFarInto(QStringLiteral("h1"));
  HomePageState& home = makeState();
  loadRows(home);
  const QStringList rowsBefore = idsOf(home.storyArticles());

  // A guest gets no feed: nothing is asked and nothing changes.
  drive(home.refreshHomeRecommendations());
  // Counting requests as well as rows tells a feed that was not asked for from one that was asked
  // for and failed with the 503 fallback.
  EXPECT_EQ(requestsFor(kFeedPath), 0);
  EXPECT_TRUE(home.recommendedArticleIds().isEmpty());
  EXPECT_EQ(idsOf(home.storyArticles()), rowsBefore);

  signIn(QStringLiteral("tok-1"), QStringLiteral("u-1"));
  const Json items = Json::array({
      feedArticle("x", "story"),
      feedArticle("y", "story"),
      feedArticle("g3", nullptr, false),     // known already: only its id counts
      feedArticle("f1", "story"),            // a new story joins the story row
      feedArticle("nosig", nullptr, false),  // nothing to tell its family by
      feedArticle("h1", "story"),            // read far on this machine
      Json{{"contentType", "course"}, {"contentId", "c1"}, {"title", "Курс"}},
      Json{{"contentType", "course"}, {"contentId", "c2"}, {"title", "Курс 2"}},
      Json{{"contentType", "video"}, {"contentId", "m1"}, {"title", "Бейне"}},
  });
  fake.route(QStringLiteral("GET"), kFeedPath, FakeAnswer::json(Json{{"items", items}}));
  drive(home.refreshHomeRecommendations());
  EXPECT_EQ(requestsFor(kFeedPath), 1);
  // The ids are kept as the feed sent them, including nosig and h1, which no row shows. Filtering
  // happens when articles are merged into the rows, not when the ids are recorded.
  EXPECT_EQ(home.recommendedArticleIds(), QStringList({"x", "y", "g3", "f1", "nosig", "h1"}));
  EXPECT_EQ(home.recommendedCourseAndMediaIds(), QStringList({"c1", "c2", "m1"}));
  const QStringList story = idsOf(home.storyArticles());
  // x and y were last in the row by date and come first now because the feed names them first. The
  // size is asserted before the slice is compared.
  ASSERT_GE(story.size(), 3);
  EXPECT_EQ(story.mid(0, 2), QStringList({"x", "y"}));
  EXPECT_TRUE(story.contains(QStringLiteral("f1")));
  // The two newest general articles lead; the recommended one comes next.
  EXPECT_EQ(idsOf(home.articles()), QStringList({"g0", "g1", "g3", "g2"}));
  for (const QList<ArticleModel>* row :
       {&home.articles(), &home.storyArticles(), &home.authorArticles(), &home.currentAffairsArticles()}) {
    EXPECT_FALSE(idsOf(*row).contains(QStringLiteral("nosig")));
    EXPECT_FALSE(idsOf(*row).contains(QStringLiteral("h1")));
  }
  // The ids are saved with the rows; without books no bookshelf is written.
  const HomeSnapshotData saved = storedPreviewWhen(
      [&](const HomeSnapshotData& p) { return p.recommendedArticleIds == home.recommendedArticleIds(); });
  EXPECT_EQ(saved.recommendedArticleIds, home.recommendedArticleIds());
  // Sorted on both sides, since what matters here is that the same stories were saved, not in
  // which order.
  QStringList savedStory = idsOf(saved.storyArticles);
  QStringList shownStory = story;
  savedStory.sort();
  shownStory.sort();
  EXPECT_EQ(savedStory, shownStory);
  EXPECT_FALSE(prefs->getString(QString::fromLatin1(OfflineSnapshotService::kBookshelfSnapshotKey)).has_value());
  // The queue has not been started, so everything the refresh queued is still listed. The bodies
  // task has to wait exactly once, however many merges asked for it.
  const QStringList waiting = home.backgroundQueue().waitingNames();
  EXPECT_TRUE(waiting.contains(QStringLiteral("article-cover:f1")));
  EXPECT_EQ(waiting.count(QStringLiteral("article-bodies")), 1);

  // The same day's feed again re-merges without asking and changes nothing.
  int emissions = 0;
  // The request count staying at 1 shows that the day's feed was reused, and no emission shows
  // that merging it again is idempotent.
  QObject::connect(&home, &HomePageState::storyArticlesChanged, &home, [&] { ++emissions; });
  drive(home.refreshHomeRecommendations());
  EXPECT_EQ(requestsFor(kFeedPath), 1);
  EXPECT_EQ(emissions, 0);
}

TEST_F(HomeFeedTest, AFeedThatArrivesForAnotherReaderOrBrokenChangesNothing) {
  HomePageState& home = makeState();
  loadRows(home);
  signIn(QStringLiteral("tok-2"), QStringLiteral("u-2"));
  auto gate = std::make_shared<FakeGate>();
  // The feed names y before x, the reverse of their order in the row, so applying it by mistake
  // would visibly change the row even though it brings no new article.
  fake.route(QStringLiteral("GET"), kFeedPath,
             FakeAnswer::json(Json{{"items", Json::array({feedArticle("y", "story"), feedArticle("x", "story")})}})
                 .withStall(gate));
  bool done = false;
  auto refreshing = [](HomePageState& h, bool* flag) -> QCoro::Task<void> {
    co_await h.refreshHomeRecommendations();
    *flag = true;
  }(home, &done);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() > 0; }, "the feed request"));
  // Signed out meanwhile.
  UserService users;
  // The reader is gone from both the service and the home before the answer is released. The
  // refresh therefore has to compare the reader again after waiting, not just before asking.
  drive(users.logout());
  home.applyCurrentUser(std::nullopt);
  gate->release();
  ASSERT_TRUE(driveUntil([&] { return done; }, "the late feed"));
  runTask(refreshing);
  EXPECT_TRUE(home.recommendedArticleIds().isEmpty());
  EXPECT_EQ(idsOf(home.storyArticles()), QStringList({"s1", "s2", "x", "y"}));

  // A broken answer for a signed-in reader is no feed either.
  signIn(QStringLiteral("tok-3"), QStringLiteral("u-3"));
  // Declared as JSON with a normal status, so the failure shows only when the body is parsed. A
  // new reader id keeps this load apart from whatever was fetched for u-2.
  fake.route(QStringLiteral("GET"), kFeedPath, FakeAnswer::text("{\"items\": [", QStringLiteral("application/json")));
  drive(home.refreshHomeRecommendations());
  EXPECT_TRUE(home.recommendedArticleIds().isEmpty());
  EXPECT_EQ(idsOf(home.storyArticles()), QStringList({"s1", "s2", "x", "y"}));
}

// --- The cycle -------------------------------------------------------------------

TEST_F(HomeRefreshTest, TriggersDuringACycleJoinItAndAwaitingCallersReturnAtItsEnd) {
  // The queue stays stopped until the joining caller is in place, so no task can end the cycle
  // before the checks on it.
  HomePageState& home = makeState();
  // A "profile" already waiting keeps its place and runs once.
  home.queueHomeTask(
      QStringLiteral("profile"), [&home] { return home.loadUserStatus(); }, 0);
  home.triggerRefresh();
  home.triggerRefresh();
  EXPECT_EQ(home.refreshCycles(), 1);
  EXPECT_TRUE(home.isRefreshRunning());
  // An exact comparison: it proves that the two triggers and the early "profile" left each name
  // once, in cycle order.
  EXPECT_EQ(home.backgroundQueue().waitingNames(), kCycleTasks);

  // The second flag is read inside the coroutine at the moment the awaited trigger returns. Read
  // after driveUntil, it could hide a caller that was released too early while the cycle was still
  // running.
  bool joined = false;
  bool cycleOverWhenJoined = false;
  auto joining = [](HomePageState& h, bool* flag, bool* over) -> QCoro::Task<void> {
    co_await h.triggerRefresh(true);
    *over = !h.isRefreshRunning();
    *flag = true;
  }(home, &joined, &cycleOverWhenJoined);
  EXPECT_EQ(home.refreshCycles(), 1);
  home.backgroundQueue().start();
  ASSERT_TRUE(driveUntil([&] { return joined; }, "the joined cycle's end"));
  runTask(joining);
  EXPECT_TRUE(cycleOverWhenJoined);
  EXPECT_EQ(home.refreshCycles(), 1);
  // The queue may start other work during the cycle, such as caching tasks that the loaders add,
  // so only the cycle's own names are compared.
  QStringList cycleTasks;
  for (const QString& name : started)
    if (kCycleTasks.contains(name)) cycleTasks << name;
  EXPECT_EQ(cycleTasks, kCycleTasks);
  // The failed catalogue refresh was recorded for the slow-network card.
  EXPECT_TRUE(home.refreshAttempted());
  EXPECT_FALSE(home.lastRefreshOnline());
  EXPECT_TRUE(home.lastRefreshError().has_value());
  EXPECT_EQ(home.displayErrorMessage(), std::optional<QString>(HomePageState::kBooksLoadErrorText));

  // The next trigger is a new cycle.
  drive(home.triggerRefresh(true));
  EXPECT_EQ(home.refreshCycles(), 2);

  // With the home gone a trigger schedules nothing and ends at once.
  home.dispose();
  // A single step: the task has to end within its first round, so a trigger that waited for a
  // cycle which can no longer run would fail here.
  drive(home.triggerRefresh(true), 100, 1);
  EXPECT_EQ(home.refreshCycles(), 2);
  EXPECT_TRUE(home.backgroundQueue().waitingNames().isEmpty());
}

// --- The bad-result streak -------------------------------------------------------

class HomeRepairTest : public HomeRefreshTest {
 protected:
  // Seeds both sides of the reset. The downloaded book, the bookmarks and the device id must
  // survive it; the cover, the cached article and the stored feed must go.
  void SetUp() override {
    HomeRefreshTest::SetUp();
    const QDir support(AppPaths::applicationSupport());
    ASSERT_TRUE(support.mkpath(QStringLiteral("books/b1")));
    ASSERT_TRUE(support.mkpath(QStringLiteral("book_covers")));
    writeFile(support.filePath(QStringLiteral("books/b1/document.mbook")));
    writeFile(support.filePath(QStringLiteral("book_covers/b1.png")));
    for (const char* key : {"article.cache.a1", "bookmarks_b1", "device_id", "recommendations.feed.v2.x"})
      ASSERT_TRUE(runTask(prefs->setString(QString::fromLatin1(key), QStringLiteral("v"))));
  }

  // Creates missing folders first and replaces an old file, so it serves both the first seeding
  // and putting a cover back after a reset.
  static void writeFile(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
  }

  // Carries the error as an exception pointer without throwing it. The flag allows a result that
  // has data and still failed, which counts as bad.
  static RefreshResult bad(bool hasData) {
    return RefreshResult(true, hasData, std::make_exception_ptr(AppError(QStringLiteral("offline"))));
  }

  QStringList noticeTexts() const {
    QStringList out;
    for (const ScreenNotice& n : state->notices()) out << n.text;
    return out;
  }
};

// Two bad results in a row start the repair, and the reason depends on whether an error came with
// them. A skipped refresh breaks the row: bad makes the streak 1, alreadyRunning sets it back to
// 0, and the next bad makes it 1 again, so no repair follows.
TEST_F(HomeRepairTest, TwoBadResultsInARowResetTheCachesOnceReportItAndReloadAfresh) {
  struct Case {
    const char* what;
    std::vector<RefreshResult> results;
    std::optional<QString> reason;
  };
  const std::vector<Case> cases = {
      {"no data twice", {RefreshResult(true, false), RefreshResult(true, false)}, QStringLiteral("offline_no_data")},
      {"data with an error twice", {bad(true), bad(true)}, QStringLiteral("refresh_error_no_data")},
      {"a skipped refresh between", {bad(false), RefreshResult::alreadyRunning(), bad(false)}, std::nullopt},
      {"one bad result", {bad(false)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake service keeps its requests from case to case; without this the wait for exactly one
    // report would count the earlier case's as well.
    fake.clearRequests();
    HomePageState& home = makeState();
    // A cycle is running when the streak is reached; its tasks wait.
    home.triggerRefresh();
    // Applied directly, without any loader, so the streak depends on these results alone while the
    // home has no data of its own.
    for (const RefreshResult& r : c.results) home.applyRefreshResult(r);
    if (!c.reason) {
      EXPECT_FALSE(home.autoRepairDone());
      EXPECT_EQ(home.failedRefreshStreak(), 1);
      EXPECT_TRUE(home.notices().isEmpty());
      continue;
    }
    EXPECT_TRUE(home.autoRepairDone());
    // Both notices are out before the queue has run at all, so the repair announces its end
    // without waiting for the reload.
    ASSERT_TRUE(driveUntil([&] { return reports().size() == 1 && noticeTexts().size() == 2; }, "the report"));
    // The retry waits for the running cycle, then runs one of its own.
    EXPECT_EQ(home.refreshCycles(), 1);
    // Until now the first cycle could not end, because its tasks were waiting. Starting the queue
    // lets it finish, and only then may the second one begin.
    home.backgroundQueue().start();
    ASSERT_TRUE(driveUntil([&] { return home.refreshCycles() == 2 && !home.isRefreshRunning(); }, "a fresh cycle"));
    ASSERT_TRUE(driveUntil([&] { return home.pendingWork() == 0; }, "the repair's end"));
    EXPECT_EQ(noticeTexts(), QStringList({HomePageState::kRepairStartedText, HomePageState::kRepairDoneText}));

    const Json report = reports().at(0);
    EXPECT_EQ(report.value("errorMessage", ""), "Automatic storage/cache reset executed");
    EXPECT_EQ(report.value("errorType", ""), "Network");
    EXPECT_EQ(report.value("screen", ""), "HomePage");
    // The additional information is JSON text inside the JSON report, so it is parsed a second
    // time. Its counts are strings, which is why they are compared with "0" and not with a number.
    const Json info = Json::parse(report.value("additionalInfo", "{}"), nullptr, false);
    EXPECT_EQ(info.value("source", ""), "auto_storage_cleanup");
    EXPECT_EQ(info.value("reason", ""), c.reason->toStdString());
    EXPECT_EQ(info.value("baseUrl", ""), primaryBase().toStdString());
    for (const char* count : {"booksCount", "categoriesCount", "articlesCount"})
      EXPECT_EQ(info.value(count, ""), "0") << count;

    // Caches went; the reader's books and marks and the identity stayed.
    const QDir support(AppPaths::applicationSupport());
    EXPECT_TRUE(QFileInfo::exists(support.filePath(QStringLiteral("books/b1/document.mbook"))));
    EXPECT_FALSE(QFileInfo::exists(support.filePath(QStringLiteral("book_covers/b1.png"))));
    EXPECT_FALSE(prefs->getString(QStringLiteral("article.cache.a1")).has_value());
    EXPECT_FALSE(prefs->getString(QStringLiteral("recommendations.feed.v2.x")).has_value());
    EXPECT_TRUE(prefs->getString(QStringLiteral("bookmarks_b1")).has_value());
    EXPECT_TRUE(prefs->getString(QStringLiteral("device_id")).has_value());
    // SetUp runs once for all cases, so what the reset removed is put back here. Otherwise the
    // next case would find it missing whether or not its own reset worked.
    for (const char* key : {"article.cache.a1", "recommendations.feed.v2.x"})
      ASSERT_TRUE(runTask(prefs->setString(QString::fromLatin1(key), QStringLiteral("v"))));
    writeFile(support.filePath(QStringLiteral("book_covers/b1.png")));
  }
}

TEST_F(HomeRepairTest, TheRepairRunsOnceAFailedReportIsOnlyLoggedAndAFailedResetIsShown) {
  fake.route(QStringLiteral("POST"), kReportPath, FakeAnswer::json(Json::object(), 500));
  HomePageState& home = makeState();
  home.backgroundQueue().start();
  home.applyRefreshResult(RefreshResult(true, false));
  home.applyRefreshResult(RefreshResult(true, false));
  ASSERT_TRUE(driveUntil([&] { return home.refreshCycles() == 1 && !home.isRefreshRunning(); }, "the reload"));
  ASSERT_TRUE(driveUntil([&] { return home.pendingWork() == 0; }, "the repair's end"));
  // Each try reaches the fake service as a request, so the count equals the number of tries. The
  // notices match those of a delivered report, so the reader is not told of the failure.
  EXPECT_EQ(reports().size(), ErrorReportingService::kTries);
  EXPECT_EQ(noticeTexts(), QStringList({HomePageState::kRepairStartedText, HomePageState::kRepairDoneText}));
  // The reload gave the home its built-in banners; a home with data has no
  // bad results, and one without never repairs again.
  EXPECT_FALSE(home.banners().isEmpty());
  home.applyRefreshResult(RefreshResult(true, false));
  EXPECT_EQ(home.failedRefreshStreak(), 0);
  // Calls the repair directly, past the streak, so just the once-per-home mark can stop it. An
  // unchanged number of reports shows that it did.
  QCoro::Task<void> again = home.autoRepairStorageAndRetry(QStringLiteral("offline_no_data"));
  drive(std::move(again));
  EXPECT_EQ(reports().size(), ErrorReportingService::kTries);

  // A reset that fails is shown with its reason; nothing is retried.
  ASSERT_TRUE(runTask(prefs->setString(QStringLiteral("article.cache.a1"), QStringLiteral("v"))));
  // The first repair removed this key, so it is stored again above; the refusal needs something to
  // remove. Its message is expected after the prefix in the notice.
  prefs->failingRemovals = {QStringLiteral("article.cache.a1")};
  // A new home has its own mark and may repair again. The earlier reference is not usable from
  // here on, as makeState has replaced that home.
  HomePageState& second = makeState();
  second.applyRefreshResult(RefreshResult(true, false));
  second.applyRefreshResult(RefreshResult(true, false));
  ASSERT_TRUE(driveUntil([&] { return second.pendingWork() == 0; }, "the failed repair"));
  ASSERT_EQ(second.notices().size(), 2);
  EXPECT_EQ(second.notices()[1].kind, ScreenNotice::Kind::Error);
  EXPECT_TRUE(second.notices()[1].text.startsWith(HomePageState::kRepairFailedPrefix));
  EXPECT_EQ(second.notices()[1].text, HomePageState::kRepairFailedPrefix + QStringLiteral("store remove refused"));
  // A failed reset uses up the home's one repair just as a successful one does, and with no cycle
  // started it leads to no reload.
  EXPECT_TRUE(second.autoRepairDone());
  EXPECT_EQ(second.refreshCycles(), 0);
  EXPECT_TRUE(
      QFileInfo::exists(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("books/b1/document.mbook"))));
}

}  // namespace
}  // namespace maralen::testing
