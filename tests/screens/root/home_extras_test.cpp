// The root screen's extras: the slow-network card's two modes by the
// regional rule and the last refresh, the full-length home screenshot saved
// into the test's Downloads (read back row by row), and the desktop update
// launch with a fake installer (progress, cancel and Escape, no package, an
// installation that does not start). Pictures of the card and the dialog in
// both scripts and themes go where MARALEN_SCREENSHOT_DIR points.
#include "screens/root/home_page.h"

#include "controllers/home/home_page_state.h"
#include "platform/app_paths.h"
#include "platform/save_folders.h"
#include "services/gallery_export_service.h"
#include "services/navigation_sound_service.h"
#include "services/update_installer.h"
#include "support/home_page_state_test_access.h"
#include "support/image_checks.h"
#include "theme/app_theme.h"
#include "widgets/gradient_widgets.h"
#include "widgets/home/home_slow_network_card.h"
#include "widgets/home/update_download_dialog.h"
#include "widgets/home_discovery_view.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

using Facts = HomePageStateTestAccess::Facts;

// `name` comes without a suffix. The ".png" added here is also what makes QImage::save choose the
// format.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Both corners go through global coordinates, so the widget need not be a direct child of
// `window`. The result can be used on a picture grabbed from that window.
QRect inWindow(const QWidget* w, const QWidget& window) {
  return QRect(w->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), w->size());
}

// A row's colour names the row: the stitched picture must show row y of the
// feed at row y.
QRgb rowColour(int row) {
  // Red counts rows within a block of 251 and green counts the blocks: row 700 gives red 198 and
  // green 2. Colours repeat after 251 * 251 = 63,001 rows, and the fixed blue of 77 keeps them all
  // apart from white.
  return qRgb(row % 251, (row / 251) % 251, 77);
}

// Downloads a package on the test's say; records what it is asked.
class FakeInstaller final : public UpdateInstaller {
 public:
  // Runs straight to the wait, with nothing suspended between keeping `report` and making
  // `answer`. A test that sees `report` set may therefore use `answer` too. The download then
  // stays open until the test or cancelActiveDownload() completes it.
  QCoro::Task<std::optional<QString>> download(UpdateInfo info, Progress progress) override {
    downloads << info.version;
    report = std::move(progress);
    answer = Completion<std::optional<QString>>();
    const Completion<std::optional<QString>> waiting = *answer;
    co_return co_await waiting;
  }
  // The call is counted even when nothing is under way, but only a download still open is ended,
  // with no path. An answer already given stays as it was.
  void cancelActiveDownload() override {
    ++cancels;
    if (answer && !answer->isDone()) answer->complete(std::nullopt);
  }
  // Starts nothing: it notes the path and the version joined by "|", then returns what the test
  // put in `installStarts` by that time.
  QCoro::Task<bool> installAndRelaunch(QString path, UpdateInfo info) override {
    installs << path + u'|' + info.version;
    co_return installStarts;
  }

  QStringList downloads;
  // Entries have the form "path|version", so one comparison checks that both belong to the same
  // update.
  QStringList installs;
  int cancels = 0;
  bool installStarts = false;
  Progress report;
  // Empty until the first download, and replaced by a new one at each further download.
  std::optional<Completion<std::optional<QString>>> answer;
};

