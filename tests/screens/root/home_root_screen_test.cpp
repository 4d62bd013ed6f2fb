// The root screen with fake tabs, a recording sound player and recording
// haptics: tabs built once on their first visit and kept, what a switch
// does (tick, direction, sound, tick of the haptics, home tasks) in both
// scripts, the AI hub's key, the update card, the forced update's block and
// veil, the staff's editor button, the floating script switch, reduced
// motion and disposal.
#include "screens/root/home_page.h"

#include "controllers/home/home_page_state.h"
#include "controllers/home/home_root_tabs_state.h"
#include "platform/haptics.h"
#include "platform/reduced_motion.h"
#include "screens/root/forced_update_blocker.h"
#include "screens/root/home_tab_transition.h"
#include "screens/synthetic_input.h"
#include "services/background_update_service.h"
#include "services/book_continue_reading_service.h"
#include "services/download_manager.h"
#include "services/navigation_sound_service.h"
#include "services/user_service.h"
#include "support/recording_media_player.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/home/update_notification.h"
#include "widgets/home_root_navigation_bar.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVariantAnimation>

#include <map>

namespace maralen::testing {
namespace {

// The page gets this as a plain pointer, so the test keeps the object and reads `clicks` directly,
// usually as a difference from an earlier value.
class CountingHaptics final : public Haptics {
 public:
  void selectionClick() override { ++clicks; }
  int clicks = 0;
};

// The tabs the root builds on first visits, each counted.
struct FakeTabs {
  // A tab has no entry until it is first built, so an empty map means that nothing was made, and a
  // count of 2 would show a rebuild.
  std::map<HomeRootTab, int> made;
  std::vector<MediaTabArgs> mediaArgs;
  std::vector<QString> hubKeys;
  std::vector<int> insets;
  std::vector<bool> active;  // every setActive and the made-active flag

  // The callbacks hold `this` and the plain haptics pointer, so both must outlive the page made
  // from these parts. The sound list is shared instead, because entries are still awaited after
  // the page is gone.
  HomePageParts parts(CountingHaptics* haptics, std::shared_ptr<QStringList> sounds) {
    HomePageParts p;
    p.tabs.media = [this](const MediaTabArgs& args, QWidget* parent) -> QWidget* {
      ++made[HomeRootTab::media];
      mediaArgs.push_back(args);
      auto* view = new QWidget(parent);
      view->setObjectName(QStringLiteral("FakeMedia"));
      return view;
    };
    // The flag given at creation and the later values from the returned callback go into one list.
    // `active.back()` is therefore the last thing the hub was told, and `active.front()` what the
    // first hub was made with.
    p.tabs.ai = [this](const QString& key, bool on, int inset, QWidget* parent) {
      ++made[HomeRootTab::ai];
      hubKeys.push_back(key);
      insets.push_back(inset);
      active.push_back(on);
      auto* view = new QWidget(parent);
      view->setObjectName(QStringLiteral("FakeAi"));
      return AiHubTab{view, [this](bool value) { active.push_back(value); }};
    };
    p.tabs.profile = [this](QWidget* parent) -> QWidget* {
      ++made[HomeRootTab::profile];
      auto* view = new QWidget(parent);
      view->setObjectName(QStringLiteral("FakeProfile"));
      return view;
    };
    // Both lambdas copy the shared pointer, so every player made by the service writes to the same
    // list, and that list lives as long as any of them.
    p.sound = [sounds] {
      return std::make_unique<NavigationSoundService>(
          [sounds](const MediaPlayerOptions&) { return std::make_unique<RecordingMediaPlayer>(sounds); },
          QStringLiteral("navigation_glass.wav"));
    };
    p.haptics = haptics;
    p.refreshRecommendations = [this](HomePageState&) -> QCoro::Task<void> {
      ++recommendationRefreshes;
      co_return;
    };
    return p;
  }
  int recommendationRefreshes = 0;
};

// The events go straight to the widget, whether or not it has focus. The release is sent too
// because a button reacts to Space when the key comes up.
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(widget, &release);
}

// What the shortcut map delivers when the keys of `shortcut` are pressed.
void fireShortcut(QShortcut* shortcut) {
  // The ambiguity flag keeps its default of false, so the shortcut emits activated() and not
  // activatedAmbiguously(). Sending the event directly also spares the test from needing an active
  // window.
  QShortcutEvent event(shortcut->key(), 0);
  QApplication::sendEvent(shortcut, &event);
}

UserModel userWith(const QString& id, QStringList roles) {
  UserModel user;
  user.id = id;
  user.setRoles(roles);
  return user;
}

class HomeRootScreenTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    // Fixes the answer for the test, so that the machine's own motion setting cannot turn the
    // animations off. TearDown lifts this again with nullopt.
    ReducedMotion::setForTests(false);
    settings = &makeSettings(false);
    ASSERT_TRUE(waitUntil([&] { return settings->isLoaded(); }, "the settings"));
  }
  void TearDown() override {
    // The page goes first, while the settings, the installed update service and the base fixture
    // it may still use are in place.
    home.reset();
    BackgroundUpdateService::install(nullptr);
    ReducedMotion::setForTests(std::nullopt);
    StartupViewsTest::TearDown();
  }
  HomePage& make() {
    // Each test calls this before `signIn` or `offerUpdate`, which dereference `home`. The page is
    // shown because isVisible() is false for any child of a hidden window.
    home = std::make_unique<HomePage>(settings, tabs.parts(&haptics, sounds));
    home->resize(900, 700);
    home->show();
    return *home;
  }
  int plays() const { return int(sounds->count(QStringLiteral("play"))); }
  void setTote(bool tote) {
    // The task is run to its end, so the page has the new script when this returns. The ASSERT
    // leaves only this helper, not the calling test.
    runTask(settings->setUseToteScript(tote));
    ASSERT_EQ(settings->useToteScript(), tote);
  }
  // The signed-in user as the home knows it: stored, then applied (the home
  // checks the stored sign-in when it reloads its continue-reading books).
  void signIn(const UserModel& user) {
    UserService users;
    runTask(users.saveUserData(user));
    home->homeState()->applyCurrentUser(user);
    letEventsRun(5);
    ASSERT_TRUE(home->homeState()->user().has_value());
  }
  void offerUpdate(bool forced) {
    UpdateInfo info;
    info.version = QStringLiteral("2.4.0");
    info.build = QStringLiteral("57");
    info.isForceUpdate = forced;
    // The markup is deliberate: the card must show the tags as characters and not render them as
    // bold.
    info.releaseNotes = QStringLiteral("<b>Жаңа</b> оқу беті");
    // `info` is captured by value because checks can run long after this helper has returned. Each
    // check gets the same update until another service is installed.
    BackgroundUpdateService::install([info](bool) -> QCoro::Task<std::optional<UpdateInfo>> { co_return info; });
    auto check = home->homeState()->checkForUpdates(true);
    runTask(check);
    ASSERT_TRUE(home->homeState()->updateNoticeShown());
  }

  SettingsController* settings = nullptr;
  FakeTabs tabs;
  CountingHaptics haptics;
  std::shared_ptr<QStringList> sounds = std::make_shared<QStringList>();
  // Declared last, so it is destroyed before the tabs, the haptics and the sound list even when
  // TearDown has not reset it.
  std::unique_ptr<HomePage> home;
};

