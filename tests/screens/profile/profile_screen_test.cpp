// The profile tab as a user sees it: the spinner, then the guest page with
// its sign-in prompt or the signed-in page with its menu; the menu's rows
// and where they lead, the confirmations, copying the id, F5, and pictures
// of both pages in both scripts and both themes. The pictures go where
// MARALEN_SCREENSHOT_DIR points (else into the test's temporary folder).
#include "screens/profile/profile_screen.h"

#include "platform/app_paths.h"
#include "platform/clipboard.h"
#include "storage/prefs_store.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "widgets/confirm_dialog.h"
#include "widgets/gradient_widgets.h"
#include "widgets/profile/profile_header_card.h"
#include "widgets/profile/profile_login_prompt.h"
#include "widgets/profile/profile_menu_section.h"
#include "widgets/profile/profile_stats_section.h"
#include "widgets/profile/support_contact_panel.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/sign_in/app_info_chip.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/spinner.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

// Drives a real ProfileScreen in a window of its own, against canned HTTP answers and routes that
// record where they were asked to go. A test calls makeSettings, then signIn if it wants a user,
// then open, because the stored token and user have to be in place before the screen loads them.
// From there it clicks widgets and waits, through waitUntil or a few event turns, for asynchronous
// work to show up in the page. The fixture keeps the window and the screen for TearDown, which
// ends the screen's work before the window goes.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// The payload is encoded in the URL-safe alphabet with its padding dropped, as a JWT requires. The
// first and last parts are constants, so the signature does not depend on the claims and the token
// serves only code that reads the payload.
QString jwt(const Json& payload) {
  const QByteArray encoded = dumpJson(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(encoded) + QStringLiteral(".c2ln");
}

// Owns the window, which in turn owns the screen as a child, so the two are torn down together.
// Settings are not made in SetUp because each test picks its script through makeSettings.
class ProfileScreenTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    // Fonts are registered before the theme is applied and before any widget is built, so text is
    // measured with the bundled faces. The assertion after it is fatal: GoogleTest then skips the
    // test body but still runs TearDown, which is why TearDown copes with a missing screen.
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::light().applyTo(*qApp);
    // Whatever has no route of its own gets a 404 with an empty object. The deletion test relies
    // on this for its failure.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
    // Gives the usage card a quota to show, 5 left of 20; without it the request would fall
    // through to the 404.
    fake.route("GET", "/api/rate-limit/deepseek", FakeAnswer::json(Json{{"dailyLimit", 20}, {"remaining", 5}}));
    routes = &RecordingRoutes::install();
  }
  void TearDown() override {
    // In Qt a dialog is a top-level widget even when it has a parent, so this finds dialogs a
    // failed test left open. They go first, while the window they may belong to still exists.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(top)) delete top;
    // Null when no screen was opened or when the test already destroyed its window, as the picture
    // test does.
    if (screen) {
      screen->state()->dispose();
      // Work still under way may refer to the screen, so it has to finish before the window takes
      // the screen with it.
      EXPECT_TRUE(waitUntil([&] { return screen->state()->pendingWork() == 0; }, "the profile's work to end"));
    }
    window.reset();
    StartupViewsTest::TearDown();
  }

  // Puts the same user in three places: the token's claims, the stored user_data and the profile
  // endpoint, so that a reload agrees with what was cached. Call it before open. Its assertion
  // ends this helper but not the test that called it.
  void signIn(const Json& user) {
    // The expiry is in seconds while the clock gives milliseconds: at 1700000000000 ms the token
    // expires at 1700003600, an hour ahead on the test's own clock.
    Json claims{{"sub", user.at("id")}, {"exp", clock.clock.nowMs() / 1000 + 3600}};
    runTask(tokens->writeToken(jwt(claims)));
    runTask(tokens->writeRefreshToken(QStringLiteral("refresh-1")));
    ASSERT_TRUE(runTask(PrefsStore(prefs).setString(QStringLiteral("user_data"), QString::fromUtf8(dumpJson(user)))));
    fake.route("GET", "/api/User/profile", FakeAnswer::json(user));
  }

  // The tab in a window of its own, once the user is loaded and its work
  // has ended.
  ProfileScreen& open(int width = 900, int height = 1250) {
    // Assigning a new window destroys the previous one along with its screen, so end that screen's
    // work before opening another.
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new ProfileScreen;
    // The layout belongs to the window, so adding the screen makes it the window's child; it must
    // not be deleted separately.
    layout->addWidget(screen);
    window->show();
    EXPECT_TRUE(waitUntil([&] { return !screen->state()->isLoading() && screen->state()->pendingWork() == 0; },
                          "the profile to load"));
    // A signed-in load can end without the statistics having been synced from the server. Loading
    // them here keeps them from arriving in the middle of a test.
    if (screen->state()->isSignedIn() && !screen->state()->lastRemoteStatsSyncAt())
      runTask(screen->state()->loadUserStats());
    letEventsRun(30);
    return *screen;
  }

  // Event turns run first so that pending layout and painting are finished before the grab. The
  // image is returned so the caller can check that it is not null.
  QImage shoot(const QString& name) {
    letEventsRun(30);
    const QImage picture = window->grab().toImage();
    picture.save(shotPath(name));
    return picture;
  }

  QList<QString> menuTitles() const {
    QList<QString> out;
    for (ProfileMenuItem* item : screen->menuSection()->items()) out << item->title();
    return out;
  }

  RecordingRoutes* routes = nullptr;
  std::unique_ptr<QWidget> window;
  // A QPointer becomes null by itself when the window deletes the screen, so TearDown can test it
  // without risking a dangling pointer.
  QPointer<ProfileScreen> screen;
};

