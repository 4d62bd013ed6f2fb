// The root screen's actions from the discovery feed with a recording
// navigator and a recording recommendation tracker: what each one records,
// what it opens with which arguments, and what follows when the page
// closes; the editor refused to non-staff, a book without an id not
// opened, and a page that closes after the root screen did changes nothing.
#include "screens/root/home_page.h"

#include "controllers/home/home_discovery_view_state.h"
#include "controllers/home/home_page_state.h"
#include "services/download_manager.h"
#include "services/home_interest_service.h"
#include "services/navigation_sound_service.h"
#include "services/recommendation_service.h"
#include "services/user_service.h"
#include "storage/prefs_store.h"
#include "support/recording_routes.h"
#include "widgets/gradient_widgets.h"
#include "widgets/home_discovery_view.h"
#include "widgets/media/media_catalog_navigation.h"
#include "widgets/startup_views_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Records what the home reports as opened; sends nothing.
class RecordingTracker final : public RecommendationService {
 public:
  // Only the id and the source are kept, joined into one string: opening b1 from the feed gives
  // "book:b1:home_discovery". A test can then compare the whole list, order included.
  void trackBookOpen(const BookModel& book, const QString& source) override {
    opens << QStringLiteral("book:%1:%2").arg(book.id, source);
  }
  void trackArticleOpen(const ArticleModel& article, const QString& source) override {
    opens << QStringLiteral("article:%1:%2").arg(article.id, source);
  }
  // Books and articles share this list, so it also shows the order between the two kinds.
  QStringList opens;
};

UserModel userWith(const QString& id, QStringList roles) {
  UserModel user;
  user.id = id;
  user.setRoles(roles);
  return user;
}

BookModel bookWith(const QString& id) {
  BookModel book;
  book.id = id;
  book.title = QStringLiteral("Кітап ") + id;
  return book;
}

ArticleModel articleWith(const QString& id) {
  ArticleModel article;
  article.id = id;
  article.title = QStringLiteral("Мақала ") + id;
  return article;
}

// A book summary's upload: audio plays its preview, video its YouTube copy.
UploadedMediaItem uploadWith(const QString& id, bool audio, bool playable) {
  UploadedMediaItem item;
  item.id = id;
  item.mediaType = audio ? QStringLiteral("audio") : QStringLiteral("video");
  item.title = QStringLiteral("Кітапбаян: ") + id;
  // With playable false neither link is set, which is the upload that has nothing to play in the
  // tests below.
  if (playable) {
    if (audio)
      item.previewUrl = QStringLiteral("/api/MediaFile/%1/stream").arg(id);
    else
      item.youtubeUrl = QStringLiteral("https://www.youtube.invalid/watch?v=") + id;
  }
  return item;
}

// The server's row for the same upload.
Json uploadRow(const UploadedMediaItem& item) {
  Json row{{"id", toStd(item.id)},
           {"mediaType", toStd(item.mediaType)},
           {"title", toStd(item.title)},
           {"createdAtUtc", "2026-01-12T08:00:00Z"}};
  // A link the item lacks is left out of the row altogether, not sent as null or as an empty
  // string.
  if (item.previewUrl) row["previewUrl"] = toStd(*item.previewUrl);
  if (item.youtubeUrl) row["youtubeUrl"] = toStd(*item.youtubeUrl);
  return row;
}