TEST_F(HomeRootScreenTest, AFirstVisitBuildsATabOnceAndTheSameViewComesBack) {
  HomePage& page = make();
  EXPECT_EQ(page.currentTab(), HomeRootTab::home);
  EXPECT_EQ(page.tabs()->visited(), QSet<HomeRootTab>({HomeRootTab::home}));
  // All four places exist from the start although only the home is built. That is how a tab keeps
  // its index whatever the order of visits.
  EXPECT_EQ(page.tabStack()->count(), 4);
  EXPECT_TRUE(tabs.made.empty()) << "nothing but the home before a visit";

  // The region the home detected goes to the songs screen.
  cacheCountry(QStringLiteral("KZ"));
  // This must come before the first visit to the songs tab: the country is handed over when that
  // tab is made, and the tab is made only once.
  runTask(page.homeState()->maybeEnableChinaDefaultOffline());
  ASSERT_EQ(page.homeState()->detectedCountryCode(), std::optional<QString>(QStringLiteral("KZ")));

  std::map<HomeRootTab, QWidget*> first;
  for (const HomeRootTab tab : {HomeRootTab::media, HomeRootTab::ai, HomeRootTab::profile}) {
    page.selectTab(tab);
    first[tab] = page.tabView(tab);
    EXPECT_EQ(page.tabStack()->currentWidget(), first[tab]) << homeRootTabName(tab).toStdString();
    EXPECT_EQ(page.tabStack()->indexOf(first[tab]), homeRootTabIndex(tab));
  }
  // Two rounds leave and re-enter each tab, and any rebuild would change the stored pointer. The
  // order ends on the AI tab, which the check of the last active flag below relies on.
  for (int round = 0; round < 2; ++round)
    for (const HomeRootTab tab : {HomeRootTab::home, HomeRootTab::profile, HomeRootTab::media, HomeRootTab::ai}) {
      page.selectTab(tab);
      if (tab != HomeRootTab::home) {
        EXPECT_EQ(page.tabView(tab), first[tab]) << homeRootTabName(tab).toStdString();
      }
    }
  // Comparing the whole map also shows that the home never went through these factories.
  EXPECT_EQ(tabs.made,
            (std::map<HomeRootTab, int>{{HomeRootTab::media, 1}, {HomeRootTab::ai, 1}, {HomeRootTab::profile, 1}}));
  EXPECT_EQ(page.tabs()->visited().size(), 4);

  // What the songs screen and the hub were made with.
  ASSERT_EQ(tabs.mediaArgs.size(), 1u);
  EXPECT_FALSE(tabs.mediaArgs[0].user.has_value());
  EXPECT_EQ(tabs.mediaArgs[0].countryCode, std::optional<QString>(QStringLiteral("KZ")));
  EXPECT_FALSE(tabs.mediaArgs[0].firstFlag);
  EXPECT_TRUE(tabs.mediaArgs[0].secondFlag);
  // The test plays the songs screen: it calls the callback that the tab was given, then looks for
  // the summaries both in the page's signal and in the home's state.
  QList<MediaBookSummary> handed;
  QObject::connect(&page, &HomePage::mediaBookSummariesLoaded, [&](const QList<MediaBookSummary>& s) { handed = s; });
  Course course;
  course.courseId = QStringLiteral("c1");
  const MediaBookSummary summary{course};
  tabs.mediaArgs[0].onBookSummaries({summary});
  ASSERT_EQ(handed.size(), 1);
  EXPECT_EQ(handed[0].id(), summary.id());
  // The home's shelf takes them.
  ASSERT_EQ(page.homeState()->mediaBookSummaries().size(), 1);
  EXPECT_EQ(page.homeState()->mediaBookSummaries()[0].id(), summary.id());
  EXPECT_EQ(tabs.hubKeys, std::vector<QString>({QStringLiteral("guest")}));
  EXPECT_EQ(tabs.insets, std::vector<int>({110}));
  ASSERT_FALSE(tabs.active.empty());
  EXPECT_TRUE(tabs.active.front()) << "made while its tab is current";
  EXPECT_TRUE(tabs.active.back()) << "the last switch was onto the AI tab";
  // Leaving the tab must reach the hub as well, so that a hub kept alive in the background knows
  // it is not shown.
  page.selectTab(HomeRootTab::home);
  EXPECT_FALSE(tabs.active.back());
}