// The id ends up in the token's subject, the id chip and the clipboard, so the u-7 expected in the
// tests comes from here.
const Json kReader{{"id", "u-7"}, {"username", "Айгерім"}, {"email", "aigerim@demo.test"}};

TEST_F(ProfileScreenTest, TheGuestSeesTheHeaderThePromptAndWhereItsButtonsLead) {
  makeSettings(false);
  ProfileScreen& s = open();
  EXPECT_EQ(s.scrollArea()->isVisible(), true);
  EXPECT_FALSE(s.spinner()->isVisible());
  EXPECT_EQ(s.header()->nameView()->text(), QStringLiteral("Кірмеген"));
  EXPECT_EQ(s.header()->roleChip(), nullptr);
  EXPECT_EQ(s.header()->idChip(), nullptr);
  EXPECT_FALSE(s.header()->avatar()->showsBadge());
  EXPECT_FALSE(s.header()->avatar()->showsPicture());
  EXPECT_TRUE(s.loginPrompt()->isVisible());
  EXPECT_FALSE(s.menuSection()->isVisible());
  EXPECT_EQ(s.supportPanel(), nullptr);
  EXPECT_EQ(s.loginPrompt()->headingView()->text(), QStringLiteral("Кіргеннен кейін көбірек мазмұн"));

  s.loginPrompt()->loginButton()->click();
  s.loginPrompt()->registerButton()->click();
  letEventsRun(20);
  // Both intents are recorded in click order, with nothing after the colon. Comparing the whole
  // list also shows that no other route was opened.
  EXPECT_EQ(routes->intents(), QStringList({"sign-in:", "registration:"}));
  // Closing them without a sign-in loads nothing again.
  const int asked = fake.requestCount();
  letEventsRun(50);
  EXPECT_EQ(fake.requestCount(), asked);
}