// Owns the home page and the tracker it reports to. The page holds the tracker by a plain pointer,
// so the tracker has to outlive the page and the work the page leaves behind.
class HomeDiscoveryActionsTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    settings = &makeSettings(false);
    // The page is built on these settings, so their loading is finished before a test can call
    // make().
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded(); }, "the settings"));
    tracker = std::make_unique<RecordingTracker>();
    routes = &RecordingRoutes::install();
  }
  void TearDown() override {
    // A test may leave a page held open. Completing it lets whatever waits for that page to close
    // run to its end before the fixture goes.
    if (routes->holding) routes->holding->complete();
    // The page is destroyed first, while the tracker, the routes and the clock it uses are still
    // there.
    home.reset();
    // The home's idle gate may be in a pause on the test's clock: let it see
    // that the home has gone, so its work ends before the process does.
    for (int i = 0; i < 4; ++i) {
      clock->advance(HomePageState::kIdlePollMs);
      letEventsRun(5);
    }
    letEventsRun(20);
    // The tracker goes only after the rounds above, when leftover work has had its chance to
    // finish.
    tracker.reset();
    StartupViewsTest::TearDown();
  }
  // Builds the page anew and shows it; a second call would replace the first page and leave
  // earlier references dangling. The events run at the end let the work started by showing it get
  // under way before a test acts.
  HomePage& make() {
    HomePageParts parts;
    // A borrowed pointer: the fixture keeps the ownership.
    parts.recommendations = tracker.get();
    // No audio device here; the sound is not what is looked at.
    parts.sound = [] { return std::make_unique<NavigationSoundService>(nullptr, QString()); };
    home = std::make_unique<HomePage>(settings, std::move(parts));
    home->resize(900, 700);
    home->show();
    letEventsRun(10);
    return *home;
  }
  // The user is both saved and applied to the page's state, so code that reads the stored user and
  // code that asks the state see the same person. It needs make() to have run, since it goes
  // through the page.
  void signIn(const UserModel& user) {
    UserService users;
    runTask(users.saveUserData(user));
    home->homeState()->applyCurrentUser(user);
    letEventsRun(5);
  }
  // A running count that building the page may already have raised, so the tests compare it with a
  // value taken beforehand, not with zero.
  int refreshes() const { return home->homeState()->refreshRequests(); }

  SettingsController* settings = nullptr;
  std::unique_ptr<RecordingTracker> tracker;
  RecordingRoutes* routes = nullptr;
  std::unique_ptr<HomePage> home;
};

TEST_F(HomeDiscoveryActionsTest, TheArticleReaderIsRecordedAsHomeOpenAndItsCloseStartsARefresh) {
  HomePage& page = make();
  // While this completion is set and not completed, an opened page counts as still open. It has to
  // be in place before the opening, or the close would not wait for the test.
  routes->holding = Completion<void>();
  const int before = refreshes();
  // Recording and opening are checked right after the call without letting events run, so both
  // have to happen within the call itself.
  page.discoveryInputs().onOpenArticle(articleWith("a1"));
  EXPECT_EQ(tracker->opens, QStringList({"article:a1:home_open"}));
  EXPECT_EQ(routes->intents(), QStringList({"article:a1"}));
  EXPECT_EQ(routes->opened[0].from.data(), &page);
  letEventsRun(5);
  EXPECT_EQ(refreshes(), before) << "nothing while the reader is open";
  routes->holding->complete();
  // The refresh follows the close through the event loop, so it is waited for. Exactly one more is
  // expected: a count of 3 before has to become 4.
  ASSERT_TRUE(waitUntil([&] { return refreshes() == before + 1; }, "the refresh after the reader"));

  // A source of the caller's own is recorded as given.
  routes->holding.reset();
  // The source argument takes the place of "home_open", which the feed's opener used for a1.
  page.openArticle(articleWith("a2"), QStringLiteral("search"));
  EXPECT_EQ(tracker->opens.last(), QStringLiteral("article:a2:search"));
}

