/*
 * Checks the root view as a whole: how its parts nest, the script switch on the home, the start-up
 * report, and a home that is made only on request. Each test gets its settings from the fixture,
 * and how they are made decides when they count as loaded. Loading, script changes and painting go
 * on in the event loop, so the tests turn it with letEventsRun or waitUntil before they look at
 * the result. Root views are children of a test's window and go when it goes.
 */
#include "screens/root/my_app.h"

#include "platform/app_paths.h"
#include "screens/root/home_page.h"
#include "services/server_selector.h"
#include "services/startup_probe.h"
#include "support/startup_test_access.h"
#include "widgets/app_lifecycle_listener.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/home_discovery_view.h"
#include "widgets/script_startup_gate.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/storage_warning_banner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>

namespace maralen::testing {
namespace {

using MyAppTest = StartupViewsTest;

TEST_F(MyAppTest, TheHomeLiesInsideTheGateTheBannerAndTheListenerOutermostFirst) {
  SettingsController& settings = makeSettings(false);
  QWidget window;
  auto* root = new MyApp(&settings, &window);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Maralen"));
  EXPECT_EQ(root->objectName(), QStringLiteral("MyApp"));
  EXPECT_EQ(root->home()->objectName(), QStringLiteral("HomePage"));
  EXPECT_EQ(root->pages()->currentWidget(), root->home());

  QStringList chain;
  // Climbs from the home to the root and puts each name in front, so the list ends up outermost
  // first. Widgets without a name are passed over, which lets helper containers come between the
  // named ones without breaking the test.
  for (QWidget* w = root->home(); w && w != root; w = w->parentWidget())
    if (!w->objectName().isEmpty()) chain.prepend(w->objectName());
  EXPECT_EQ(chain,
            QStringList({"AppLifecycleListener", "StorageWarningBanner", "ScriptStartupGate", "AppPages", "HomePage"}));
  EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
}

// Uses a home page by itself, without the root view and its gate, so the right to left direction
// checked here is the page's own.
TEST_F(MyAppTest, TheScriptSwitchOfTheHomeTurnsTheToteScriptOnAndOff) {
  SettingsController& settings = makeSettings(false);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
  HomePage home(&settings);
  home.resize(900, 700);
  home.show();
  letEventsRun(20);
  DiscoveryScriptToggle* toggle = home.discoveryView()->scriptToggle();
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(settings.useToteScript());

  toggle->button()->click();
  ASSERT_TRUE(waitUntil([&] { return settings.useToteScript(); }, "the tote script"));
  letEventsRun(20);
  auto* search = home.findChild<ToteText*>(QStringLiteral("DiscoverySearchText"));
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->hasToteScript());
  EXPECT_EQ(search->shownDirection(), Qt::RightToLeft);
  EXPECT_EQ(home.layoutDirection(), Qt::RightToLeft);

  // The switch is looked up again because a change of script makes the feed's sections anew, the
  // header among them. The earlier pointer may no longer lead to a living widget.
  toggle = home.discoveryView()->scriptToggle();
  ASSERT_NE(toggle, nullptr);
  toggle->button()->click();
  ASSERT_TRUE(waitUntil([&] { return !settings.useToteScript(); }, "the Cyrillic script"));
  // An optional holding false, not an empty one: switching back has to store the choice, since a
  // missing value would leave the script to the country at the next start.
  EXPECT_EQ(PrefsStore(prefs).getBool(QStringLiteral("global_useToteScript")), std::optional<bool>(false));
}

TEST_F(MyAppTest, TheStartupReportIsWrittenAfterTheFirstFrameOfTheRootView) {
  const QString path = QDir(AppPaths::ensure(AppPaths::temporary())).filePath(QStringLiteral("my-app-report.json"));
  // A report left by an earlier run would make the check before the first frame fail.
  QFile::remove(path);
  // Set before the root view is made, and kept in place until the test ends.
  const ScopedEnvironment probe(StartupProbe::kEnvironmentVariable, path.toUtf8());
  SettingsController& settings = makeSettings(false);
  auto window = std::make_unique<QWidget>();
  window->resize(640, 400);
  new MyApp(&settings, window.get());
  letEventsRun(20);
  EXPECT_FALSE(QFile::exists(path)) << "written before the first frame";
  window->show();
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }, "the start-up report"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(parseJson(file.readAll())["status"], "ready");
  window.reset();
}

// The start-up makes the home on request, after the splash's first frames:
// until then the gate keeps the splash, even once the settings have loaded,
// and with the settings already loaded the home is made at once.
TEST_F(MyAppTest, AHomeMadeOnRequestIsMadeAtOnceOnlyWhenTheSettingsAreLoaded) {
  struct Case {
    const char* name;
    bool loadedFirst;
  };
  for (const Case& c : {Case{"settings still loading", false}, Case{"settings loaded", true}}) {
    SCOPED_TRACE(c.name);
    // A stored script is all the settings wait for; without one they wait
    // for the country as well.
    SettingsController& settings = c.loadedFirst ? makeSettings(false) : makeSettings();
    // Must be done before the root view is made, because the loaded state is what decides whether
    // its constructor path needs a buildHome() call.
    if (c.loadedFirst) {
      ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    }
    QWidget window;
    window.resize(640, 400);
    auto* root = new MyApp(&settings, &window, MyApp::HomeBuild::OnRequest);
    window.show();
    if (c.loadedFirst) {
      // No buildHome() has been called here: with the settings loaded the home is there without
      // it.
      ASSERT_NE(root->home(), nullptr);
    } else {
      EXPECT_FALSE(settings.isLoaded());
      EXPECT_EQ(root->home(), nullptr);
      EXPECT_EQ(root->gate()->child(), nullptr);
      answerCountry(QStringLiteral("KZ"));
      ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
      letEventsRun(20);
      // Loaded, but with no home yet: the splash stays.
      EXPECT_TRUE(root->gate()->isShowingSplash());
      EXPECT_FALSE(root->pages()->isVisible());
      root->buildHome();
      ASSERT_NE(root->home(), nullptr);
    }
    const HomePage* home = root->home();
    // A further request must leave the home as it is. In the loading case this is the second call,
    // in the loaded case the first, and the pointer has to stay the same in both.
    root->buildHome();
    EXPECT_EQ(root->home(), home) << "made twice";
    EXPECT_EQ(root->gate()->child(), root->pages());
    EXPECT_FALSE(root->gate()->isShowingSplash());
    EXPECT_TRUE(root->pages()->isVisible());
    EXPECT_EQ(root->pages()->currentWidget(), root->home());
  }
}

}  // namespace
}  // namespace maralen::testing