// The first switch's picture is made while the home sits still after it
// comes up, and the first switch draws into that memory.
TEST_F(HomeRootScreenTest, TheFirstSwitchDrawsIntoAPictureMadeReadyWhileTheHomeSatStill) {
  HomePage& page = make();
  // For a raster pixmap, toImage() shares the pixels and constBits() does not detach them. Equal
  // addresses therefore mean the same memory, not merely the same picture.
  const auto address = [](const QPixmap& picture) { return picture.toImage().constBits(); };
  EXPECT_TRUE(page.transition()->spare().isNull());
  // The limit is the page's own delay plus five seconds, so a slow machine does not fail the test.
  ASSERT_TRUE(waitUntil([&] { return !page.transition()->spare().isNull(); }, "the spare picture",
                        HomePage::kSpareDelayMs + 5'000));
  // The spare is measured in device pixels: the stack's logical size times the screen's ratio.
  EXPECT_EQ(page.transition()->spare().size(), page.tabStack()->size() * page.devicePixelRatioF());
  const uchar* ready = address(page.transition()->spare());

  page.selectTab(HomeRootTab::profile);
  ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Running; }, "the switch"));
  EXPECT_TRUE(page.transition()->spare().isNull()) << "taken by the switch";
  ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Stopped; }, "its end"));
  // The picture is handed back once the switch has ended, so one piece of memory serves switch
  // after switch.
  ASSERT_FALSE(page.transition()->spare().isNull());
  EXPECT_EQ(address(page.transition()->spare()), ready) << "the switch drew into the picture made ready";

  // A spare of that size is kept as it is; another size is made anew.
  page.transition()->prepareSpare(page.tabStack()->size(), page.devicePixelRatioF());
  EXPECT_EQ(address(page.transition()->spare()), ready);
  // The size is given in logical pixels with a ratio of 2, so 40 by 30 becomes 80 by 60.
  page.transition()->prepareSpare(QSize(40, 30), 2);
  EXPECT_EQ(page.transition()->spare().size(), QSize(80, 60));
}

// A tab the switch makes is laid out on a turn of its own: the tap makes
// it, the next turn lays it out at the stack's size, the one after paints
// its picture and starts the switch. A tab made before goes to its picture
// on the first turn.
TEST_F(HomeRootScreenTest, ATabJustMadeIsLaidOutOnATurnOfItsOwnBeforeItsPicture) {
  HomePage& page = make();
  letEventsRun(5);
  // Call this only after a first selectTab: the animation does not exist before it, and
  // tabAnimation() returns null.
  const auto running = [&] { return page.tabAnimation()->state() == QAbstractAnimation::Running; };
  page.selectTab(HomeRootTab::profile);
  QWidget* tab = page.tabView(HomeRootTab::profile);
  ASSERT_TRUE(tab);
  EXPECT_FALSE(running());
  // Each processEvents() stands for one turn of the event loop. The first may only lay the tab
  // out; the second paints the picture and starts the animation.
  QCoreApplication::processEvents();
  EXPECT_EQ(tab->geometry(), page.tabStack()->rect()) << "laid out";
  EXPECT_FALSE(running()) << "its picture waits for the next turn";
  QCoreApplication::processEvents();
  EXPECT_TRUE(running());
  ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Stopped; }, "the end"));

  page.selectTab(HomeRootTab::home);
  ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Stopped; }, "back"));
  page.selectTab(HomeRootTab::profile);
  EXPECT_FALSE(running());
  // One turn is enough now, because the tab already has its layout from the first visit.
  QCoreApplication::processEvents();
  EXPECT_TRUE(running()) << "a tab made before is painted on the first turn";
}

TEST_F(HomeRootScreenTest, EachRealSwitchSetsTickAndDirectionInBothScripts) {
  // The cases form a chain: each `from` is the `to` before it, and the first four end on the home,
  // where the tote ones begin. In Cyrillic a move to a later tab gives 1 and to an earlier one -1;
  // in tote the signs are reversed, so home to AI gives -1.
  const struct {
    bool tote;
    HomeRootTab from, to;
    double direction;
  } cases[] = {
      {false, HomeRootTab::home, HomeRootTab::ai, 1.0},       {false, HomeRootTab::ai, HomeRootTab::media, -1.0},
      {false, HomeRootTab::media, HomeRootTab::profile, 1.0}, {false, HomeRootTab::profile, HomeRootTab::home, -1.0},
      {true, HomeRootTab::home, HomeRootTab::ai, -1.0},       {true, HomeRootTab::ai, HomeRootTab::media, 1.0},
      {true, HomeRootTab::media, HomeRootTab::profile, -1.0}, {true, HomeRootTab::profile, HomeRootTab::home, 1.0},
  };
  HomePage& page = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(homeRootTabName(c.to).toStdString() + (c.tote ? " tote" : " cyrillic"));
    setTote(c.tote);
    ASSERT_EQ(page.currentTab(), c.from);
    // One page serves all cases, so the counters keep growing. They are read before the click and
    // compared as differences.
    const int tick = page.tabs()->viewTick();
    const int played = plays();
    const int clicked = haptics.clicks;
    page.navigationBar()->item(c.to)->click();
    EXPECT_EQ(page.currentTab(), c.to);
    EXPECT_EQ(page.tabs()->viewTick(), tick + 1);
    EXPECT_EQ(page.tabs()->slideDirection(), c.direction);
    EXPECT_EQ(page.navigationBar()->currentTab(), c.to);
    EXPECT_EQ(haptics.clicks, clicked + 1);
    // The tab, tick and haptics change within the click itself, but the sound starts later and has
    // to be waited for.
    ASSERT_TRUE(waitUntil([&] { return plays() == played + 1; }, "the navigation sound"));
    // The arriving tab slides in from the side its direction names.
    EXPECT_TRUE(waitUntil([&] { return page.transition()->isVisible(); }, "the switch"));
    // The offset at progress 0 is where the picture starts: above zero is to the right, below zero
    // to the left.
    EXPECT_EQ(HomeTabTransition::slideAt(0, page.tabs()->slideDirection()) > 0, c.direction > 0);
    EXPECT_EQ(page.layoutDirection(), c.tote ? Qt::RightToLeft : Qt::LeftToRight);

    // The current item again: nothing at all.
    page.navigationBar()->item(c.to)->click();
    // The current tab is asked for both by a click and by a direct call. The events run afterwards
    // give an unwanted sound time to be recorded.
    page.selectTab(c.to);
    letEventsRun(5);
    EXPECT_EQ(page.tabs()->viewTick(), tick + 1);
    EXPECT_EQ(haptics.clicks, clicked + 1);
    EXPECT_EQ(plays(), played + 1);
  }
}