TEST_F(HomeDiscoveryActionsTest, ADiscoveryBookIsReadAgainFromItsFileAndProgressBeforeItOpens) {
  HomePage& page = make();
  const std::optional<QString> support = runTask(DownloadManager::supportFolder());
  // The lookup can come back without a folder, and the path below is built from its value.
  ASSERT_TRUE(support.has_value());
  const QString folder = QDir(*support).filePath(QStringLiteral("books/b1/segments"));
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile document(QDir(folder).filePath(QStringLiteral("book_segments.json")));
  ASSERT_TRUE(document.open(QIODevice::WriteOnly));
  // An empty JSON list is enough for the book to count as downloaded: the file's presence at this
  // path matters here, not its content.
  document.write("[]");
  document.close();
  // The key is the fixed prefix followed by the book's id, so this progress belongs to b1 alone.
  ASSERT_TRUE(runTask(PrefsStore(prefs).setDouble(QStringLiteral("reading_progress_b1"), 0.42)));

  // The feed's copy says neither; the disk and the store do.
  BookModel stale = bookWith("b1");
  // Guards the test's own premise: if the copy already said downloaded, the check after opening
  // would prove nothing.
  ASSERT_FALSE(stale.isDownloaded);
  page.discoveryInputs().onOpenBook(stale);
  // Disk and store are read asynchronously, so the page does not appear within the call.
  ASSERT_TRUE(waitUntil([&] { return !routes->opened.isEmpty(); }, "the book"));
  EXPECT_EQ(routes->intents(), QStringList({"reader:b1"}));
  ASSERT_TRUE(routes->opened[0].book);
  // The route carries a refreshed book. The stale copy had neither the flag nor the 0.42, so both
  // can only come from the file and the store written above.
  EXPECT_TRUE(routes->opened[0].book->isDownloaded);
  EXPECT_DOUBLE_EQ(routes->opened[0].book->readingProgress, 0.42);
  EXPECT_EQ(tracker->opens, QStringList({"book:b1:home_discovery"}));

  // One not on this machine opens its download page.
  page.discoveryInputs().onOpenBook(bookWith("b2"));
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 2; }, "the second book"));
  // No file was written for b2, so the same action leads to the download page, while the tracker
  // still gets the same source.
  EXPECT_EQ(routes->intents().last(), QStringLiteral("download:b2"));
  EXPECT_EQ(tracker->opens.last(), QStringLiteral("book:b2:home_discovery"));

  // A book without an id is not opened.
  page.discoveryInputs().onOpenBook(bookWith("  "));
  // An id of two spaces counts as no id. The events are run so that a late opening would show, and
  // both lists have to stay at two entries.
  letEventsRun(20);
  EXPECT_EQ(routes->opened.size(), 2);
  EXPECT_EQ(tracker->opens.size(), 2);
}

TEST_F(HomeDiscoveryActionsTest, SearchShelvesAndListsOpenWithTheirArgumentsAndSearchsCloseRefreshesNothing) {
  HomePage& page = make();
  const int before = refreshes();
  // One set of inputs serves all the calls below, as the feed would use it.
  const HomeDiscoveryInputs& in = page.discoveryInputs();
  in.onOpenSearch();
  BookCategory category;
  category.id = QStringLiteral("k1");
  category.name = QStringLiteral("Қазақ әдебиеті");
  in.onOpenShelf(QStringLiteral("Қазақ әдебиеті"), {category});
  in.onOpenCatalog();
  in.onOpenMyBooks();
  in.onOpenAllArticles();
  in.onOpenAllStories();
  // The intents are compared in order next, so the six pages have to appear in the order of the
  // calls.
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 6; }, "every page"));
  EXPECT_EQ(routes->intents(), QStringList({"search:", "bookshelf:Қазақ әдебиеті", "bookshelf:",
                                            "bookshelf:Менің кітаптарым", "articles:general", "articles:story"}));
  // Every page opens over the root screen itself.
  for (const RecordingRoutes::Opened& opened : routes->opened) EXPECT_EQ(opened.from.data(), &page);

  ASSERT_EQ(routes->shelves.size(), 3);
  const BookshelfRoute& shelf = routes->shelves[0];
  // The list of categories given to the shelf arrives as a set of their ids.
  EXPECT_EQ(shelf.categoryIds, std::optional<QSet<QString>>(QSet<QString>{"k1"}));
  EXPECT_FALSE(shelf.myBooksOnly);
  EXPECT_FALSE(shelf.autoDownloadAll);
  ASSERT_EQ(shelf.initialCategories.size(), 1);
  const BookshelfRoute& catalogue = routes->shelves[1];
  // No set at all, as opposed to an empty one, marks the whole catalogue: nothing narrows it.
  EXPECT_FALSE(catalogue.categoryIds.has_value());
  EXPECT_FALSE(catalogue.title.has_value());
  EXPECT_FALSE(catalogue.myBooksOnly);
  const BookshelfRoute& mine = routes->shelves[2];
  // The user's own books are chosen by this flag and not by categories, which stay empty. Opening
  // that shelf also must not start any downloads.
  EXPECT_TRUE(mine.myBooksOnly);
  EXPECT_FALSE(mine.autoDownloadAll);
  EXPECT_TRUE(mine.initialCategories.isEmpty());
  ASSERT_EQ(routes->articleLists.size(), 2);

  // Search hands on the home's openers: an article from it is recorded as
  // "home_open"; its own close refreshes nothing.
  ASSERT_EQ(routes->searches.size(), 1);
  routes->searches[0].onOpenArticle(articleWith("a9"));
  EXPECT_EQ(tracker->opens, QStringList({"article:a9:home_open"}));
  routes->searches[0].onOpenBook(bookWith("b9"));
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 8; }, "the pages from search"));
  // A book opened from search has its own source: "home_download_open" here, where the feed's own
  // opener gives "home_discovery".
  EXPECT_EQ(tracker->opens.last(), QStringLiteral("book:b9:home_download_open"));
  // The article reader's close refreshed once; search's did not.
  ASSERT_TRUE(waitUntil([&] { return refreshes() == before + 2; }, "the refreshes of the two closes"));
  // A third refresh could still arrive after the count first reaches two, so events run once more
  // before the number is checked again.
  letEventsRun(20);
  EXPECT_EQ(refreshes(), before + 2) << "the article's and the book's closes, nothing for search";
}

