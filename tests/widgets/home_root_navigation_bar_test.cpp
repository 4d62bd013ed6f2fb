// The root navigation bar: its items in both scripts, what a tap does (the
// sound, the haptic tick, the report) and does not do, a missing sound
// staying silent, the pill's slide and jump, and the items' bounce.
#include "widgets/home_root_navigation_bar.h"

#include "platform/haptics.h"
#include "platform/reduced_motion.h"
#include "startup_views_fixture.h"
#include "support/recording_media_player.h"
#include "theme/root_navigation_colors.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text_transformer.h"

#include <QVariantAnimation>

namespace maralen::testing {
namespace {

class CountingHaptics final : public Haptics {
 public:
  void selectionClick() override { ++clicks; }
  int clicks = 0;
};

// A player whose file is never there.
class MissingFilePlayer final : public MediaPlayer {
 public:
  // The methods other than load and play finish at once and do nothing, so a failed load is the
  // one event that the sound service has to cope with.
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<void> load(QString path) override {
    throw MediaPlayerError(QStringLiteral("no such file: ") + path);
    // Never reached, yet needed: the keyword makes load a coroutine, so the exception is kept in
    // the task and comes out where the task is awaited. Without it the throw would leave the call
    // itself.
    co_return;
  }
  void setVolume(double) override {}
  QCoro::Task<void> play() override {
    ++plays;
    co_return;
  }
  QCoro::Task<void> pause() override { co_return; }
  QCoro::Task<void> seek(qint64) override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }
  int plays = 0;
};

// Builds one bar at a time over loaded settings and gathers what a tap causes in three places: the
// haptics counter, the sounds log and the reported list. None of them is cleared by make(), so
// counts run on when a test builds a second bar.
class HomeRootNavigationBarTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    // Animations must run whatever the machine's own setting, since the pill test looks at a
    // running slide. TearDown passes nullopt so that this choice does not reach later tests.
    ReducedMotion::setForTests(false);
    settings = &makeSettings(false);
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded(); }, "the settings"));
  }
  void TearDown() override {
    // The bar holds plain pointers to the settings and the haptics, so it goes first, before the
    // base class takes down what it set up.
    bar.reset();
    ReducedMotion::setForTests(std::nullopt);
    StartupViewsTest::TearDown();
  }
  // Without a sound of the test's own, the service gets a recording player. The factory holds its
  // own share of the log, so the log outlives any player. Calling make() again destroys the
  // earlier bar, and references to it or its items are dead from then on.
  HomeRootNavigationBar& make(std::unique_ptr<NavigationSoundService> sound = nullptr) {
    if (!sound)
      sound = std::make_unique<NavigationSoundService>(
          [log = sounds](const MediaPlayerOptions&) { return std::make_unique<RecordingMediaPlayer>(log); },
          QStringLiteral("navigation_glass.wav"));
    bar = std::make_unique<HomeRootNavigationBar>(settings, std::move(sound), &haptics);
    // The geometry checks rest on this width: a card of 560 centred in 900 leaves 170 on each
    // side.
    bar->resize(900, HomeRootNavigationBar::barHeight());
    QObject::connect(bar.get(), &HomeRootNavigationBar::tabSelected, [this](HomeRootTab tab) { reported << tab; });
    bar->show();
    return *bar;
  }
  int plays() const { return int(sounds->count(QStringLiteral("play"))); }

  SettingsController* settings = nullptr;
  CountingHaptics haptics;
  std::shared_ptr<QStringList> sounds = std::make_shared<QStringList>();
  QList<HomeRootTab> reported;
  std::unique_ptr<HomeRootNavigationBar> bar;
};

