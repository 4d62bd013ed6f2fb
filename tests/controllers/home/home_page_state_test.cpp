// The home state's start-up against the fake service, which answers every
// request with 503: the rows from the stored preview before any request,
// the initial task order, the slow-network hint, the 900 s timer, resume,
// the idle gate's flags and the watchers on a real book database.
#include "controllers/home/home_page_state.h"

#include "platform/app_paths.h"
#include "services/background_update_service.h"
#include "services/book_local_db.h"
#include "services/book_repository.h"
#include "services/client_chain_fixture.h"
#include "services/windows_update_installer.h"
#include "storage/prefs_store.h"
#include "support/gate.h"
#include "support/startup_test_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

const QString kCover = QStringLiteral("assets/offline/images/books/abai.jpg");

Json bookJson(const QString& id, const QString& created, std::optional<QString> thumbnail) {
  Json book{{"id", toStd(id)}, {"title", toStd(QStringLiteral("Кітап ") + id)}, {"createdAt", toStd(created)}};
  if (thumbnail) book["thumbnailUrl"] = toStd(*thumbnail);
  return book;
}

Json articleJson(const QString& id, const QString& created, const char* type = nullptr) {
  Json article{{"id", toStd(id)}, {"title", toStd(QStringLiteral("Мақала ") + id)}, {"createdAt", toStd(created)}};
  if (type) article["articleType"] = type;
  return article;
}

QString day(int n) {
  return QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC).addDays(n).toString(Qt::ISODate);
}

template <typename Record>
QStringList idsOf(const QList<Record>& records) {
  QStringList ids;
  for (const Record& r : records) ids << r.id;
  return ids;
}

// The preview of a home that was shown before: three books (one without a
// cover that can be shown), two categories, article rows of every family,
// a banner and twelve continue-reading entries (one without a title).
Json storedPreview() {
  Json continueReading = Json::array();
  continueReading.push_back(Json{{"id", "blank"}, {"title", "  "}, {"isBook", true}});
  for (int i = 0; i < 12; ++i)
    continueReading.push_back(Json{{"id", toStd(QStringLiteral("c%1").arg(i))},
                                   {"title", toStd(QStringLiteral("Жалғасы %1").arg(i))},
                                   {"isBook", true}});
  return Json{
      {"generatedAt", "2025-03-20T08:00:00.000Z"},
      {"books", Json::array({bookJson("b-old", day(1), kCover), bookJson("b-remote", day(5), "https://x.test/c.jpg"),
                             bookJson("b-new", day(3), kCover)})},
      {"categories", Json::array({Json{{"id", "k1"}, {"name", "Поэзия"}}, Json{{"id", "k2"}, {"name", "Проза"}}})},
      {"articles", Json::array({articleJson("g1", day(1)), articleJson("g2", day(4)), articleJson("g3", day(2))})},
      {"storyArticles", Json::array({articleJson("s1", day(2), "story")})},
      {"currentAffairsArticles", Json::array({articleJson("n1", day(2), "current_affairs")})},
      {"banners", Json::array({Json{{"id", "ban1"}, {"title", "Жаңа кітаптар"}}})},
      {"continueReading", continueReading},
      {"recommendedArticleIds", Json::array({"g3"})},
  };
}

class HomePageStateTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
    // Assets with one book cover and no built-in snapshots.
    const QString assets = QDir(AppPaths::temporary()).filePath(QStringLiteral("assets"));
    QDir().mkpath(assets + QStringLiteral("/offline/images/books"));
    QFile cover(assets + QStringLiteral("/offline/images/books/abai.jpg"));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    cover.write(QByteArray("\xFF\xD8\xFF\xE0 cover", 10));
    cover.close();
    OfflineSnapshotServiceTestAccess::setAssetFolder(assets);
  }

  void TearDown() override {
    // The gates and timers of a disposed home end on the clock.
    settle();
    state.reset();
    ClientChainTest::TearDown();
  }

  // Disposes the home and lets the task that was running, and the state's
  // own work, come to their end before the context goes.
  void settle() {
    if (!state) return;
    state->dispose();
    for (int i = 0; i < 2'000; ++i) {
      if (!state->backgroundQueue().isDraining() && state->pendingWork() == 0) break;
      clock->advance(200);
      letEventsRun(1);
    }
    EXPECT_FALSE(state->backgroundQueue().isDraining());
    EXPECT_EQ(state->pendingWork(), 0);
    // The database runs one query after another: once this one is back, the
    // watchers' last reads are too.
    runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
    letEventsRun(20);
  }

  void storePreview(const QString& text) {
    ASSERT_TRUE(
        runTask(PrefsStore(prefs).setString(QString::fromLatin1(OfflineSnapshotService::kHomePreviewKey), text)));
  }

  // A home whose frame ends as soon as pending events have run, and whose
  // queue notes each task as it starts.
  HomePageState& makeState() {
    state = std::make_unique<HomePageState>();
    state->setFrameWaiter([this]() -> QCoro::Task<bool> {
      ++frames;
      co_await yieldToEventLoop();
      co_return true;
    });
    state->backgroundQueue().setOnTaskStarted([this](const QString& name) { started << name; });
    return *state;
  }

  // Moves the clock in idle polls until `done` holds.
  ::testing::AssertionResult driveUntil(const std::function<bool()>& done, std::string_view what, int polls = 400) {
    for (int i = 0; i < polls; ++i) {
      if (done()) return ::testing::AssertionSuccess();
      clock->advance(HomePageState::kIdlePollMs);
      // A little wall time too: the row loaders' answers and the snapshot
      // saves arrive from the service and the workers, not the clock.
      letEventsRun(5);
    }
    return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "never: " << what;
  }

  void advance(qint64 ms) {
    for (qint64 left = ms; left > 0; left -= 1'000) {
      clock->advance(std::min<qint64>(left, 1'000));
      letEventsRun(0);
    }
  }

  // The local tasks, the first refresh's row loaders, then the rest.
  const QStringList initialOrder = {
      "local-details", "local-catalog", "profile",  "recommendations",  "categories",   "books",
      "articles",      "stories",       "media",    "continue-reading", "authors",      "current-affairs",
      "banners",       "app-update",    "contacts", "region",           "article-index"};

  std::unique_ptr<HomePageState> state;
  QStringList started;
  int frames = 0;
};

TEST_F(HomePageStateTest, TheStoredPreviewFillsTheRowsBeforeAnyRequest) {
  storePreview(QString::fromStdString(storedPreview().dump()));
  HomePageState& home = makeState();
  int requestsWhenApplied = -1;
  QObject::connect(&home, &HomePageState::booksChanged, &home,
                   [&] { requestsWhenApplied = requestsWhenApplied < 0 ? fake.requestCount() : requestsWhenApplied; });
  EXPECT_TRUE(home.isPrimaryLoading());
  home.startUp();
  ASSERT_TRUE(waitUntil([&] { return !home.books().isEmpty(); }, "the hydrated books"));
  EXPECT_EQ(requestsWhenApplied, 0);

  EXPECT_EQ(idsOf(home.books()), QStringList({"b-new", "b-old"}));  // newest first, only showable covers
  EXPECT_EQ(idsOf(home.categories()), QStringList({"k1", "k2"}));
  EXPECT_EQ(idsOf(home.articles()), QStringList({"g2", "g3", "g1"}));  // two newest lead
  EXPECT_EQ(idsOf(home.storyArticles()), QStringList({"s1"}));
  EXPECT_EQ(idsOf(home.currentAffairsArticles()), QStringList({"n1"}));
  EXPECT_EQ(home.banners().size(), 1);
  ASSERT_EQ(home.continueReading().size(), 10);
  EXPECT_EQ(home.continueReading().first().id, QStringLiteral("c0"));
  EXPECT_EQ(home.recommendedArticleIds(), QStringList({"g3"}));
  ASSERT_TRUE(home.snapshotTime().has_value());
  EXPECT_EQ(home.snapshotTime()->toUTC(), QDateTime(QDate(2025, 3, 20), QTime(8, 0), Qt::UTC));

  const HomeLoadingFlags& flags = home.loading();
  EXPECT_FALSE(flags.booksLoading);
  EXPECT_FALSE(flags.awaitingFirstBookRow);
  EXPECT_TRUE(flags.bookRowShown);
  EXPECT_FALSE(flags.categoriesLoading);
  EXPECT_FALSE(flags.articlesLoading);
  EXPECT_FALSE(flags.bannersLoading);
  EXPECT_TRUE(home.hasAnyHomeData());
  EXPECT_FALSE(home.isPrimaryLoading());

  // The network stays unreachable: no slow-network card over shown rows.
  advance(10'000);
  EXPECT_FALSE(home.showSlowNetworkHint());
  EXPECT_EQ(idsOf(home.books()), QStringList({"b-new", "b-old"}));
}

TEST_F(HomePageStateTest, TheInitialSyncRunsTheLocalTasksFirstThenTheRest) {
  HomePageState& home = makeState();
  home.startUp();
  ASSERT_TRUE(driveUntil([&] { return started.size() == initialOrder.size(); }, "the initial tasks"));
  EXPECT_EQ(started, initialOrder);
  EXPECT_EQ(home.refreshCycles(), 1);
  EXPECT_TRUE(home.backgroundQueue().isStarted());
  EXPECT_TRUE(home.watchersStarted());
  EXPECT_FALSE(home.loading().mediaSummariesLoading);
  EXPECT_FALSE(home.updateCheckRunning());
  EXPECT_GE(frames, 1);
}

TEST_F(HomePageStateTest, TheSlowNetworkHintShowsAfterEightSecondsOfLoadingWithoutData) {
  // The snapshot read is held, so the home is still loading its first data.
  auto preview = std::make_shared<Gate>();
  HomePageState& home = makeState();
  home.setPreviewReader([preview]() -> QCoro::Task<HomeSnapshotData> {
    co_await preview->wait();
    HomeSnapshotData data;
    data.books << BookModel::fromJson(bookJson("b1", day(1), kCover));
    co_return data;
  });
  home.startUp();
  advance(7'000);
  clock->advance(999);
  letEventsRun(5);
  EXPECT_FALSE(home.showSlowNetworkHint());
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return home.showSlowNetworkHint(); }, "the hint at 8 s"));
  EXPECT_TRUE(home.isPrimaryLoading());
  EXPECT_FALSE(home.hasAnyHomeData());

  // The 900 s tick while still loading does nothing.
  advance(HomePageState::kPeriodicRefreshMs + 1'000);
  EXPECT_EQ(home.refreshCycles(), 0);
  EXPECT_TRUE(started.isEmpty());

  // Data arrives: the hint goes and the timer with it.
  preview->open();
  ASSERT_TRUE(waitUntil([&] { return !home.books().isEmpty(); }, "the rows"));
  EXPECT_FALSE(home.showSlowNetworkHint());
  ASSERT_TRUE(driveUntil([&] { return started.size() == initialOrder.size(); }, "the initial tasks"));
  EXPECT_EQ(home.refreshCycles(), 1);
  // The first cycle armed the hint again; with rows shown it stays off.
  advance(HomePageState::kSlowNetworkHintMs + 1'000);
  EXPECT_FALSE(home.showSlowNetworkHint());

  // Loaded, the next tick refreshes and checks for updates.
  started.clear();
  advance(HomePageState::kPeriodicRefreshMs);
  ASSERT_TRUE(driveUntil([&] { return started.contains(QStringLiteral("app-update")); }, "the tick's update check"));
  EXPECT_EQ(home.refreshCycles(), 2);
}

// Nothing stored and the server slow: the hydration of the empty snapshot
// clears the primary flags, and the first cycle's loaders wait one behind
// the other on the held answers. The cycle still counts as loading, so the
// card comes at 8 s and stays until the cycle ends.
TEST_F(HomePageStateTest, TheSlowNetworkHintShowsWhileTheFirstCycleWaitsOnAnEmptyHome) {
  auto held = std::make_shared<FakeGate>();
  fake.setFallback([held](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503).withStall(held); });
  HomePageState& home = makeState();
  home.startUp();
  ASSERT_TRUE(driveUntil([&] { return started.contains(QStringLiteral("categories")) && held->arrivals() > 0; },
                         "the first cycle's loaders waiting on the server"));
  EXPECT_FALSE(home.isPrimaryLoading()) << "the empty snapshot cleared the primary flags";
  ASSERT_TRUE(home.isRefreshRunning());
  advance(HomePageState::kSlowNetworkHintMs + 500);
  ASSERT_TRUE(waitUntil([&] { return home.showSlowNetworkHint(); }, "the hint at 8 s"));
  EXPECT_FALSE(home.hasAnyHomeData());
  EXPECT_FALSE(home.refreshAttempted());

  // The server refuses: the books' failure is recorded, and the cycle ends
  // (with the built-in banners in place of the server's): the hint goes.
  held->release();
  ASSERT_TRUE(driveUntil([&] { return !home.isRefreshRunning(); }, "the cycle's end", 2'000));
  EXPECT_FALSE(home.showSlowNetworkHint());
  EXPECT_FALSE(home.isSlowNetworkTimerActive());
  EXPECT_TRUE(home.refreshAttempted());
  EXPECT_FALSE(home.lastRefreshOnline());
  EXPECT_TRUE(home.displayErrorMessage().has_value());
}

TEST_F(HomePageStateTest, ARefreshCycleClearsTheHintAndArmsItAgain) {
  HomePageState& home = makeState();  // not started: loading, no data
  home.armSlowNetworkHint();
  advance(8'000);
  ASSERT_TRUE(home.showSlowNetworkHint());
  home.triggerRefresh();
  EXPECT_FALSE(home.showSlowNetworkHint());
  EXPECT_TRUE(home.isSlowNetworkTimerActive());
  advance(8'000);
  EXPECT_TRUE(home.showSlowNetworkHint());
}

TEST_F(HomePageStateTest, ResumeMovesTheRevisionAndQueuesTheUpdateAndTheCachedArticles) {
  HomePageState& home = makeState();
  home.startUp();
  ASSERT_TRUE(driveUntil([&] { return started.size() == initialOrder.size() && !home.isRefreshRunning(); },
                         "the initial tasks"));
  started.clear();

  LifecycleSource::instance().setState(AppLifecycleState::Inactive);
  EXPECT_FALSE(home.isForeground());
  bool ran = false;
  Completion<void> waiting = home.queueHomeTask(QStringLiteral("probe"), [&ran]() -> QCoro::Task<void> {
    ran = true;
    co_return;
  });
  advance(5'000);
  EXPECT_FALSE(ran);  // nothing starts in the background

  home.setScrolling(true);
  LifecycleSource::instance().setState(AppLifecycleState::Resumed);
  EXPECT_TRUE(home.isForeground());
  EXPECT_FALSE(home.isScrolling());
  EXPECT_EQ(home.homeRevision(), 1);
  EXPECT_EQ(home.refreshCycles(), 2);
  ASSERT_TRUE(driveUntil([&] { return waiting.isDone() && started.size() == 14; }, "the queued tasks after resume"));
  EXPECT_TRUE(ran);
  EXPECT_EQ(started, QStringList({"probe", "cached-articles", "profile", "recommendations", "categories", "books",
                                  "articles", "stories", "media", "continue-reading", "authors", "current-affairs",
                                  "banners", "app-update"}));
}

TEST_F(HomePageStateTest, NoTaskStartsWhileScrollingAndNoneRunsOnceTheHomeIsGone) {
  HomePageState& home = makeState();
  home.backgroundQueue().start();
  home.setScrolling(true);
  QStringList ran;
  const auto work = [&ran](QString tag) {
    return [&ran, tag]() -> QCoro::Task<void> {
      ran << tag;
      co_return;
    };
  };
  Completion<void> first = home.queueHomeTask(QStringLiteral("first"), work(QStringLiteral("first")));
  advance(3'000);
  EXPECT_TRUE(ran.isEmpty());
  home.setScrolling(false);
  ASSERT_TRUE(driveUntil([&] { return first.isDone(); }, "the task after scrolling"));
  EXPECT_EQ(ran, QStringList({"first"}));

  home.setScrolling(true);
  Completion<void> second = home.queueHomeTask(QStringLiteral("second"), work(QStringLiteral("second")));
  home.dispose();
  EXPECT_TRUE(second.isDone());
  Completion<void> late = home.queueHomeTask(QStringLiteral("late"), work(QStringLiteral("late")));
  EXPECT_TRUE(late.isDone());
  QCoro::Task<void> gate = home.waitForHomeIdle();
  runTask(gate);  // returns at once for a home that is gone
  advance(2'000);
  EXPECT_EQ(ran, QStringList({"first"}));
}

TEST_F(HomePageStateTest, AnUnreadableSnapshotEndsTheLoadingAndTheSyncGoesOn) {
  struct Case {
    const char* what;
    bool throwingReader;
  };
  for (const Case& c : {Case{"a stored preview that is not JSON", false}, Case{"a read that fails", true}}) {
    SCOPED_TRACE(c.what);
    started.clear();
    storePreview(QStringLiteral("{\"books\": [ not json"));
    HomePageState& home = makeState();
    if (c.throwingReader)
      home.setPreviewReader([]() -> QCoro::Task<HomeSnapshotData> {
        throw AppError(QStringLiteral("preview unreadable"));
        co_return HomeSnapshotData{};
      });
    home.startUp();
    ASSERT_TRUE(driveUntil([&] { return started.size() == initialOrder.size(); }, "the initial tasks"));
    EXPECT_EQ(started, initialOrder);
    EXPECT_TRUE(home.books().isEmpty());
    EXPECT_FALSE(home.loading().booksLoading);
    EXPECT_FALSE(home.loading().awaitingFirstBookRow);
    EXPECT_FALSE(home.loading().categoriesLoading);
    EXPECT_FALSE(home.loading().articlesLoading);
    EXPECT_FALSE(home.loading().bannersLoading);
    EXPECT_FALSE(home.isPrimaryLoading());
    settle();
  }
}

TEST_F(HomePageStateTest, AnEmptyEmissionNeverWipesAShownRow) {
  BookCategory poetry;
  poetry.id = QStringLiteral("k1");
  poetry.name = QStringLiteral("Поэзия");
  runTask(BookLocalDb::instance().upsertCategories({poetry}));
  QList<BookModel> stored = {BookModel::fromJson(bookJson("d1", day(2), kCover)),
                             BookModel::fromJson(bookJson("d2", day(4), kCover)),
                             BookModel::fromJson(bookJson("d3", day(3), std::nullopt))};
  runTask(BookLocalDb::instance().upsertBooks(stored));

  HomePageState& home = makeState();
  home.startUp();
  ASSERT_TRUE(driveUntil([&] { return home.books().size() == 2 && !home.categories().isEmpty(); }, "the watched rows"));
  EXPECT_EQ(idsOf(home.books()), QStringList({"d2", "d1"}));  // the coverless book waits for its cover
  EXPECT_EQ(idsOf(home.categories()), QStringList({"k1"}));
  EXPECT_FALSE(home.loading().booksLoading);
  EXPECT_TRUE(home.loading().bookRowShown);
  // The rows shown are saved for the next start.
  const auto saved = [&](const char* key) {
    const std::optional<QString> text = prefs->getString(QString::fromLatin1(key));
    return text && text->contains(QStringLiteral("\"d2\"")) && text->contains(QStringLiteral("\"d1\""));
  };
  ASSERT_TRUE(driveUntil([&] { return saved(OfflineSnapshotService::kHomeSnapshotKey); }, "the saved home snapshot"));
  ASSERT_TRUE(
      driveUntil([&] { return saved(OfflineSnapshotService::kBookshelfSnapshotKey); }, "the saved bookshelf snapshot"));

  // Every stored book goes: the watcher emits an empty list, the row stays.
  int emissions = 0;
  QObject::connect(&home, &HomePageState::booksChanged, &home, [&] { ++emissions; });
  for (BookModel& book : stored) book.deleted = true;
  runTask(BookLocalDb::instance().upsertBooks(stored));
  emit BookRepository::instance().booksChanged();
  advance(2'000);
  letEventsRun(50);
  EXPECT_EQ(idsOf(home.books()), QStringList({"d2", "d1"}));
  EXPECT_EQ(emissions, 0);

  // A real change still comes through.
  BookModel fresh = BookModel::fromJson(bookJson("d9", day(9), kCover));
  runTask(BookLocalDb::instance().upsertBooks({fresh}));
  emit BookRepository::instance().booksChanged();
  ASSERT_TRUE(driveUntil([&] { return home.books().size() == 1; }, "the next emission"));
  EXPECT_EQ(idsOf(home.books()), QStringList({"d9"}));
}

}  // namespace
}  // namespace maralen::testing

namespace maralen::testing {
namespace {

TEST_F(HomePageStateTest, TheUpdateCheckStoresTheRecordAndTellsOfAFailedInstallation) {
  const QString result = WindowsUpdateInstaller::resultPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(result).absolutePath()));
  QFile note(result);
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write(R"({"success": false})");
  note.close();
  QList<bool> forced;
  BackgroundUpdateService::install([&forced](bool force) -> QCoro::Task<std::optional<UpdateInfo>> {
    forced << force;
    co_return UpdateInfo{QStringLiteral("2.1.0"), QStringLiteral("210"), {}, false};
  });

  HomePageState& home = makeState();
  runTask(home.checkForUpdates(true));
  EXPECT_EQ(forced, QList<bool>({true}));
  ASSERT_TRUE(home.updateInfo().has_value());
  EXPECT_EQ(home.updateInfo()->version, QStringLiteral("2.1.0"));
  EXPECT_TRUE(home.updateNoticeShown());
  EXPECT_FALSE(home.updateCheckRunning());
  ASSERT_EQ(home.notices().size(), 1);
  EXPECT_EQ(home.notices()[0].kind, ScreenNotice::Kind::Error);
  EXPECT_EQ(home.notices()[0].text, QStringLiteral("Алдыңғы жаңарту орнатылмады. Қайта жаңартып көріңіз."));
  EXPECT_EQ(home.notices()[0].durationMs, std::optional<qint64>(4'000));

  // No update any more: the record and the notice go; a failing check only
  // ends the running flag.
  BackgroundUpdateService::install({});
  runTask(home.checkForUpdates());
  EXPECT_FALSE(home.updateInfo().has_value());
  EXPECT_FALSE(home.updateNoticeShown());
  BackgroundUpdateService::install([](bool) -> QCoro::Task<std::optional<UpdateInfo>> {
    throw AppError(QStringLiteral("update server down"));
    co_return std::nullopt;
  });
  runTask(home.checkForUpdates());
  EXPECT_FALSE(home.updateCheckRunning());
  EXPECT_EQ(home.notices().size(), 1);
}

}  // namespace
}  // namespace maralen::testing
