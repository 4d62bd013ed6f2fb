// Screens open by intent through the one routes object: the home asks the
// routes for every screen it leads to, a fake installed by the test hears
// each intent with the very book record handed on, the root installs the
// application's routes unless a test did, and the application's routes
// open the screens that exist and the placeholder page for the others.
#include "screens/root/app_routes.h"

#include "controllers/reader/word_viewer_screen_state.h"
#include "screens/bookshelf/book_downloading_animation_screen.h"
#include "screens/reader/word_viewer_screen.h"
#include "screens/root/home_page.h"
#include "screens/root/home_tab_stand_ins.h"
#include "screens/root/my_app.h"
#include "support/recording_routes.h"
#include "widgets/app_navigator.h"
#include "widgets/placeholder_page.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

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
  // The ways into the sign-in screens and the bookshelf live on the profile
  // tab; the demo book on the home.
  home->selectTab(HomeRootTab::profile);
  auto* profile = qobject_cast<ProfileStandIn*>(home->tabView(HomeRootTab::profile));
  ASSERT_NE(profile, nullptr);
  const struct {
    QPushButton* button;
    QString intent;
    QWidget* from;
  } ways[] = {
      {profile->loginButton(), "sign-in:", profile},
      {profile->registerButton(), "registration:", profile},
      {profile->bookshelfButton(), "bookshelf:", profile},
      {home->demoBookButton(), "reader:demo-abai", home},
  };
  for (const auto& way : ways) {
    routes.opened.clear();
    way.button->click();
    EXPECT_EQ(routes.intents(), QStringList({way.intent}));
    ASSERT_EQ(routes.opened.size(), 1);
    EXPECT_EQ(routes.opened.front().from, way.from);
  }
  // The home itself pushed nothing.
  EXPECT_EQ(navigator->depth(), 0);
  ASSERT_TRUE(routes.opened.front().book);
  EXPECT_EQ(routes.opened.front().book->title, QStringLiteral("Қара сөздер"));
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
      {"author", [&] { return routes.openAuthor(root, {QStringLiteral("Абай Құнанбайұлы")}); },
       "maralen::PlaceholderPage", QStringLiteral("Абай Құнанбайұлы")},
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
      {"media",
       [&] {
         return routes.openMedia(root, {QStringLiteral("m1"), QStringLiteral("Күй"), true});
       },
       "maralen::PlaceholderPage", QStringLiteral("Күй")},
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