TEST_F(HomeRootScreenTest, TheSoundSettingOffGivesTheHapticButNoSoundAndAnOutOfRangeTabIsIgnored) {
  HomePage& page = make();
  runTask(settings->setNavigationSoundEnabled(false));
  ASSERT_FALSE(page.navigationBar()->soundEnabled());
  page.navigationBar()->item(HomeRootTab::media)->click();
  EXPECT_EQ(page.currentTab(), HomeRootTab::media);
  EXPECT_EQ(haptics.clicks, 1);
  // A sound would start only after some turns of the event loop, so a count taken right after the
  // click would prove nothing.
  letEventsRun(10);
  EXPECT_EQ(plays(), 0);

  const int tick = page.tabs()->viewTick();
  // The valid indices are 0 to 3, so -1 and 4 lie just outside at either end. The tick must not
  // move, which rules out a switch to the same tab as well.
  for (const int index : {-1, 4, 99}) page.selectTabIndex(index);
  EXPECT_EQ(page.currentTab(), HomeRootTab::media);
  EXPECT_EQ(page.tabs()->viewTick(), tick);
  // The last valid index still works, so the refused calls have left the page usable.
  page.selectTabIndex(3);
  EXPECT_EQ(page.currentTab(), HomeRootTab::profile);
}

TEST_F(HomeRootScreenTest, ArrivalsQueueTheProfileAndRecommendationsTasksAndASwitchEndsAScroll) {
  HomePage& page = make();
  page.homeState()->setScrolling(true);
  page.selectTab(HomeRootTab::profile);
  EXPECT_FALSE(page.homeState()->isScrolling());
  // No events run between these switches, so the queued tasks are still waiting and can be read by
  // name, in the order of arrival.
  EXPECT_EQ(page.homeState()->backgroundQueue().waitingNames(), QStringList({"profile"}));
  page.selectTab(HomeRootTab::home);
  EXPECT_EQ(page.homeState()->backgroundQueue().waitingNames(), QStringList({"profile", "recommendations"}));
  page.selectTab(HomeRootTab::media);
  // The songs tab adds no task of its own, and leaving the home does not remove what is queued.
  EXPECT_EQ(page.homeState()->backgroundQueue().waitingNames().size(), 2);
}

TEST_F(HomeRootScreenTest, AReturnToTheHomeReloadsTheContinueReadingBooks) {
  HomePage& page = make();
  const std::optional<QString> support = runTask(DownloadManager::supportFolder());
  ASSERT_TRUE(support.has_value());
  // Books on this machine, read by the signed-in reader.
  const auto read = [&](const char* id, double progress) {
    // The segments file is what makes the book count as present on this machine. An empty JSON
    // array is enough here, since the test never opens the book.
    const QString folder = QDir(*support).filePath(QStringLiteral("books/%1/segments").arg(QLatin1String(id)));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile document(QDir(folder).filePath(QStringLiteral("book_segments.json")));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("[]");
    document.close();
    BookModel book;
    book.id = QString::fromLatin1(id);
    book.title = QStringLiteral("Кітап ") + book.id;
    // Recorded under the same id that signs in below; progress kept for another reader would not
    // appear on this home.
    runTask(BookContinueReadingService::instance().record(book, QStringLiteral("u-1"), progress));
  };
  // Reads the list through the inputs that the discovery view gets, so the test sees what is
  // shown. The order is kept and compared too.
  const auto shown = [&] {
    QStringList ids;
    for (const BookContinueReadingEntry& entry : *page.discoveryInputs().continueReading) ids << entry.book.id;
    return ids;
  };
  read("b1", 0.3);
  signIn(userWith(QStringLiteral("u-1"), {}));
  runTask(page.homeState()->loadContinueBooks());
  ASSERT_TRUE(waitUntil([&] { return shown() == QStringList({"b1"}); }, "the first book"));

  // Read elsewhere while the media tab was shown: the home knows it once the
  // reader comes back, and not before.
  page.selectTab(HomeRootTab::media);
  read("b2", 0.5);
  // Gives a reload that should not happen the time to show itself before the list is compared.
  letEventsRun(20);
  EXPECT_EQ(shown(), QStringList({"b1"}));
  // The generation rises by exactly one during the switch itself, while the books arrive later.
  // The two checks tell one reload from several, and a started reload from a finished one.
  const int generation = page.homeState()->continueBooksGeneration();
  page.selectTab(HomeRootTab::home);
  EXPECT_EQ(page.homeState()->continueBooksGeneration(), generation + 1);
  ASSERT_TRUE(waitUntil([&] { return shown() == QStringList({"b2", "b1"}); }, "both books, the newest first"));
}