// Holds one page at a time: make() builds it, feedOf() gives it a length, and advance() or drive()
// moves the test's clock until something has happened. Time stands still otherwise, so a delay in
// the page passes only when a test lets it.
class HomeExtrasTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    settings = &makeSettings(false);
    // Settings load asynchronously, and a page made earlier could start with values that change
    // under it.
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded(); }, "the settings"));
    installer = std::make_shared<FakeInstaller>();
  }
  // Order matters. An open download is ended first so that a launch waiting on it can finish, then
  // the page goes, and the base class is torn down last. `installer` must not be null here, so a
  // test that clears it has to set it again.
  void TearDown() override {
    if (installer->answer && !installer->answer->isDone()) installer->answer->complete(std::nullopt);
    home.reset();
    // Six idle-poll periods of clock time let work that outlived the page notice that and finish
    // before the base class takes its things down.
    for (int i = 0; i < 6; ++i) {
      clock->advance(HomePageState::kIdlePollMs);
      letEventsRun(5);
    }
    letEventsRun(20);
    StartupViewsTest::TearDown();
  }

  // `denied`: the screenshot may not be saved.
  HomePage& make(std::function<QImage(QWidget*, qreal)> capture = nullptr, bool denied = false) {
    // The capture function is passed on even when null, and the permission is replaced only for a
    // refusal. Otherwise the page is left with its own behaviour for both.
    HomePageParts parts;
    parts.sound = [] { return std::make_unique<NavigationSoundService>(nullptr, QString()); };
    parts.screenshotCapture = std::move(capture);
    if (denied) parts.screenshotPermission = []() -> QCoro::Task<bool> { co_return false; };
    parts.updateInstaller = installer;
    // The new page is built before the old one is destroyed by the assignment. Tests that make
    // several pages reset `home` themselves at the end of a round, so that two pages don't
    // overlap.
    home = std::make_unique<HomePage>(settings, std::move(parts));
    home->resize(900, 700);
    home->show();
    letEventsRun(10);
    return *home;
  }

  // Runs `task` on the test's clock to its end.
  template <typename T>
  void drive(QCoro::Task<T> task, std::string_view what) {
    bool done = false;
    // The task and the flag are parameters, not captures: a coroutine keeps its parameters in its
    // own frame, while captures would be gone with this temporary lambda once it first suspends.
    auto wrapped = [](QCoro::Task<T> inner, bool* flag) -> QCoro::Task<void> {
      co_await inner;
      *flag = true;
    }(std::move(task), &done);
    // A failed ASSERT leaves this helper, not the test that called it, so the caller's next lines
    // still run.
    ASSERT_TRUE(advance([&] { return done; }, what));
    runTask(wrapped);
  }
  ::testing::AssertionResult advance(const std::function<bool()>& done, std::string_view what) {
    // The condition is tested before the clock moves, so one that already holds costs no time;
    // checks on pauses rely on that. At 20 ms a turn the limit is 40 seconds of the test's clock.
    for (int i = 0; i < 2'000; ++i) {
      if (done()) return ::testing::AssertionSuccess();
      clock->advance(20);
      letEventsRun(2);
    }
    // The loop ends on a step, so the condition is tested once more for what that last step
    // brought.
    return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "never: " << what;
  }

  // No bar gives a null string, which Qt compares equal to an empty one. Expecting QString()
  // therefore means that no message is showing.
  QString barText() const {
    MessageBar* bar = MessageBar::current(home->window());
    return bar ? bar->message() : QString();
  }

  // A feed `screens` viewports tall.
  void feedOf(HomePage& page, double screens) {
    // Measured from the page as laid out now, so the page must have been made and shown. With a
    // viewport 600 high, 2.5 screens give a column at least 1,500 high.
    const int visible = page.homeScroll()->viewport()->height();
    QWidget* column = page.homeScroll()->widget();
    if (screens < 1) {
      // Qt lets a minimum height win over a smaller maximum, so the minimum is lifted first or the
      // column would not shrink.
      column->setMinimumHeight(0);
      column->setMaximumHeight(int(visible * screens));
    } else {
      column->setMinimumHeight(int(visible * screens));
    }
    // The scroll range follows the new height only after the layout events have run, and callers
    // read the bar's maximum right away.
    letEventsRun(10);
  }

  // Points to the settings made by the base fixture; not owned here.
  SettingsController* settings = nullptr;
  // Shared with the page, so a test can put a new installer here while the old one lives on with
  // the page that uses it.
  std::shared_ptr<FakeInstaller> installer;
  std::unique_ptr<HomePage> home;
};

// --- The slow-network card ------------------------------------------------------------

TEST_F(HomeExtrasTest, TheCardReportsWhenTheRegionRuleOrAnOfflineRefreshSaysSoElseOffersTheOfflineBundle) {
  const struct {
    const char* what;
    Facts facts;
    HomeSlowNetworkCard::Mode mode;
  } cases[] = {
      {"nothing known yet", {false, true}, HomeSlowNetworkCard::Mode::Offline},
      {"the regional default before any refresh", {false, true, {}, {}, true}, HomeSlowNetworkCard::Mode::Report},
      {"an online refresh", {true, true}, HomeSlowNetworkCard::Mode::Offline},
      {"a refresh that was not online", {true, false}, HomeSlowNetworkCard::Mode::Report},
      {"the regional default after an online refresh", {true, true, {}, {}, true}, HomeSlowNetworkCard::Mode::Report},
      {"not online but never attempted", {false, false}, HomeSlowNetworkCard::Mode::Offline},
  };
  // The table comes down to one rule: Report when the fifth fact is set, or when the first is true
  // and the second false. {true, false} reports, but {false, false} does not, as no refresh was
  // attempted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the card, so it is destroyed after it; the card keeps a pointer to it.
    HomePageState state;
    HomePageStateTestAccess::setFacts(state, c.facts);
    HomeSlowNetworkCard card(&state, settings);
    card.resize(640, card.sizeHint().height());
    card.show();
    letEventsRun(5);
    EXPECT_EQ(HomeSlowNetworkCard::modeFor(state), c.mode);
    EXPECT_EQ(card.mode(), c.mode);
    const bool report = c.mode == HomeSlowNetworkCard::Mode::Report;
    QPushButton* button = card.offlineButton();
    EXPECT_EQ(button->text(), report ? HomeSlowNetworkCard::kReportLabel : HomeSlowNetworkCard::kOfflineLabel);
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(card.busySpinner()->isVisible());
    // This follows the regional fact and not the mode: after a refresh that was not online the
    // card reports, yet this view stays hidden.
    EXPECT_EQ(card.chinaView()->isVisibleTo(&card), c.facts.chinaDefaultOffline);

    // Busy: the spinner and the busy label, disabled; the focus the button
    // had stays with the card.
    card.activateWindow();
    // Qt takes the focus away from a widget that is disabled, so the button has to hold it first.
    // The window is activated because hasFocus() is true only in the active window, and the ASSERT
    // keeps the later focus check from passing by accident.
    button->setFocus(Qt::TabFocusReason);
    letEventsRun(2);
    ASSERT_TRUE(button->hasFocus());
    // The two modes have separate busy flags, so the one that belongs to the card's present mode
    // is set.
    if (report) {
      HomePageStateTestAccess::setReporting(state, true);
    } else {
      HomePageStateTestAccess::setOfflineRunning(state, true);
    }
    letEventsRun(5);
    EXPECT_EQ(button->text(), report ? HomeSlowNetworkCard::kSendingLabel : HomeSlowNetworkCard::kBusyLabel);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), &card);
    EXPECT_TRUE(card.busySpinner()->isVisible());
    // The spinner's geometry is compared with a rectangle starting at the button's own origin, so
    // it must fit inside the button.
    EXPECT_TRUE(QRect(QPoint(), button->size()).contains(card.busySpinner()->geometry()));
    // A tap now starts nothing.
    const int before = state.pendingWork();
    button->click();
    letEventsRun(5);
    EXPECT_EQ(state.pendingWork(), before);
    // Both flags are cleared though one was set, which serves either mode.
    HomePageStateTestAccess::setReporting(state, false);
    HomePageStateTestAccess::setOfflineRunning(state, false);
    letEventsRun(5);
    EXPECT_TRUE(button->isEnabled());
    state.dispose();
  }
}