TEST_F(HomeDiscoveryActionsTest, TheEditorOpensForStaffOnlyAndRefreshesBeforeItCompletes) {
  HomePage& page = make();
  const int before = refreshes();
  // The call for someone without the right ends by itself, so it can simply be run to its end. The
  // list of opened pages then shows that it stopped before any navigation.
  runTask(page.openEditorScreen());
  EXPECT_TRUE(routes->opened.isEmpty()) << "a guest";
  signIn(userWith("u1", {"reader"}));
  runTask(page.openEditorScreen());
  EXPECT_TRUE(routes->opened.isEmpty()) << "a reader";

  signIn(userWith("u2", {"editor"}));
  // The refresh's tasks run on the home's queue.
  page.homeState()->backgroundQueue().start();
  bool done = false;
  // The editor call is started without waiting, because it cannot end until the loop below moves
  // the clock. The lambda takes its pointers as parameters, since those are copied into the
  // coroutine; captures would sit in the temporary closure and be gone after the first suspension.
  spawn(
      [](HomePage* page, bool* done) -> QCoro::Task<void> {
        QCoro::Task<void> editing = page->openEditorScreen();
        co_await editing;
        *done = true;
      }(&page, &done),
      QStringLiteral("editor"));
  // The home's idle gate polls on the test's clock.
  for (int i = 0; i < 4'000 && !done; ++i) {
    clock->advance(HomePageState::kIdlePollMs);
    letEventsRun(0);
  }
  // The flag is set only after the awaited call returns, so it covers the refresh as well as the
  // page.
  ASSERT_TRUE(done) << "the editor and its refresh";
  EXPECT_EQ(routes->intents(), QStringList({"editor:"}));
  // Other work on the running queue may ask for refreshes too, so one more is the least expected
  // and not the exact number.
  EXPECT_GE(refreshes(), before + 1);
}

TEST_F(HomeDiscoveryActionsTest, ABookSummaryCourseIsRecordedAsAudioOrVideoFromTheShelfAndOpensItsCourse) {
  HomePage& page = make();
  // A token is stored before any course is opened, so the event is sent as a signed-in client
  // would send it.
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/recommendations/events"), FakeAnswer::json(Json::object()));
  // Rebuilds the list from the fake's requests each time it is called. An open of the audio course
  // reads "open:audio:ca:home_book_summary"; requests to other paths are left out.
  const auto events = [&] {
    QStringList out;
    for (const FakeRequest& request : fake.requests()) {
      if (request.path != QStringLiteral("/api/recommendations/events")) continue;
      const Json body = Json::parse(request.body.toStdString(), nullptr, false);
      out << QStringLiteral("%1:%2:%3:%4")
                 .arg(fromStd(body.value("eventType", "")), fromStd(body.value("contentType", "")),
                      fromStd(body.value("contentId", "")), fromStd(body.value("source", "")));
    }
    return out;
  };
  // The courses differ only in id and title, and no media type is set on either, so the recorded
  // kind has to come from the title: the one that begins with "Аудио" is audio, the other video.
  const struct {
    const char* id;
    const char* title;
    const char* kind;
  } cases[] = {{"ca", "Аудио кітапбаян: Абай жолы", "audio"}, {"cv", "Кітапбаян: Көксерек", "video"}};
  // Grows with each case and is never cleared, because the fake keeps its earlier requests too:
  // after the second case both events are expected, in order.
  QStringList expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    routes->opened.clear();
    Course course;
    course.courseId = QString::fromLatin1(c.id);
    course.title = QString::fromUtf8(c.title);
    page.discoveryInputs().onOpenMediaSummary(MediaBookSummary(course));
    ASSERT_TRUE(waitUntil([&] { return !routes->opened.isEmpty(); }, "the course"));
    // Neither has lessons that play: both open the course page.
    EXPECT_EQ(routes->intents(), QStringList({QStringLiteral("course:") + c.id}));
    EXPECT_EQ(routes->opened[0].from.data(), &page);
    expected << QStringLiteral("open:%1:%2:home_book_summary").arg(c.kind, c.id);
    // The event goes out on its own, so it may reach the fake after the page has opened.
    ASSERT_TRUE(waitUntil([&] { return events() == expected; }, "the open sent"));
  }
  // Course opens reach the service as posted events and do not pass through the tracker's two
  // calls.
  EXPECT_TRUE(tracker->opens.isEmpty()) << "no book or article open";
}

