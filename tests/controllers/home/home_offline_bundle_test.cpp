// The home's offline preparation against the fake service, with the book
// database on a temporary SQLite file and the preferences in memory, on the
// virtual clock: the region rule, the preparation's notices, the bookshelf
// question and when the download opens without it, failures, one
// preparation at a time, the image addresses the home collects and their
// prefetch.
#include "controllers/home/home_page_state.h"

#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "services/client_chain_fixture.h"
#include "support/startup_test_access.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

// Checks how the home gets its content ready for offline use, from the start by country or by hand
// to the shelf download, and which pictures it would fetch. makeState builds a home with its hooks
// in place: questions are answered by the test, and requests to open a screen are recorded instead
// of carried out. The tests then start a preparation with drive, which steps the virtual clock
// until the task ends, and compare notices, questions and requests. A home must be settled before
// it is destroyed, which makeState and TearDown see to.
const QString kRegionPath = QStringLiteral("/api/network/region");

BookModel book(const QString& id, bool downloaded) {
  BookModel b;
  b.id = id;
  b.title = QStringLiteral("Кітап ") + id;
  b.isDownloaded = downloaded;
  return b;
}

// A real encoded picture, so that the prefetch can tell it from a body that merely claims to be a
// PNG.
QByteArray pngBytes() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class HomeOfflineBundleTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
    OfflineSnapshotServiceTestAccess::setAssetFolder(QDir(AppPaths::temporary()).filePath(QStringLiteral("assets")));
  }

  void TearDown() override {
    settle();
    state.reset();
    ClientChainTest::TearDown();
  }

  // Closes the home and lets its unfinished work run out while the object still exists; it does
  // nothing before the first home is made. The first loop stops once the queue is idle and no work
  // is pending, after at most 2'000 rounds of 200 ms, that is 400 virtual seconds. Ten more
  // virtual seconds and a query run to its end on the book database follow, before the caller may
  // destroy the home.
  void settle() {
    if (!state) return;
    state->dispose();
    for (int i = 0; i < 2'000; ++i) {
      if (!state->backgroundQueue().isDraining() && state->pendingWork() == 0) break;
      clock->advance(200);
      letEventsRun(1);
    }
    for (int i = 0; i < 50; ++i) {
      clock->advance(200);
      letEventsRun(10);
    }
    runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
    letEventsRun(20);
  }

  // A home whose queue runs, whose questions get `answer`, and whose screen
  // requests are recorded.
  HomePageState& makeState(std::optional<bool> answer = false) {
    // The assignment below destroys the previous home, so that one has to be settled first.
    // References returned earlier are dead after this call.
    settle();
    state = std::make_unique<HomePageState>();
    state->setFrameWaiter([]() -> QCoro::Task<bool> {
      co_await yieldToEventLoop();
      co_return true;
    });
    questions.clear();
    requests.clear();
    // With no answer given the hook stays unset, which is a case of its own: the home then has no
    // way to ask.
    if (answer)
      state->setQuestionAsker([this, yes = *answer](HomePageState::Question question) -> QCoro::Task<bool> {
        questions << question;
        co_return yes;
      });
    // The request is recorded before the throw, so a failed opening is listed too. failOpening is
    // read at the time of the call, and makeState does not reset it.
    state->setScreenOpener([this](HomeScreenRequest request) -> QCoro::Task<void> {
      requests << request.kind;
      if (failOpening) throw AppError(QStringLiteral("сөре ашылмады"));
      co_return;
    });
    state->backgroundQueue().start();
    return *state;
  }

  ::testing::AssertionResult driveUntil(const std::function<bool()>& done, std::string_view what, int polls = 4'000) {
    for (int i = 0; i < polls; ++i) {
      if (done()) return ::testing::AssertionSuccess();
      clock->advance(HomePageState::kIdlePollMs);
      letEventsRun(2);
    }
    return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "never: " << what;
  }

  // Runs `task` to its end on the virtual clock.
  void drive(QCoro::Task<void> task) {
    bool done = false;
    auto wrapped = [](QCoro::Task<void> inner, bool* flag) -> QCoro::Task<void> {
      co_await inner;
      *flag = true;
    }(std::move(task), &done);
    ASSERT_TRUE(driveUntil([&] { return done; }, "the task's end"));
    runTask(wrapped);
  }

  // The notices of the offline preparation, oldest first (a failed refresh
  // may add its own).
  QStringList offlineNotices() const {
    // Recognises a preparation's notice by its wording. The comparison is case-sensitive, hence
    // both spellings of one word; a new text needs one of these fragments to be seen by the tests.
    QStringList out;
    for (const ScreenNotice& n : state->notices())
      if (n.text.contains(u"Офлайн") || n.text.contains(u"офлайн") || n.text.contains(u"Басты бет дайын") ||
          n.text.contains(u"Қытай"))
        out << n.text;
    return out;
  }

  std::unique_ptr<HomePageState> state;
  QList<HomePageState::Question> questions;
  QList<HomeScreenRequest::Kind> requests;
  bool failOpening = false;
};

