// The home's rows filled by their real loaders from the demo service's
// answers (the demo articles, the demo catalogue's new books and their
// covers), in both scripts and both themes, and a book and an article
// opened from them. The pictures go where MARALEN_SCREENSHOT_DIR points
// (else into the test's temporary folder) to be looked at.
#include "controllers/home/home_page_state.h"
#include "controllers/home/home_row_rules.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/root/home_rows_list.h"
#include "services/book_local_db.h"
#include "services/client_chain_fixture.h"
#include "support/fake_service_demo.h"
#include "support/recording_routes.h"
#include "support/startup_test_access.h"
#include "theme/app_theme.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// An unset variable and an empty one count the same: both choose the "screenshots" folder under
// the temporary folder.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

// Runs the home's state and its list against file-backed answers, on a clock the tests advance by
// hand. Work that waits on that clock moves only while a loop here advances it, so the loops below
// alternate clock steps with event loop turns.
class HomeRowsDemoTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    const QString catalogue = QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("demo-data"));
    // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, which
    // is why TearDown has to cope with a null state.
    ASSERT_TRUE(QFileInfo(catalogue + QStringLiteral("/api/Books.json")).isFile())
        << "the demo catalogue is missing: build the demo_data target";
    demo = std::make_shared<DemoAnswers>(QStringList(
        {QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo")), catalogue}));
    // The lambda holds its own shared pointer, so the answers live as long as the fallback, even
    // past the fixture's field.
    fake.setFallback([demo = demo](const FakeRequest& request) { return demo->answer(request); });
    OfflineSnapshotServiceTestAccess::setAssetFolder(OfflineSnapshotServiceTestAccess::sourceAssets());
  }

  void TearDown() override {
    if (state) {
      state->dispose();
      // Disposed work may still be under way, so the clock runs on until the queue has stopped
      // draining and nothing is pending. The bound is 2,000 steps of 200 ms, or 400 s of test
      // time, so a stuck task fails the check below instead of hanging.
      for (int i = 0; i < 2'000 && (state->backgroundQueue().isDraining() || state->pendingWork() > 0); ++i) {
        clock->advance(200);
        letEventsRun(1);
      }
      EXPECT_EQ(state->pendingWork(), 0);
      runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
      letEventsRun(20);
    }
    // The list was built on a raw pointer to the state, so it must go first.
    list.reset();
    state.reset();
    ClientChainTest::TearDown();
  }

  // Runs a task that may sleep on the test clock: each round lets events run, then advances 100 ms
  // if the task is still unfinished. After 3,000 rounds, 300 s of test time, it gives up and
  // fails.
  void drive(QCoro::Task<void> task) {
    bool done = false;
    // The task and the flag come in as parameters because those are kept in the coroutine's frame.
    // Captures would live in this temporary lambda, which is gone after the statement, while the
    // coroutine may still be suspended.
    auto wrapped = [](QCoro::Task<void> inner, bool* flag) -> QCoro::Task<void> {
      co_await inner;
      *flag = true;
    }(std::move(task), &done);
    for (int i = 0; i < 3'000 && !done; ++i) {
      letEventsRun(0);
      if (!done) clock->advance(100);
    }
    ASSERT_TRUE(done);
    runTask(wrapped);
  }

  std::shared_ptr<DemoAnswers> demo;
  std::unique_ptr<HomePageState> state;
  std::unique_ptr<HomeRowsList> list;
};

TEST_F(HomeRowsDemoTest, TheDemoRowsInBothScriptsAndThemesAndOpeningFromThem) {
  SettingsController& settings = SettingsController::instance();
  state = std::make_unique<HomePageState>();
  // Stands in for waiting on a drawn frame: one turn of the event loop, then success.
  state->setFrameWaiter([]() -> QCoro::Task<bool> {
    co_await yieldToEventLoop();
    co_return true;
  });
  list = std::make_unique<HomeRowsList>(state.get(), &settings);
  list->resize(1000, 700);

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
  // Nine books alone do not end the wait; the queue must also have no waiting names.
  for (int i = 0; i < 4'000 && (state->books().size() < 9 || !state->backgroundQueue().waitingNames().isEmpty()); ++i) {
    clock->advance(HomePageState::kIdlePollMs);
    letEventsRun(0);
  }
  ASSERT_GE(state->books().size(), 9);
  ASSERT_GE(sizes.size(), 3);
  // Each signal must bring more books: sizes 3, 6, 9 would pass, while 3, 3, 9 would fail.
  for (qsizetype i = 1; i < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]);

  EXPECT_EQ(state->articles().first().id, QStringLiteral("demo-article-1"));
  EXPECT_FALSE(state->storyArticles().isEmpty());
  EXPECT_FALSE(state->currentAffairsArticles().isEmpty());
  EXPECT_FALSE(state->authorArticles().isEmpty());
  for (const ArticleModel& a : state->articles()) EXPECT_FALSE(home_rows::isAuthorCategoryArticle(a));

  // The rows are loaded once, so each pass checks that the existing list follows a change of
  // settings.
  for (const bool dark : {false, true}) {
    for (const bool tote : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (tote ? "tote" : "cyrillic"));
      runTask(settings.setDarkMode(dark));
      runTask(settings.setUseToteScript(tote));
      letEventsRun(20);
      list->show();
      list->adjustSize();
      // The height comes from the size hint, so the picture takes in the rows at full height
      // instead of the 700 set at first.
      list->resize(1000, list->sizeHint().height());
      letEventsRun(100);
      const QList<ToteText*> items = list->findChildren<ToteText*>(QStringLiteral("HomeRowItemTitle"));
      ASSERT_FALSE(items.isEmpty());
      EXPECT_EQ(items.first()->hasToteScript(), tote);
      const QImage picture = list->grab().toImage();
      const QString name =
          QStringLiteral("home-rows-demo-%1-%2.png").arg(dark ? "dark" : "light", tote ? "tote" : "cyrillic");
      ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name)));
    }
  }

  // A tap on a book opens its download page (the demo's books are not on
  // this machine yet); a tap on an article opens it.
  RecordingRoutes& routes = RecordingRoutes::install();
  const QList<QWidget*> books = list->findChildren<QWidget*>(QStringLiteral("HomeBookTile"));
  ASSERT_FALSE(books.isEmpty());
  const QString bookId = books.first()->property("bookId").toString();
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // The release goes straight to the tile, with no press before it, and the same event object
  // serves both taps.
  QCoreApplication::sendEvent(books.first(), &release);
  const QList<QWidget*> articles = list->findChildren<QWidget*>(QStringLiteral("HomeArticleTile"));
  ASSERT_FALSE(articles.isEmpty());
  const QString articleId = articles.first()->property("articleId").toString();
  QCoreApplication::sendEvent(articles.first(), &release);
  ASSERT_TRUE(waitUntil([&] { return routes.opened.size() == 2; }, "the two openings"));
  // The order matters too: the book was tapped first, so its download intent comes first.
  EXPECT_EQ(routes.intents(),
            QStringList({QStringLiteral("download:") + bookId, QStringLiteral("article:") + articleId}));
  // The opening is reported as coming from the list, not from the tile that got the event.
  EXPECT_EQ(routes.opened[0].from.data(), list.get());
}

}  // namespace
}  // namespace maralen::testing