TEST_F(HomeRootScreenTest, AChangeOfUserOrRolesGivesAFreshAiHub) {
  HomePage& page = make();
  EXPECT_EQ(page.aiHubStateKey(), QStringLiteral("guest"));
  signIn(userWith(QStringLiteral("u1"), {}));
  // The key is the user's id, a bar, then the admin and editor flags. An editor who is not an
  // admin gives "u1|false_true".
  EXPECT_EQ(page.aiHubStateKey(), QStringLiteral("u1|false_false"));
  EXPECT_TRUE(tabs.hubKeys.empty()) << "no hub before the AI tab's first visit";
  page.selectTab(HomeRootTab::ai);
  QWidget* hub = page.tabView(HomeRootTab::ai);
  ASSERT_EQ(tabs.hubKeys, std::vector<QString>({QStringLiteral("u1|false_false")}));

  // Each step changes one thing from the step before: nothing, the editor role, the admin role,
  // then the id. The first must keep the hub, so signing in again with the same data costs no
  // rebuild.
  const struct {
    UserModel user;
    QString key;
    bool fresh;
  } steps[] = {
      {userWith(QStringLiteral("u1"), {}), QStringLiteral("u1|false_false"), false},
      {userWith(QStringLiteral("u1"), {QStringLiteral("editor")}), QStringLiteral("u1|false_true"), true},
      {userWith(QStringLiteral("u1"), {QStringLiteral("admin"), QStringLiteral("editor")}),
       QStringLiteral("u1|true_true"), true},
      {userWith(QStringLiteral("u2"), {QStringLiteral("admin"), QStringLiteral("editor")}),
       QStringLiteral("u2|true_true"), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key.toStdString());
    // The count of hubs made is compared with the one before the sign-in, so a second hub made for
    // one change would fail too.
    const std::size_t before = tabs.hubKeys.size();
    signIn(step.user);
    EXPECT_EQ(page.aiHubStateKey(), step.key);
    EXPECT_EQ(tabs.hubKeys.size(), before + (step.fresh ? 1 : 0));
    EXPECT_EQ(tabs.hubKeys.back(), step.key);
    if (step.fresh) {
      EXPECT_NE(page.tabView(HomeRootTab::ai), hub);
    }
    // The hub now shown becomes the one to compare with in the next step.
    hub = page.tabView(HomeRootTab::ai);
    EXPECT_EQ(page.tabStack()->currentWidget(), hub) << "the fresh hub shows in the old one's place";
    EXPECT_EQ(page.tabStack()->indexOf(hub), homeRootTabIndex(HomeRootTab::ai));
  }
}

TEST_F(HomeRootScreenTest, TheEditorButtonIsForStaffOnTheHomeAndTheScriptSwitchForAiAndProfile) {
  HomePage& page = make();
  int editorCalls = 0;
  QObject::connect(&page, &HomePage::editorRequested, [&] { ++editorCalls; });
  const struct {
    QStringList roles;
    bool staff;
  } users[] = {{{}, false}, {{QStringLiteral("editor")}, true}, {{QStringLiteral("admin")}, true}};
  // The id stays the same and only the roles change, so three users over four tabs give twelve
  // combinations. The button needs both a staff role and the home tab; the script switch depends
  // on the tab alone.
  for (const auto& u : users) {
    signIn(userWith(QStringLiteral("u"), u.roles));
    for (const HomeRootTab tab : kHomeRootTabs) {
      SCOPED_TRACE(homeRootTabName(tab).toStdString());
      page.selectTab(tab);
      EXPECT_EQ(page.editorButton()->isVisible(), u.staff && tab == HomeRootTab::home);
      EXPECT_EQ(page.scriptToggle()->isVisible(), tab == HomeRootTab::ai || tab == HomeRootTab::profile);
    }
  }
  // The last user of the loop is an admin, so the button is visible here and can be clicked.
  page.selectTab(HomeRootTab::home);
  EXPECT_EQ(page.editorButton()->text(), QStringLiteral("Редактор"));
  page.editorButton()->click();
  EXPECT_EQ(editorCalls, 1);

  // The switch's tooltip names the other script, in the script shown now.
  page.selectTab(HomeRootTab::profile);
  EXPECT_EQ(page.scriptToggle()->button()->toolTip(), QStringLiteral("Төте жазу"));
  setTote(true);
  EXPECT_EQ(page.scriptToggle()->button()->toolTip(), ToteTextTransformer::convertForScript("Қалыпты жазу", true));
}

TEST_F(HomeRootScreenTest, AnUpdateThatIsNotForcedCanBePutOffAndItsUpdateActionIsCalled) {
  HomePage& page = make();
  // The page returns null while no update is offered. The tests use this to see whether the card
  // exists at all.
  EXPECT_EQ(page.updateCard(), nullptr);
  offerUpdate(false);
  UpdateNotification* card = page.updateCard();
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->titleView()->text(), QStringLiteral("Жаңа нұсқа"));
  EXPECT_EQ(card->versionView()->text(), QStringLiteral("2.4.0 нұсқасы шықты"));
  EXPECT_EQ(card->notesView()->shownText(), QStringLiteral("<b>Жаңа</b> оқу беті")) << "outside text stays text";
  // The height is capped so that long notes scroll inside the card instead of pushing its buttons
  // off the page.
  EXPECT_LE(card->notesArea()->maximumHeight(), 320);
  ASSERT_NE(card->closeButton(), nullptr);
  ASSERT_NE(card->laterButton(), nullptr);
  EXPECT_EQ(card->laterButton()->text(), QStringLiteral("Кейін"));
  EXPECT_EQ(card->updateButton()->text(), QStringLiteral("Қазір жаңарту"));
  EXPECT_FALSE(page.veil()->isVisible());
  EXPECT_FALSE(page.blocker()->isVisible());
  // Placed 16 from the sides (at most its width, centred) and 24 above the bottom.
  EXPECT_EQ(card->geometry().bottom() + 1, page.height() - 24);
  EXPECT_GE(card->geometry().left(), 16);

  int updates = 0;
  QObject::connect(&page, &HomePage::updateRequested, [&] { ++updates; });
  // The action only signals the request; the card stays up, and the first turn of the loop below
  // needs it.
  card->updateButton()->click();
  EXPECT_EQ(updates, 1);
  // The first turn puts off the card already shown with its later button. That takes the card
  // away, so the second turn offers the update again before using the close button.
  for (const bool viaClose : {false, true}) {
    if (viaClose) {
      offerUpdate(false);
      ASSERT_NE(page.updateCard(), nullptr);
      page.updateCard()->closeButton()->click();
    } else {
      page.updateCard()->laterButton()->click();
    }
    EXPECT_FALSE(page.homeState()->updateNoticeShown());
    EXPECT_EQ(page.updateCard(), nullptr);
  }
}

