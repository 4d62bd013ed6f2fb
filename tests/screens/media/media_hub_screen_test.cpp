// The media hub's page: the cards from the cache and the server, a tap
// opening its course, the tabs and chips, the upload and delete buttons for
// staff only, the loading, empty and error states, and the page at the
// grid's widths in both scripts and both themes.
#include "screens/media/media_hub_screen.h"

#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "services/account_fixture.h"
#include "support/image_checks.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_glass.h"
#include "widgets/media/media_hub_parts.h"
#include "widgets/tote_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The fixture stores one uploaded item and serves two courses, from which the hub makes exactly
// two cards: c1 and the upload u1. Most tests wait for that number before they look at the page,
// and c2 must never add a third.
class MediaHubScreenTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    // Taken before the move below, which empties the unique_ptr; the installed instance owns the
    // controller from then on.
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
    runTask(settings->loadSettings());
    routes = &RecordingRoutes::install();
    // Categories and media list answer empty, so the cards come only from the courses and the
    // stored upload.
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/categories"), FakeAnswer::json(Json::array()));
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/media/list"), FakeAnswer::json(Json::array()));
    // c1 has one published audio lesson and c2 no contents at all; only c1 becomes a card.
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"),
               FakeAnswer::json(Json{
                   {"items",
                    {{{"courseId", "c1"},
                      {"title", "Кітапбаян: Абай жолы"},
                      {"isPublished", true},
                      {"createdAt", "2026-01-10T00:00:00Z"},
                      {"standaloneContents", {{{"contentId", "l1"}, {"contentType", "Audio"}, {"isPublished", true}}}}},
                     {{"courseId", "c2"}, {"title", "Тарих"}, {"isPublished", true}}}}}));
    // The upload is written to the preferences under the hub's own key and in its own encoding, so
    // it is there before a page is opened.
    UploadedMediaItem item;
    item.id = QStringLiteral("u1");
    item.title = QStringLiteral("Кітапбаян: Қыз Жібек");
    item.mediaType = QStringLiteral("audio");
    item.previewUrl = QStringLiteral("https://cdn.example.test/u1.mp3");
    ASSERT_TRUE(runTask(
        prefs->setString(QString::fromLatin1(MediaHubState::kUploadsKey), MediaHubState::encodeUploads({item}))));
  }
  // The pages go first and events run after that, while the base's fake service and preferences
  // still exist.
  void TearDown() override {
    screens.clear();
    letEventsRun(20);
    AccountTest::TearDown();
  }
  // No user means a guest. The reference stays good while other pages are added, since the vector
  // moves only the pointers, but it dangles after screens.clear(). The callback notes how many
  // summaries the page handed over.
  MediaHubScreen& open(std::optional<UserModel> user) {
    screens.push_back(std::make_unique<MediaHubScreen>(
        std::move(user), [this](const QList<MediaBookSummary>& list) { handed = list.size(); }, true, nullptr));
    MediaHubScreen& screen = *screens.back();
    screen.resize(720, 900);
    screen.show();
    return screen;
  }
  void useLook(bool tote, bool dark) {
    runTask(settings->setUseToteScript(tote));
    runTask(settings->setDarkMode(dark));
    (dark ? AppTheme::dark() : AppTheme::light()).applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
  }
  // An editor may upload, and may delete uploads but not courses; the screenshot test counts on
  // that difference.
  static UserModel staff() {
    return UserModel::fromJson(Json{{"id", "u1"}, {"username", "asel"}, {"roles", {"editor"}}});
  }

  SettingsController* settings = nullptr;
  RecordingRoutes* routes = nullptr;
  std::vector<std::unique_ptr<MediaHubScreen>> screens;
  // -1 means the callback has not run yet, which an empty list, 0, could not be told from
  // otherwise.
  qsizetype handed = -1;
};