TEST_F(HomeExtrasTest, TheReportLabelsStayInTheArabicScriptWhileTheOthersFollowTote) {
  for (const bool tote : {false, true}) {
    runTask(settings->setUseToteScript(tote));
    HomePageState state;
    // An attempted refresh that was not online, which puts the card in Report mode without the
    // regional rule.
    HomePageStateTestAccess::setFacts(state, {true, false});
    HomeSlowNetworkCard card(&state, settings);
    letEventsRun(5);
    EXPECT_EQ(card.offlineButton()->text(), HomeSlowNetworkCard::kReportLabel);
    // The reload label equals its constant in Cyrillic and must differ from it in Tote, while the
    // report label above is compared with the same constant in both rounds.
    EXPECT_EQ(card.reloadButton()->text() == HomeSlowNetworkCard::kReloadLabel, !tote);
    EXPECT_EQ(card.layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
    state.dispose();
  }
}

// The feed shows the card under its tabs while the hint is set and the home
// has nothing; data hides it though the flag stays; "Қайта жүктеу" starts a
// refresh, which clears the flag at once.
TEST_F(HomeExtrasTest, TheFeedShowsTheCardOnlyWhileTheHomeHasNothingAndReloadHidesItAtOnce) {
  HomePage& page = make();
  HomePageState& state = *page.homeState();
  // Looks the card up afresh at each call, since the feed may hide it or make it anew. A hidden
  // card counts as none.
  const auto card = [&]() -> HomeSlowNetworkCard* {
    HomeSlowNetworkCard* found = page.discoveryView()->findChild<HomeSlowNetworkCard*>();
    return found && found->isVisible() ? found : nullptr;
  };
  EXPECT_EQ(card(), nullptr);
  HomePageStateTestAccess::setFacts(state, {});  // the hint, nothing else known
  ASSERT_TRUE(advance([&] { return card() != nullptr; }, "the card in the feed"));
  EXPECT_EQ(card()->titleView()->text(), HomeSlowNetworkCard::kTitle);
  const QWidget* view = page.discoveryView();
  const QWidget* tab = page.discoveryView()->tabSegment(0);
  ASSERT_NE(tab, nullptr);
  // Both points are mapped into the feed's coordinates, as the card and the tab have different
  // parents. The tab's lower edge is the limit for the card's top.
  EXPECT_GE(card()->mapTo(view, QPoint()).y(), tab->mapTo(view, QPoint(0, tab->height())).y())
      << "the card sits under the tabs";

  // Data arrives: the card goes, the flag is still set.
  BookModel book;
  book.id = QStringLiteral("b1");
  book.title = QStringLiteral("Кітап");
  HomePageStateTestAccess::setLists(state, {book}, {}, {}, {});
  ASSERT_TRUE(advance([&] { return card() == nullptr; }, "the card to go with data"));
  // Two values are told apart here: the state keeps its flag, while the input handed to the feed
  // also takes the lists into account. One book is enough to turn that input off.
  EXPECT_TRUE(state.showSlowNetworkHint());
  EXPECT_FALSE(page.discoveryInputs().slowNetworkHint);

  // Nothing again: back; a reload hides it at once.
  HomePageStateTestAccess::setLists(state, {}, {}, {}, {});
  ASSERT_TRUE(advance([&] { return card() != nullptr; }, "the card back"));
  card()->reloadButton()->click();
  EXPECT_FALSE(state.showSlowNetworkHint());
  ASSERT_TRUE(advance([&] { return card() == nullptr; }, "the card to go on reload"));
  // By now the refresh may still be running or may have ended during the wait, so either counts as
  // proof that the click started one.
  EXPECT_TRUE(state.isRefreshRunning() || state.refreshCycles() > 0);

  // The page's background work is brought to its end while the page still exists, and not left for
  // the teardown.
  state.dispose();
  ASSERT_TRUE(advance([&] { return !state.backgroundQueue().isDraining() && state.pendingWork() == 0; },
                      "the home's work to end"));
}

// --- The home screenshot --------------------------------------------------------------

TEST_F(HomeExtrasTest, TheScreenshotStitchesTheWholeFeedIntoDownloadsAndPutsTheFeedBack) {
  const struct {
    const char* what;
    double screens;  // the feed's length
    int unusable;    // the capture that cannot be used, -1 none
  } cases[] = {
      {"shorter than a screen", 0.5, -1},
      {"two and a half screens: the tail overlaps", 2.5, -1},
      {"three whole screens", 3.0, -1},
      {"an unusable middle capture leaves a white band", 3.0, 1},
  };
  // Take a viewport 600 high. Two and a half screens scroll to 900 at most, so captures sit at 0,
  // 600 and 900 and the last repeats 300 rows. Three screens give 0, 600 and 1,200, without
  // overlap. Half a screen gives one capture at 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    QList<int> offsets;
    QList<int> heights;
    // The capture function needs the page, but make() has yet to return it. The pointer is filled
    // in right after, before a screenshot is asked for.
    HomePage* made = nullptr;
    HomePage& page = make([&](QWidget* boundary, qreal scale) -> QImage {
      const int index = calls++;
      // Read from the scroll bar at the moment of capture, so the picture painted below shows
      // where the feed really stands and not where it was meant to be.
      const int offset = made->homeScroll()->verticalScrollBar()->value();
      offsets << offset;
      EXPECT_FALSE(made->discoveryInputs().onSaveScreenshot) << "no second screenshot while one runs";
      // A null image stands for a capture that can't be used. Its offset is noted but no height
      // is, so `heights` lines up with `offsets` only up to this capture.
      if (index == c.unusable) return {};
      // With Format_RGB32 a pixel is one 32-bit value, which lets the loop below fill a scan line
      // as QRgb.
      QImage image(int(std::ceil(boundary->width() * scale)), int(std::ceil(boundary->height() * scale)),
                   QImage::Format_RGB32);
      heights << image.height();
      // The row of the whole picture that this capture begins at. At a scale of 2 an offset of 600
      // starts at row 1,200, and row y of the capture gets the colour of row 1,200 + y.
      const int top = int(std::lround(offset * scale));
      for (int y = 0; y < image.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), image.width(), rowColour(top + y));
      return image;
    });
    made = &page;
    feedOf(page, c.screens);
    QScrollBar* bar = page.homeScroll()->verticalScrollBar();
    // Away from the top whenever the feed can scroll, so that going back there differs from being
    // left at the first or last capture.
    const int where = bar->maximum() / 3;
    bar->setValue(where);
    ASSERT_TRUE(page.discoveryInputs().onSaveScreenshot);

    drive(page.saveHomeScreenshot(), "the screenshot");
    // Offsets a screen apart while below the end plus a screen.
    const int visible = page.homeScroll()->viewport()->height();
    // The maximum plus one viewport is the feed's full height: (900 + 600) / 600 = 2.5, rounded up
    // to 3 captures.
    const int expected = int(std::ceil(double(bar->maximum() + visible) / visible));
    EXPECT_EQ(calls, expected);
    if (c.screens > 1) {
      EXPECT_GE(calls, 3);
    } else {
      EXPECT_EQ(calls, 1);
    }
    // front() and back() must not be called on an empty list.
    ASSERT_FALSE(offsets.isEmpty());
    EXPECT_EQ(offsets.front(), 0);
    EXPECT_EQ(offsets.back(), bar->maximum()) << "the last capture sits at the end";
    EXPECT_EQ(bar->value(), where) << "the feed goes back where it was";
    EXPECT_FALSE(page.isSavingScreenshot());
    EXPECT_TRUE(page.discoveryInputs().onSaveScreenshot);

    const std::optional<QString> path = GalleryExportService::lastSavedPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith(QStringLiteral("home_")));
    EXPECT_TRUE(path->endsWith(QStringLiteral(".png")));
    EXPECT_EQ(barText(), GalleryExportService::saveSuccessMessage(HomePage::kScreenshotSaved));
    const QImage saved(*path);
    ASSERT_FALSE(saved.isNull());
    // The picture follows the screen's pixel ratio within 1 to 3: a ratio of 1.5 is kept, and one
    // of 4 would give 3.
    const qreal scale = std::clamp<qreal>(page.devicePixelRatioF(), 1, 3);
    EXPECT_EQ(saved.height(), int(std::ceil((bar->maximum() + visible) * scale)));
    EXPECT_EQ(saved.width(), int(std::ceil(page.captureBoundary()->width() * scale)));
    // White where no capture reached: from the end of the one before to the
    // start of the one after.
    const int badTop = c.unusable >= 0
                           ? std::max(int(std::lround(offsets[c.unusable] * scale)),
                                      int(std::lround(offsets[c.unusable - 1] * scale)) + heights[c.unusable - 1])
                           : -1;
    // With offsets 0, 600 and 1,200, a scale of 1 and a first capture 600 high, losing the middle
    // one leaves rows 600 to 1,199 white. Without a lost capture both bounds are -1 and no row
    // falls between them.
    const int badBottom = c.unusable >= 0 ? int(std::lround(offsets[c.unusable + 1] * scale)) : -1;
    int wrong = 0;
    // A row has one colour, so its first and last pixels show a wrong row as well as a picture
    // that is too narrow. Mismatches are counted, to give one failure instead of one for each row.
    for (int y = 0; y < saved.height(); ++y) {
      const QRgb want = y >= badTop && y < badBottom ? qRgb(255, 255, 255) : rowColour(y);
      if (saved.pixel(0, y) != want || saved.pixel(saved.width() - 1, y) != want) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // The capture function refers to this round's local variables, so the page that holds it must
    // go before they do.
    home.reset();
    letEventsRun(5);
  }
}

