// Home's book-summary shelf against the demo service: hidden until the
// program asks for it, then the demo's summary courses and uploads (as the
// summary service makes them of the demo, whatever its uploads are), as
// many as the feed's section takes as cards, and the same shelf at once
// from the caches on the next start. The
// picture goes where MARALEN_SCREENSHOT_DIR points (else into the test's
// temporary folder) to be looked at.
#include "screens/root/home_page.h"

#include "controllers/home/book_summary_shelf_state.h"
#include "controllers/home/home_discovery_view_state.h"
#include "platform/app_paths.h"
#include "services/client_chain_fixture.h"
#include "services/media_book_summary_service.h"
#include "storage/memory_store.h"
#include "storage/shared_prefs_store.h"
#include "support/coro_helpers.h"
#include "support/fake_service_demo.h"
#include "theme/app_theme.h"
#include "widgets/home_discovery_view.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QImage>
#include <QSet>

#include <algorithm>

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

// The last of the lists a summary load gives.
QCoro::Task<QList<MediaBookSummary>> lastList(QCoro::AsyncGenerator<QList<MediaBookSummary>> lists) {
  QList<MediaBookSummary> last;
  for (auto it = co_await lists.begin(); it != lists.end(); co_await ++it) last = *it;
  co_return last;
}

// The shelf's summaries, in id order.
QStringList shelfIds(const HomePage& home) {
  QStringList out;
  for (const MediaBookSummary& summary : home.bookSummaries()->summaries()) out << summary.id();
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
  // What the summary service makes of the demo (its own rules are the demo
  // media test's): the shelf is expected to hold exactly these, whatever
  // the demo's uploads are.
  QStringList expected;
  const std::shared_ptr<KvStore> kept = StoreFactory::chosenStore();
  // Away from the home's own store, so that the home starts cold.
  StoreFactory::useStoreForTests(std::make_shared<MemoryStore>());
  {
    MediaBookSummaryService service;
    const QList<MediaBookSummary> last = runTask(lastList(service.load()));
    service.dispose();
    for (const MediaBookSummary& summary : last) expected << summary.id();
  }
  ASSERT_FALSE(expected.isEmpty()) << "the demo has book summaries";
  expected.sort();
  StoreFactory::useStoreForTests(kept);
  fake.clearRequests();

  QStringList shown;
  {
    HomePage home;
    home.resize(1000, 720);
    home.show();
    EXPECT_TRUE(cardIds(home).isEmpty());
    // The shelf asks nothing until the program asks for it.
    letEventsRun(5);
    for (const FakeRequest& request : fake.requests())
      EXPECT_FALSE(request.path.startsWith(QStringLiteral("/api/media")) ||
                   request.path.startsWith(QStringLiteral("/api/Course")))
          << request.path.toStdString();

    home.refreshBookSummaries();
    ASSERT_TRUE(waitUntil([&] { return !home.bookSummaries()->isLoading(); }, "the shelf loaded"));
    EXPECT_EQ(shelfIds(home), expected);
    // The feed shows as many of them as its section takes, each from the shelf.
    const qsizetype room = std::min<qsizetype>(
        expected.size(), home.discoveryView()->state()->targetOf(HomeDiscoveryViewState::kMediaKey));
    ASSERT_TRUE(waitUntil([&] { return cardIds(home).size() == room; }, "the feed's book summaries"));
    shown = cardIds(home);
    for (const QString& id : shown) EXPECT_TRUE(expected.contains(id)) << id.toStdString();
    // Each card says its kind, and both kinds are in the demo.
    QSet<QString> subtitles;
    for (const MediaBookSummary& summary : home.bookSummaries()->summaries()) {
      const QString subtitle = BookSummaryShelfState::subtitleFor(summary);
      EXPECT_EQ(subtitle, summary.isAudio() ? QStringLiteral("Аудио кітапбаян") : QStringLiteral("Видео кітапбаян"));
      subtitles.insert(subtitle);
    }
    EXPECT_EQ(subtitles.size(), 2);
    // The titles on the cards are the chosen summaries'.
    letEventsRun(20);
    QStringList titles;
    for (const ToteText* title : home.discoveryView()
                                     ->section(QStringLiteral("media"))
                                     ->findChildren<ToteText*>(QStringLiteral("DiscoveryItemTitle")))
      titles << title->text();
    for (const MediaBookSummary& summary : home.discoveryView()->state()->selectedMediaSummaries())
      EXPECT_TRUE(titles.contains(summary.title()))
          << summary.title().toStdString() << " in " << titles.join(", ").toStdString();
    const QImage picture = home.grab().toImage();
    ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(QStringLiteral("home-book-summaries.png"))));
  }

  // The next start: the cached list first, while the requests are held.
  PlatformPreferences::resetForTests();
  const auto gate = std::make_shared<FakeGate>();
  fake.setFallback([gate](const FakeRequest&) { return FakeAnswer::stalled(gate); });
  HomePage next;
  next.refreshBookSummaries();
  ASSERT_TRUE(waitUntil([&] { return shelfIds(next) == expected; }, "the cached shelf"));
  ASSERT_TRUE(waitUntil([&] { return cardIds(next).size() == shown.size(); }, "the cached feed"));
  EXPECT_TRUE(next.bookSummaries()->isLoading());
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !next.bookSummaries()->isLoading(); }, "the load ended"));
}

}  // namespace
}  // namespace maralen::testing