TEST_F(HomeRootNavigationBarTest, TheItemsInOrderInBothScripts) {
  // Looked up by homeRootTabIndex, so the order here must match the tabs' indexes and not just the
  // order on the screen.
  const char* labels[] = {"Білім", "Медия", "AI", "Мен"};
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    runTask(settings->setUseToteScript(tote));
    HomeRootNavigationBar& b = make();
    b.setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
    EXPECT_EQ(b.selectionPill()->objectName(), QStringLiteral("navigation-glass-selection"));
    // At most 560 wide, centred, 18 from the bottom.
    const QRect card = b.card()->geometry().marginsRemoved(DiscoveryGlass::shadowMargins());
    // The shadow's margins are already taken off, so this is the visible card. Its four items
    // share it evenly: 560 / 4 = 140, the width checked for each item below.
    EXPECT_EQ(card.width(), 560);
    // QRect rounds its centre down: a card from 170 to 729 has its centre at 449, hence the
    // tolerance of 1.
    EXPECT_NEAR(card.center().x(), 450, 1);
    EXPECT_LE(card.bottom(), b.height() - 18 + DiscoveryGlass::shadowMargins().bottom());
    // Starts beyond the far edge for the direction of the pass, so the first item passes the
    // comparison too.
    int previousX = tote ? 10'000 : -1;
    for (const HomeRootTab tab : kHomeRootTabs) {
      HomeRootNavItem* item = b.item(tab);
      const QString shown =
          ToteTextTransformer::convertForScript(QString::fromUtf8(labels[homeRootTabIndex(tab)]), tote);
      EXPECT_EQ(item->text(), shown);
      EXPECT_EQ(item->toolTip(), shown);
      EXPECT_EQ(item->accessibleName(), shown);
      EXPECT_EQ(item->isChecked(), tab == HomeRootTab::home);
      EXPECT_EQ(item->width(), 140);
      // Left to right in Cyrillic, right to left in tote.
      const int x = item->geometry().x();
      EXPECT_TRUE(tote ? x < previousX : x > previousX) << homeRootTabIndex(tab);
      previousX = x;
    }
    // The pill lies under the home item, from the start edge.
    EXPECT_EQ(b.selectionPill()->geometry().center().x(), b.item(HomeRootTab::home)->geometry().center().x());
    bar.reset();
  }
}

TEST_F(HomeRootNavigationBarTest, ATapOnAnotherItemSoundsTicksAndReportsAndTheCurrentOneDoesNothing) {
  HomeRootNavigationBar& b = make();
  b.item(HomeRootTab::home)->click();
  b.select(HomeRootTab::home);
  // The sound is played by a coroutine, so a wrong one could come late. The events get time to run
  // before the zero is believed.
  letEventsRun(10);
  EXPECT_EQ(plays(), 0);
  EXPECT_EQ(haptics.clicks, 0);
  EXPECT_TRUE(reported.isEmpty());
  EXPECT_TRUE(b.item(HomeRootTab::home)->isChecked()) << "a tap never unchecks";

  b.item(HomeRootTab::ai)->click();
  // The report and the tick are checked with no events run in between, so both must happen within
  // the click. Only the sound may come later and is waited for.
  EXPECT_EQ(reported, QList<HomeRootTab>({HomeRootTab::ai}));
  EXPECT_EQ(haptics.clicks, 1);
  ASSERT_TRUE(waitUntil([&] { return plays() == 1; }, "the sound"));
  // The bar waits for the root screen to set the tab.
  EXPECT_EQ(b.currentTab(), HomeRootTab::home);
  EXPECT_FALSE(b.item(HomeRootTab::ai)->isChecked());
  b.setCurrentTab(HomeRootTab::ai);
  EXPECT_TRUE(b.item(HomeRootTab::ai)->isChecked());
  EXPECT_FALSE(b.item(HomeRootTab::home)->isChecked());

  b.setSoundEnabled(false);
  b.item(HomeRootTab::media)->click();
  EXPECT_EQ(haptics.clicks, 2);
  letEventsRun(10);
  // The one play is still that of the AI tap; the haptic tick and the report do not depend on the
  // sound setting.
  EXPECT_EQ(plays(), 1) << "no sound with the setting off";
  EXPECT_EQ(reported.size(), 2);
}

TEST_F(HomeRootNavigationBarTest, AMissingSoundStaysSilent) {
  // The factory below wraps this pointer in a unique_ptr, so the service becomes the owner and the
  // test only looks. The factory must therefore run no more than once, as a second call would give
  // the player two owners.
  auto* player = new MissingFilePlayer;
  auto sound = std::make_unique<NavigationSoundService>(
      [player](const MediaPlayerOptions&) { return std::unique_ptr<MediaPlayer>(player); },
      QStringLiteral("/nowhere/navigation_glass.wav"));
  HomeRootNavigationBar& b = make(std::move(sound));
  b.item(HomeRootTab::profile)->click();
  b.setCurrentTab(HomeRootTab::profile);
  // A second tap, on yet another item, shows that the first failed load does not stop later
  // reports and ticks.
  b.item(HomeRootTab::media)->click();
  letEventsRun(10);
  EXPECT_EQ(reported, QList<HomeRootTab>({HomeRootTab::profile, HomeRootTab::media}));
  EXPECT_EQ(haptics.clicks, 2);
  EXPECT_EQ(player->plays, 0);
  EXPECT_FALSE(b.sound().isPlaying());
}

