// The reading-reminder card in the profile's column: there for a signed-in
// reader below the support entry, bound to that reader, and gone for a
// guest.
#include "screens/profile/profile_screen.h"

#include "services/reading_reminder_service.h"
#include "storage/prefs_store.h"
#include "support/reading_reminder_test_access.h"
#include "support/recording_notification_host.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "widgets/profile/reading_reminder_panel.h"
#include "widgets/profile/support_contact_panel.h"
#include "widgets/startup_views_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

// Checks that the profile screen's reminder slot holds a panel for a signed-in reader and stays
// empty and hidden for a guest. The fixture replaces the notification host and the source of
// continue-reading entries, so the reminder service runs without the real ones. A test calls
// makeSettings, optionally signIn, then open, which waits for the screen and the reminder service
// to settle before anything is checked.
QString jwt(const Json& payload) {
  const QByteArray encoded = dumpJson(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(encoded) + QStringLiteral(".c2ln");
}

class ProfileReminderSlotTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
    RecordingRoutes::install();
    LocalNotificationHost::install(host);
    // Answers with an empty list, so the reminder service has no book in progress and needs no
    // route for one.
    ReadingReminderServiceTestAccess::setContinueReading(
        [](QString) -> QCoro::Task<QList<BookContinueReadingEntry>> { co_return QList<BookContinueReadingEntry>(); });
  }
  void TearDown() override {
    if (screen) {
      // The screen's work is ended while the screen still exists; resetting the window afterwards
      // deletes it as a child.
      screen->state()->dispose();
      EXPECT_TRUE(waitUntil([&] { return screen->state()->pendingWork() == 0; }, "the profile's work to end"));
    }
    window.reset();
    StartupViewsTest::TearDown();
  }
  // Must run before open, because the screen takes its user from this storage as it loads. The
  // token, the cached user and the endpoint all carry the same id.
  void signIn(const Json& user) {
    Json claims{{"sub", user.at("id")}, {"exp", clock.clock.nowMs() / 1000 + 3600}};
    runTask(tokens->writeToken(jwt(claims)));
    ASSERT_TRUE(runTask(PrefsStore(prefs).setString(QStringLiteral("user_data"), QString::fromUtf8(dumpJson(user)))));
    fake.route("GET", "/api/User/profile", FakeAnswer::json(user));
  }
  ProfileScreen& open() {
    window = std::make_unique<QWidget>();
    window->resize(900, 1250);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new ProfileScreen;
    layout->addWidget(screen);
    window->show();
    EXPECT_TRUE(waitUntil([&] { return !screen->state()->isLoading() && screen->state()->pendingWork() == 0; },
                          "the profile to load"));
    // The reminder service is a singleton with work of its own, waited for separately from the
    // screen's pendingWork. Without this the binding could still be under way when a test reads
    // it.
    EXPECT_TRUE(waitUntil([] { return ReadingReminderServiceTestAccess::isIdle(); }, "the reminders' work"));
    letEventsRun(30);
    return *screen;
  }

  // Made with the fixture, so it is ready when SetUp installs it, and shared ownership lets the
  // fixture hold on to it as well.
  std::shared_ptr<RecordingNotificationHost> host = std::make_shared<RecordingNotificationHost>();
  std::unique_ptr<QWidget> window;
  QPointer<ProfileScreen> screen;
};

TEST_F(ProfileReminderSlotTest, ASignedInReaderFindsTheCardBelowTheSupportEntry) {
  makeSettings(false);
  signIn(Json{{"id", "u-7"}, {"username", "Айгерім"}});
  ProfileScreen& s = open();
  QWidget* slot = s.cardSlot(QStringLiteral("ReadingReminderPanel"));
  ASSERT_TRUE(slot);
  auto* panel = slot->findChild<ReadingReminderPanel*>(QStringLiteral("reading-reminder-panel"));
  ASSERT_TRUE(panel);
  EXPECT_TRUE(slot->isVisible());
  EXPECT_TRUE(panel->isVisible());
  ASSERT_TRUE(s.supportPanel());
  // Both positions are mapped to the window because the two panels need not share a parent, and
  // their own y values would not be comparable.
  EXPECT_LT(s.supportPanel()->mapTo(window.get(), QPoint()).y(), panel->mapTo(window.get(), QPoint()).y());
  // Fatal, since the next line dereferences the bound user. The id is then compared in the service
  // and in the panel, so both must hold the same reader.
  ASSERT_TRUE(ReadingReminderService::instance().boundUser());
  EXPECT_EQ(*ReadingReminderService::instance().boundUser()->id, QStringLiteral("u-7"));
  EXPECT_EQ(panel->user().id, std::optional<QString>(QStringLiteral("u-7")));
}

TEST_F(ProfileReminderSlotTest, AGuestHasNoCard) {
  makeSettings(false);
  ProfileScreen& s = open();
  QWidget* slot = s.cardSlot(QStringLiteral("ReadingReminderPanel"));
  ASSERT_TRUE(slot);
  // The slot itself exists for a guest too; it is hidden, and the next check shows that no panel
  // was left inside it, so hiding alone would not pass.
  EXPECT_FALSE(slot->isVisible());
  EXPECT_FALSE(slot->findChild<ReadingReminderPanel*>());
}

}  // namespace
}  // namespace maralen::testing