// --- Region --------------------------------------------------------------------------

TEST_F(HomeOfflineBundleTest, ChinaStartsThePreparationByItselfAndOpensTheDownloadOnlyForMissingBooks) {
  const struct {
    const char* what;
    QList<BookModel> books;
    bool opens;
  } cases[] = {
      {"a book not downloaded", {book("b1", true), book("b2", false)}, true},
      {"every book downloaded", {book("b1", true)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No region route is set, so the fake would answer 503; the country has to be in place before
    // the check runs.
    cacheCountry(QStringLiteral("CN"));
    HomePageState& home = makeState(true);
    home.publishReadyBookRow(c.books);
    drive(home.maybeEnableChinaDefaultOffline());
    EXPECT_EQ(home.detectedCountryCode(), QStringLiteral("CN"));
    EXPECT_TRUE(home.isChinaDefaultOffline());
    ASSERT_TRUE(driveUntil([&] { return !home.isOfflinePreparationRunning() && home.pendingWork() == 0; },
                           "the automatic preparation's end"));
    EXPECT_EQ(offlineNotices(),
              QStringList({HomePageState::kChinaOfflineStartedText, HomePageState::offlineReadyText(true, 0, 0)}));
    // The asker would say yes, but the automatic start must not use it: b2, not yet downloaded, is
    // enough to open the download, and with b1 alone nothing opens.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(requests.contains(HomeScreenRequest::Kind::BookshelfDownloadAll), c.opens);

    // The check runs once in the home's life.
    drive(home.maybeEnableChinaDefaultOffline());
    EXPECT_EQ(offlineNotices().size(), 2);
  }
}

TEST_F(HomeOfflineBundleTest, AnotherCountryOrNoneIsOnlyStored) {
  cacheCountry(QStringLiteral("KZ"));
  HomePageState& home = makeState();
  drive(home.maybeEnableChinaDefaultOffline());
  EXPECT_TRUE(home.regionCheckDone());
  EXPECT_EQ(home.detectedCountryCode(), QStringLiteral("KZ"));
  EXPECT_FALSE(home.isChinaDefaultOffline());
  EXPECT_FALSE(home.isOfflinePreparationRunning());
  EXPECT_TRUE(home.notices().isEmpty());
}

// --- The manual preparation --------------------------------------------------------

TEST_F(HomeOfflineBundleTest, TheQuestionDecidesTheDownloadAndYesRefreshesAfterTheShelfCloses) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Иә, жүктеу" : "Кейін");
    HomePageState& home = makeState(yes);
    home.publishReadyBookRow({book("b1", true)});
    QStringList started;
    home.backgroundQueue().setOnTaskStarted([&started](const QString& name) { started << name; });
    drive(home.prepareOfflineBundle());
    const int cyclesAfter = home.refreshCycles();

    EXPECT_EQ(offlineNotices(),
              QStringList({HomePageState::kOfflinePreparingText, HomePageState::offlineReadyText(false, 0, 0)}));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0].title, QStringLiteral("Bookshelf офлайн жүктеу"));
    EXPECT_EQ(questions[0].text,
              QStringLiteral("Bookshelf-тегі барлық кітап мәтіні мен суреттерін де жүктеп аламыз ба?"));
    EXPECT_EQ(questions[0].noLabel, QStringLiteral("Кейін"));
    EXPECT_EQ(questions[0].yesLabel, QStringLiteral("Иә, жүктеу"));
    // Every book is downloaded, yet the manual preparation still asks.
    EXPECT_EQ(requests, yes ? QList{HomeScreenRequest::Kind::BookshelfDownloadAll} : QList<HomeScreenRequest::Kind>{});
    // One refresh belongs to the preparation itself; a yes adds the one after the shelf, giving 2.
    EXPECT_EQ(cyclesAfter, yes ? 2 : 1);
    QStringList offlineTasks;
    for (const QString& name : started)
      if (name.startsWith(u"offline-")) offlineTasks << name;
    // Holds with a yes too: the second refresh does not queue these three again.
    EXPECT_EQ(offlineTasks, QStringList({"offline-book-covers", "offline-article-covers", "offline-images"}));
    EXPECT_FALSE(home.isOfflinePreparationRunning());
  }
}