// The widths sit on both sides of each step. Columns change at 860 and 1180, the ratio at 860 and
// 1200, so from 1180 to 1199 there are four columns that still have the ratio 0.68.
TEST(MediaCatalogGridShape, ColumnsAndRatioFollowTheWidth) {
  const struct {
    int width, columns;
    double ratio;
  } cases[] = {{600, 2, 0.70},  {859, 2, 0.70},  {860, 3, 0.68}, {1179, 3, 0.68},
               {1180, 4, 0.68}, {1199, 4, 0.68}, {1200, 4, 0.66}};
  for (const auto& c : cases) {
    const MediaCatalogGrid::Shape shape = MediaCatalogGrid::shapeFor(c.width);
    EXPECT_EQ(shape.columns, c.columns) << c.width;
    EXPECT_DOUBLE_EQ(shape.ratio, c.ratio) << c.width;
  }
}

// A card made again shows the cover the context drew at its size at once,
// without reading the picture; at a size not drawn before the picture is
// read and drawn there.
TEST_F(MediaHubScreenTest, ACoverMadeAgainShowsAtOnceAndANewSizeIsDrawnFromThePicture) {
  // One flat colour, so scaling can't alter it and the pixel in the middle can be compared
  // exactly.
  QImage picture(64, 36, QImage::Format_RGB32);
  picture.fill(QColor(0xFF1E6FF2));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  fake.route(QStringLiteral("GET"), QStringLiteral("/covers/one.png"), FakeAnswer::text(png, "image/png"));
  const QString address = fake.url(QStringLiteral("/covers/one.png")).toString();
  // Grabbing renders the widget as it would be painted now, so this sees what is drawn and not
  // just what the cover says of itself.
  const auto centre = [](QWidget& view) {
    return view.grab().toImage().pixelColor(view.width() / 2, view.height() / 2);
  };

  QWidget window;
  window.resize(500, 300);
  window.show();
  auto* first = new MediaEntryCover(false, address, std::nullopt, &window);
  first->setGeometry(0, 0, 320, 180);
  first->show();
  // The first cover has to fetch the picture, so it is waited for.
  ASSERT_TRUE(waitUntil([&] { return first->showsPicture(); }, "the first cover read"));
  EXPECT_EQ(centre(*first), QColor(0xFF1E6FF2));

  auto* again = new MediaEntryCover(false, address, std::nullopt, &window);
  again->setGeometry(0, 0, 320, 180);
  again->show();
  // No events run between making this cover and asking, so a picture here can't have come from a
  // new read.
  EXPECT_TRUE(again->showsPicture());
  EXPECT_EQ(centre(*again), QColor(0xFF1E6FF2));
  // 400 × 225 has the same 16:9 shape as 320 × 180 and the picture's 64 × 36, so only the size is
  // new.
  again->resize(400, 225);
  ASSERT_TRUE(waitUntil(
      [&] {
        // The read and the repaint need the event loop, so it is run before each look at the
        // pixel.
        QCoreApplication::processEvents();
        return centre(*again) == QColor(0xFF1E6FF2);
      },
      "the cover at its new size"));
}