TEST_F(HomeRootScreenTest, AForcedUpdateBlocksEverythingButItsCard) {
  HomePage& page = make();
  // An admin on the home sees the editor button, so its absence under the forced update is a real
  // change.
  signIn(userWith(QStringLiteral("u1"), {QStringLiteral("admin")}));
  // The hub has to exist before the update arrives, so that there is one to be told that it is no
  // longer active.
  page.selectTab(HomeRootTab::ai);
  page.selectTab(HomeRootTab::home);
  ASSERT_TRUE(page.editorButton()->isVisible());
  int shortcutHits = 0;
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), page.captureBoundary());
  QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutHits; });
  // Fired once beforehand: without this, a shortcut that never worked would look like one that was
  // blocked.
  fireShortcut(shortcut);
  ASSERT_EQ(shortcutHits, 1) << "the shortcut works before the update";

  offerUpdate(true);
  ASSERT_TRUE(page.isForcedUpdate());
  EXPECT_TRUE(page.veil()->isVisible());
  // The veil lies above the block, so it must let the mouse through. Otherwise clicks would end at
  // the veil and not reach the widget that refuses them.
  EXPECT_TRUE(page.veil()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(page.blocker()->isBlocking());
  EXPECT_FALSE(page.editorButton()->isVisible());
  UpdateNotification* card = page.updateCard();
  ASSERT_NE(card, nullptr);
  // On a forced update these buttons are not made at all, rather than hidden, so callers must
  // allow for null.
  EXPECT_EQ(card->closeButton(), nullptr);
  EXPECT_EQ(card->laterButton(), nullptr);
  // The stacking order: frame, block, veil, card.
  const QObjectList order = page.children();
  // Among sibling widgets a later child is drawn over an earlier one, and raise() moves a widget
  // to the end of the list. The indices can therefore be read as layers from back to front.
  EXPECT_LT(order.indexOf(page.pageFrame()), order.indexOf(page.blocker()));
  EXPECT_LT(order.indexOf(page.blocker()), order.indexOf(page.veil()));
  EXPECT_LT(order.indexOf(page.veil()), order.indexOf(card));

  // The AI hub is told it is not active, and stays so on its tab; the
  // script switch stays away.
  page.selectTab(HomeRootTab::ai);
  // Being the current tab is not enough to make the hub active: while the update is forced, a
  // visit to its tab still reports false.
  EXPECT_FALSE(tabs.active.back());
  EXPECT_FALSE(page.scriptToggle()->isVisible());
  page.selectTab(HomeRootTab::home);

  // Pointer, wheel, keys and shortcuts beneath are refused.
  HomeRootNavItem* media = page.navigationBar()->item(HomeRootTab::media);
  const QPoint onBody = page.homeScroll()->viewport()->mapTo(&page, QPoint(12, 12));
  // childAt() passes over widgets that are transparent for the mouse, so it finds the block
  // although the veil lies above it.
  EXPECT_EQ(page.childAt(onBody), page.blocker()) << "the block lies over the page";
  clickOn(page.blocker());
  clickOn(media);
  EXPECT_EQ(page.currentTab(), HomeRootTab::home);
  media->setFocus();
  EXPECT_FALSE(media->hasFocus()) << "focus beneath comes back to the block";
  // The keys are sent to the item itself and not to the focused widget. The refusal must therefore
  // come from the block, not from the item's missing focus.
  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return}) pressKey(media, key);
  EXPECT_EQ(page.currentTab(), HomeRootTab::home);
  // Qt offers a key as ShortcutOverride before trying it as a shortcut, and accepting the offer
  // keeps it an ordinary key. Events start out accepted, so it is ignored first to show that the
  // block does the accepting.
  QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_K, Qt::ControlModifier);
  override.ignore();
  QApplication::sendEvent(page.blocker(), &override);
  EXPECT_TRUE(override.isAccepted()) << "the block takes the keys before any shortcut";
  // This goes past the override step and straight to the shortcut, which must be refused on this
  // path as well.
  fireShortcut(shortcut);
  EXPECT_EQ(shortcutHits, 1);
  const int before = page.homeScroll()->verticalScrollBar()->value();
  // Without a range the bar could not move and the check would pass for nothing. The wheel turns
  // by -240, two notches of 120, which would scroll down.
  page.homeScroll()->verticalScrollBar()->setRange(0, 500);
  QWheelEvent wheel(QPointF(10, 10), page.homeScroll()->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                    QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(page.homeScroll()->viewport(), &wheel);
  EXPECT_EQ(page.homeScroll()->verticalScrollBar()->value(), before);
  EXPECT_GT(page.blocker()->refused(), 0);

  // Tab from the block goes to the card, whose update action still works.
  page.blocker()->setFocus();
  // The keyboard needs a way to the one action left, so the block passes Tab on to the card even
  // though it refuses keys meant for the page.
  pressKey(page.blocker(), Qt::Key_Tab);
  EXPECT_TRUE(card->updateButton()->hasFocus());
  int updates = 0;
  QObject::connect(&page, &HomePage::updateRequested, [&] { ++updates; });
  clickOn(card->updateButton());
  EXPECT_EQ(updates, 1);

  // A forced update cannot be dismissed.
  page.homeState()->dismissUpdateNotification();
  // It is the same card object, not one removed and built again.
  EXPECT_EQ(page.updateCard(), card);
  EXPECT_TRUE(page.veil()->isVisible());

  // Once no update is found the block goes.
  BackgroundUpdateService::install(nullptr);
  // The state changes only through a new check; removing the service does not by itself lift the
  // block.
  auto check = page.homeState()->checkForUpdates(true);
  runTask(check);
  EXPECT_EQ(page.updateCard(), nullptr);
  EXPECT_FALSE(page.veil()->isVisible());
  EXPECT_FALSE(page.blocker()->isBlocking());
  // The button returns without a tab switch, since the page is still on the home with the admin
  // signed in.
  EXPECT_TRUE(page.editorButton()->isVisible());
  clickOn(media);
  EXPECT_EQ(page.currentTab(), HomeRootTab::media);
  fireShortcut(shortcut);
  EXPECT_EQ(shortcutHits, 2);
}

