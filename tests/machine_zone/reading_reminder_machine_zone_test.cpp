// The reading reminders in the machine's own time zone. This program runs
// with TZ naming a zone with daylight saving (see tests/CMakeLists.txt), and
// its clock leaves the zone to the system as the program's own clock does:
// local days, the local minute of a session and the due times all come from
// QTimeZone::systemTimeZone(), across both changes of the year.
#include "models/reading_reminder.h"
#include "services/reading_reminder_service.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/reading_reminder_test_access.h"
#include "support/recording_notification_host.h"
#include "support/scripted_store.h"
#include "support/virtual_clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

using Service = ReadingReminderService;
using Access = ReadingReminderServiceTestAccess;

const QByteArray kZone = QByteArrayLiteral("Europe/Berlin");

QDateTime utc(int month, int day, int hour, int minute) {
  return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc());
}

// Virtual time whose zone is the machine's: it does not override
// Clock::timeZone().
class MachineZoneClock final : public Clock {
 public:
  explicit MachineZoneClock(VirtualClock& time) : time_(time) {}
  QDateTime nowUtc() const override { return time_.nowUtc(); }
  TimerId callLater(qint64 delayMs, QObject* context, std::function<void()> callback) override {
    return time_.callLater(delayMs, context, std::move(callback));
  }
  void cancel(TimerId id) override { time_.cancel(id); }

 private:
  VirtualClock& time_;
};

class ReadingRemindersInTheMachineZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qgetenv("TZ"), kZone) << "run this program with TZ=" << kZone.constData() << " (its CTest entry sets it)";
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), kZone) << "the time zone database (tzdata) is needed";
    Clock::install(&clock);
    StoreFactory::useStoreForTests(prefs);
    LocalNotificationHost::install(host);
    Access::setContinueReading([](QString owner) -> QCoro::Task<QList<BookContinueReadingEntry>> {
      BookContinueReadingEntry entry;
      entry.book.id = QStringLiteral("b1");
      entry.book.title = QStringLiteral("Абай жолы");
      entry.progress = 0.4;
      entry.lastReadAt = utc(3, 1, 18, 0);
      co_return owner == u"u1" ? QList<BookContinueReadingEntry>{entry} : QList<BookContinueReadingEntry>{};
    });
  }
  void TearDown() override { Clock::install(nullptr); }

  void settle() {
    ASSERT_TRUE(waitUntil([] { return Access::isIdle(); }, "the reminders' work chain"));
  }
  void bind(const std::optional<QString>& id) {
    std::optional<UserModel> user;
    if (id) {
      user.emplace();
      user->id = *id;
    }
    Service::instance().bindUser(user);
    settle();
  }
  void chooseMinute(int minute) {
    ReadingReminderPreferences preferences;
    preferences.manualMinute = minute;
    runTask(prefs->setString(Service::preferencesKey(QStringLiteral("u1")),
                             QString::fromUtf8(dumpJson(preferences.toJson()))));
  }
  // The due instant scheduled for day `offset`, or none.
  QString dueOf(int offset) const {
    const auto it = host->scheduled.constFind(kReadingReminderBaseId + offset);
    return it == host->scheduled.cend() ? QString() : it->due.toUTC().toString(Qt::ISODateWithMs);
  }

  VirtualClock time;
  MachineZoneClock clock{time};
  std::shared_ptr<ScriptedStore> prefs = std::make_shared<ScriptedStore>();
  std::shared_ptr<RecordingNotificationHost> host = std::make_shared<RecordingNotificationHost>();
};

TEST_F(ReadingRemindersInTheMachineZoneTest, LocalTimeIsTheMachinesZone) {
  time.setNow(utc(3, 20, 8, 0));
  const QDateTime winter = Clock::current().nowLocal();
  EXPECT_EQ(winter.timeZone().id(), kZone);
  EXPECT_EQ(winter.time(), QTime(9, 0));
  time.setNow(utc(7, 1, 8, 0));
  EXPECT_EQ(Clock::current().nowLocal().time(), QTime(10, 0));
  // Late evening UTC is already the next day here.
  time.setNow(utc(3, 20, 23, 30));
  EXPECT_EQ(readingLocalDay(Clock::current().nowLocal()), QStringLiteral("2026-03-21"));
}

TEST_F(ReadingRemindersInTheMachineZoneTest, DueTimesKeepTheWallTimeAcrossBothChanges) {
  // 02:30 falls in the spring gap (29 March) and twice in the autumn
  // overlap (25 October).
  chooseMinute(150);
  const struct {
    const char* name;
    QDateTime now;
    QList<std::pair<int, QString>> dues;
  } cases[] = {
      {"spring",
       utc(3, 20, 8, 0),
       {{0, QString()},  // today's 02:30 has passed
        {1, "2026-03-21T01:30:00.000Z"},
        {8, "2026-03-28T01:30:00.000Z"},
        {9, "2026-03-29T01:30:00.000Z"},  // moved on by the gap: 03:30 summer time
        {10, "2026-03-30T00:30:00.000Z"},
        {29, "2026-04-18T00:30:00.000Z"}}},
      {"autumn",
       utc(10, 20, 8, 0),
       {{1, "2026-10-21T00:30:00.000Z"},
        {5, "2026-10-25T00:30:00.000Z"},  // the first of the two 02:30s
        {6, "2026-10-26T01:30:00.000Z"},
        {29, "2026-11-18T01:30:00.000Z"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    time.setNow(c.now);
    bind(std::nullopt);
    bind(QStringLiteral("u1"));
    ASSERT_TRUE(Service::instance().available());
    EXPECT_EQ(Service::instance().minute(), 150);
    EXPECT_EQ(host->scheduled.size(), 29);
    for (const auto& [offset, due] : c.dues) EXPECT_EQ(dueOf(offset), due) << "day " << offset;
  }
}

TEST_F(ReadingRemindersInTheMachineZoneTest, ASessionIsRecordedAtItsLocalMinuteAndDay) {
  const struct {
    QDateTime start;
    int minute;
    const char* day;
  } cases[] = {
      {utc(10, 24, 7, 10), 9 * 60 + 10, "2026-10-24"},  // summer time, UTC+2
      {utc(10, 26, 7, 10), 8 * 60 + 10, "2026-10-26"},  // winter time, UTC+1
      {utc(10, 26, 23, 5), 5, "2026-10-27"},            // past midnight here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    time.setNow(c.start.addSecs(900));
    bind(QStringLiteral("u1"));
    BookModel book;
    book.id = QStringLiteral("b1");
    UserModel user;
    user.id = QStringLiteral("u1");
    runTask(Service::instance().recordSession(600, book, c.start, user));
    settle();
    const ReadingReminderPreferences stored =
        ReadingReminderPreferences::fromText(prefs->getString(Service::preferencesKey(QStringLiteral("u1"))));
    ASSERT_FALSE(stored.habits.isEmpty());
    EXPECT_EQ(stored.habits.last().minute, c.minute);
    EXPECT_EQ(stored.habits.last().day, QString::fromLatin1(c.day));
    EXPECT_EQ(stored.lastReadDay, std::optional<QString>(QString::fromLatin1(c.day)));
  }
}

}  // namespace
}  // namespace maralen::testing
