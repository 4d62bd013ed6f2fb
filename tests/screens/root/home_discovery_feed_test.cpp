// The home tab's discovery feed, filled from the stored preview before any
// request, in both scripts and both themes. The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder) to
// be looked at.
#include "controllers/home/home_discovery_view_state.h"
#include "controllers/home/home_page_state.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/root/home_page.h"
#include "services/book_local_db.h"
#include "services/client_chain_fixture.h"
#include "storage/prefs_store.h"
#include "support/startup_test_access.h"
#include "theme/app_theme.h"
#include "widgets/home_discovery_view.h"
#include "widgets/tote_text.h"

#include <QScrollArea>
#include <QScrollBar>

#include <QDir>
#include <QFontDatabase>
#include <QImage>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// An unset variable and an empty one read the same here, so both lead to the temporary folder. The
// chosen path goes through AppPaths::ensure before a picture is saved into it.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

const char* kCover = "assets/offline/images/books/7a1c9e40-2d3b-4f5a-8b6c-1e2f3a4b5c01.png";

// The stored feed that the assertions below count on: six books, two articles and one story. Just
// "b1" carries a categoryId, "k3", so the section named after that category must hold that one
// book. The title of "a2" holds markup on purpose.
Json preview() {
  const auto article = [](const char* id, const char* title, const char* day, const char* type) {
    Json a{{"id", id}, {"title", title}, {"createdAt", day}};
    // A null type leaves the key out instead of storing a JSON null: "a1" and "a2" have no
    // articleType at all, while "s1" has "story".
    if (type) a["articleType"] = type;
    return a;
  };
  return Json{
      {"generatedAt", "2025-03-20T08:00:00.000Z"},
      {"books",
       Json::array(
           {Json{{"id", "b1"},
                 {"title", "Абай жолы"},
                 {"categoryId", "k3"},
                 {"thumbnailUrl", kCover},
                 {"createdAt", "2025-03-02T00:00:00Z"}},
            Json{{"id", "b2"},
                 {"title", "Қан мен тер"},
                 {"thumbnailUrl", kCover},
                 {"createdAt", "2025-03-01T00:00:00Z"}},
            Json{{"id", "b3"},
                 {"title", "Көшпенділер"},
                 {"thumbnailUrl", kCover},
                 {"createdAt", "2025-02-28T00:00:00Z"}},
            Json{{"id", "b4"}, {"title", "Ақбілек"}, {"thumbnailUrl", kCover}, {"createdAt", "2025-02-27T00:00:00Z"}},
            Json{{"id", "b5"},
                 {"title", "Қараш-Қараш"},
                 {"thumbnailUrl", kCover},
                 {"createdAt", "2025-02-26T00:00:00Z"}},
            Json{
                {"id", "b6"}, {"title", "Ботагөз"}, {"thumbnailUrl", kCover}, {"createdAt", "2025-02-25T00:00:00Z"}}})},
      {"categories", Json::array({Json{{"id", "k1"}, {"name", "Поэзия"}}, Json{{"id", "k2"}, {"name", "Проза"}},
                                  Json{{"id", "k3"}, {"name", "Қазақ әдебиеті"}}})},
      {"articles", Json::array({article("a1", "Дала мен қала", "2025-03-05T00:00:00Z", nullptr),
                                article("a2", "<b>Тіл</b> туралы ой", "2025-03-04T00:00:00Z", nullptr)})},
      {"storyArticles", Json::array({article("s1", "Ертегі кеші", "2025-03-03T00:00:00Z", "story")})},
  };
}

class HomeDiscoveryFeedTest : public ClientChainTest {
 protected:
  // The base class comes first, since the lines below use its `fake` and `prefs`. The preview is
  // stored here, before a test makes its page, so it is in place when the home starts.
  void SetUp() override {
    ClientChainTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // Qt would quietly draw with another family if this one were missing, and the pictures would
    // mislead. Stopping here names the package to install instead.
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    // A request that reaches the fallback gets status 503 and an empty object, so it can't supply
    // the lists; what the feed shows must come from the stored preview.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
    OfflineSnapshotServiceTestAccess::setAssetFolder(OfflineSnapshotServiceTestAccess::sourceAssets());
    // The JSON is dumped as UTF-8 and fromStdString reads UTF-8, so the Kazakh titles survive the
    // trip. The key is the service's own constant, which keeps the test in step with it.
    ASSERT_TRUE(runTask(PrefsStore(prefs).setString(QString::fromLatin1(OfflineSnapshotService::kHomePreviewKey),
                                                    QString::fromStdString(preview().dump()))));
  }
};

// A null section gives an empty list, so a wait can poll for a section that is not built yet. The
// search covers nested children, and its order need not be the order on screen.
QStringList textsOf(QWidget* section, const char* name) {
  QStringList out;
  if (!section) return out;
  for (const ToteText* text : section->findChildren<ToteText*>(QString::fromLatin1(name))) out << text->text();
  return out;
}

