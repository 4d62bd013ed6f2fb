// The home page's plain rows, filled from the stored preview before any
// request, in both scripts and both themes. The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder) to
// be looked at.
#include "screens/root/home_rows_list.h"

#include "controllers/home/home_page_state.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/root/home_page.h"
#include "services/book_local_db.h"
#include "services/client_chain_fixture.h"
#include "storage/prefs_store.h"
#include "support/startup_test_access.h"
#include "theme/app_theme.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// An unset variable and one set to nothing both arrive here as an empty string, so either leads to
// the "screenshots" folder under the temporary path.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

// Both books share this one picture: the test compares their titles, not their covers.
const char* kCover = "assets/offline/images/books/7a1c9e40-2d3b-4f5a-8b6c-1e2f3a4b5c01.png";

// The stored preview, in the shape SetUp writes to the preferences. The counts the test expects
// come from here: four filled lists give four rows, and two books, two articles and one story
// article give five tiles. A list or an entry added here changes those numbers too.
Json preview() {
  // A null type leaves the "articleType" key out altogether instead of storing a null. Only "s1"
  // is given one.
  const auto article = [](const char* id, const char* title, const char* day, const char* type) {
    Json a{{"id", id}, {"title", title}, {"createdAt", day}};
    if (type) a["articleType"] = type;
    return a;
  };
  return Json{
      {"generatedAt", "2025-03-20T08:00:00.000Z"},
      {"books",
       Json::array(
           {Json{{"id", "b1"}, {"title", "Абай жолы"}, {"thumbnailUrl", kCover}, {"createdAt", "2025-03-02T00:00:00Z"}},
            Json{{"id", "b2"},
                 {"title", "Қан мен тер"},
                 {"thumbnailUrl", kCover},
                 {"createdAt", "2025-03-01T00:00:00Z"}}})},
      {"categories", Json::array({Json{{"id", "k1"}, {"name", "Поэзия"}}, Json{{"id", "k2"}, {"name", "Проза"}}})},
      {"articles", Json::array({article("a1", "Дала мен қала", "2025-03-05T00:00:00Z", nullptr),
                                article("a2", "<b>Тіл</b> туралы ой", "2025-03-04T00:00:00Z", nullptr)})},
      {"storyArticles", Json::array({article("s1", "Ертегі кеші", "2025-03-03T00:00:00Z", "story")})},
  };
}

class HomeRowsListTest : public ClientChainTest {
 protected:
  // The base class goes first, since the fake server and the preferences used below come from it.
  // A failed ASSERT in here keeps the test's body from running at all.
  void SetUp() override {
    ClientChainTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // Without this family Qt would quietly draw the text in some other face, and the pictures
    // would show the wrong letters without a test failing.
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    // The 503 with an empty object carries no books or articles, so rows that do appear were not
    // filled from this answer.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
    OfflineSnapshotServiceTestAccess::setAssetFolder(OfflineSnapshotServiceTestAccess::sourceAssets());
    // The preview is stored as JSON text, and runTask finishes the write before any page is made.
    // A page started earlier would find nothing to fill its rows from.
    ASSERT_TRUE(runTask(PrefsStore(prefs).setString(QString::fromLatin1(OfflineSnapshotService::kHomePreviewKey),
                                                    QString::fromStdString(preview().dump()))));
  }
};

// Keeps the order of the rows, so comparing the result with a list checks their sequence as well
// as their presence.
QStringList keysOf(const QList<HomeRowsList::Row>& rows) {
  QStringList keys;
  for (const HomeRowsList::Row& row : rows) keys << row.key;
  return keys;
}