TEST_F(HomeOfflineBundleTest, ASecondRequestWhileOneRunsIsIgnoredAndAFailureIsShown) {
  // Affects only the manual run below: this home is given no books, so the automatic preparation
  // opens no shelf and cannot fail on it.
  failOpening = true;
  HomePageState& home = makeState(true);
  bool firstDone = false;
  auto first = [](HomePageState& h, bool* done) -> QCoro::Task<void> {
    co_await h.prepareOfflineBundle(true);
    *done = true;
  }(home, &firstDone);
  EXPECT_TRUE(home.isOfflinePreparationRunning());
  drive(home.prepareOfflineBundle(false));
  EXPECT_TRUE(home.isOfflinePreparationRunning());
  EXPECT_EQ(offlineNotices(), QStringList({HomePageState::kChinaOfflineStartedText}));
  ASSERT_TRUE(driveUntil([&] { return firstDone; }, "the first preparation's end"));
  runTask(first);
  EXPECT_FALSE(home.isOfflinePreparationRunning());

  // The manual one asks, and the shelf that fails to open ends it with the
  // error notice.
  drive(home.prepareOfflineBundle(false));
  // The first two notices belong to the automatic preparation. The ready notice precedes the
  // error, because the shelf is opened only after the content is prepared.
  EXPECT_EQ(offlineNotices().mid(2),
            QStringList({HomePageState::kOfflinePreparingText, HomePageState::offlineReadyText(false, 0, 0),
                         HomePageState::kOfflineErrorPrefix + QStringLiteral("сөре ашылмады")}));
  EXPECT_EQ(home.notices().last().kind, ScreenNotice::Kind::Error);
  EXPECT_FALSE(home.isOfflinePreparationRunning());

  // Without a way to ask, the answer is no.
  HomePageState& silent = makeState(std::nullopt);
  // makeState has destroyed the earlier home, so the reference named home must not be used from
  // here on.
  drive(silent.prepareOfflineBundle(false));
  EXPECT_TRUE(requests.isEmpty());
  // Preparing and ready, with no error although failOpening is still set, because no shelf is
  // opened.
  EXPECT_EQ(offlineNotices().size(), 2);
}

// --- Images ----------------------------------------------------------------------------