TEST_F(HomeDiscoveryFeedTest, TheFeedOfThePreviewInBothScriptsAndThemes) {
  SettingsController& settings = SettingsController::instance();
  // The settings are one shared instance, so each round sets both values before it makes its page.
  // All four rounds read the same stored preview.
  for (const bool dark : {false, true}) {
    for (const bool tote : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (tote ? "tote" : "cyrillic"));
      runTask(settings.setDarkMode(dark));
      runTask(settings.setUseToteScript(tote));
      HomePage home(&settings);
      home.resize(1000, 760);
      home.show();
      HomeDiscoveryView* feed = home.discoveryView();
      EXPECT_TRUE(home.discoveryInputs().books->isEmpty());  // nothing until the program starts the home
      // Drops what was asked while the page was being made, and in earlier rounds, so the list
      // below starts at startHome().
      fake.clearRequests();
      // What had been asked when the feed was filled (the covers are cached
      // in the background afterwards).
      std::optional<QList<FakeRequest>> askedWhenFilled;
      // Connected before startHome() so that the first change can't be missed. Later changes leave
      // the copy alone; by then it could hold requests made after the feed was filled.
      QObject::connect(home.homeState(), &HomePageState::booksChanged, home.homeState(), [&] {
        if (!askedWhenFilled) askedWhenFilled = fake.requests();
      });
      home.startHome();
      ASSERT_TRUE(waitUntil(
          [&] {
            const HomeDiscoveryInputs& in = home.discoveryInputs();
            return in.books->size() == 6 && in.articles->size() == 2 && in.stories->size() == 1;
          },
          "the preview's lists"));
      ASSERT_TRUE(askedWhenFilled.has_value());
      // Before the feed is filled, only region lookups, the health check and paths under /uploads/
      // may be asked for. A different path means the feed waited on, or raced with, the network.
      for (const FakeRequest& request : *askedWhenFilled)
        if (!request.path.contains(u"region") && request.path != u"/health" && !request.path.startsWith(u"/uploads/"))
          ADD_FAILURE() << "a request: " << request.path.toStdString();
      // Every section made, down to the footer; near the end of the feed
      // the home warms more book covers.
      EXPECT_EQ(home.homeState()->coverBudget(), HomePageState::kInitialCoverBudget);
      // The scroll bar signals its new value within setValue(), and no events run before the next
      // check, so the larger budget has to be set during this call.
      feed->scrollArea()->verticalScrollBar()->setValue(feed->scrollArea()->verticalScrollBar()->maximum());
      EXPECT_EQ(home.homeState()->coverBudget(), 6);
      ASSERT_TRUE(waitUntil([&] { return feed->isSectionBuilt(QStringLiteral("footer")); }, "the whole feed"));
      // Sections made before their lists came are made again, a section a
      // turn.
      ASSERT_TRUE(waitUntil(
          [&] {
            return !textsOf(feed->section(QStringLiteral("articles")), "DiscoveryItemTitle").isEmpty() &&
                   !textsOf(feed->section(QStringLiteral("stories")), "DiscoveryItemTitle").isEmpty();
          },
          "the articles and stories made again with their lists"));
      letEventsRun(20);
      const HomeDiscoveryViewState& state = *feed->state();
      // The selection is keyed by the category's name, not its id, and its values are book ids:
      // "k3" leads to its name, and that to "b1".
      EXPECT_EQ(state.selection().value(QStringLiteral("Қазақ әдебиеті")), QStringList({"b1"}));
      EXPECT_EQ(textsOf(feed->section(QStringLiteral("Қазақ әдебиеті")), "DiscoveryItemTitle"),
                QStringList({"Абай жолы"}));
      // Outside markup stays text.
      QStringList articles = textsOf(feed->section(QStringLiteral("articles")), "DiscoveryItemTitle");
      // Sorted because the child order is not what is tested. "<" comes before the Cyrillic
      // letters, so the title with markup is expected first.
      articles.sort();
      EXPECT_EQ(articles, QStringList({"<b>Тіл</b> туралы ой", "Дала мен қала"}));
      EXPECT_EQ(textsOf(feed->section(QStringLiteral("stories")), "DiscoveryItemTitle"), QStringList({"Ертегі кеші"}));
      const QList<ToteText*> items = feed->findChildren<ToteText*>(QStringLiteral("DiscoveryItemTitle"));
      // One book, two articles and one story make at least four titles. Without this floor the
      // loop below would pass on an empty list.
      ASSERT_GE(items.size(), 4);
      for (const ToteText* item : items) {
        // text() gave the Cyrillic titles above in the Tote rounds too, so the script change has
        // to be checked through the script and the direction the widget shows.
        EXPECT_EQ(item->hasToteScript(), tote);
        EXPECT_EQ(item->shownDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      }
      feed->scrollArea()->verticalScrollBar()->setValue(0);

      QCoreApplication::processEvents();
      const QImage picture = home.grab().toImage();
      // The feed's ground follows the theme.
      const int lightness = QColor(picture.pixel(2, picture.height() - 3)).lightness();
      // The sampled pixel lies near the lower left corner. Lightness runs from 0 to 255, and the
      // gap between 100 and 150 makes a middle grey fail in both themes.
      if (dark) {
        EXPECT_LT(lightness, 100);
      } else {
        EXPECT_GT(lightness, 150);
      }
      // Theme and script are both in the name, so the four rounds don't overwrite one another's
      // picture.
      const QString name =
          QStringLiteral("home-feed-preview-%1-%2.png").arg(dark ? "dark" : "light", tote ? "tote" : "cyrillic");
      ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name)));
      home.homeState()->dispose();
      // Once disposed, the home may still have work waiting on the test's clock. The loop moves
      // that clock by 200 ms a turn until the queue and the pending count are at rest, for at most
      // 2,000 turns.
      for (int i = 0;
           i < 2'000 && (home.homeState()->backgroundQueue().isDraining() || home.homeState()->pendingWork() > 0);
           ++i) {
        clock->advance(200);
        letEventsRun(1);
      }
      // The loop may also end by reaching its limit, and this tells that case from a finished one.
      EXPECT_EQ(home.homeState()->pendingWork(), 0);
      runTask(BookLocalDb::instance().getBooks(BookListQuery{}));
      letEventsRun(20);
    }
  }
}

}  // namespace
}  // namespace maralen::testing
