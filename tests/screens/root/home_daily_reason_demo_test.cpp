// The discovery feed's daily book with the reason the demo assistant writes
// for it: the demo catalogue's books and categories from the demo service,
// the day's reason through the home's queue and the real reasons service,
// shown as plain text in both scripts and both themes. The pictures go
// where MARALEN_SCREENSHOT_DIR points (else into the test's temporary
// folder) to be looked at.
#include "controllers/home/home_discovery_view_state.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "services/book_remote_api.h"
#include "services/client_chain_fixture.h"
#include "support/fake_service_demo.h"
#include "support/immediate_home_queue.h"
#include "theme/app_theme.h"
#include "widgets/home_discovery_view.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// An unset variable and an empty one both read as an empty string, so both fall back to a
// "screenshots" folder under the temporary one.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

class HomeDailyReasonDemoTest : public ClientChainTest {
 protected:
  // The base set-up comes first because the clock and the fake service used below are its own. A
  // failed ASSERT here ends the set-up and GoogleTest skips the test body, but TearDown still
  // runs, so it has to cope with a view that was never made.
  void SetUp() override {
    ClientChainTest::SetUp();
    // With the zone fixed, the clock's local day does not depend on the machine that runs the
    // test.
    clock->setTimeZone(QTimeZone("Asia/Almaty"));
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    const QString catalogue = QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("demo-data"));
    ASSERT_TRUE(QFileInfo(catalogue + QStringLiteral("/api/Books.json")).isFile())
        << "the demo catalogue is missing: build the demo_data target";
    demo = std::make_shared<DemoAnswers>(QStringList(
        {QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo")), catalogue}));
    // The handler keeps its own shared pointer, so the demo answers live as long as the fallback
    // does, whatever happens to the fixture's member.
    fake.setFallback([demo = demo](const FakeRequest& request) { return demo->answer(request); });
  }
  void TearDown() override {
    // The view goes before the base fixture takes down what the view was built on.
    view.reset();
    ClientChainTest::TearDown();
  }

  std::shared_ptr<DemoAnswers> demo;
  std::unique_ptr<HomeDiscoveryView> view;
};

TEST_F(HomeDailyReasonDemoTest, TheDailyBookShowsTheAssistantsReasonInBothScriptsAndThemes) {
  SettingsController& settings = SettingsController::instance();
  BookRemoteApi api;
  const QList<BookModel> books = runTask(api.fetchBooks(30'000));
  const QList<BookCategory> categories = runTask(api.fetchCategories(30'000));
  ASSERT_GE(books.size(), 9);
  HomeDiscoveryInputs in;
  in.books = feedList(books);
  in.categories = feedList(categories);
  ImmediateHomeQueue queue;
  // The feed schedules its work through this local queue, which also keeps the task names checked
  // below.
  in.scheduleTask = queue.schedule();
  view = std::make_unique<HomeDiscoveryView>(in, &settings);
  view->resize(1000, 760);
  view->show();
  HomeDiscoveryViewState& state = *view->state();
  ASSERT_TRUE(waitUntil([&] { return state.dailyCopy().hasReasons(); }, "the day's reasons"));
  // One task for the whole day's reasons, not one for each book. Reading the name with value(0)
  // gives an empty string on an empty list, so a missing task fails the check instead of reading
  // out of range.
  EXPECT_EQ(queue.names.size(), 1);
  EXPECT_TRUE(queue.names.value(0).startsWith(QStringLiteral("daily-copy:guest:")));
  ASSERT_TRUE(state.dailyBook().has_value());
  // A book without a reason gives an empty string here, which the next line turns into a failure.
  const QString reason = state.dailyCopy().reasons.value(state.dailyBook()->id);
  ASSERT_FALSE(reason.isEmpty()) << "the demo answer names every demo book";
  EXPECT_TRUE(reason.contains(state.dailyBook()->title.simplified())) << reason.toStdString();
  for (const QString& text : state.dailyCopy().reasons) EXPECT_LE(text.size(), 180);

  for (const bool dark : {false, true}) {
    for (const bool tote : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (tote ? "tote" : "cyrillic"));
      runTask(settings.setDarkMode(dark));
      runTask(settings.setUseToteScript(tote));
      letEventsRun(50);
      bool shown = false;
      // The string looked for is the same in both scripts, so the match is on the text the widget
      // was given, not on the letters it draws. A widget under a hidden parent does not count as
      // visible.
      for (ToteText* text : view->findChildren<ToteText*>())
        if (text->isVisible() && text->text() == reason.simplified()) shown = true;
      EXPECT_TRUE(shown) << "the reason is on the daily card";
      const QImage picture = view->grab().toImage();
      // The dark pass in Tote script saves home-daily-reason-dark-tote.png; the four passes give
      // four different names.
      const QString name =
          QStringLiteral("home-daily-reason-%1-%2.png").arg(dark ? "dark" : "light", tote ? "tote" : "cyrillic");
      ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name)));
    }
  }
  // The queue ends with this body while the view lives on until TearDown, so the state is disposed
  // while the queue still exists.
  view->state()->dispose();
  letEventsRun(20);
}

}  // namespace
}  // namespace maralen::testing