TEST_F(HomeDiscoveryActionsTest, APlayableBookSummaryUploadOpensWithItsSubtitleAndIsRecordedAsAnInterest) {
  HomePage& page = make();
  // The interests are loaded first, so that what is recorded below is not mixed up with a load
  // still running.
  runTask(HomeInterestService::instance().ensureLoaded());
  const struct {
    const char* id;
    bool audio;
    const char* subtitle;
  } cases[] = {{"ua", true, "Аудио кітапбаян"}, {"uv", false, "Видео кітапбаян"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Both lists are emptied for each case, so the sizes and first entries below speak of this
    // upload alone.
    routes->opened.clear();
    routes->mediaRoutes.clear();
    page.discoveryInputs().onOpenMediaSummary(MediaBookSummary(uploadWith(QString::fromLatin1(c.id), c.audio, true)));
    ASSERT_TRUE(waitUntil([&] { return !routes->opened.isEmpty(); }, "the upload"));
    EXPECT_EQ(routes->intents(), QStringList({QStringLiteral("media:") + c.id}));
    ASSERT_EQ(routes->mediaRoutes.size(), 1);
    EXPECT_EQ(routes->mediaRoutes[0].subtitle, QString::fromUtf8(c.subtitle));
    EXPECT_EQ(routes->mediaRoutes[0].isAudio, c.audio);
    // The interest is kept under the summary's id, not the bare upload's: "ua" becomes
    // "upload_ua".
    const QString recorded = QStringLiteral("upload_") + c.id;
    ASSERT_TRUE(waitUntil(
        [&] {
          const Json& all = HomeInterestService::instance().entries();
          // Nobody has signed in, so the entries sit under "guest". The key is checked first,
          // because reading a missing key from a constant JSON object is undefined.
          const Json* mine = all.is_object() && all.contains("guest") ? &all["guest"] : nullptr;
          if (!mine || !mine->is_array()) return false;
          for (const Json& event : *mine)
            if (event.value("k", "") == "media" && event.value("id", "") == toStd(recorded)) return true;
          return false;
        },
        "the interest recorded"));
  }
  EXPECT_TRUE(tracker->opens.isEmpty()) << "uploads are not course opens";
}

TEST_F(HomeDiscoveryActionsTest, AnUploadWithNothingToPlayIsReloadedThenOpensOrFallsBackToTheMediaHub) {
  HomePage& page = make();
  const UploadedMediaItem fixed = uploadWith(QStringLiteral("u-fixed"), true, true);
  const UploadedMediaItem broken = uploadWith(QStringLiteral("u-broken"), true, false);
  // One answer holds both uploads. The first row carries a preview link and the second none, so
  // the same reload ends in two different ways.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"),
             FakeAnswer::json(Json::array({uploadRow(fixed), uploadRow(broken)})));
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"), FakeAnswer::json(Json{{"items", Json::array()}}));

  // The shelf's copy has no source yet; the server's has one.
  page.discoveryInputs().onOpenMediaSummary(MediaBookSummary(uploadWith(QStringLiteral("u-fixed"), true, false)));
  ASSERT_TRUE(waitUntil([&] { return !routes->opened.isEmpty(); }, "the reloaded upload"));
  int listAsked = 0;
  // The comparison adds one for a match and zero otherwise.
  for (const FakeRequest& request : fake.requests()) listAsked += request.path == QStringLiteral("/api/media/list");
  EXPECT_GE(listAsked, 1);
  EXPECT_EQ(routes->intents(), QStringList({"media:u-fixed"}));
  ASSERT_EQ(routes->mediaRoutes.size(), 1);
  ASSERT_TRUE(routes->mediaRoutes[0].item.has_value());
  // The server's copy, its stream against the service's address.
  ASSERT_TRUE(routes->mediaRoutes[0].item->previewUrl.has_value());
  EXPECT_TRUE(routes->mediaRoutes[0].item->previewUrl->endsWith(*fixed.previewUrl))
      << routes->mediaRoutes[0].item->previewUrl->toStdString();
  EXPECT_EQ(routes->mediaRoutes[0].subtitle, QStringLiteral("Аудио кітапбаян"));
  // The upload opens over the home without switching its tab.
  EXPECT_EQ(page.currentTab(), HomeRootTab::home);

  // Still nothing to play after the reload: the catalogue of every summary,
  // the media hub over the home.
  page.discoveryInputs().onOpenMediaSummary(MediaBookSummary(broken));
  // The first opening is still in the list, so the hub is the second entry.
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 2; }, "the media hub"));
  EXPECT_EQ(routes->intents(), QStringList({"media:u-fixed", "media-hub:"}));
  EXPECT_EQ(routes->opened[1].from.data(), &page);
  EXPECT_EQ(page.currentTab(), HomeRootTab::home);

  page.discoveryInputs().onOpenAllMediaSummaries();
  ASSERT_TRUE(waitUntil([&] { return routes->opened.size() == 3; }, "the media hub again"));
  EXPECT_EQ(routes->intents().last(), QStringLiteral("media-hub:"));
  EXPECT_EQ(page.currentTab(), HomeRootTab::home);
  // The hub is a guest's here, and what it loads fills the home's shelf.
  ASSERT_EQ(routes->hubs.size(), 2);
  // No one is signed in, so the hub is given no user.
  EXPECT_FALSE(routes->hubs[1].user.has_value());
  ASSERT_TRUE(routes->hubs[1].onBookSummaries);
  // Calls the hub's callback by hand, as if the hub had loaded one summary. The state then holds
  // exactly that one, with the id "u-fixed" turned into "upload_u-fixed".
  routes->hubs[1].onBookSummaries({MediaBookSummary(fixed)});
  ASSERT_EQ(page.homeState()->mediaBookSummaries().size(), 1);
  EXPECT_EQ(page.homeState()->mediaBookSummaries()[0].id(), QStringLiteral("upload_u-fixed"));
}