// Runs four rounds, light and dark with each script. Every round makes a page of its own, while
// the settings are one shared instance that carries over from round to round, so both values are
// set again each time.
TEST_F(HomeRowsListTest, TheRowsOfThePreviewInBothScriptsAndThemes) {
  SettingsController& settings = SettingsController::instance();
  for (const bool dark : {false, true}) {
    for (const bool tote : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (tote ? "tote" : "cyrillic"));
      runTask(settings.setDarkMode(dark));
      runTask(settings.setUseToteScript(tote));
      HomePage home(&settings);
      home.resize(1000, 760);
      home.show();
      EXPECT_TRUE(home.rowsList()->isHidden());  // nothing until the program starts the home
      // Forgets what was asked up to now, earlier rounds included, so the record checked below
      // starts with this page's start.
      fake.clearRequests();
      // What had been asked when the rows were filled (the covers the tiles
      // then show are cached in the background afterwards).
      std::optional<QList<FakeRequest>> askedWhenFilled;
      // Only the first signal takes the record; later ones find it set and leave it. The optional
      // keeps "never signalled" apart from "signalled with nothing asked", and only the former
      // fails below.
      QObject::connect(home.homeState(), &HomePageState::booksChanged, home.homeState(), [&] {
        if (!askedWhenFilled) askedWhenFilled = fake.requests();
      });
      // The connection above has to exist by now, or the first filling could pass without being
      // recorded.
      home.startHome();
      ASSERT_TRUE(waitUntil([&] { return home.rowsList()->rows().size() == 4; }, "the preview's rows"));
      ASSERT_TRUE(askedWhenFilled.has_value());
      // The settings' region default and the read-server check may still be
      // on their way, and the covers an earlier round's tiles showed are
      // still being cached; nothing else may have been asked.
      for (const FakeRequest& request : *askedWhenFilled)
        if (!request.path.contains(u"region") && request.path != u"/health" && !request.path.startsWith(u"/uploads/"))
          ADD_FAILURE() << "a request: " << request.path.toStdString();
      EXPECT_EQ(keysOf(home.rowsList()->rows()), QStringList({"books", "categories", "articles", "storyArticles"}));
      EXPECT_EQ(home.rowsList()->rows()[0].titles, QStringList({"Абай жолы", "Қан мен тер"}));
      // Outside markup stays text.
      EXPECT_EQ(home.rowsList()->rows()[2].titles.last(), QStringLiteral("<b>Тіл</b> туралы ой"));
      EXPECT_FALSE(home.rowsList()->isHidden());

      const QList<ToteText*> names = home.rowsList()->findChildren<ToteText*>(QStringLiteral("HomeRowName"));
      ASSERT_EQ(names.size(), 4);
      // The same Cyrillic text is expected in both scripts: text() gives the source text, and
      // hasToteScript() tells how it is shown.
      EXPECT_EQ(names[0]->text(), QStringLiteral("Кітаптар"));
      EXPECT_EQ(names[0]->hasToteScript(), tote);
      // Books and articles show as tiles with their titles; the other rows
      // as a line of titles.
      const QList<ToteText*> titles = home.rowsList()->findChildren<ToteText*>(QStringLiteral("HomeRowTitles"));
      // Of the four rows only the categories are a line of titles, hence one.
      ASSERT_EQ(titles.size(), 1);
      EXPECT_EQ(titles[0]->hasToteScript(), tote);
      EXPECT_EQ(titles[0]->shownDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      const QList<ToteText*> items = home.rowsList()->findChildren<ToteText*>(QStringLiteral("HomeRowItemTitle"));
      // Two books, two articles and one story article.
      ASSERT_EQ(items.size(), 5);
      for (const ToteText* item : items) {
        EXPECT_EQ(item->hasToteScript(), tote);
        EXPECT_EQ(item->shownDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      }

      // Lets events already posted, such as layout requests, take effect before the page is drawn.
      QCoreApplication::processEvents();
      const QImage picture = home.grab().toImage();
      const QColor ground = AppTheme::forMode(dark).surfaces.ground;
      // A pixel near the bottom left corner, where the page's bare ground should show in the
      // theme's own colour.
      EXPECT_EQ(QColor(picture.pixel(2, picture.height() - 3)).rgb(), ground.rgb());
      // Theme and script are both in the name, as in "home-rows-dark-tote.png", so no round
      // overwrites another's picture.
      const QString name =
          QStringLiteral("home-rows-%1-%2.png").arg(dark ? "dark" : "light", tote ? "tote" : "cyrillic");
      ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name)));
      // The state is disposed while the page still exists, then the loop moves the test's clock
      // and the event loop on until the queue and the pending work are done. The limit of 2,000
      // turns makes work that never ends fail the check below instead of hanging the test.
      home.homeState()->dispose();
      for (int i = 0;
           i < 2'000 && (home.homeState()->backgroundQueue().isDraining() || home.homeState()->pendingWork() > 0);
           ++i) {
        clock->advance(200);
        letEventsRun(1);
      }
      EXPECT_EQ(home.homeState()->pendingWork(), 0);
      runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
      letEventsRun(20);
    }
  }
}

}  // namespace
}  // namespace maralen::testing
