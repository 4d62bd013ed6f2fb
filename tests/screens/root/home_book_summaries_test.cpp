// Home's book-summary shelf against the demo service: hidden until the
// program asks for it, then the demo's summary courses and uploads as
// cards, and the same cards at once from the caches on the next start. The
// picture goes where MARALEN_SCREENSHOT_DIR points (else into the test's
// temporary folder) to be looked at.
#include "screens/root/home_page.h"

#include "controllers/home/book_summary_shelf_state.h"
#include "platform/app_paths.h"
#include "services/client_chain_fixture.h"
#include "storage/shared_prefs_store.h"
#include "support/fake_service_demo.h"
#include "theme/app_theme.h"
#include "widgets/home/book_summary_shelf.h"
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

QStringList cardIds(const HomePage& home) {
  QStringList out;
  for (const QWidget* card : home.bookSummaryShelf()->cards()) out << card->property("summaryId").toString();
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
  {
    HomePage home;
    home.resize(1000, 720);
    home.show();
    EXPECT_TRUE(home.bookSummaryShelf()->isHidden());
    EXPECT_EQ(fake.requestCount(), 0);  // nothing until the program asks

    home.refreshBookSummaries();
    ASSERT_TRUE(waitUntil([&] { return !home.bookSummaries()->isLoading(); }, "the shelf loaded"));
    EXPECT_EQ(cardIds(home), shelf);
    EXPECT_FALSE(home.bookSummaryShelf()->isHidden());
    const QList<QWidget*> cards = home.bookSummaryShelf()->cards();
    EXPECT_EQ(cards[0]->findChild<ToteText*>(QStringLiteral("BookSummarySubtitle"))->text(),
              QStringLiteral("Аудио кітапбаян"));
    EXPECT_EQ(cards[1]->findChild<ToteText*>(QStringLiteral("BookSummarySubtitle"))->text(),
              QStringLiteral("Видео кітапбаян"));
    EXPECT_EQ(cards[2]->findChild<ToteText*>(QStringLiteral("BookSummaryTitle"))->text(),
              QStringLiteral("Кітапбаян: Қыз Жібек"));
    const QImage picture = home.grab().toImage();
    ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(QStringLiteral("home-book-summaries.png"))));
  }

  // The next start: the cached list first, while the requests are held.
  PlatformPreferences::resetForTests();
  const auto gate = std::make_shared<FakeGate>();
  fake.setFallback([gate](const FakeRequest&) { return FakeAnswer::stalled(gate); });
  HomePage next;
  next.refreshBookSummaries();
  ASSERT_TRUE(waitUntil([&] { return cardIds(next).size() == shelf.size(); }, "the cached shelf"));
  EXPECT_EQ(cardIds(next), shelf);
  EXPECT_TRUE(next.bookSummaries()->isLoading());
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !next.bookSummaries()->isLoading(); }, "the load ended"));
}

}  // namespace
}  // namespace maralen::testing