// The cards' glass is drawn once per look and shared: a switch of the
// theme gives the cards the other look, not the picture drawn before.
TEST_F(MediaHubScreenTest, TheCardsGlassFollowsTheTheme) {
  useLook(false, false);
  MediaHubScreen& screen = open(std::nullopt);
  screen.resize(1280, 900);
  // Waiting for the pending work as well keeps the cards from being replaced halfway through the
  // measurements.
  ASSERT_TRUE(waitUntil([&] { return screen.cards().size() == 2 && screen.state()->pendingWork() == 0; }));
  letEventsRun(10);
  // Inside the glass, in its bottom padding below the card's buttons, as
  // the page shows it over its backdrop.
  const auto glassOf = [&] {
    // Looked up anew on each call and never kept, since a change of theme may replace the cards.
    MediaCatalogCard* card = screen.cards().front();
    screen.scrollArea()->ensureWidgetVisible(card, 0, 0);
    // Measured up from the card's lower edge, past the shadow's margin and 5 pixels into the
    // glass: with a card 400 high and a margin of 20, y is 375. The whole screen is grabbed, not
    // the card, so that the backdrop lies behind the glass.
    const QPoint inside(card->width() / 2, card->height() - DiscoveryGlass::shadowMargins().bottom() - 5);
    return screen.grab().toImage().pixelColor(card->mapTo(&screen, inside));
  };
  const QColor light = glassOf();
  // Qt's lightness runs from 0 to 255; above 180 is taken as the light look here and below 100 as
  // the dark one.
  EXPECT_GT(light.lightness(), 180) << light.name().toStdString();
  useLook(false, true);
  ASSERT_TRUE(waitUntil(
      [&] {
        QCoreApplication::processEvents();
        // The count is checked first, because glassOf() takes the front card and the list may be
        // empty while the cards are made again.
        return screen.cards().size() == 2 && glassOf().lightness() < 100;
      },
      "the dark glass"));
  useLook(false, false);
  ASSERT_TRUE(waitUntil(
      [&] {
        QCoreApplication::processEvents();
        // The same pixel must come back exactly, not just some light colour.
        return screen.cards().size() == 2 && glassOf() == light;
      },
      "the light glass again"));
}

TEST_F(MediaHubScreenTest, ListsTheBookSummariesAsCardsAndOpensACourse) {
  MediaHubScreen& screen = open(std::nullopt);
  // The cards and the end of the load come first, then the remaining work, so that the order and
  // the number handed over are final when they are read.
  ASSERT_TRUE(waitUntil([&] { return !screen.state()->isLoading() && screen.cards().size() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return screen.state()->pendingWork() == 0; }));
  letEventsRun(5);
  EXPECT_EQ(screen.cards()[0]->entry().title, QStringLiteral("Кітапбаян: Абай жолы"));
  EXPECT_EQ(screen.cards()[1]->entry().title, QStringLiteral("Кітапбаян: Қыз Жібек"));
  // The page hands the same two summaries to its owner as it shows in cards.
  EXPECT_EQ(handed, 2);
  // The page scrolls on the program's slim bar, not the platform's.
  const QScrollArea* page = screen.findChild<QScrollArea*>(QStringLiteral("MediaHubScroll"));
  ASSERT_NE(page, nullptr);
  EXPECT_LE(page->verticalScrollBar()->sizeHint().width(), 8);
  // A guest has no upload buttons and no delete buttons.
  EXPECT_EQ(screen.uploadVideoButton(), nullptr);
  // A null pointer here: for a guest the button is not made, rather than made and hidden.
  EXPECT_EQ(screen.cards()[0]->deleteButton(), nullptr);
  ASSERT_NE(screen.dailyCard(), nullptr);
  screen.cards()[0]->mainButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !routes->opened.isEmpty(); }));
  EXPECT_EQ(routes->intents(), QStringList({"course:c1"}));
}

TEST_F(MediaHubScreenTest, TheTabsAndChipsFilterTheCardsAndTheProductWordStaysAsItIs) {
  // The tote script turns the page right to left, which is what makes the checks on the product
  // word below mean something.
  useLook(true, false);
  MediaHubScreen& screen = open(std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return screen.cards().size() == 2 && screen.state()->pendingWork() == 0; }));
  auto* word = screen.findChild<QLabel*>(QStringLiteral("MediaHubProductWord"));
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->text(), QStringLiteral("maralen"));
  EXPECT_EQ(word->layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(screen.layoutDirection(), Qt::RightToLeft);
  ASSERT_NE(screen.tabButton(MediaPrimaryTab::video), nullptr);
  // The object name keeps the Cyrillic label even in the tote script, so a button can be found
  // under one name in both.
  EXPECT_EQ(screen.tabButton(MediaPrimaryTab::video)->objectName(), QStringLiteral("media-filter-Видео"));
  screen.tabButton(MediaPrimaryTab::video)->click();
  ASSERT_TRUE(waitUntil([&] { return screen.state()->selectedPrimaryTab() == MediaPrimaryTab::video; }));
  letEventsRun(5);
  // Both entries are audio: the video tab is empty.
  EXPECT_TRUE(screen.cards().isEmpty());
  ASSERT_NE(screen.bodyState(), nullptr);
  EXPECT_EQ(screen.bodyState()->objectName(), QStringLiteral("MediaHubEmpty"));
  screen.tabButton(MediaPrimaryTab::audio)->click();
  letEventsRun(5);
  ASSERT_EQ(screen.cards().size(), 2);
  ASSERT_FALSE(screen.chips().isEmpty());
  MediaCategoryChip* first = screen.chips().front();
  // Name and count are read before the click: the click may build the chips anew, and the pointer
  // should not be used after it.
  const QString key = first->objectName();
  const int count = first->count();
  first->click();
  letEventsRun(5);
  EXPECT_EQ(screen.state()->selectedCategoryKey(), key);
  // The number on the chip is a promise of how many cards it leaves.
  EXPECT_EQ(screen.cards().size(), count);
  screen.allCategoriesChip()->click();
  letEventsRun(5);
  EXPECT_EQ(screen.cards().size(), 2);
}