TEST_F(HomeRootScreenTest, TheSwitchAnimatesPicturesAndJumpsUnderReducedMotion) {
  HomePage& page = make();
  // Callers must allow for null before the first switch. The value reads 1.0 even then, the same
  // as for a finished switch.
  EXPECT_EQ(page.tabAnimation(), nullptr) << "made at first use";
  EXPECT_EQ(page.tabAnimationValue(), 1.0);
  page.selectTab(HomeRootTab::profile);
  ASSERT_NE(page.tabAnimation(), nullptr);
  EXPECT_EQ(page.tabAnimation()->duration(), 220);
  // The tab is made in the switch's own turn, its picture on the next.
  EXPECT_FALSE(page.tabStack()->updatesEnabled()) << "what shows stays still until the picture is made";
  EXPECT_NE(page.tabAnimation()->state(), QAbstractAnimation::Running);
  ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Running; }, "the switch"));
  EXPECT_TRUE(page.transition()->isVisible());
  EXPECT_FALSE(page.tabStack()->updatesEnabled()) << "the live views stay still under the picture";
  // The time is set by hand so that the test does not depend on the clock: 110 of 220 ms is a
  // progress of 0.5.
  page.tabAnimation()->setCurrentTime(110);
  EXPECT_NEAR(page.transition()->progress(), 0.5, 0.01);
  // The opacity rises evenly from 0.55 to 1, so halfway it is 0.55 + 0.45 * 0.5 = 0.775.
  EXPECT_NEAR(HomeTabTransition::opacityAt(0.5), 0.775, 1e-9);
  EXPECT_NEAR(HomeTabTransition::slideAt(0, 1), 0.012, 1e-9);
  EXPECT_NEAR(HomeTabTransition::slideAt(1, 1), 0, 1e-9);
  // The offset shrinks with the cube of what is left: halfway 0.5 * 0.5 * 0.5 = 0.125 of the 0.012
  // remains. The direction -1 puts it on the left.
  EXPECT_NEAR(HomeTabTransition::slideAt(0.5, -1), -0.012 * 0.125, 1e-9);
  page.tabAnimation()->setCurrentTime(220);
  ASSERT_TRUE(waitUntil([&] { return !page.transition()->isVisible(); }, "the switch to end"));
  // The stack must be allowed to paint again after the switch, or the page would stay frozen once
  // the picture is gone.
  EXPECT_TRUE(page.tabStack()->updatesEnabled());

  // Two switches in one turn: the second's picture alone is made, and it
  // shows the tab that is current.
  page.selectTab(HomeRootTab::ai);
  page.selectTab(HomeRootTab::home);
  ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Running; }, "the switch"));
  EXPECT_EQ(page.tabStack()->currentWidget(), page.tabView(HomeRootTab::home));
  page.tabAnimation()->setCurrentTime(220);
  ASSERT_TRUE(waitUntil([&] { return !page.transition()->isVisible(); }, "the switch to end"));

  // Turned on only now, when the animation object exists and can be asked for its state.
  ReducedMotion::setForTests(true);
  // No wait follows: under reduced motion the switch is complete when the call returns, with the
  // pill already in its new place.
  page.selectTab(HomeRootTab::media);
  EXPECT_EQ(page.tabAnimationValue(), 1.0);
  EXPECT_NE(page.tabAnimation()->state(), QAbstractAnimation::Running);
  EXPECT_FALSE(page.transition()->isVisible());
  EXPECT_TRUE(page.tabStack()->updatesEnabled());
  EXPECT_EQ(page.navigationBar()->pillAlignment(), HomeRootNavigationBar::alignmentFor(HomeRootTab::media));
}

