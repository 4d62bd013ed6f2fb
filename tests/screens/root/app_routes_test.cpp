// Screens open by intent through the one routes object: the home asks the
// routes for every screen it leads to, a fake installed by the test hears
// each intent with the very book record handed on, the root installs the
// application's routes unless a test did, and the application's routes
// open the screens that exist and the placeholder page for the others. The
// profile tab is the real profile screen: sign-in and registration from its
// guest prompt, the settings and my courses from its menu. The media tab is
// the songs screen's stand-in, whose banner opens the media hub as a page.
#include "screens/root/app_routes.h"

#include "controllers/media/media_hub_state.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "screens/bookshelf/book_downloading_animation_screen.h"
#include "screens/home/home_search_screen.h"
#include "screens/media/media_hub_screen.h"
#include "screens/profile/profile_screen.h"
#include "screens/reader/word_viewer_screen.h"
#include "screens/root/home_page.h"
#include "screens/root/home_tab_stand_ins.h"
#include "screens/root/my_app.h"
#include "storage/prefs_store.h"
#include "support/recording_routes.h"
#include "widgets/app_navigator.h"
#include "widgets/home_discovery_view.h"
#include "widgets/placeholder_page.h"
#include "widgets/profile/profile_login_prompt.h"
#include "widgets/profile/profile_menu_section.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>

#include <functional>

namespace maralen::testing {
namespace {

class AppRoutesTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    pages = std::make_unique<QStackedWidget>();
    pages->resize(480, 820);
    navigator = std::make_unique<AppNavigator>(pages.get());
    root = new QWidget;
    pages->addWidget(root);
  }
  void TearDown() override {
    navigator.reset();
    pages.reset();
    StartupViewsTest::TearDown();
  }
  // Closes the screen on top and waits until its opening has completed.
  void closeTop(QCoro::Task<void>& opening) {
    QWidget* top = navigator->top();
    ASSERT_NE(top, root);
    AppNavigator::pop(top);
    ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, "the opening to complete"));
  }

  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  QWidget* root = nullptr;
};

TEST_F(AppRoutesTest, TheHomeOpensEveryScreenThroughTheRoutes) {
  SettingsController& settings = makeSettings(false);
  RecordingRoutes& routes = RecordingRoutes::install();
  auto* home = new HomePage(&settings);
  pages->addWidget(home);
  // The ways into the sign-in screens are the guest prompt's on the profile
  // tab; the home's feed, which makes its header once it is shown, opens the
  // catalogue and the reader's books.
  pages->setCurrentWidget(home);
  pages->show();
  ASSERT_TRUE(waitUntil([&] { return home->discoveryView()->tabSegment(2) != nullptr; }, "the feed's header"));
  HomeDiscoveryView* feed = home->discoveryView();
  home->selectTab(HomeRootTab::profile);
  auto* profile = qobject_cast<ProfileScreen*>(home->tabView(HomeRootTab::profile));
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !profile->state()->isLoading() && profile->state()->pendingWork() == 0; },
                        "the profile to load"));
  ASSERT_FALSE(profile->state()->isSignedIn());
  ASSERT_NE(feed->tabSegment(2), nullptr);
  const struct {
    QAbstractButton* button;
    QString intent;
    QWidget* from;
  } ways[] = {
      {profile->loginPrompt()->loginButton(), "sign-in:", profile},
      {profile->loginPrompt()->registerButton(), "registration:", profile},
      {feed->tabSegment(1), "bookshelf:", home},
      {feed->tabSegment(2), "bookshelf:Менің кітаптарым", home},
  };
  for (const auto& way : ways) {
    routes.opened.clear();
    way.button->click();
    ASSERT_TRUE(waitUntil([&] { return !routes.opened.empty(); }, "the intent"));
    EXPECT_EQ(routes.intents(), QStringList({way.intent}));
    ASSERT_EQ(routes.opened.size(), 1);
    EXPECT_EQ(routes.opened.front().from, way.from);
  }
  // The home itself pushed nothing.
  EXPECT_EQ(navigator->depth(), 0);
  ASSERT_EQ(routes.shelves.size(), 2);
  EXPECT_TRUE(routes.shelves.back().myBooksOnly);
}