TEST_F(MediaHubScreenTest, OnlyAPushedHubHasABackArrow) {
  // As the media tab: a root page.
  MediaHubScreen& tab = open(std::nullopt);
  EXPECT_FALSE(tab.backButton()->isVisible());

  // Pushed over another page: back goes to it.
  QStackedWidget pages;
  // Declared after the stack it works on, so it is destroyed before it.
  AppNavigator navigator(&pages);
  auto* below = new QWidget;
  pages.addWidget(below);
  pages.resize(720, 900);
  pages.show();
  // Made with new and no parent, as the navigator takes it over; the last check of this test waits
  // for it to be deleted.
  auto* pushed = new MediaHubScreen(
      std::nullopt, [](const QList<MediaBookSummary>&) {}, true, nullptr);
  // The push is started and left running, because the test has to go on while the hub is open.
  spawn(navigator.push(pushed), QStringLiteral("the hub"));
  ASSERT_EQ(navigator.top(), pushed);
  ASSERT_TRUE(waitUntil([&] { return pushed->isVisible(); }));
  letEventsRun(5);
  ASSERT_TRUE(waitUntil([&] { return pushed->backButton()->isVisible(); }));
  EXPECT_EQ(pushed->backButton()->toolTip(), QStringLiteral("Артқа"));
  // A plain pointer could not tell that the page is gone; this one turns null when it is deleted.
  const QPointer<MediaHubScreen> held(pushed);
  pushed->backButton()->click();
  // Both must hold: the page below is on top again and the hub is deleted, not just covered.
  ASSERT_TRUE(waitUntil([&] { return navigator.top() == below && !held; }, "the hub to close"));
}