TEST(HomeTabTransitionTest, TheArrivingTabFadesInOverTheGroundAlone) {
  HomeTabTransition transition;
  transition.resize(200, 40);
  QPixmap arriving(200, 40);
  arriving.fill(QColor(200, 40, 0));
  const QColor ground(0, 0, 100);
  transition.setSnapshot(arriving, 1, ground);
  // Red comes from the picture alone and blue from the ground alone, so each shows its own share.
  // At opacity 0.55 the middle is red 200 * 0.55 = 110 and blue 100 * 0.45 = 45.
  const struct {
    qreal progress;
    qreal opacity;
  } cases[] = {{0, 0.55}, {0.5, 0.775}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    transition.setProgress(c.progress);
    const QImage frame = transition.grab().toImage();
    // The middle column stays under the picture at every offset, so it shows the fade without the
    // slide.
    const QColor middle = frame.pixelColor(100, 20);
    EXPECT_NEAR(middle.red(), 200 * c.opacity, 2);
    EXPECT_NEAR(middle.blue(), 100 * (1 - c.opacity), 2);
    // At the start the picture stands 1.2 % to the right: the ground shows
    // at its left edge.
    const QColor left = frame.pixelColor(0, 20);
    // The start offset of 0.012 over 200 pixels is 2.4 pixels, so column 0 is bare ground with no
    // red. Halfway it is only 0.3 pixels, and the red there is near 155.
    EXPECT_EQ(left.red() < 100, c.progress == 0) << left.name().toStdString();
  }
  // Clearing drops the picture but keeps the ground, so there is no flash of another colour.
  transition.clear();
  EXPECT_EQ(transition.grab().toImage().pixelColor(100, 20), ground);
}

TEST(HomeTabTransitionTest, ASwitchDrawsIntoTheLastPictureOnlyWhenNoOneElseHoldsIt) {
  QWidget view;
  view.resize(120, 30);
  view.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(10, 150, 20));
  view.setPalette(palette);
  const auto address = [](const QPixmap& picture) { return picture.toImage().constBits(); };

  HomeTabTransition transition;
  transition.setSnapshot(HomeTabTransition::snapshot(&view), 1, Qt::black);
  transition.clear();
  QPixmap spare = transition.takeSpare();
  ASSERT_FALSE(spare.isNull()) << "the last picture is kept for the next switch";
  const uchar* kept = address(spare);
  // Filled with another colour so that old pixels left in the reused memory would show in the
  // check of the green below.
  spare.fill(Qt::red);
  // The spare is moved in, not copied. A copy would leave a second holder, and the picture would
  // then have to go into new memory.
  const QPixmap again = HomeTabTransition::snapshot(&view, std::move(spare));
  EXPECT_EQ(address(again), kept) << "its memory serves again";
  EXPECT_EQ(again.toImage().pixelColor(60, 15), QColor(10, 150, 20));
  // Taking the spare empties the slot, so two switches can never be given the same memory.
  EXPECT_TRUE(transition.takeSpare().isNull());

  // A picture someone still shows is left as it is; so is one of another size.
  const QPixmap shown = again;
  // `again` and `shown` still hold this picture, so drawing into it would change what they show.
  // New memory is used instead.
  const QPixmap fresh = HomeTabTransition::snapshot(&view, again);
  EXPECT_NE(address(fresh), address(shown));
  view.resize(60, 30);
  EXPECT_EQ(HomeTabTransition::snapshot(&view, fresh).size(), QSize(60, 30));
}

TEST_F(HomeRootScreenTest, DisposalCompletesEveryWaiterAndDisposesWhatItOwnsOnce) {
  HomePage& page = make();
  page.selectTab(HomeRootTab::profile);
  // A click on the bar plays the sound, which creates the player whose end is checked below.
  page.navigationBar()->item(HomeRootTab::media)->click();
  ASSERT_TRUE(waitUntil([&] { return plays() == 1; }, "a sound, so that a player exists"));
  // These handles are separate from the page, so they can still be asked once it is gone.
  std::vector<Completion<void>> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.push_back(
        page.homeState()->queueHomeTask(QStringLiteral("w%1").arg(i), []() -> QCoro::Task<void> { co_return; }));
  for (const auto& waiter : waiters) EXPECT_FALSE(waiter.isDone());
  HomePageState* state = page.homeState();
  // A QPointer becomes null when its object is destroyed, so it can be read safely where the plain
  // pointer could not.
  QPointer<HomePageState> held(state);
  home.reset();
  // No events run after the reset, so the waiters must be completed by the disposal itself. Code
  // awaiting a queued task would otherwise hang when the page closes.
  for (const auto& waiter : waiters) EXPECT_TRUE(waiter.isDone());
  ASSERT_TRUE(waitUntil([&] { return sounds->count(QStringLiteral("dispose")) >= 1; }, "the sound's player ended"));
  letEventsRun(20);
  // The wait above ends at the first disposal; the extra events leave time for a second one, which
  // this count would catch.
  EXPECT_EQ(sounds->count(QStringLiteral("dispose")), 1);
  EXPECT_TRUE(held.isNull());
}

TEST_F(HomeRootScreenTest, DisposalStopsTheSwitchFirstThenEndsEachOwnedServiceOnceInOrder) {
  HomePage& page = make();
  page.selectTab(HomeRootTab::profile);
  // The animation must be running: stopping one that has already stopped emits no state change,
  // and the first entry of the order would be missing.
  ASSERT_TRUE(waitUntil([&] { return page.tabAnimation()->state() == QAbstractAnimation::Running; }))
      << "closed mid-switch";
  // Shared and captured by value, because entries are added while the page is being destroyed.
  auto order = std::make_shared<QStringList>();
  QObject::connect(page.tabAnimation(), &QAbstractAnimation::stateChanged,
                   [order](QAbstractAnimation::State now, QAbstractAnimation::State) {
                     if (now == QAbstractAnimation::Stopped) *order << QStringLiteral("tab animation");
                   });
  page.homeState()->setDisposalObserver([order](const QString& service) { *order << service; });
  home.reset();
  letEventsRun(20);
  // The whole list is compared, so a service ended twice, left out or ended in another place
  // fails. The animation comes first, so that it no longer ticks while the services are ended.
  EXPECT_EQ(*order, QStringList({"tab animation", "error reporter", "article service", "media book-summary service",
                                 "book service", "banner client", "user service"}));
}

}  // namespace
}  // namespace maralen::testing