TEST_F(AppRoutesTest, TheSignedInProfileOpensTheSettingsAndMyCoursesFromItsMenu) {
  SettingsController& settings = makeSettings(false);
  RecordingRoutes& routes = RecordingRoutes::install();
  const Json user{{"id", "u-7"}, {"username", "Айгерім"}};
  const QByteArray claims = dumpJson(Json{{"sub", "u-7"}, {"exp", clock.clock.nowMs() / 1000 + 3600}})
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  runTask(tokens->writeToken(QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(claims) +
                             QStringLiteral(".c2ln")));
  ASSERT_TRUE(runTask(PrefsStore(prefs).setString(QStringLiteral("user_data"), QString::fromUtf8(dumpJson(user)))));
  fake.route("GET", "/api/User/profile", FakeAnswer::json(user));
  QList<QWidget*> settingsOver;
  SettingsController::setSettingsDialogOpener(
      [&settingsOver](SettingsController&, QWidget* parent) { settingsOver << parent; });
  auto* home = new HomePage(&settings);
  pages->addWidget(home);
  home->selectTab(HomeRootTab::profile);
  auto* profile = qobject_cast<ProfileScreen*>(home->tabView(HomeRootTab::profile));
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(waitUntil([&] { return profile->state()->isSignedIn() && profile->state()->pendingWork() == 0; },
                        "the signed-in profile"));
  const QList<ProfileMenuItem*>& rows = profile->menuSection()->items();
  ASSERT_EQ(rows.size(), 6);
  rows[3]->click();
  EXPECT_EQ(settingsOver, QList<QWidget*>({profile}));
  rows[0]->click();
  ASSERT_TRUE(waitUntil([&] { return !routes.opened.empty(); }, "my courses"));
  EXPECT_EQ(routes.intents(), QStringList({"my-courses:"}));
  EXPECT_EQ(routes.opened.front().from, profile);
  SettingsController::setSettingsDialogOpener(nullptr);
  profile->state()->dispose();
  ASSERT_TRUE(waitUntil([&] { return profile->state()->pendingWork() == 0; }, "the profile's work to end"));
}

// Until the songs screen arrives the media tab is its stand-in, whose
// banner opens the media hub as a page over the root: with the tab's user,
// handing what it loads to the home's shelf, and Back returns to the tab.
TEST_F(AppRoutesTest, TheMediaTabsBannerOpensTheHubAsAPageAndBackReturns) {
  SettingsController& settings = makeSettings(false);
  fake.route("GET", "/api/media/categories", FakeAnswer::json(Json::array()));
  fake.route("GET", "/api/media/list", FakeAnswer::json(Json::array()));
  fake.route(
      "GET", "/api/Course",
      FakeAnswer::json(Json{
          {"items",
           {{{"courseId", "c1"},
             {"title", "Кітапбаян: Абай жолы"},
             {"isPublished", true},
             {"createdAt", "2026-01-10T00:00:00Z"},
             {"standaloneContents", {{{"contentId", "l1"}, {"contentType", "Audio"}, {"isPublished", true}}}}}}}}));
  Routes::install(std::make_unique<AppRoutes>(&settings));
  auto* home = new HomePage(&settings);
  pages->addWidget(home);
  pages->setCurrentWidget(home);
  pages->show();
  home->selectTab(HomeRootTab::media);
  auto* stand = qobject_cast<MediaTabStandIn*>(home->tabView(HomeRootTab::media));
  ASSERT_NE(stand, nullptr);
  EXPECT_EQ(stand->titleView()->text(), QStringLiteral("Медия"));
  EXPECT_FALSE(stand->mediaArgs().user.has_value());
  ASSERT_NE(stand->openButton(), nullptr);
  EXPECT_EQ(stand->openButton()->text(), QStringLiteral("Өту"));
  EXPECT_EQ(navigator->depth(), 0);

  // A tap on the banner's text opens as its button does.
  QWidget* line = stand->banner()->findChild<QWidget*>(QStringLiteral("MediaTabBannerLine"));
  ASSERT_NE(line, nullptr);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const QPointF at(line->width() / 2.0, line->height() / 2.0);
    QMouseEvent event(type, at, line->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(line, &event);
  }
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }, "the hub pushed"));
  auto* hub = qobject_cast<MediaHubScreen*>(navigator->top());
  ASSERT_NE(hub, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !hub->state()->isLoading() && hub->state()->pendingWork() == 0; }, "the hub"));
  ASSERT_TRUE(waitUntil([&] { return home->homeState()->mediaBookSummaries().size() == 1; }, "the home's shelf"));
  EXPECT_EQ(home->homeState()->mediaBookSummaries()[0].id(), QStringLiteral("course_c1"));
  ASSERT_NE(hub->backButton(), nullptr);
  EXPECT_TRUE(hub->backButton()->isVisible());
  hub->backButton()->click();
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 0; }, "back on the tab"));
  EXPECT_EQ(pages->currentWidget(), home);
  EXPECT_EQ(home->currentTab(), HomeRootTab::media);

  // Its button, by the keyboard, opens the hub again.
  stand->openButton()->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(stand->openButton(), &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(stand->openButton(), &release);
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }, "the hub again"));
  hub = qobject_cast<MediaHubScreen*>(navigator->top());
  ASSERT_NE(hub, nullptr);
  ASSERT_TRUE(waitUntil([&] { return hub->state()->pendingWork() == 0; }, "the hub's work"));
  // Escape goes back as the arrow does.
  hub->backButton()->setFocus();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(hub->backButton(), &escape);
  QKeyEvent escaped(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(hub->backButton(), &escaped);
  ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 0; }, "closed by Escape"));
  EXPECT_EQ(home->currentTab(), HomeRootTab::media);
}