TEST_F(HomeExtrasTest, TheRealFeedIsCapturedAtItsOwnSize) {
  // No capture function is given, so the page takes its picture in its own way.
  HomePage& page = make();
  drive(page.saveHomeScreenshot(), "the screenshot");
  const std::optional<QString> path = GalleryExportService::lastSavedPath();
  ASSERT_TRUE(path.has_value()) << barText().toStdString();
  // The test's own Downloads, never the user's.
  EXPECT_EQ(QFileInfo(*path).absolutePath(), QDir::cleanPath(AppPaths::downloads()));
  const QImage saved(*path);
  ASSERT_FALSE(saved.isNull());
  const qreal scale = std::clamp<qreal>(page.devicePixelRatioF(), 1, 3);
  EXPECT_EQ(saved.width(), int(std::ceil(page.captureBoundary()->width() * scale)));
  EXPECT_GT(saved.height(), 0);
}

// Save folders named by the test: the Downloads folder given, no other.
class NamedSaveFolders final : public SaveFolders {
 public:
  explicit NamedSaveFolders(std::optional<QString> downloads) : downloads_(std::move(downloads)) {}
  std::optional<QString> downloads() const override { return downloads_; }
  // Documents and home give nothing, so a failure with Downloads can't be hidden by saving
  // somewhere else.
  std::optional<QString> documents() const override { return std::nullopt; }
  std::optional<QString> home() const override { return std::nullopt; }

