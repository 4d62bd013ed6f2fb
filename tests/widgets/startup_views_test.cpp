/*
 * Drives three start-up views through real widgets and the event loop: a gate that holds its child
 * behind a splash, a banner laid over its child, and a lifecycle listener. The fixture supplies
 * the settings, a record of the country look-ups and a fake network, so a test steers a view by
 * answering a look-up, raising the notice or changing the lifecycle state, then waits for the
 * result. StorageNotice and LifecycleSource are reached through process-wide instances, so a test
 * that changes one puts it back before it ends.
 */
#include "widgets/startup_views_fixture.h"

#include "platform/app_paths.h"
#include "platform/lifecycle_source.h"
#include "services/ai_secretary_model_service.h"
#include "services/article_service.h"
#include "services/server_selector.h"
#include "services/storage_notice.h"
#include "widgets/app_lifecycle_listener.h"
#include "widgets/frame_clock.h"
#include "widgets/script_startup_gate.h"
#include "widgets/storage_warning_banner.h"
#include "widgets/tote_text.h"

#include <QLabel>
#include <QPointer>

#include <memory>

namespace maralen::testing {
namespace {

TEST(FrameClock, WaitsEndAfterTheWindowHasPaintedAndWhenItGoes) {
  auto window = std::make_unique<QWidget>();
  window->resize(200, 100);
  auto* child = new QLabel(QStringLiteral("Сәлем"), window.get());
  EXPECT_FALSE(FrameClock::hasDrawnFrame(child));
  // The wait is asked for before show(), while hasDrawnFrame() is still false, so it is the paint
  // that has to end it.
  auto first = FrameClock::firstFrameDrawn(child);
  window->show();
  EXPECT_TRUE(runTask(first));
  EXPECT_TRUE(FrameClock::hasDrawnFrame(child));
  EXPECT_TRUE(runTask(FrameClock::firstFrameDrawn(window.get()))) << "a window that has drawn answers at once";
  EXPECT_TRUE(runTask(FrameClock::endOfFrame(child)));

  // The task is taken while the window lives and run after it is gone. It has to finish with false
  // rather than hang, and a null widget gives the same answer.
  auto never = FrameClock::endOfFrame(window.get());
  window.reset();
  EXPECT_FALSE(runTask(never));
  EXPECT_FALSE(runTask(FrameClock::endOfFrame(nullptr)));
}

using ScriptStartupGateTest = StartupViewsTest;

TEST_F(ScriptStartupGateTest, TheSplashStaysUntilTheSettingsAreLoadedAndNeverComesBack) {
  SettingsController& settings = makeSettings();
  auto* child = new QWidget;
  ScriptStartupGate gate(child, &settings);
  gate.resize(400, 300);
  gate.show();
  // The look-up is left unanswered for now, which keeps the settings unloaded while the splash is
  // examined.
  ASSERT_TRUE(waitUntil([&] { return lookups.size() == 1; }, "the country look-up"));
  EXPECT_FALSE(settings.isLoaded());
  EXPECT_TRUE(gate.isShowingSplash());
  EXPECT_TRUE(gate.splash()->isVisible());
  EXPECT_FALSE(child->isVisible());
  EXPECT_EQ(gate.layoutDirection(), Qt::LeftToRight);
  auto* title = gate.splash()->findChild<ToteText*>(QStringLiteral("StartupSplashTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Maralen"));
  ASSERT_TRUE(title->resolvedStyle() && title->resolvedStyle()->fontSize);
  EXPECT_EQ(*title->resolvedStyle()->fontSize, StartupSplash::kTitleSize);

  // China's region default turns the tote script on.
  answerCountry(QStringLiteral("CN"));
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }, "the settings to load"));
  EXPECT_FALSE(gate.isShowingSplash());
  EXPECT_TRUE(child->isVisible());
  // The direction is compared with the setting that the answer produced, and the child's with the
  // gate's, so all three have to agree.
  EXPECT_EQ(gate.layoutDirection(), settings.useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
  EXPECT_EQ(child->layoutDirection(), gate.layoutDirection());

  // A change of script after loading turns the child round at once but must not bring the splash
  // back.
  runTask(settings.setUseToteScript(!settings.useToteScript()));
  EXPECT_FALSE(gate.isShowingSplash());
  EXPECT_EQ(child->layoutDirection(), settings.useToteScript() ? Qt::RightToLeft : Qt::LeftToRight);
}

TEST_F(ScriptStartupGateTest, AStoredToteChoiceIsRightToLeftFromTheFirstFrame) {
  SettingsController& settings = makeSettings(true);
  auto* child = new QWidget;
  ScriptStartupGate gate(child, &settings);
  // Whatever the gate shows first already runs right to left.
  Qt::LayoutDirection firstPainted = Qt::LayoutDirectionAuto;
  gate.resize(400, 300);
  auto frame = FrameClock::firstFrameDrawn(&gate);
  gate.show();
  ASSERT_TRUE(runTask(frame));
  // Either the splash or the child may be showing at the first paint, depending on how far the
  // load has come. The check takes whichever it is, so it holds in both cases.
  firstPainted = (gate.isShowingSplash() ? static_cast<QWidget*>(gate.splash()) : child)->layoutDirection();
  EXPECT_EQ(firstPainted, Qt::RightToLeft);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
  EXPECT_TRUE(lookups.empty()) << "a stored choice needs no country";
  EXPECT_FALSE(gate.isShowingSplash());
  EXPECT_EQ(child->layoutDirection(), Qt::RightToLeft);
}

using StorageWarningBannerTest = StartupViewsTest;