TEST_F(AppRoutesTest, TheRootInstallsTheApplicationsRoutesUnlessATestDid) {
  SettingsController& settings = makeSettings(false);
  EXPECT_FALSE(Routes::isInstalled());
  {
    QWidget window;
    new MyApp(&settings, &window);
    ASSERT_TRUE(Routes::isInstalled());
    EXPECT_NE(dynamic_cast<AppRoutes*>(&Routes::current()), nullptr);
  }
  RecordingRoutes& fake = RecordingRoutes::install();
  QWidget window;
  new MyApp(&settings, &window);
  EXPECT_EQ(&Routes::current(), &fake);
}

TEST_F(AppRoutesTest, ABookOpensItsDownloadPageOrItsReaderWithTheSameRecord) {
  SettingsController& settings = makeSettings(false);
  AppRoutes routes(&settings);
  // Left hidden: a download page starts its download when first shown, and
  // what it opens is all this test looks at.
  const struct {
    bool downloaded;
    const char* screen;
  } cases[] = {{false, "maralen::BookDownloadingAnimationScreen"}, {true, "maralen::WordViewerScreen"}};
  for (const auto& c : cases) {
    auto book = std::make_shared<BookModel>();
    book->id = QStringLiteral("b1");
    book->title = QStringLiteral("Абай жолы");
    book->isDownloaded = c.downloaded;
    auto opening = routes.openBook(root, book);
    QWidget* top = navigator->top();
    ASSERT_NE(top, nullptr) << c.screen;
    EXPECT_STREQ(top->metaObject()->className(), c.screen);
    if (auto* page = qobject_cast<BookDownloadingAnimationScreen*>(top)) {
      EXPECT_EQ(&page->state()->book(), book.get());
    }
    if (auto* reader = qobject_cast<WordViewerScreen*>(top)) {
      EXPECT_EQ(reader->state()->book(), book);
    }
    EXPECT_FALSE(opening.isReady());
    closeTop(opening);
  }
}

