// The home's data filled by its real loaders from the demo service's
// answers (the demo articles, the demo catalogue's new books and their
// covers, its categories), shown by the discovery feed in both scripts and
// both themes, every shelf filled, and a book and an article opened from it. The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder) to be looked at.
#include "controllers/home/home_discovery_view_state.h"
#include "controllers/home/home_page_state.h"
#include "controllers/home/home_row_rules.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/root/home_page.h"
#include "services/book_local_db.h"
#include "services/book_remote_api.h"
#include "services/client_chain_fixture.h"
#include "services/home_discovery_selection.h"
#include "support/fake_service_demo.h"
#include "support/recording_routes.h"
#include "support/startup_test_access.h"
#include "theme/app_theme.h"
#include "widgets/home/discovery_sections.h"
#include "widgets/home_discovery_view.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Both an unset and an empty variable lead to the temporary folder, so the test can save its
// pictures without any set-up.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

class HomeDiscoveryDemoTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    const QString catalogue = QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("demo-data"));
    ASSERT_TRUE(QFileInfo(catalogue + QStringLiteral("/api/Books.json")).isFile())
        << "the demo catalogue is missing: build the demo_data target";
    demo = std::make_shared<DemoAnswers>(QStringList(
        {QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo")), catalogue}));
    // The copied shared pointer keeps the demo answers alive for as long as the fake service may
    // ask for them.
    fake.setFallback([demo = demo](const FakeRequest& request) { return demo->answer(request); });
    // Points the offline snapshots at the assets in the source tree.
    OfflineSnapshotServiceTestAccess::setAssetFolder(OfflineSnapshotServiceTestAccess::sourceAssets());
  }

  void TearDown() override {
    // A set-up that failed leaves no state, and then there is nothing to wind down.
    if (state) {
      state->dispose();
      // Disposing does not end work already under way. The clock moves 200 ms a round until the
      // queue has stopped draining and nothing is pending, for 2,000 rounds or 400 seconds of test
      // time at most.
      for (int i = 0; i < 2'000 && (state->backgroundQueue().isDraining() || state->pendingWork() > 0); ++i) {
        clock->advance(200);
        letEventsRun(1);
      }
      EXPECT_EQ(state->pendingWork(), 0);
      runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
      letEventsRun(20);
    }
    // The feed goes before the state whose lists and actions it was given.
    view.reset();
    state.reset();
    ClientChainTest::TearDown();
  }

  // Runs a loader that may pause on the test's clock, which simply waiting for it would not move
  // on. Events and clock steps of 100 ms alternate until it has finished, for at most 3,000
  // rounds.
  void drive(QCoro::Task<void> task) {
    bool done = false;
    // The wrapper starts at once and sets the flag after the inner task has ended. The task and
    // the flag are parameters, so the coroutine has its own copies of them and does not depend on
    // the lambda.
    auto wrapped = [](QCoro::Task<void> inner, bool* flag) -> QCoro::Task<void> {
      co_await inner;
      *flag = true;
    }(std::move(task), &done);
    for (int i = 0; i < 3'000 && !done; ++i) {
      letEventsRun(0);
      // The clock stands still once the task is done, so a quick loader costs no test time.
      if (!done) clock->advance(100);
    }
    ASSERT_TRUE(done);
    runTask(wrapped);
  }

  std::shared_ptr<DemoAnswers> demo;
  std::unique_ptr<HomePageState> state;
  std::unique_ptr<HomeDiscoveryView> view;
};

// What the root screen hands the feed, from the state's lists as they are.
HomeDiscoveryInputs inputsOf(HomePageState& state, const QList<BookCategory>& categories) {
  // Only the two openers are set; the feed's other actions stay empty in this test.
  HomeDiscoveryInputs in;
  in.books = feedList(state.books());
  in.categories = feedList(categories);
  in.articles = feedList(state.articles());
  in.stories = feedList(state.storyArticles());
  // Becomes null when the state is destroyed, so an opener kept by the feed then does nothing
  // instead of calling into a dead object.
  const QPointer<HomePageState> held(&state);
  in.onOpenBook = [held](const BookModel& book) {
    if (held) held->run(held->openBook(book, QStringLiteral("home_discovery")), QStringLiteral("book"));
  };
  in.onOpenArticle = [held](const ArticleModel& article) {
    if (held) held->run(held->openArticle(article), QStringLiteral("article"));
  };
  return in;
}

TEST_F(HomeDiscoveryDemoTest, TheDemoFeedInBothScriptsAndThemesEveryShelfFilledAndOpeningFromIt) {
  SettingsController& settings = SettingsController::instance();
  state = std::make_unique<HomePageState>();
  // No root screen is there to draw frames, so one turn of the event loop stands for a frame and
  // the wait reports success.
  state->setFrameWaiter([]() -> QCoro::Task<bool> {
    co_await yieldToEventLoop();
    co_return true;
  });

  // The loaders run one after another, each to its end, before the background queue starts.
  drive(state->loadArticles());
  drive(state->loadStoryArticles());
  drive(state->loadCurrentAffairsArticles());
  drive(state->loadAuthorArticles());
  drive(state->runIncrementalNewBooksSync());
  state->backgroundQueue().start();
  // The new books arrive in groups as their covers come.
  QList<int> sizes;
  QObject::connect(state.get(), &HomePageState::booksChanged, state.get(),
                   [&] { sizes << int(state->books().size()); });
  // Enough books alone do not end the loop: tasks still waiting in the queue have to be taken up
  // as well. The bound of 4,000 rounds keeps a stuck queue from hanging the test.
  for (int i = 0; i < 4'000 && (state->books().size() < 9 || !state->backgroundQueue().waitingNames().isEmpty()); ++i) {
    clock->advance(HomePageState::kIdlePollMs);
    letEventsRun(0);
  }
  ASSERT_GE(state->books().size(), 9);
  ASSERT_GE(sizes.size(), 3);
  // Each signal has to bring more books than the one before: 3, 6, 9 would pass, while 3, 3, 9
  // would fail as a change that added nothing.
  for (qsizetype i = 1; i < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]);

  EXPECT_EQ(state->articles().first().id, QStringLiteral("demo-article-1"));
  EXPECT_FALSE(state->storyArticles().isEmpty());
  EXPECT_FALSE(state->currentAffairsArticles().isEmpty());
  EXPECT_FALSE(state->authorArticles().isEmpty());
  // Author articles have a list of their own, so none of them may turn up among the general ones.
  for (const ArticleModel& a : state->articles()) EXPECT_FALSE(home_rows::isAuthorCategoryArticle(a));

  QList<BookCategory> categories;
  BookRemoteApi api;
  // Only a task without a result can be driven, so this one stores the categories through a
  // pointer. Both pointers are to locals that outlive the call.
  drive([](BookRemoteApi* api, QList<BookCategory>* out) -> QCoro::Task<void> {
    QCoro::Task<QList<BookCategory>> fetching = api->fetchCategories(30'000);
    *out = co_await fetching;
  }(&api, &categories));
  view = std::make_unique<HomeDiscoveryView>(inputsOf(*state, categories), &settings);
  view->resize(1000, 760);
  // Set once the view exists, because the view stands in for the root screen as the widget the
  // pages open from. The guarded pointer turns null if the view goes first.
  state->setScreenOpener([held = QPointer<QWidget>(view.get())](HomeScreenRequest request) {
    return HomePage::openRequested(held, std::move(request));
  });
  // Each of the three shelves holds books of its demo category.
  for (const QString& title : HomeDiscoverySelection::shelfTitles())
    EXPECT_GE(view->state()->selected(title).size(), 1) << title.toStdString();

  // Four looks, each taken at the top and at the end of the feed, give eight pictures; the last is
  // home-feed-demo-dark-tote-end.png.
  for (const bool dark : {false, true}) {
    for (const bool tote : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (tote ? "tote" : "cyrillic"));
      runTask(settings.setDarkMode(dark));
      runTask(settings.setUseToteScript(tote));
      view->show();
      letEventsRun(50);
      // Looked up again in each pass, since a change of theme or script may have rebuilt the
      // widgets.
      const QList<ToteText*> items = view->findChildren<ToteText*>(QStringLiteral("DiscoveryItemTitle"));
      ASSERT_FALSE(items.isEmpty());
      EXPECT_EQ(items.first()->hasToteScript(), tote);
      for (const int at : {0, 1}) {
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        // The maximum is read just before use, as the length of the feed can change while it is
        // being shown. The events after it let the part scrolled into view settle before the
        // picture.
        bar->setValue(at == 0 ? 0 : bar->maximum());
        letEventsRun(50);
        const QImage picture = view->grab().toImage();
        const QString name = QStringLiteral("home-feed-demo-%1-%2-%3.png")
                                 .arg(dark ? "dark" : "light", tote ? "tote" : "cyrillic", at == 0 ? "top" : "end");
        ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name)));
      }
    }
  }

  // A tap on a book opens its download page (the demo's books are not on
  // this machine yet); a tap on an article opens it.
  RecordingRoutes& routes = RecordingRoutes::install();
  // The last picture left the feed at its end, and the book shelf is wanted from the top again.
  view->scrollArea()->verticalScrollBar()->setValue(0);
  letEventsRun(20);
  QWidget* shelf = view->section(QStringLiteral("Қазақ әдебиеті"));
  ASSERT_NE(shelf, nullptr);
  const QList<DiscoveryBookTile*> books = shelf->findChildren<DiscoveryBookTile*>();
  ASSERT_FALSE(books.isEmpty());
  // The id is read from the tile itself, so the check below does not depend on which book the
  // selection put first.
  const QString bookId = books.first()->property("itemId").toString();
  // The release alone counts as a tap here; no press is sent. The same event serves the book and
  // the article, at a point just inside the corner of either.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(books.first(), &release);
  view->scrollArea()->verticalScrollBar()->setValue(view->scrollArea()->verticalScrollBar()->maximum());
  // The section is used without a null check below, so the test waits until scrolling has had it
  // built.
  ASSERT_TRUE(waitUntil([&] { return view->isSectionBuilt(QStringLiteral("articles")); }, "the articles"));
  letEventsRun(20);
  const QList<DiscoveryTextCard*> articles =
      view->section(QStringLiteral("articles"))->findChildren<DiscoveryTextCard*>();
  ASSERT_FALSE(articles.isEmpty());
  const QString articleId = articles.first()->property("itemId").toString();
  QCoreApplication::sendEvent(articles.first(), &release);
  // Both pages open asynchronously. They are waited for together and then compared in the order of
  // the taps, the book before the article.
  ASSERT_TRUE(waitUntil([&] { return routes.opened.size() == 2; }, "the two openings"));
  EXPECT_EQ(routes.intents(),
            QStringList({QStringLiteral("download:") + bookId, QStringLiteral("article:") + articleId}));
  // The opener set above passed the feed on as the widget the page opens from.
  EXPECT_EQ(routes.opened[0].from.data(), view.get());
}

}  // namespace
}  // namespace maralen::testing
