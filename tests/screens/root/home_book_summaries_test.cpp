// Home's book-summary shelf against the demo service: hidden until the
// program asks for it, then the demo's summary courses and uploads as
// cards, and the same cards at once from the caches on the next start. The
// picture goes where MARALEN_SCREENSHOT_DIR points (else into the test's
// temporary folder) to be looked at.
#include "screens/root/home_page.h"

#include "controllers/home/book_summary_shelf_state.h"
#include "controllers/home/home_discovery_view_state.h"
#include "platform/app_paths.h"
#include "services/client_chain_fixture.h"
#include "storage/shared_prefs_store.h"
#include "support/coro_helpers.h"
#include "support/fake_service_demo.h"
#include "theme/app_theme.h"
#include "widgets/home_discovery_view.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

// The book summaries the feed's section shows, in id order.
QStringList cardIds(const HomePage& home) {
  QStringList out;
  for (const MediaBookSummary& summary : home.discoveryView()->state()->selectedMediaSummaries()) out << summary.id();
  out.sort();
  return out;
}

class HomeBookSummariesTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    const QString data = QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"));
    answers = std::make_unique<DemoAnswers>(QStringList{data});
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
    StoreFactory::useStoreForTests(std::make_shared<SharedPrefsStore>(runTask(PlatformPreferences::getInstance())));
  }

  std::unique_ptr<DemoAnswers> answers;
};

TEST_F(HomeBookSummariesTest, TheShelfShowsTheDemoSummariesAndTheCachedOnesOnTheNextStart) {
  const QStringList shelf = {"course_demo-course-abai-audio",         "course_demo-course-kokserek-video",
                             "upload_demo-upload-audio-kyz-zhibek",   "upload_demo-upload-video-kara-sozder",
                             "upload_demo-upload-video-abai-youtube", "upload_demo-upload-video-kan-men-ter"};
  QStringList sorted = shelf;
  sorted.sort();
  {
    HomePage home;
    home.resize(1000, 720);
    home.show();
    EXPECT_TRUE(cardIds(home).isEmpty());
    EXPECT_EQ(fake.requestCount(), 0);  // nothing until the program asks

    home.refreshBookSummaries();
    ASSERT_TRUE(waitUntil([&] { return !home.bookSummaries()->isLoading(); }, "the shelf loaded"));
    ASSERT_TRUE(waitUntil([&] { return cardIds(home) == sorted; }, "the feed's book summaries"));
    EXPECT_EQ(BookSummaryShelfState::subtitleFor(home.bookSummaries()->summaries()[0]),
              QStringLiteral("Аудио кітапбаян"));
    EXPECT_EQ(BookSummaryShelfState::subtitleFor(home.bookSummaries()->summaries()[1]),
              QStringLiteral("Видео кітапбаян"));
    QStringList titles;
    letEventsRun(20);
    for (const ToteText* title : home.discoveryView()
                                     ->section(QStringLiteral("media"))
                                     ->findChildren<ToteText*>(QStringLiteral("DiscoveryItemTitle")))
      titles << title->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Кітапбаян: Қыз Жібек"))) << titles.join(", ").toStdString();
    const QImage picture = home.grab().toImage();
    ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(QStringLiteral("home-book-summaries.png"))));
  }

  // The next start: the cached list first, while the requests are held.
  PlatformPreferences::resetForTests();
  const auto gate = std::make_shared<FakeGate>();
  fake.setFallback([gate](const FakeRequest&) { return FakeAnswer::stalled(gate); });
  HomePage next;
  next.refreshBookSummaries();
  ASSERT_TRUE(waitUntil([&] { return cardIds(next).size() == sorted.size(); }, "the cached shelf"));
  EXPECT_EQ(cardIds(next), sorted);
  EXPECT_TRUE(next.bookSummaries()->isLoading());
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !next.bookSummaries()->isLoading(); }, "the load ended"));
}

}  // namespace
}  // namespace maralen::testing