TEST_F(HomeOfflineBundleTest, TheHomeImageAddressesComeInOrderEachOnce) {
  const QString base = primaryBase();
  BannerItem network;
  network.imageType = BannerImageType::Network;
  network.imageData = QStringLiteral("uploads/banners/1.png");
  // Given a full web address, so that it is the type that keeps this banner out, not the form of
  // its address.
  BannerItem asset;
  asset.imageType = BannerImageType::Asset;
  asset.imageData = QStringLiteral("https://x.test/asset-banner.png");

  BookCategory named;  // only the icon name: nothing
  BookCategory relative;
  relative.iconUrl = QStringLiteral("uploads/categories/c.svg");
  BookCategory bare;
  // Trimmed but kept in its letter case, this gives base + "/Poems.PNG"; a bare name with a
  // picture ending counts as an address.
  bare.thumbnailUrl = QStringLiteral("  Poems.PNG ");
  BookCategory builtIn;
  builtIn.iconUrl = QStringLiteral("assets/icons/c.png");

  // Covers step in for a thumbnail that is missing or empty, as with b1 and b2. One made of spaces
  // blocks the cover and yields nothing, as with b3. b4 repeats the address b2 already gave and is
  // dropped.
  BookModel noThumb = book("b1", false);
  noThumb.coverUrl = QStringLiteral("/covers/b1.jpg");
  BookModel emptyThumb = book("b2", false);
  emptyThumb.thumbnailUrl = QString();
  emptyThumb.coverUrl = QStringLiteral("https://x.test/b2.jpg");
  BookModel blankThumb = book("b3", false);
  blankThumb.thumbnailUrl = QStringLiteral("   ");
  blankThumb.coverUrl = QStringLiteral("https://x.test/b3-never.jpg");
  BookModel again = book("b4", false);
  again.thumbnailUrl = QStringLiteral("https://x.test/b2.jpg");

  ArticleModel three;
  three.thumbnailUrl = QStringLiteral("https://x.test/a-thumb.jpg");
  three.coverImageUrl = QStringLiteral("https://x.test/a-cover.jpg");
  three.contentJson = QStringLiteral(R"({"blocks":[{"type":"image","src":"https://x.test/a-body.jpg"}]})");

  // The expected side of this article's check falls back to the word none, so two empty results
  // cannot pass as equal.
  ArticleModel bodyOnly;
  bodyOnly.contentJson = three.contentJson;

  const QStringList urls = HomePageState::collectHomeImageUrls({network, asset}, {named, relative, bare, builtIn},
                                                               {noThumb, emptyThumb, blankThumb, again}, {three});
  // Without its own addresses an article gives its body's picture.
  EXPECT_EQ(HomePageState::collectHomeImageUrls({}, {}, {}, {bodyOnly}).value(0),
            ArticleModel::resolveUrlCandidates({ArticleModel::extractFirstImageFromContent(bodyOnly.contentJson)})
                .value(0, QStringLiteral("none")));
  // One address from the banners, two from the categories, two from the books and two from the
  // article.
  EXPECT_EQ(urls, QStringList({base + "/uploads/banners/1.png", base + "/uploads/categories/c.svg", base + "/Poems.PNG",
                               base + "/covers/b1.jpg", "https://x.test/b2.jpg", "https://x.test/a-thumb.jpg",
                               base + "/a-thumb.jpg"}));
  // An article gives its first two candidates only: here the thumbnail and
  // its copy on the primary server, not the cover or the body's picture.
  EXPECT_EQ(urls.size(), 7);
}

TEST_F(HomeOfflineBundleTest, CategoryIconsResolveToAddressesOrNone) {
  const QString base = primaryBase();
  // Blank text and icon names are passed over in favour of the next source: "fa-star" leads on to
  // the cover, and two spaces lead on to ICON.JPEG. A leading // gets https: in front. An assets
  // path comes back unchanged here, while collectHomeImageUrls leaves it out.
  const struct {
    const char* what;
    std::optional<QString> iconUrl;
    std::optional<QString> coverUrl;
    QString icon;
    std::optional<QString> expected;
  } cases[] = {
      {"an icon name", std::nullopt, std::nullopt, "fas fa-book", std::nullopt},
      {"a path with a slash", "/media/c.png", std::nullopt, "fas fa-book", base + "/media/c.png"},
      {"a bare picture name in capitals", "  ", std::nullopt, "ICON.JPEG", base + "/ICON.JPEG"},
      {"protocol-relative", "//cdn.x.test/c.webp", std::nullopt, "", "https://cdn.x.test/c.webp"},
      {"an asset", "assets/icons/a.svg", std::nullopt, "", "assets/icons/a.svg"},
      {"an icon name first, a cover later", "fa-star", "https://x.test/c.jpg", "", "https://x.test/c.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BookCategory category;
    category.iconUrl = c.iconUrl;
    category.coverUrl = c.coverUrl;
    category.icon = c.icon;
    EXPECT_EQ(HomePageState::resolveCategoryIconUrl(category), c.expected);
  }
}

TEST_F(HomeOfflineBundleTest, ThePrefetchFetchesEachAddressOnceAndCountsOnlyPictures) {
  fake.route("GET", QStringLiteral("/img/ok.png"), FakeAnswer::text(pngBytes(), QStringLiteral("image/png")));
  // Same content type as the good one, so only decoding the bytes can tell them apart.
  fake.route("GET", QStringLiteral("/img/broken.png"), FakeAnswer::text("not a picture", QStringLiteral("image/png")));
  HomePageState& home = makeState();
  const QString ok = primaryBase() + QStringLiteral("/img/ok.png");
  int count = -1;
  auto counting = [](HomePageState& h, QStringList urls, int* out) -> QCoro::Task<void> {
    *out = co_await h.prefetchHomeImages(std::move(urls));
  }(home, {ok, primaryBase() + "/img/missing.png", primaryBase() + "/img/broken.png", "::not an address", ok}, &count);
  drive(std::move(counting));
  // Of five entries the two for ok.png count; missing.png gets the fallback 503, broken.png holds
  // plain text, and the fourth is no address.
  EXPECT_EQ(count, 2);  // the second fetch of ok.png comes from the cache
  int okRequests = 0;
  for (const FakeRequest& r : fake.requests()) okRequests += r.path == u"/img/ok.png";
  EXPECT_EQ(okRequests, 1);
  EXPECT_FALSE(HomePageState::hasBookToDownload({book("a", true)}));
  EXPECT_TRUE(HomePageState::hasBookToDownload({book("a", true), book("b", false)}));
}

}  // namespace
}  // namespace maralen::testing