TEST_F(HomeDiscoveryActionsTest, AnUploadIsJudgedForTheHomesDetectedCountryAndOneThatCannotPlayIsExplained) {
  HomePage& page = make();
  // The home detected Kazakhstan; the shared look-up has since said China.
  cacheCountry(QStringLiteral("KZ"));
  // Makes the home settle its own country while the cache says Kazakhstan. It has to run before
  // the cache changes below, or the two would not differ.
  runTask(page.homeState()->maybeEnableChinaDefaultOffline());
  ASSERT_EQ(page.homeState()->detectedCountryCode(), std::optional<QString>(QStringLiteral("KZ")));
  cacheCountry(QStringLiteral("CN"));

  // A YouTube-only video plays outside China.
  page.discoveryInputs().onOpenMediaSummary(MediaBookSummary(uploadWith(QStringLiteral("yt"), false, true)));
  // If the opener asked the shared look-up, it would now hear China and the YouTube-only video
  // would not open.
  ASSERT_TRUE(waitUntil([&] { return !routes->opened.isEmpty(); }, "the video"));
  EXPECT_EQ(routes->intents(), QStringList({"media:yt"}));

  // An audio summary with only a video link has a source but nothing that
  // plays as audio.
  UploadedMediaItem audio = uploadWith(QStringLiteral("odd"), true, false);
  audio.youtubeUrl = QStringLiteral("https://www.youtube.invalid/watch?v=odd");
  page.discoveryInputs().onOpenMediaSummary(MediaBookSummary(audio));
  ASSERT_TRUE(waitUntil(
      [&] {
        // There may be no message bar yet, so the pointer is tested before its text is read.
        const MessageBar* bar = MessageBar::current(page.window());
        return bar && bar->message() == MediaCatalogNavigation::kUnavailableText;
      },
      "the unavailable message"));
  // Still only the video from before: the unplayable audio opened neither a player nor the media
  // hub.
  EXPECT_EQ(routes->opened.size(), 1);
  EXPECT_EQ(page.currentTab(), HomeRootTab::home);
}