TEST_F(HomeRootNavigationBarTest, ThePillSlidesOrJumpsAndAnItemBouncesOncePerSelection) {
  HomeRootNavigationBar& b = make();
  // The alignment runs from -1 at the first item to 1 at the last, so with four items a step is
  // 2/3. AI is the third: -1 + 2 * 2/3 = 1/3, the value expected below.
  EXPECT_EQ(b.pillAlignment(), -1.0);
  EXPECT_EQ(b.item(HomeRootTab::home)->bounceStarts(), 0) << "the first tab is selected without a bounce";

  b.setCurrentTab(HomeRootTab::ai);
  EXPECT_EQ(b.pillSlide()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(b.pillSlide()->duration(), 300);
  EXPECT_EQ(b.pillSlide()->easingCurve().type(), QEasingCurve::OutCubic);
  // The animation is moved by hand, so the test does not depend on the clock. Half the time on an
  // OutCubic curve is 0.875 of the way, about 0.17 here, well inside the bounds.
  b.pillSlide()->setCurrentTime(150);
  EXPECT_GT(b.pillAlignment(), -1.0);
  EXPECT_LT(b.pillAlignment(), 1.0 / 3.0);
  b.pillSlide()->setCurrentTime(300);
  EXPECT_NEAR(b.pillAlignment(), 1.0 / 3.0, 1e-9);
  EXPECT_EQ(b.selectionPill()->geometry().center().x(), b.item(HomeRootTab::ai)->geometry().center().x());
  HomeRootNavItem* ai = b.item(HomeRootTab::ai);
  EXPECT_EQ(ai->bounceStarts(), 1);
  ASSERT_NE(ai->bounce(), nullptr);
  EXPECT_EQ(ai->bounce()->duration(), 260);
  ai->bounce()->setCurrentTime(40);
  EXPECT_LT(ai->scale(), 1.0);
  // A rebuild of the selected item does not bounce it again.
  b.setCurrentTab(HomeRootTab::ai);
  EXPECT_EQ(ai->bounceStarts(), 1);
  EXPECT_EQ(b.item(HomeRootTab::home)->bounceStarts(), 0);

  // The bounce's shape: 1 at rest, down to 0.94, up to 1.06, back to 1.
  EXPECT_EQ(HomeRootNavItem::scaleAt(0), 1.0);
  EXPECT_EQ(HomeRootNavItem::scaleAt(1), 1.0);
  // Samples the curve at steps of 1/5000. The true extremes may fall between two samples, which
  // the tolerance of 0.002 allows for.
  qreal lowest = 1, highest = 1;
  for (int i = 1; i < 5'000; ++i) {
    lowest = std::min(lowest, HomeRootNavItem::scaleAt(i / 5'000.0));
    highest = std::max(highest, HomeRootNavItem::scaleAt(i / 5'000.0));
  }
  EXPECT_NEAR(lowest, 0.94, 0.002);
  EXPECT_NEAR(highest, 1.06, 0.002);

  // Switched on while the AI item still stands 40 ms into its bounce, so the next selection must
  // both skip its own motion and end the one under way.
  ReducedMotion::setForTests(true);
  b.setCurrentTab(HomeRootTab::profile);
  EXPECT_NE(b.pillSlide()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(b.pillAlignment(), 1.0);
  EXPECT_EQ(b.item(HomeRootTab::profile)->bounceStarts(), 0);
  EXPECT_EQ(b.item(HomeRootTab::profile)->scale(), 1.0);
  EXPECT_EQ(ai->scale(), 1.0) << "a running bounce is stopped at rest";
}

TEST_F(HomeRootNavigationBarTest, TheSelectionColoursFollowTheMode) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    runTask(settings->setDarkMode(dark));
    HomeRootNavigationBar& b = make();
    letEventsRun(5);
    const QImage picture = b.grab().toImage();
    const QColor selected =
        QColor::fromRgba(dark ? root_navigation_colors::kSelectedDark : root_navigation_colors::kSelectedLight);
    const QColor idle = QColor::fromRgba(dark ? root_navigation_colors::kIdleDark : root_navigation_colors::kIdleLight);
    // Searches an item's rectangle, carried over to the bar's coordinates, for one pixel of
    // exactly this colour. Blended edge pixels do not match, so the glyph or text needs some fully
    // covered ones. Widget coordinates serve as image pixels, which fits a device pixel ratio of
    // 1.
    const auto holds = [&](QWidget* item, const QColor& colour) {
      const QRect r = item->geometry().translated(item->parentWidget()->mapTo(&b, QPoint()));
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
          if (picture.pixelColor(x, y) == colour) return true;
      return false;
    };
    EXPECT_TRUE(holds(b.item(HomeRootTab::home), selected));
    EXPECT_FALSE(holds(b.item(HomeRootTab::home), idle));
    EXPECT_TRUE(holds(b.item(HomeRootTab::media), idle));
    EXPECT_FALSE(holds(b.item(HomeRootTab::media), selected));
    bar.reset();
  }
}

}  // namespace
}  // namespace maralen::testing
