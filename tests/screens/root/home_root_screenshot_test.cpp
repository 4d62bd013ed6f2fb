// The root screen drawn offscreen in both themes and both scripts: the home
// tab, the profile tab, the bar in the middle of its slide with the switch
// half way, the veil of a forced update under its card, and the media tab's
// stand-in with the banner that opens the media hub, and that hub pushed
// over the root (against the demo service). The pictures go
// where MARALEN_SCREENSHOT_DIR points (else into the test's temporary
// folder) to be looked at; the test checks what can be measured: the bar's
// card and pill where they belong, the veil darkening the page and the
// card staying bright.
#include "screens/root/home_page.h"

#include "controllers/home/home_page_state.h"
#include "platform/app_paths.h"
#include "platform/reduced_motion.h"
#include "screens/media/media_hub_screen.h"
#include "screens/root/app_routes.h"
#include "screens/root/forced_update_blocker.h"
#include "screens/root/home_tab_stand_ins.h"
#include "services/background_update_service.h"
#include "support/fake_service_demo.h"
#include "support/recording_media_player.h"
#include "text/kz2tote_service.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/home/update_notification.h"
#include "widgets/home_root_navigation_bar.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPushButton>
#include <QStackedWidget>
#include <QVariantAnimation>

namespace maralen::testing {
namespace {

QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                          : named);
}

int brightness(const QImage& image, const QPoint& at) {
  return qGray(image.pixel(at));
}

class HomeRootScreenshot : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    ReducedMotion::setForTests(false);
  }
  void TearDown() override {
    BackgroundUpdateService::install(nullptr);
    ReducedMotion::setForTests(std::nullopt);
    StartupViewsTest::TearDown();
  }
  static HomePageParts quietParts() {
    HomePageParts parts;
    parts.sound = [] {
      return std::make_unique<NavigationSoundService>(
          [](const MediaPlayerOptions&) { return std::make_unique<RecordingMediaPlayer>(); },
          QStringLiteral("navigation_glass.wav"));
    };
    return parts;
  }
  void save(const QImage& picture, const QString& what, bool dark, bool tote) {
    const QString name =
        QStringLiteral("root-%1-%2-%3.png").arg(what, dark ? "dark" : "light", tote ? "tote" : "cyrillic");
    ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name)));
  }
};

TEST_F(HomeRootScreenshot, HomeProfileSlideAndVeilInBothThemesAndScripts) {
  SettingsController& settings = makeSettings(false);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }, "the settings"));
  for (const bool dark : {false, true}) {
    for (const bool tote : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (tote ? "tote" : "cyrillic"));
      runTask(settings.setDarkMode(dark));
      runTask(settings.setUseToteScript(tote));
      HomePage page(&settings, quietParts());
      page.resize(1000, 720);
      page.show();
      letEventsRun(20);

      const QImage home = page.grab().toImage();
      save(home, QStringLiteral("home"), dark, tote);
      HomeRootNavigationBar* bar = page.navigationBar();
      const QRect card = bar->card()->geometry().translated(bar->mapTo(&page, QPoint()));
      EXPECT_NEAR(card.center().x(), 500, 1);
      EXPECT_LE(card.bottom(), page.height());
      // The pill under the home item: at the left in Cyrillic, the right in tote.
      const QRect pill =
          bar->selectionPill()->geometry().translated(bar->selectionPill()->parentWidget()->mapTo(&page, QPoint()));
      EXPECT_EQ(pill.center().x() < 500, !tote);

      // Half way through a switch to the profile: the bar's pill mid-slide
      // and the tab pictures mid-fade.
      page.selectTab(HomeRootTab::profile);
      ASSERT_NE(page.tabAnimation(), nullptr);
      ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Running; }));
      page.tabAnimation()->pause();
      page.tabAnimation()->setCurrentTime(110);
      bar->pillSlide()->pause();
      bar->pillSlide()->setCurrentTime(150);
      EXPECT_GT(bar->pillAlignment(), -1.0);
      EXPECT_LT(bar->pillAlignment(), 1.0);
      save(page.grab().toImage(), QStringLiteral("slide"), dark, tote);
      page.tabAnimation()->setCurrentTime(220);
      bar->pillSlide()->setCurrentTime(300);
      letEventsRun(10);
      const QImage profile = page.grab().toImage();
      save(profile, QStringLiteral("profile"), dark, tote);
      EXPECT_TRUE(page.scriptToggle()->isVisible());

      // A forced update veils everything but its card.
      UpdateInfo info;
      info.version = QStringLiteral("2.4.0");
      info.isForceUpdate = true;
      info.releaseNotes = QStringLiteral("Оқу беті жаңартылды.\nҚате түзетулер.");
      BackgroundUpdateService::install([info](bool) -> QCoro::Task<std::optional<UpdateInfo>> { co_return info; });
      auto check = page.homeState()->checkForUpdates(true);
      runTask(check);
      page.selectTab(HomeRootTab::home);
      ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Running; }));
      page.tabAnimation()->setCurrentTime(220);
      bar->pillSlide()->setCurrentTime(300);
      letEventsRun(10);
      ASSERT_NE(page.updateCard(), nullptr);
      const QImage veiled = page.grab().toImage();
      save(veiled, QStringLiteral("veil"), dark, tote);
      const QPoint corner(6, 6);
      // Black at 45 % keeps 55 % of the ground.
      EXPECT_NEAR(brightness(veiled, corner), brightness(home, corner) * 0.55, 3) << "the veil darkens the page";
      const QRect cardBox = page.updateCard()->geometry().marginsRemoved(DiscoveryGlass::shadowMargins());
      const QPoint inCard = cardBox.topLeft() + QPoint(cardBox.width() / 2, 6);
      // Beside the card, at its height: the veiled ground at the page's edge.
      const QPoint beside(6, inCard.y());
      EXPECT_GT(brightness(veiled, inCard), brightness(veiled, beside)) << "the card lies above the veil";
      BackgroundUpdateService::install(nullptr);
    }
  }
}