TEST_F(StorageWarningBannerTest, TheStripLiesOverTheTopWhileTheNoticeIsRaised) {
  makeSettings(false);
  auto* child = new QWidget;
  StorageWarningBanner banner(child);
  banner.resize(500, 300);
  banner.show();
  EXPECT_FALSE(banner.isStripShown());
  EXPECT_EQ(banner.strip(), nullptr) << "nothing made for a notice never raised";
  EXPECT_EQ(child->geometry(), banner.rect()) << "the child keeps the whole view";

  StorageNotice::instance().setLimited(true);
  ASSERT_TRUE(banner.isStripShown());
  const QRect strip = banner.strip()->geometry();
  EXPECT_EQ(strip.top(), 0);
  EXPECT_EQ(strip.width(), banner.width());
  EXPECT_GT(strip.height(), 16);
  EXPECT_EQ(child->geometry(), banner.rect()) << "the strip lies over the child, it does not push it";
  auto* text = banner.strip()->findChild<ToteText*>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), StorageWarningBanner::text());
  // Its information picture beside the text.
  auto* icon = banner.strip()->findChild<QLabel*>();
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  // The device-independent size divides out the pixel ratio, so 18 by 18 holds on a high-density
  // screen too.
  EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(18, 18));
  // The resize comes while the strip is up: it has to follow the banner from 500 to 640 without
  // the notice being raised again.
  banner.resize(640, 300);
  EXPECT_EQ(banner.strip()->width(), 640);

  StorageNotice::instance().setLimited(false);
  EXPECT_FALSE(banner.isStripShown());
}

using AppLifecycleListenerTest = StartupViewsTest;

TEST_F(AppLifecycleListenerTest, OnlyAResumeRunsTheResumeWorkAndOnlyPauseAndDetachStopTheCatalogue) {
  // Nothing stored: the script follows the region, which resumes look up
  // again.
  SettingsController& settings = makeSettings();
  answerCountry(QStringLiteral("KZ"));
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
  LifecycleSource source;
  LifecycleSource::setInstance(&source);
  // The state is Inactive before the listener exists, so the running service and its first check
  // come from making the listener, not from a resume.
  source.setState(AppLifecycleState::Inactive);
  AiSecretaryModelService& models = AiSecretaryModelService::instance();

  auto listener = std::make_unique<AppLifecycleListener>(nullptr, &settings);
  EXPECT_TRUE(models.isRunning());
  EXPECT_EQ(models.checkCount(), 1);

  // One state change and what must hold after it. Inactive and Hidden leave the service as they
  // find it: Hidden after Resumed expects it running, Inactive after Paused expects it stopped.
  struct Step {
    AppLifecycleState state;
    bool runningAfter;
    bool resumeWork;
  };
  const std::vector<Step> steps = {
      {AppLifecycleState::Hidden, true, false},    {AppLifecycleState::Paused, false, false},
      {AppLifecycleState::Inactive, false, false}, {AppLifecycleState::Resumed, true, true},
      {AppLifecycleState::Hidden, true, false},    {AppLifecycleState::Detached, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(lifecycleStateName(step.state));
    // The counters are read before the change, so each step is measured from its own start. The
    // stored cleanup mark is removed too, so finding it afterwards shows that this step wrote it.
    const int checks = models.checkCount();
    const std::size_t looked = lookups.size();
    const int requests = fake.requestCount();
    runTask(PrefsStore(prefs).remove(QString::fromLatin1(ArticleService::kLastCleanupKey)));
    source.setState(step.state);
    EXPECT_EQ(models.isRunning(), step.runningAfter);
    if (step.resumeWork) {
      EXPECT_EQ(models.checkCount(), checks + 1);
      ASSERT_TRUE(waitUntil([&] { return lookups.size() == looked + 1; }, "the forced region look-up"));
      EXPECT_TRUE(lookups.back()) << "the resume's look-up is not forced";
      ASSERT_TRUE(waitUntil(
          [&] {
            for (const FakeRequest& r : fake.requests())
              if (r.path == u"/api/network/routing") return true;
            return false;
          },
          "the read-server choice"));
      // The choice is run to its end and its clients are waited for, because the next step expects
      // requestCount() not to move and a late request would fail it.
      runTask(ServerSelector::selectFastest());
      ASSERT_TRUE(waitUntil([&] { return *openSelectionClients == 0; }, "the choice's last probes"));
      ASSERT_TRUE(waitUntil([&] { return listener->cacheChecksRunning() == 0; }, "the cache health check"));
      EXPECT_TRUE(PrefsStore(prefs).getInt(QString::fromLatin1(ArticleService::kLastCleanupKey)).has_value());
    } else {
      // There is no condition to wait for when nothing should happen, so events run for a while to
      // let wrongly started work show itself.
      letEventsRun(20);
      EXPECT_EQ(models.checkCount(), checks);
      EXPECT_EQ(lookups.size(), looked);
      EXPECT_EQ(fake.requestCount(), requests);
      EXPECT_FALSE(PrefsStore(prefs).getInt(QString::fromLatin1(ArticleService::kLastCleanupKey)).has_value());
    }
  }
  // Detached left the service stopped. It has to be running again here, or the check after
  // listener.reset() would prove nothing.
  source.setState(AppLifecycleState::Resumed);
  EXPECT_TRUE(models.isRunning());
  // What the resume started ends before the listener goes.
  runTask(ServerSelector::selectFastest());
  ASSERT_TRUE(waitUntil([&] { return *openSelectionClients == 0; }, "the choice's last probes"));
  ASSERT_TRUE(waitUntil([&] { return listener->cacheChecksRunning() == 0; }, "the cache health check"));
  listener.reset();
  EXPECT_FALSE(models.isRunning()) << "the listener stops the catalogue check when it goes";
  // The source is a local, so the process-wide pointer is cleared before it goes out of scope.
  LifecycleSource::setInstance(nullptr);
}

}  // namespace
}  // namespace maralen::testing
