/*
 * Drives the notification host against a fake notification service on the session bus, with time
 * under the test's control. Notifications are scheduled relative to the virtual clock, advancing
 * it makes them due, and the fake daemon records what arrives over D-Bus. Clicks travel the other
 * way as signals and end up as payloads in the opened list. Since D-Bus traffic is asynchronous,
 * expected effects are waited for and absent ones are checked after a short run of the event loop.
 */
#include "platform/freedesktop_notification_host.h"

#include "fake_notification_daemon.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <QObject>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

using Notification = LocalNotificationHost::Notification;

class FreedesktopNotificationHostTest : public ::testing::Test {
 protected:
  // The daemon has to own the service name before the host exists; if it cannot, the assertion
  // stops the test with the reason.
  void SetUp() override {
    QString why;
    ASSERT_TRUE(daemon.attach(&why)) << why.toStdString();
    host = std::make_unique<FreedesktopNotificationHost>();
    QObject::connect(host.get(), &LocalNotificationHost::opened, &guard,
                     [this](const QString& payload) { opened << payload; });
  }
  // Destroys the host while the daemon, the clock and the opened list it reports to are still
  // alive.
  void TearDown() override { host.reset(); }

  Notification at(int id, qint64 inSeconds, const QString& payload) const {
    return {id, clock.clock.nowUtc().addSecs(inSeconds), QStringLiteral("Кітап оқитын уақыт"),
            QStringLiteral("«%1» кітабын жалғастырайық.").arg(id), payload};
  }

  ScopedVirtualClock clock;
  FakeNotificationDaemon daemon;
  std::unique_ptr<FreedesktopNotificationHost> host;
  QObject guard;
  QStringList opened;
};

TEST_F(FreedesktopNotificationHostTest, NothingIsTakenBeforeInitialisationOrForThePast) {
  EXPECT_THROW(runTask(host->schedule(at(715000, 3'600, "p"))), StateError);
  runTask(host->initialize());
  EXPECT_TRUE(host->isReady());
  // A due time equal to now is refused like a past one. The error type differs from the StateError
  // given before initialisation.
  EXPECT_THROW(runTask(host->schedule(at(715000, 0, "p"))), AppError);
  EXPECT_THROW(runTask(host->schedule(at(715000, -60, "p"))), AppError);
  EXPECT_TRUE(host->scheduledIds().isEmpty());
}

TEST_F(FreedesktopNotificationHostTest, DueNotificationsAreShownAndOpenedThroughTheService) {
  runTask(host->initialize());
  runTask(host->schedule(at(715001, 7'200, "second")));
  runTask(host->schedule(at(715000, 3'600, "first")));
  runTask(host->schedule(at(715002, 5'400, "cancelled")));
  runTask(host->cancel(715002));
  // Scheduling an id again moves it.
  runTask(host->schedule(at(715003, 100, "moved")));
  runTask(host->schedule(at(715003, 9'000, "moved")));
  EXPECT_EQ(host->scheduledIds(), QList<int>({715000, 715001, 715003}));

  // 3,599 seconds is one short of the first due time but well past the 100 seconds first given to
  // 715003, so its old time must no longer count.
  clock->advance(3'599'000);
  letEventsRun(50);
  EXPECT_TRUE(daemon.shown.isEmpty());
  clock->advance(1'000);
  ASSERT_TRUE(waitUntil([&] { return daemon.shown.size() == 1; }, "the first notification"));
  // A copy, because a reference into the list could dangle once the daemon appends the next entry.
  const FakeNotificationDaemon::Shown first = daemon.shown[0];
  EXPECT_EQ(first.app, QStringLiteral("Maralen"));
  EXPECT_EQ(first.summary, QStringLiteral("Кітап оқитын уақыт"));
  EXPECT_EQ(first.body, QStringLiteral("«715000» кітабын жалғастырайық."));
  ASSERT_FALSE(first.actions.isEmpty());
  EXPECT_EQ(first.actions[0], QStringLiteral("default"));
  EXPECT_EQ(host->scheduledIds(), QList<int>({715001, 715003}));

  // Another button opens nothing; the notification itself opens its book.
  daemon.invoke(first.id, QStringLiteral("dismiss"));
  letEventsRun(50);
  EXPECT_TRUE(opened.isEmpty());
  daemon.invoke(first.id, QStringLiteral("default"));
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, "the opened payload"));
  EXPECT_EQ(opened, QStringList({"first"}));
  // An id the host never showed opens nothing.
  daemon.invoke(999, QStringLiteral("default"));
  letEventsRun(50);
  EXPECT_EQ(opened.size(), 1);

  // A shown notification stays on screen when the reminders plan again, and
  // the next one of its id takes its place there.
  runTask(host->cancel(715000));
  runTask(host->schedule(at(715000, 60, "next")));
  clock->advance(60'000);
  ASSERT_TRUE(waitUntil([&] { return daemon.shown.size() == 2; }, "the next notification of the id"));
  // The daemon's first id is 41. The second call passes 41 as the one to replace and gets 41 back,
  // so a click on 41 must now give "next" and no longer "first".
  EXPECT_EQ(daemon.shown[1].replaces, first.id);
  EXPECT_TRUE(daemon.closed.isEmpty());
  daemon.invoke(first.id, QStringLiteral("default"));
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, "the replaced notification's payload"));
  EXPECT_EQ(opened.last(), QStringLiteral("next"));
}

TEST_F(FreedesktopNotificationHostTest, AJumpOfTheWallClockIsCaughtByTheNextCheck) {
  runTask(host->initialize());
  runTask(host->schedule(at(715004, 6 * 3'600, "later")));
  // A suspend or a changed clock: the wall clock passes the due time while
  // no timer ran.
  clock->setNow(clock->nowUtc().addSecs(7 * 3'600));
  letEventsRun(50);
  EXPECT_TRUE(daemon.shown.isEmpty());
  // The periodic check compares against the wall clock, now an hour past the due time, and still
  // shows the notification instead of dropping it.
  clock->advance(FreedesktopNotificationHost::kWallCheckMs);
  ASSERT_TRUE(waitUntil([&] { return daemon.shown.size() == 1; }, "the late notification"));
  EXPECT_TRUE(host->scheduledIds().isEmpty());
}

}  // namespace
}  // namespace maralen::testing