TEST_F(HomeRootScreenshot, TheMediaTabsStandInAndItsHubInBothThemesAndScripts) {
  const QString data = QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"));
  DemoAnswers answers(QStringList{data});
  fake.setFallback([&answers](const FakeRequest& request) { return answers.answer(request); });
  SettingsController& settings = makeSettings(false);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }, "the settings"));
  Routes::install(std::make_unique<AppRoutes>(&settings));
  for (const bool dark : {false, true}) {
    for (const bool tote : {false, true}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (tote ? "tote" : "cyrillic"));
      runTask(settings.setDarkMode(dark));
      runTask(settings.setUseToteScript(tote));
      QStackedWidget pages;
      pages.resize(1000, 720);
      AppNavigator navigator(&pages);
      auto* page = new HomePage(&settings, quietParts());
      pages.addWidget(page);
      pages.setCurrentWidget(page);
      pages.show();
      ReducedMotion::setForTests(true);
      page->selectTab(HomeRootTab::media);
      letEventsRun(20);
      auto* stand = qobject_cast<MediaTabStandIn*>(page->tabView(HomeRootTab::media));
      ASSERT_NE(stand, nullptr);
      // The banner lies whole on the page, clear of the bar, and reads in
      // the chosen script.
      const QRect banner =
          stand->banner()->geometry().translated(stand->banner()->parentWidget()->mapTo(page, QPoint()));
      EXPECT_TRUE(page->rect().contains(banner));
      const QRect bar = page->navigationBar()->geometry();
      EXPECT_LT(banner.bottom(), bar.top());
      const ToteText* line = stand->banner()->findChild<ToteText*>(QStringLiteral("MediaTabBannerLine"));
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->hasToteScript(), tote);
      EXPECT_EQ(stand->openButton()->text(),
                tote ? Kz2ToteService::kz2tote(QStringLiteral("Өту")) : QStringLiteral("Өту"));
      save(pages.grab().toImage(), QStringLiteral("media-stand-in"), dark, tote);

      stand->openButton()->click();
      ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 1; }, "the hub pushed"));
      auto* hub = qobject_cast<MediaHubScreen*>(navigator.top());
      ASSERT_NE(hub, nullptr);
      ASSERT_TRUE(waitUntil(
          [&] { return !hub->state()->isLoading() && hub->state()->pendingWork() == 0 && !hub->cards().isEmpty(); },
          "the hub loaded"));
      letEventsRun(20);
      EXPECT_EQ(hub->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      ASSERT_NE(hub->backButton(), nullptr);
      EXPECT_TRUE(hub->backButton()->isVisible());
      save(pages.grab().toImage(), QStringLiteral("media-hub-pushed"), dark, tote);
      // The page lies on the backdrop: dark ground under the header in the
      // dark theme, light in the light one.
      const QImage shown = hub->grab().toImage();
      EXPECT_EQ(brightness(shown, QPoint(shown.width() / 2, 130)) < 128, dark);
      hub->backButton()->click();
      ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 0; }, "back on the tab"));
      ReducedMotion::setForTests(false);
      letEventsRun(10);
    }
  }
}

}  // namespace
}  // namespace maralen::testing