TEST_F(ProfileScreenTest, TheSignedInPageHasTheHeaderChipsAndTheSixRows) {
  makeSettings(false);
  signIn(kReader);
  ProfileScreen& s = open();
  ProfileHeaderCard* header = s.header();
  EXPECT_EQ(header->nameView()->text(), QStringLiteral("Айгерім"));
  EXPECT_EQ(header->emailView()->text(), QStringLiteral("aigerim@demo.test"));
  EXPECT_TRUE(header->emailView()->isVisible());
  ASSERT_NE(header->roleChip(), nullptr);
  EXPECT_EQ(header->roleChip()->label(), QStringLiteral("Оқырман"));
  ASSERT_NE(header->idChip(), nullptr);
  EXPECT_EQ(header->idChip()->userId(), QStringLiteral("u-7"));
  EXPECT_TRUE(header->avatar()->showsBadge());
  EXPECT_FALSE(s.loginPrompt()->isVisible());
  ASSERT_NE(s.supportPanel(), nullptr);
  EXPECT_TRUE(s.supportPanel()->isVisible());

  EXPECT_EQ(menuTitles(), QList<QString>({"Сатып алғандарым", "Сақтағандарым", "Ұнатқандарым", "Баптаулар",
                                          "Аккаунтты жою", "Шығу"}));
  EXPECT_EQ(s.menuSection()->dividerCount(), 5);
  // Rows are addressed by position from here on, in the order of the titles checked above: 0 to 3
  // are ordinary rows, 4 deletes the account and 5 signs out.
  const QList<ProfileMenuItem*>& items = s.menuSection()->items();
  EXPECT_EQ(items[4]->iconColor(), QColor::fromRgb(profile_colors::kRedAccent));
  EXPECT_EQ(items[5]->iconColor(), QColor::fromRgb(profile_colors::kRed));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(items[i]->iconColor(), QColor::fromRgb(profile_colors::kDarkGreen));
  // Rows stand one under the other in the card.
  for (int i = 1; i < items.size(); ++i) EXPECT_GT(items[i]->y(), items[i - 1]->y() + items[i - 1]->height() - 1);

  // The places of the cards still to come: the usage card's only with a
  // quota, the AI card's never for a reader.
  EXPECT_TRUE(s.cardSlot(QStringLiteral("Usage"))->property("applies").toBool());
  EXPECT_FALSE(s.cardSlot(QStringLiteral("AiGeneration"))->property("applies").toBool());
  EXPECT_TRUE(s.cardSlot(QStringLiteral("Statistics"))->property("applies").toBool());
  // Empty places take no room: after the support entry only the
  // reading-reminder card stands before the statistics, each at the
  // column's spacing.
  QWidget* reminders = s.cardSlot(QStringLiteral("ReadingReminderPanel"));
  ASSERT_TRUE(reminders->isVisible());
  // What is left between the support entry and the statistics once the reminder card and one
  // spacing of 16 are taken off. If the entry ends at 600 and the card is 120 high, it spans 616
  // to 736 and the statistics start at 752, so 752 - 600 - 136 leaves 16. An empty place that
  // still took a spacing would make it 32 and break the limit of 20.
  const int gap = s.statsSection()->mapTo(&s, QPoint()).y() -
                  (s.supportPanel()->mapTo(&s, QPoint()).y() + s.supportPanel()->height()) - (reminders->height() + 16);
  EXPECT_LE(gap, 20);

  // Copying the id.
  header->idChip()->click();
  letEventsRun(10);
  EXPECT_EQ(Clipboard::current().text(), QStringLiteral("u-7"));
  MessageBar* bar = MessageBar::current(window.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->message(), QStringLiteral("ID көшірілді"));

  // With nothing saved or liked, the rows open no sheet and say so.
  const struct {
    int row;
    const char* message;
  } empties[] = {{1, "Сақталған мазмұн әлі жоқ"}, {2, "Ұнатылған мақала әлі жоқ"}};
  // The bar of the earlier step may still be showing, so the wait looks for the exact message and
  // not just for a bar.
  for (const auto& e : empties) {
    items[e.row]->click();
    ASSERT_TRUE(waitUntil([&] {
      MessageBar* shown = MessageBar::current(window.get());
      return shown && shown->message() == QString::fromUtf8(e.message);
    })) << e.message;
    EXPECT_EQ(s.openSheet(), nullptr);
  }
  // My courses opens through the routes.
  items[0]->click();
  ASSERT_TRUE(waitUntil([&] { return routes->intents().contains(QStringLiteral("my-courses:")); }, "my courses"));
}