TEST_F(HomeDiscoveryActionsTest, TheRecommendedCoursesAndMediaLeadTheBookSummaryShelf) {
  HomePage& page = make();
  runTask(tokens->writeToken(QStringLiteral("tok-1")));
  signIn(userWith("u1", {"reader"}));
  // The two items have different content types, so both a course and a media id have to find their
  // way into the one list.
  fake.route(
      QStringLiteral("GET"), QStringLiteral("/api/recommendations/feed"),
      FakeAnswer::json(Json{{"items", Json::array({
                                          Json{{"contentType", "course"}, {"contentId", "c6"}, {"title", "Курс"}},
                                          Json{{"contentType", "video"}, {"contentId", "m1"}, {"title", "Бейне"}},
                                      })}}));
  runTask(page.homeState()->refreshHomeRecommendations());
  // The ids are kept in the order of the feed: the course first, then the video.
  ASSERT_EQ(page.homeState()->recommendedCourseAndMediaIds(), QStringList({"c6", "m1"}));
  ASSERT_TRUE(waitUntil(
      [&] {
        return *page.discoveryInputs().recommendedMediaIds == QList<QString>({"c6", "m1"});
      },
      "the course and media ids handed to the feed"));
  // Keeps the list handed over so far, for comparison after the shelf changes.
  const FeedList<QString> handed = page.discoveryInputs().recommendedMediaIds;

  QList<MediaBookSummary> shelf;
  // Eight courses and two uploads, with c6 seventh and m1 last. Neither would lead the shelf by
  // its place in the list, so only the recommendation can bring them to the front.
  for (int i = 0; i < 8; ++i) {
    Course course;
    course.courseId = QStringLiteral("c%1").arg(i);
    course.title = QStringLiteral("Кітапбаян: %1").arg(i);
    shelf << MediaBookSummary(course);
  }
  shelf << MediaBookSummary(uploadWith(QStringLiteral("m0"), true, true))
        << MediaBookSummary(uploadWith(QStringLiteral("m1"), true, true));
  page.homeState()->updateMediaBookSummaries(shelf);
  const auto chosen = [&] { return page.discoveryView()->state()->selectedMediaSummaries(); };
  ASSERT_TRUE(waitUntil([&] { return chosen().size() >= 2; }, "the book-summary shelf"));
  QStringList lead = {chosen()[0].id(), chosen()[1].id()};
  // Which of the two comes first is left open: sorting makes c6 before m1 and m1 before c6 pass
  // alike.
  lead.sort();
  EXPECT_EQ(lead, QStringList({"course_c6", "upload_m1"}));

  // The same ids stay the same list for the feed.
  page.homeState()->updateMediaBookSummaries(shelf.mid(1));
  letEventsRun(10);
  EXPECT_EQ(page.discoveryInputs().recommendedMediaIds, handed);
}

TEST_F(HomeDiscoveryActionsTest, APageThatClosesAfterTheRootScreenChangesNothing) {
  HomePage& page = make();
  routes->holding = Completion<void>();
  page.openArticle(articleWith("a1"));
  // A copy and not a reference, because the page that owns the inputs is destroyed two steps
  // below.
  HomeDiscoveryInputs in = page.discoveryInputs();
  ASSERT_EQ(routes->opened.size(), 1);
  // The page goes while its reader is still open, so the code waiting for the close wakes up
  // without it.
  home.reset();
  routes->holding->complete();
  letEventsRun(20);
  // Actions kept past the root screen do nothing.
  in.onOpenBook(bookWith("b1"));
  in.onOpenSearch();
  letEventsRun(20);
  // The one opening is the article from before. The kept book and search actions find the page
  // gone and open nothing.
  EXPECT_EQ(routes->opened.size(), 1);
}

}  // namespace
}  // namespace maralen::testing