 private:
  std::optional<QString> downloads_;
};

TEST_F(HomeExtrasTest, EachScreenshotFailureSaysWhatWentWrongAndPutsTheFeedBack) {
  // Failures raised during the work carry this longer prefix; a refused permission has a message
  // of its own without it.
  const QString raised = HomePage::kScreenshotFailedPrefix + QStringLiteral("Exception: ");
  // A file where the Downloads folder should be: no folder can take the picture.
  const QString blocked = QDir(AppPaths::ensure(AppPaths::temporary())).filePath(QStringLiteral("not-a-folder"));
  {
    // The inner block closes the file before a case uses its path. The file stays empty, as its
    // being there is what blocks the folder.
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // What is done to the page before the screenshot: nothing, its list taken out of the scroll
  // area, the feed hidden, or the scroll area squeezed to no height.
  enum class Arrange { None, Unattached, NoBoundary, NoHeight };
  // Test leaves the save folders alone, None offers no folder at all, and Blocked names the plain
  // file made above as Downloads.
  enum class Folders { Test, None, Blocked };
  const struct {
    const char* what;
    bool denied;
    bool usableCaptures;
    Arrange arrange;
    Folders folders;
    QString message;  // the bar's text
    bool captures;    // whether it gets as far as capturing
  } cases[] = {
      {"saving refused", true, true, Arrange::None, Folders::Test, HomePage::kScreenshotDenied, false},
      {"the list holds nothing", false, true, Arrange::Unattached, Folders::Test,
       raised + HomePage::kScreenshotNotReady, false},
      {"no boundary", false, true, Arrange::NoBoundary, Folders::Test, raised + HomePage::kScreenshotNoBoundary, false},
      {"a list of no height", false, true, Arrange::NoHeight, Folders::Test, raised + HomePage::kScreenshotNoSize,
       false},
      {"no capture could be used", false, false, Arrange::None, Folders::Test, raised + HomePage::kScreenshotNoCapture,
       true},
      {"no folder to save into", false, true, Arrange::None, Folders::None,
       raised + HomePage::kScreenshotNotSaved + QStringLiteral(": ") + GalleryExportService::kNoFolder, true},
      {"the Downloads folder cannot be made", false, true, Arrange::None, Folders::Blocked,
       raised + HomePage::kScreenshotNotSaved, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NamedSaveFolders folders(c.folders == Folders::Blocked ? std::optional<QString>(blocked) : std::nullopt);
    if (c.folders != Folders::Test) SaveFolders::setInstance(&folders);
    // Made after `folders`, so it runs before that object is destroyed, even when an ASSERT leaves
    // the test early. The shared pointer therefore doesn't outlast what it points to.
    const auto restore = qScopeGuard([] { SaveFolders::setInstance(nullptr); });
    int captures = 0;
    HomePage& page = make(
        [&](QWidget* boundary, qreal scale) -> QImage {
          // Counted before the picture is judged, so the case with no usable capture still shows
          // that capturing was reached.
          ++captures;
          if (!c.usableCaptures) return {};
          QImage image(int(std::ceil(boundary->width() * scale)), int(std::ceil(boundary->height() * scale)),
                       QImage::Format_RGB32);
          image.fill(Qt::darkCyan);
          return image;
        },
        c.denied);
    feedOf(page, 2.5);
    QWidget* taken = nullptr;
    switch (c.arrange) {
      case Arrange::None: break;
      // takeWidget() hands the widget over to the caller. It is kept in `taken` and given back at
      // the end of the round, so that it has an owner again.
      case Arrange::Unattached: taken = page.homeScroll()->takeWidget(); break;
      case Arrange::NoBoundary: page.discoveryView()->hide(); break;
      case Arrange::NoHeight:
        page.homeScroll()->viewport()->setFixedHeight(0);
        page.homeScroll()->setFixedHeight(0);
        // Lets the layout take in the new height before the scroll bar's maximum is read.
        letEventsRun(10);
        break;
    }
    QScrollBar* bar = page.homeScroll()->verticalScrollBar();
    const int where = bar->maximum() / 3;
    bar->setValue(where);
    // With the list taken out there may be nothing to scroll. In the other cases the start must
    // lie below the top, or the later check that the feed went back would prove nothing.
    if (c.arrange != Arrange::Unattached) {
      ASSERT_GT(where, 0);
    }

    drive(page.saveHomeScreenshot(), "the screenshot");
    EXPECT_EQ(barText(), c.message);
    if (c.folders == Folders::Blocked) {
      // The service's reason names a local path: the bar keeps to the
      // failure itself.
      const QString reason = GalleryExportService::lastError().value_or(QString());
      EXPECT_TRUE(reason.contains(blocked)) << reason.toStdString();
    }
    // Compares whether capturing was reached, not how often: a refusal or an unready page must
    // stop before the first capture.
    EXPECT_EQ(captures > 0, c.captures);
    EXPECT_EQ(bar->value(), where) << "the feed goes back where it was";
    EXPECT_FALSE(page.isSavingScreenshot());
    EXPECT_TRUE(page.discoveryInputs().onSaveScreenshot);
    // Nothing half-written is left behind.
    EXPECT_EQ(QDir(AppPaths::downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    // The file in the folder's place must survive the attempt and not be replaced by a folder.
    EXPECT_TRUE(QFileInfo(blocked).isFile());
    if (taken) page.homeScroll()->setWidget(taken);
    home.reset();
    letEventsRun(5);
  }
}

TEST_F(HomeExtrasTest, ASecondScreenshotWhileOneRunsIsIgnored) {
  int calls = 0;
  HomePage& page = make([&](QWidget* boundary, qreal) {
    ++calls;
    QImage image(boundary->size(), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
  });
  // Two screens need two captures, so a final count of 2 shows that the second request added none.
  feedOf(page, 2);
  bool firstDone = false;
  auto first = [](HomePage& p, bool* flag) -> QCoro::Task<void> {
    co_await p.saveHomeScreenshot();
    *flag = true;
  }(page, &firstDone);
  // The coroutine runs up to its first wait inside the call above, so the page is already saving
  // although no events have run.
  EXPECT_TRUE(page.isSavingScreenshot());
  // The ignored request ends at once, so drive() doesn't move the clock and the first screenshot
  // can't finish meanwhile.
  drive(page.saveHomeScreenshot(), "the ignored request");
  EXPECT_FALSE(firstDone);
  ASSERT_TRUE(advance([&] { return firstDone; }, "the first screenshot"));
  runTask(first);
  EXPECT_EQ(calls, 2);
}

TEST_F(HomeExtrasTest, AScreenshotCutShortByTheClosingPageEndsQuietlyAndSavesNothing) {
  int calls = 0;
  HomePage& page = make([&](QWidget* boundary, qreal) {
    ++calls;
    QImage image(boundary->size(), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
  });
  // Three screens leave a third capture to come when the page is closed after the second.
  feedOf(page, 3);
  bool done = false;
  // After the wait this coroutine touches only the flag and not `p`, because the page is gone by
  // then.
  auto saving = [](HomePage& p, bool* flag) -> QCoro::Task<void> {
    co_await p.saveHomeScreenshot();
    *flag = true;
  }(page, &done);
  ASSERT_TRUE(advance([&] { return calls >= 2; }, "the second capture"));
  home.reset();
  // The task must still come to its end without its page; one left waiting forever would fail
  // here.
  ASSERT_TRUE(advance([&] { return done; }, "the screenshot to end"));
  runTask(saving);
  EXPECT_EQ(GalleryExportService::lastSavedPath(), std::nullopt);
  EXPECT_EQ(QDir(AppPaths::downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// --- The desktop update launch --------------------------------------------------------

UpdateInfo update() {
  // The version is the part that the fake installer notes, so "2.4.0" comes back in the expected
  // install entry.
  UpdateInfo info;
  info.version = QStringLiteral("2.4.0");
  info.build = QStringLiteral("240");
  return info;
}

TEST_F(HomeExtrasTest, TheUpdateDownloadFollowsItsProgressThenInstallsOrSaysItDidNotStart) {
  for (const bool starts : {false, true}) {
    SCOPED_TRACE(starts ? "the installation starts" : "the installation does not start");
    HomePage& page = make();
    // The record has to be in place before the signal, since a launch without one does nothing.
    HomePageStateTestAccess::setUpdate(*page.homeState(), update());
    installer->installStarts = starts;
    emit page.updateRequested();
    ASSERT_TRUE(advance([&] { return page.updateDialog() && installer->report; }, "the dialog and the download"));
    UpdateDownloadDialog* dialog = page.updateDialog();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->titleView()->text(), UpdateDownloadDialog::kTitle);
    EXPECT_EQ(dialog->lineView()->text(), UpdateDownloadDialog::kPreparing);
    EXPECT_EQ(dialog->bar()->maximum(), 0) << "indeterminate until the first progress";
    // 0.416 is 41.6 percent, shown rounded as "42%". The first report also takes the bar out of
    // its indeterminate state, which Qt draws while minimum and maximum are both 0.
    installer->report(0.416);
    EXPECT_EQ(dialog->lineView()->text(), QStringLiteral("42%"));
    EXPECT_GT(dialog->bar()->maximum(), 0);
    // A click beside the card leaves the download going.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent() delivers the press before it returns, so a dialog that closed on it would
    // already show as closed on the next line.
    QApplication::sendEvent(dialog, &press);
    EXPECT_FALSE(dialog->isClosed());

    installer->answer->complete(QStringLiteral("/updates/maralen-windows-ab.exe"));
    ASSERT_TRUE(advance([&] { return !page.updateDialog(); }, "the dialog to close"));
    EXPECT_EQ(barText(), HomePage::kUpdateInstalling);
    // The wait above stops as soon as the dialog is gone, before the pause has run out, so an
    // installation started without the pause would be caught here.
    EXPECT_TRUE(installer->installs.isEmpty()) << "600 ms first";
    clock->advance(HomePage::kUpdateInstallPauseMs);
    ASSERT_TRUE(advance([&] { return !installer->installs.isEmpty(); }, "the installation"));
    EXPECT_EQ(installer->installs, QStringList({"/updates/maralen-windows-ab.exe|2.4.0"}));
    // Gives the installer's answer time to reach the page; a refusal to start replaces the message
    // in the bar.
    letEventsRun(10);
    EXPECT_EQ(barText(), starts ? HomePage::kUpdateInstalling : HomePage::kUpdateInstallNotStarted);
    // The used installer still has `report` set, which would satisfy the next round's wait before
    // its download began.
    installer = std::make_shared<FakeInstaller>();
    home.reset();
    letEventsRun(5);
  }
}

TEST_F(HomeExtrasTest, CancelAndEscapeEndTheDownloadSilentlyAndNoPackageSaysSo) {
  const struct {
    const char* what;
    int way;  // 0 the button, 1 Escape, 2 the download gives nothing
  } cases[] = {{"Болдырмау", 0}, {"Escape", 1}, {"no package", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    installer = std::make_shared<FakeInstaller>();
    HomePage& page = make();
    HomePageStateTestAccess::setUpdate(*page.homeState(), update());
    emit page.updateRequested();
    ASSERT_TRUE(advance([&] { return page.updateDialog() && installer->report; }, "the dialog and the download"));
    UpdateDownloadDialog* dialog = page.updateDialog();
    if (c.way == 0) {
      dialog->cancelButton()->click();
    } else if (c.way == 1) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // Sent straight to the dialog, so the key doesn't depend on which widget has the focus.
      QApplication::sendEvent(dialog, &escape);
    } else {
      installer->answer->complete(std::nullopt);
    }
    ASSERT_TRUE(advance([&] { return !page.updateDialog(); }, "the dialog to close"));
    // Lets the pause before an installation go by, so that an empty list means none was planned
    // and not merely none yet.
    clock->advance(HomePage::kUpdateInstallPauseMs);
    letEventsRun(20);
    EXPECT_TRUE(installer->installs.isEmpty());
    // A cancel makes the fake answer with no path, just as a missing package does. The page must
    // tell them apart by who ended the download: a cancel stays silent, a missing package is
    // reported.
    if (c.way < 2) {
      EXPECT_EQ(installer->cancels, 1);
      EXPECT_EQ(barText(), QString()) << "a cancel says nothing";
    } else {
      EXPECT_EQ(installer->cancels, 0);
      EXPECT_EQ(barText(), HomePage::kUpdateDownloadFailed);
    }
    home.reset();
    letEventsRun(5);
  }
}

TEST_F(HomeExtrasTest, WithoutAnUpdateRecordTheLaunchDoesNothing) {
  HomePage& page = make();
  // The launch is called directly, so its end can be waited for and the empty results below are
  // final.
  drive(page.launchUpdate(), "the launch");
  EXPECT_FALSE(page.updateDialog());
  EXPECT_TRUE(installer->downloads.isEmpty());
}

TEST_F(HomeExtrasTest, TheLinuxInstallerHasNoPackageAndTheLaunchSaysSo) {
  installer = nullptr;
  // Built by hand because make() would pass an installer on. With that part left unset the page
  // falls back on its own.
  HomePageParts parts;
  parts.sound = [] { return std::make_unique<NavigationSoundService>(nullptr, QString()); };
  home = std::make_unique<HomePage>(settings, std::move(parts));
  home->resize(900, 700);
  home->show();
  HomePageStateTestAccess::setUpdate(*home->homeState(), update());
  drive(home->launchUpdate(), "the launch");
  EXPECT_FALSE(home->updateDialog());
  EXPECT_EQ(barText(), HomePage::kUpdateDownloadFailed);
  // The teardown reads through this pointer, so it must not stay null.
  installer = std::make_shared<FakeInstaller>();
}

// --- Pictures ---------------------------------------------------------------------------

TEST_F(HomeExtrasTest, TheCardInBothModesAndTheUpdateDialogReadInBothThemesAndScripts) {
  ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
      << "the Noto faces are missing: install fonts-noto-core";
  for (const bool tote : {false, true}) {
    runTask(settings->setUseToteScript(tote));
    for (const bool dark : {false, true}) {
      runTask(settings->setDarkMode(dark));
      AppTheme::forMode(dark).applyTo(*qApp);
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      QWidget window;
      window.resize(760, 520);
      window.setAutoFillBackground(true);
      QPalette ground = window.palette();
      // The window takes the theme's ground colour, so text is measured against what lies behind
      // the card in the app.
      ground.setColor(QPalette::Window, AppTheme::forMode(dark).surfaces.ground);
      window.setPalette(ground);
      window.show();
      HomePageState state;
      // The regional fact is set along with a refresh that was not online, so the card reports and
      // also shows the regional view checked below.
      HomePageStateTestAccess::setFacts(state, {true, false, QStringLiteral("timeout"),
                                                HomePageState::kBooksLoadErrorText, true, QStringLiteral("CN")});
      auto* idle = new HomeSlowNetworkCard(&state, settings, &window);
      // heightForWidth() gives -1 for a widget whose height doesn't depend on its width, and the
      // size hint is used then.
      idle->setGeometry(24, 24, 700,
                        idle->heightForWidth(700) > 0 ? idle->heightForWidth(700) : idle->sizeHint().height());
      idle->show();
      // A second state lets one picture show the card at rest and the card while sending.
      HomePageState sending;
      HomePageStateTestAccess::setFacts(sending, {true, false});
      HomePageStateTestAccess::setReporting(sending, true);
      auto* busy = new HomeSlowNetworkCard(&sending, settings, &window);
      // The first card starts at 24, so 40 plus its height leaves a gap of 16 between the two.
      busy->setGeometry(24, 40 + idle->height(), 700, busy->sizeHint().height());
      busy->show();
      letEventsRun(30);
      const QImage cards = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
      ASSERT_TRUE(cards.save(shotPath(QStringLiteral("home-slow-card-report-") + look)));
      for (HomeSlowNetworkCard* card : {idle, busy}) {
        for (ToteText* text : card->findChildren<ToteText*>()) {
          // Hidden or empty texts draw nothing, so there would be no ink to measure.
          if (!text->isVisibleTo(card) || text->text().isEmpty()) continue;
          const Contrast contrast = contrastIn(cards, inWindow(text, window));
          // Some ink has to be found first, or the ratio on the next line would say nothing about
          // the text.
          EXPECT_GT(contrast.inked, 0) << text->text().toStdString();
          EXPECT_GE(ratio(contrast.text, contrast.background), 4.5) << text->text().toStdString();
        }
        for (QPushButton* button : {card->reloadButton(), card->offlineButton()})
          EXPECT_TRUE(QRect(QPoint(), card->size()).contains(button->geometry()));
        // The layout is mirrored in Tote, so the reload button must lie to the right of the other
        // one in that script and to its left in Cyrillic.
        EXPECT_EQ(card->reloadButton()->x() > card->offlineButton()->x(), tote);
      }
      EXPECT_TRUE(idle->chinaView()->isVisible());
      // The cards go before the dialog is pictured, and while the states they point to still
      // exist.
      delete idle;
      delete busy;

      UpdateDownloadDialog dialog(&window, settings);
      // Set before the dialog opens, so it shows "37%" from the start and not the preparing line.
      dialog.setProgress(0.37);
      dialog.open();
      letEventsRun(30);
      const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
      ASSERT_TRUE(shot.save(shotPath(QStringLiteral("home-update-dialog-") + look)));
      EXPECT_TRUE(window.rect().contains(inWindow(dialog.card(), window)));
      for (ToteText* text : {dialog.titleView(), dialog.lineView()}) {
        const Contrast contrast = contrastIn(shot, inWindow(text, window));
        EXPECT_GT(contrast.inked, 0) << text->text().toStdString();
        EXPECT_GE(ratio(contrast.text, contrast.background), 4.5) << text->text().toStdString();
      }
      EXPECT_EQ(dialog.lineView()->text(), QStringLiteral("37%"));
      dialog.closeOnce();
      state.dispose();
      sending.dispose();
    }
  }
}

}  // namespace
}  // namespace maralen::testing