TEST_F(ProfileScreenTest, NamesAndEmailsThatLookLikeMarkupShowAsTheyAre) {
  makeSettings(false);
  // A name and an email that Qt would render as rich text if a label were left to detect the
  // format itself.
  const QString name = QStringLiteral("<b>Айгерім</b> <a href=\"http://127.0.0.1/x\">сілтеме</a>");
  const QString email = QStringLiteral("<i>aigerim</i>@demo.test");
  signIn(Json{{"id", "u-7"}, {"username", toStd(name)}, {"email", toStd(email)}});
  ProfileScreen& s = open();
  ProfileHeaderCard* header = s.header();
  EXPECT_EQ(header->nameView()->text(), name);
  EXPECT_EQ(header->emailView()->text(), email);
  // Shown letter for letter: no tag is taken for formatting or dropped.
  EXPECT_EQ(header->nameView()->shownText(), name);
  EXPECT_EQ(header->emailView()->shownText(), email);
  EXPECT_TRUE(header->nameView()->displayedText().startsWith(QStringLiteral("<b>")))
      << header->nameView()->displayedText().toStdString();
  // QLabel defaults to AutoText, which guesses from the content, so every label in the header has
  // to be set to plain text explicitly.
  for (const QLabel* label : header->findChildren<QLabel*>())
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(ProfileScreenTest, SignOutAsksFirstAndCancellingLeavesEverything) {
  makeSettings(false);
  signIn(kReader);
  ProfileScreen& s = open();
  // Looks the dialog up afresh at each call, since each round of the loop brings a new one and the
  // old pointer must not be kept.
  const auto question = [&]() -> ConfirmDialog* { return window->findChild<ConfirmDialog*>(); };
  // Declining comes first because it leaves the user signed in, which the accepting round needs as
  // its starting point.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    s.menuSection()->items().at(5)->click();
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }, "the question"));
    EXPECT_EQ(question()->options().text, QStringLiteral("Шығуды растау"));
    EXPECT_EQ(question()->options().yesLabel, QStringLiteral("Шығу"));
    question()->answer(yes);
    // The answer reaches the screen on a later turn, and signing out is work
    // of the screen's own: wait for what it shows, not for the state's work.
    ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }, "the question to close"));
    if (yes)
      ASSERT_TRUE(waitUntil([&] { return s.loginPrompt()->isVisible(); }, "the guest page"));
    else
      letEventsRun(50);
    EXPECT_EQ(s.state()->isSignedIn(), !yes);
    EXPECT_EQ(s.menuSection()->isVisible(), !yes);
    EXPECT_EQ(s.loginPrompt()->isVisible(), yes);
  }
  EXPECT_EQ(s.header()->nameView()->text(), QStringLiteral("Кірмеген"));
  MessageBar* bar = MessageBar::current(window.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->message(), QStringLiteral("Жүйеден шықтыңыз"));
}

TEST_F(ProfileScreenTest, DeletionAsksFirstAndAFailureLeavesTheUserSignedIn) {
  makeSettings(false);
  signIn(kReader);
  ProfileScreen& s = open();
  s.menuSection()->items().at(4)->click();
  ConfirmDialog* question = nullptr;
  // The predicate stores what it finds, so question is set once the wait succeeds; the assertion
  // stops the test before a null pointer is used.
  ASSERT_TRUE(waitUntil([&] { return (question = window->findChild<ConfirmDialog*>()) != nullptr; }));
  EXPECT_EQ(question->options().yesLabel, QStringLiteral("Толық жою"));
  EXPECT_TRUE(question->options().destructive);
  // Agreeing starts the deletion. No route is set for it, so a request it sends gets the 404 from
  // SetUp, and the test expects the red failure bar with the session left intact.
  question->answer(true);
  ASSERT_TRUE(waitUntil([&] {
    MessageBar* bar = MessageBar::current(window.get());
    return bar && bar->message().startsWith(QStringLiteral("Аккаунтты жою мүмкін болмады"));
  }));
  EXPECT_EQ(MessageBar::current(window.get())->shownBackground(),
            QColor::fromRgb(ProfileScreenState::kDeletionFailureRed));
  EXPECT_TRUE(s.state()->isSignedIn());
  EXPECT_TRUE(s.menuSection()->isVisible());
}