TEST_F(MediaHubScreenTest, ScreenshotsOfEachTabAChipStaffAndGuestEmptyErrorAndLoading) {
  // The hub reads the signed-in user from the machine.
  signIn();
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  const QDir shots(
      AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots")) : named));
  // Events run before measuring, so the content's height belongs to the current width. With
  // content 1300 high the page becomes 1340, and with 500 it stays at 900. The second round of
  // events lays the page out at its new height before the picture is taken.
  const auto save = [&](MediaHubScreen& screen, const QString& name, bool tote, bool dark) {
    letEventsRun(20);
    // Tall enough for the whole page.
    const int height = std::max(900, screen.scrollArea()->widget()->heightForWidth(screen.width()) + 40);
    screen.resize(screen.width(), height);
    letEventsRun(20);
    EXPECT_TRUE(screen.grab().save(shots.filePath(
        QStringLiteral("media-hub-%1-%2-%3.png").arg(name, tote ? "tote" : "cyrillic", dark ? "dark" : "light"))));
  };
  // Five pictures for each of the four looks, so twenty files. The blocks build their own pages,
  // and each clears the list at its end so that the next look starts afresh.
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(tote);
      SCOPED_TRACE(dark);
      useLook(tote, dark);
      // The hub reads the signed-in user from the preferences too, so the stored user must be the
      // same editor as the one passed to open().
      ASSERT_TRUE(
          runTask(prefs->setString(QStringLiteral("user_data"), QString::fromUtf8(dumpJson(staff().toJson())))));
      {
        MediaHubScreen& screen = open(staff());
        screen.resize(1280, 900);
        ASSERT_TRUE(waitUntil([&] { return screen.cards().size() == 2 && screen.state()->canUploadVideo(); }));
        ASSERT_TRUE(waitUntil([&] { return screen.state()->pendingWork() == 0; }));
        letEventsRun(10);
        ASSERT_NE(screen.uploadVideoButton(), nullptr);
        ASSERT_NE(screen.uploadAudioButton(), nullptr);
        // An editor deletes uploads, not courses.
        EXPECT_EQ(screen.cards()[0]->deleteButton(), nullptr);
        // The second card is the stored upload, the first the course; only the upload gets a
        // delete button.
        EXPECT_NE(screen.cards()[1]->deleteButton(), nullptr);
        EXPECT_EQ(screen.layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        save(screen, QStringLiteral("staff-all-1280"), tote, dark);
        screen.tabButton(MediaPrimaryTab::audio)->click();
        letEventsRun(10);
        // On the audio tab only the audio upload remains, and the video button is gone, not just
        // disabled. The pointers from before the click must not be reused.
        EXPECT_EQ(screen.uploadVideoButton(), nullptr);
        ASSERT_NE(screen.uploadAudioButton(), nullptr);
        screen.resize(900, 900);
        save(screen, QStringLiteral("staff-audio-900"), tote, dark);
        screen.tabButton(MediaPrimaryTab::video)->click();
        screen.resize(720, 900);
        save(screen, QStringLiteral("staff-video-empty-720"), tote, dark);
        screens.clear();
      }
      // Without this the next page, opened as a guest, would still find the editor in the
      // preferences.
      ASSERT_TRUE(runTask(prefs->remove(QStringLiteral("user_data"))));
      {
        MediaHubScreen& screen = open(std::nullopt);
        // 860 is the first width with three columns.
        screen.resize(860, 900);
        ASSERT_TRUE(waitUntil([&] { return screen.cards().size() == 2 && screen.state()->pendingWork() == 0; }));
        ASSERT_FALSE(screen.chips().isEmpty());
        screen.chips().front()->click();
        save(screen, QStringLiteral("guest-chip-860"), tote, dark);
        screens.clear();
      }
      {
        // Made by hand, since open() passes true where this needs false. With false the page stays
        // at its loading panel, so nothing is waited for before the check.
        screens.push_back(std::make_unique<MediaHubScreen>(
            std::nullopt, [](const QList<MediaBookSummary>&) {}, false, nullptr));
        MediaHubScreen& loading = *screens.back();
        loading.resize(720, 900);
        loading.show();
        ASSERT_NE(loading.bodyState(), nullptr);
        EXPECT_EQ(loading.bodyState()->objectName(), QStringLiteral("MediaHubLoading"));
        save(loading, QStringLiteral("loading-720"), tote, dark);
        screens.clear();
      }
    }
}

TEST_F(MediaHubScreenTest, AFailedLoadWithoutUploadsShowsTheErrorAndLoadsAgain) {
  // SetUp stored an upload; it is taken out so that the failed course load leaves the hub with
  // nothing to list.
  ASSERT_TRUE(runTask(prefs->remove(QString::fromLatin1(MediaHubState::kUploadsKey))));
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"), FakeAnswer::json(Json::object(), 500));
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  const QDir shots(
      AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots")) : named));
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      MediaHubScreen& screen = open(std::nullopt);
      // The course client tries three times, 1 s and 2 s apart.
      ASSERT_TRUE(waitUntil(
          [&] {
            // Jumps straight to the next timer due, so the pauses of 1 s and 2 s between the tries
            // cost two steps and no real time. When nothing is due the clock is left alone and
            // only events run.
            if (clock->nextDueInMs() > 0) clock->advance(clock->nextDueInMs());
            return screen.state()->errorMessage().has_value();
          },
          "the load failed"));
      ASSERT_TRUE(waitUntil([&] { return screen.state()->pendingWork() == 0; }));
      letEventsRun(10);
      ASSERT_NE(screen.bodyState(), nullptr);
      EXPECT_EQ(screen.bodyState()->objectName(), QStringLiteral("MediaHubError"));
      EXPECT_TRUE(screen.grab().save(shots.filePath(
          QStringLiteral("media-hub-error-720-%1-%2.png").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light"))));
      // The requests of the failed load are dropped, so the one waited for after the click must
      // come from the retry.
      fake.clearRequests();
      auto* retry = screen.findChild<QPushButton*>(QStringLiteral("MediaHubRetry"));
      ASSERT_NE(retry, nullptr);
      retry->click();
      ASSERT_TRUE(waitUntil([&] { return !requestsTo(QStringLiteral("/api/Course")).isEmpty(); }));
      // The courses still answer 500, so the retry goes through the same pauses; they are run out
      // before the page is destroyed.
      ASSERT_TRUE(waitUntil([&] {
        if (clock->nextDueInMs() > 0) clock->advance(clock->nextDueInMs());
        return screen.state()->pendingWork() == 0;
      }));
      screens.clear();
    }
}

// The control panel and the error panel stand on the backdrop: light in the
// light theme and dark in the dark one, so that the theme's ink on them
// reads in both.
TEST_F(MediaHubScreenTest, ThePanelsFollowTheThemeSoTheirTextsRead) {
  ASSERT_TRUE(runTask(prefs->remove(QString::fromLatin1(MediaHubState::kUploadsKey))));
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course"), FakeAnswer::json(Json::object(), 500));
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    useLook(false, dark);
    MediaHubScreen& screen = open(std::nullopt);
    ASSERT_TRUE(waitUntil(
        [&] {
          if (clock->nextDueInMs() > 0) clock->advance(clock->nextDueInMs());
          return screen.state()->errorMessage().has_value();
        },
        "the load failed"));
    ASSERT_TRUE(waitUntil([&] { return screen.state()->pendingWork() == 0; }));
    letEventsRun(10);
    ASSERT_NE(screen.bodyState(), nullptr);
    // A single grab of the whole page, so that each text is measured over the panel and backdrop
    // that really lie behind it.
    const QImage shot = screen.grab().toImage();
    // The error panel's message is found through the panel, the control panel's two lines by their
    // wording. If that wording changes, the count below fails, so no text can drop out of the
    // check unnoticed.
    QList<ToteText*> texts = screen.bodyState()->findChildren<ToteText*>();
    for (ToteText* text : screen.findChildren<ToteText*>())
      if (text->text() == QStringLiteral("Категориялар") ||
          text->text() == QStringLiteral("Қызығушылығыңызға сай бөлімді таңдаңыз."))
        texts << text;
    ASSERT_EQ(texts.size(), 3) << "the error's message, the panel's heading and its line";
    for (ToteText* text : texts) {
      SCOPED_TRACE(text->text().toStdString());
      // The text's own position is mapped to the page, because the picture is of the page.
      const Contrast c = contrastIn(shot, QRect(text->mapTo(&screen, QPoint()), text->size()));
      // If nothing was painted in the rectangle, a contrast would say nothing about the text.
      EXPECT_GT(c.inked, 0);
      // 4.5 to 1 is the contrast WCAG asks for normal text at level AA.
      EXPECT_GE(ratio(c.text, c.background), 4.5) << "text " << c.text << " on " << c.background;
      if (dark)
        EXPECT_LT(c.background, 0.1) << "a dark panel";
      else
        EXPECT_GT(c.background, 0.6) << "a light panel";
    }
    screens.clear();
  }
}

}  // namespace
}  // namespace maralen::testing