TEST_F(AppRoutesTest, EachIntentOpensItsScreenOrThePlaceholderUntilItExists) {
  SettingsController& settings = makeSettings(false);
  AppRoutes routes(&settings);
  pages->show();
  // The unified search loads its corpus at once: empty lists, so every load
  // ends (a refused course list would wait for its retry).
  fake.route("GET", "/api/Books", FakeAnswer::json(Json::array()));
  fake.route("GET", "/api/Articles", FakeAnswer::json(Json::array()));
  fake.route("GET", "/api/Course", FakeAnswer::json(Json{{"items", Json::array()}}));
  Course course;
  course.courseId = QStringLiteral("c1");
  course.title = QStringLiteral("Қазақ әдебиеті");
  const struct {
    const char* what;
    std::function<QCoro::Task<void>()> open;
    const char* screen;
    QString title;  // the placeholder's
  } cases[] = {
      {"sign-in", [&] { return routes.openSignIn(root); }, "maralen::LoginScreen", {}},
      {"registration", [&] { return routes.openRegistration(root); }, "maralen::RegisterScreen", {}},
      {"author",
       [&] { return routes.openAuthor(root, {QStringLiteral("Абай Құнанбайұлы")}); },
       "maralen::AuthorProfileScreen",
       {}},
      {"article",
       [&] {
         return routes.openArticle(root, {QStringLiteral("a1"), QStringLiteral("Жаңа мақала")});
       },
       "maralen::ArticleReaderScreen",
       {}},
      {"article list",
       [&] {
         return routes.openSpecialArticles(root, {{}, QStringLiteral("story")});
       },
       "maralen::SpecialArticlesScreen",
       {}},
      {"course",
       [&] {
         return routes.openCourse(root, {QStringLiteral("c1"), course});
       },
       "maralen::CourseDetailScreen",
       {}},
      {"lesson",
       [&] {
         LessonRoute lesson;
         lesson.courseId = QStringLiteral("c1");
         lesson.courseTitle = QStringLiteral("Қазақ әдебиеті");
         return routes.openLesson(root, lesson);
       },
       "maralen::PlaceholderPage", QStringLiteral("Қазақ әдебиеті")},
      {"unified search", [&] { return routes.openUnifiedSearch(root, {}); }, "maralen::HomeSearchScreen", {}},
      {"media",
       [&] {
         return routes.openMedia(root, {QStringLiteral("m1"), QStringLiteral("Күй"), true});
       },
       "maralen::PlaceholderPage", QStringLiteral("Күй")},
      {"media hub", [&] { return routes.openMediaHub(root, {}); }, "maralen::MediaHubScreen", {}},
  };
  for (const auto& c : cases) {
    auto opening = c.open();
    QWidget* top = navigator->top();
    ASSERT_NE(top, nullptr) << c.what;
    EXPECT_STREQ(top->metaObject()->className(), c.screen) << c.what;
    if (auto* placeholder = qobject_cast<PlaceholderPage*>(top)) {
      EXPECT_EQ(placeholder->titleView()->text(), c.title) << c.what;
      EXPECT_FALSE(placeholder->lineView()->text().isEmpty()) << c.what;
    }
    EXPECT_FALSE(opening.isReady()) << c.what;
    if (auto* search = qobject_cast<HomeSearchScreen*>(top)) {
      ASSERT_TRUE(waitUntil([&] { return search->state()->pendingWork() == 0; }, "the search corpus"));
    }
    if (auto* hub = qobject_cast<MediaHubScreen*>(top)) {
      ASSERT_TRUE(
          waitUntil([&] { return !hub->state()->isLoading() && hub->state()->pendingWork() == 0; }, "the hub's load"));
    }
    closeTop(opening);
    EXPECT_EQ(navigator->depth(), 0) << c.what;
  }

  // From a view that no page stack holds, nothing opens and the opening
  // completes at once.
  QWidget loose;
  auto nowhere = routes.openSignIn(&loose);
  EXPECT_TRUE(nowhere.isReady());
  EXPECT_EQ(navigator->depth(), 0);
}

TEST_F(AppRoutesTest, WithoutInstalledRoutesEveryIntentShowsThePlaceholder) {
  makeSettings(false);
  ASSERT_FALSE(Routes::isInstalled());
  pages->show();
  auto book = std::make_shared<BookModel>();
  book->id = QStringLiteral("b2");
  book->title = QStringLiteral("Қан мен тер");
  auto opening = Routes::current().openBook(root, book);
  auto* placeholder = qobject_cast<PlaceholderPage*>(navigator->top());
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->titleView()->text(), QStringLiteral("Қан мен тер"));
  // Its way back closes it.
  auto* back = placeholder->findChild<QPushButton*>(QStringLiteral("PlaceholderBack"));
  ASSERT_NE(back, nullptr);
  back->click();
  ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, "the placeholder to close"));
  EXPECT_EQ(navigator->depth(), 0);
}

}  // namespace
}  // namespace maralen::testing