TEST_F(ProfileScreenTest, F5ReloadsTheUserAndChangesRebuildOncePerTurn) {
  makeSettings(false);
  signIn(kReader);
  ProfileScreen& s = open();
  // Forgets the requests made while opening, so the counts below cover the refreshes alone.
  fake.clearRequests();
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  // sendEvent delivers the key before it returns, so the refresh can be expected to be running on
  // the very next line.
  QApplication::sendEvent(&s, &f5);
  EXPECT_TRUE(s.isRefreshing());
  ASSERT_TRUE(waitUntil([&] { return !s.isRefreshing() && s.state()->pendingWork() == 0; }, "the refresh"));
  // Counts over all requests since the clearing, so it reads 1 after F5 and 2 after the pull. Each
  // match adds one, as a true comparison converts to 1.
  const auto profileAsked = [&] {
    int n = 0;
    for (const FakeRequest& r : fake.requests()) n += r.path == QStringLiteral("/api/User/profile");
    return n;
  };
  EXPECT_EQ(profileAsked(), 1);

  // A pull does the same, and the indicator turns while it runs.
  emit s.pullToRefresh()->refreshPulled();
  EXPECT_TRUE(s.isRefreshing());
  EXPECT_TRUE(s.pullToRefresh()->isRefreshing());
  ASSERT_TRUE(waitUntil([&] { return !s.isRefreshing() && s.state()->pendingWork() == 0; }, "the pulled refresh"));
  EXPECT_FALSE(s.pullToRefresh()->isRefreshing());
  EXPECT_EQ(profileAsked(), 2);

  // The count is taken once the refreshes have ended, so their rebuilds are not mixed in.
  const int before = s.rebuildCount();
  // The values run 1, 5, 1, 5, 1, so each differs from the one before and counts as a change. They
  // are all set before the event loop turns, and together they must cost a single rebuild.
  for (int i = 0; i < 5; ++i) s.state()->setAiArticleCount(i % 2 ? 5 : 1);
  letEventsRun(10);
  EXPECT_EQ(s.rebuildCount(), before + 1);
}

TEST_F(ProfileScreenTest, PicturesOfBothPagesInBothScriptsAndThemes) {
  // Two scripts, two themes and two pages make eight pictures. Settings are made anew for each
  // script, while the theme is switched on the same settings.
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    for (const bool dark : {false, true}) {
      runTask(settings.setDarkMode(dark));
      AppTheme::forMode(dark).applyTo(*qApp);
      for (const bool signedIn : {false, true}) {
        const QString name =
            QStringLiteral("profile-%1-%2-%3")
                .arg(signedIn ? "signed-in" : "guest", tote ? "tote" : "cyrillic", dark ? "dark" : "light");
        SCOPED_TRACE(name.toStdString());
        if (signedIn) {
          signIn(kReader);
        } else {
          // The previous round may have left a signed-in user in storage, so the guest page needs
          // both tokens and the cached user removed.
          runTask(tokens->writeToken(std::nullopt));
          runTask(tokens->writeRefreshToken(std::nullopt));
          ASSERT_TRUE(runTask(PrefsStore(prefs).remove(QStringLiteral("user_data"))));
        }
        // The signed-in page is much longer, so its window is taller to fit the menu into the
        // picture without scrolling.
        ProfileScreen& s = open(900, signedIn ? 2800 : 1150);
        const QImage picture = shoot(name);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(s.state()->isSignedIn(), signedIn);
        // Maps a widget into window coordinates, so that widgets with different parents can be
        // compared.
        const auto rectOf = [&](const QWidget* w) { return QRect(w->mapTo(window.get(), QPoint()), w->size()); };
        const QRect header = rectOf(s.header());
        const QRect next = rectOf(signedIn ? static_cast<QWidget*>(s.menuSection()) : s.loginPrompt());
        // QRect::bottom is the last row inside the rectangle: a header at 0 with height 200 ends
        // at 199, so a neighbour starting at 200 passes and one at 199 fails.
        EXPECT_LT(header.bottom(), next.top()) << "the header runs into what follows";
        EXPECT_LE(next.bottom(), window->height()) << "the page is cut off in the picture";
        // The name is in the script chosen.
        EXPECT_EQ(s.header()->nameView()->hasToteScript(), tote);
        if (signedIn) {
          for (ProfileMenuItem* item : s.menuSection()->items())
            EXPECT_EQ(item->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        } else {
          EXPECT_EQ(s.loginPrompt()->headingView()->hasToteScript(), tote);
        }
        // The same closing order as in TearDown, done each round because open would otherwise
        // replace a window whose screen is still working.
        screen->state()->dispose();
        ASSERT_TRUE(waitUntil([&] { return screen->state()->pendingWork() == 0; }));
        window.reset();
      }
    }
  }
  // The theme is set on the application, which outlives this test, so the last round's dark one
  // must not stay behind.
  AppTheme::light().applyTo(*qApp);
}

}  // namespace
}  // namespace maralen::testing
