/*
 * Drives the process-wide reading reminder service, which plans thirty days of local notifications
 * about one unfinished book of the bound user. Binding a user, a resume, a recorded session or a
 * changed preference queues work on a chain, and settle waits until that chain is idle before a
 * test looks at the result. The host records its cancel and schedule calls, while preferences and
 * the planned instants are kept in the store under keys made from the user id. Clock, store, host
 * and book list have to be replaced before the first binding, because binding already uses them.
 */
#include "services/reading_reminder_service.h"

#include "platform/lifecycle_source.h"
#include "services/support_notification_service.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/reading_reminder_test_access.h"
#include "support/recording_notification_host.h"
#include "support/scripted_store.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <QObject>

#include <gtest/gtest.h>

#include <utility>

namespace maralen::testing {
namespace {

using Service = ReadingReminderService;
using Access = ReadingReminderServiceTestAccess;

// A zone the system does not know gives an invalid object here and no error, which is why SetUp
// checks it before using it.
const QTimeZone kBerlin("Europe/Berlin");

// The year is fixed at 2026, when Berlin changes its clocks on 29 March and 25 October; both days
// fall inside the thirty-day plans tested below.
QDateTime berlin(int month, int day, int hour, int minute) {
  return QDateTime(QDate(2026, month, day), QTime(hour, minute), kBerlin);
}

UserModel userOf(const QString& id) {
  UserModel user;
  user.id = id;
  return user;
}

// The id is part of the title, so a title shown by the service tells which entry was picked. The
// defaults make an entry that may be reminded about, and a test spoils one property at a time.
BookContinueReadingEntry entryOf(const QString& id, double progress, const QDateTime& lastReadAt, bool active = true,
                                 bool deleted = false) {
  BookContinueReadingEntry entry;
  entry.book.id = id;
  entry.book.title = QStringLiteral("Кітап ") + id;
  entry.book.isActive = active;
  entry.book.deleted = deleted;
  entry.progress = progress;
  entry.lastReadAt = lastReadAt.toUTC();
  return entry;
}

// Reminder ids run upwards from the base id, one per planned day. The list is compared whole with
// the host's log, so it demands this order and no other call in between.
QStringList cancelsOfAll() {
  QStringList out;
  for (int i = 0; i < kReadingReminderDays; ++i) out << QStringLiteral("cancel %1").arg(kReadingReminderBaseId + i);
  return out;
}

// The reminders over the real notification side and a recording host, a
// store in memory, a continue-reading list the test sets, and virtual time
// in a zone with daylight saving.
class ReadingReminderServiceTest : public ::testing::Test {
 protected:
  // The zone check comes first because every expected instant depends on it. The starting time, 20
  // March 09:00 in Berlin, is 08:00 UTC and lies before the default reminder time, so a plan can
  // still include today.
  void SetUp() override {
    ASSERT_TRUE(kBerlin.isValid()) << "the time zone database (tzdata) is needed";
    clock->setTimeZone(kBerlin);
    clock->setNow(berlin(3, 20, 9, 0).toUTC());
    StoreFactory::useStoreForTests(prefs);
    LocalNotificationHost::install(host);
    // Notes each owner it is asked for, so a test can tell that no book list was loaded. An owner
    // without an entry gets an empty list.
    Access::setContinueReading([this](QString owner) -> QCoro::Task<QList<BookContinueReadingEntry>> {
      loadedOwners << owner;
      co_return entries.value(owner);
    });
    // The service is a singleton that outlives the fixture. With guard as the context object the
    // connection ends when the fixture goes, so no later signal touches a dead counter.
    QObject::connect(&service(), &Service::changed, &guard, [this] { ++changes; });
  }

  static Service& service() { return Service::instance(); }
  // Everything queued so far has run.
  void settle() {
    // A failed ASSERT here leaves only this helper, not the test that called it, so the checks
    // after it still run and may fail as well.
    ASSERT_TRUE(waitUntil([] { return Access::isIdle(); }, "the reminders' work chain"));
  }
  // No value means a guest. The call only starts the work, so settling belongs to it: before that,
  // book, permission and schedule are not final.
  void bind(const std::optional<QString>& id) {
    service().bindUser(id ? std::optional<UserModel>(userOf(*id)) : std::nullopt);
    settle();
  }
  // Parses the saved text and does not ask the service, so it proves what was written and not just
  // what is held in memory.
  ReadingReminderPreferences stored(const QString& id) const {
    return ReadingReminderPreferences::fromText(prefs->getString(Service::preferencesKey(id)));
  }
  void store(const QString& id, const ReadingReminderPreferences& preferences) {
    runTask(prefs->setString(Service::preferencesKey(id), QString::fromUtf8(dumpJson(preferences.toJson()))));
  }
  QStringList schedule(const QString& id) const {
    return prefs->getStringList(Service::scheduleKey(id)).value_or(QStringList());
  }
  // Settles after the task has ended, because a session that counts also changes the plan and the
  // host has to catch up before the checks.
  void recordSession(qint64 seconds, const QString& bookId, const QDateTime& start, const QString& userId) {
    BookModel book;
    book.id = bookId;
    runTask(service().recordSession(seconds, book, start, userOf(userId)));
    settle();
  }

  // What the panel would read at the first change after `act`.
  struct Shown {
    ReadingReminderPreferences preferences;
    bool allowed = false;
    bool available = false;
    std::optional<QString> bookTitle;
  };
  // Only the first change is kept, since later ones come from the refresh that follows. The
  // connection hangs on the local object and ends on return, which it must, because the handler
  // refers to locals of this function.
  Shown shownAtNextChange(const std::function<void()>& act) {
    std::optional<Shown> seen;
    QObject once;
    QObject::connect(&service(), &Service::changed, &once, [&] {
      if (!seen)
        seen = Shown{service().preferences(), service().notificationsAllowed(), service().available(),
                     service().bookTitle()};
    });
    act();
    EXPECT_TRUE(seen) << "no change was announced";
    return seen.value_or(Shown());
  }

  ScopedVirtualClock clock;
  std::shared_ptr<ScriptedStore> prefs = std::make_shared<ScriptedStore>();
  std::shared_ptr<RecordingNotificationHost> host = std::make_shared<RecordingNotificationHost>();
  QHash<QString, QList<BookContinueReadingEntry>> entries;
  QStringList loadedOwners;
  QObject guard;
  int changes = 0;
};

TEST_F(ReadingReminderServiceTest, GuestsAndUsersWithoutAnIdGetEveryReminderCancelled) {
  // Both forms of "nobody" are tried: no user at all, and a user whose id is a blank.
  for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(QStringLiteral(" "))}) {
    host->calls.clear();
    bind(id);
    EXPECT_EQ(host->calls, cancelsOfAll());
    EXPECT_FALSE(service().available());
    EXPECT_FALSE(service().boundUser());
  }
  // For a guest neither the book list nor the store is used; the thirty cancels are the whole
  // work, and they would also clear what an earlier user left.
  EXPECT_TRUE(loadedOwners.isEmpty());
  EXPECT_TRUE(prefs->attempts.isEmpty());
}

TEST_F(ReadingReminderServiceTest, BindingPlansTheNewestUnfinishedBookCancellingFirst) {
  // Three entries were read later than "new" and must still lose: "done" is finished, "hidden" is
  // inactive and "gone" is deleted. Of the two left, "new" was read on 18 March and "old" on 10
  // March. The winner stands last, so taking the first usable entry would fail too.
  entries["u1"] = {entryOf("old", 0.4, berlin(3, 10, 20, 0)), entryOf("done", 1.0, berlin(3, 19, 21, 0)),
                   entryOf("hidden", 0.2, berlin(3, 19, 22, 0), false),
                   entryOf("gone", 0.2, berlin(3, 19, 23, 0), true, true), entryOf("new", 0.5, berlin(3, 18, 20, 0))};
  bind(QStringLiteral("u1"));
  ASSERT_TRUE(service().available());
  EXPECT_TRUE(service().notificationsAllowed());
  EXPECT_EQ(service().bookTitle(), std::optional<QString>(QStringLiteral("Кітап new")));
  EXPECT_EQ(service().minute(), kDefaultReadingMinute);

  // All 30 cancels, each before any schedule, then the 30 days in order.
  ASSERT_EQ(host->calls.size(), 60);
  EXPECT_EQ(host->calls.mid(0, 30), cancelsOfAll());
  QStringList dues;
  for (int i = 0; i < 30; ++i) {
    // 1200 is the minute of the day, 20 * 60, so 20:00. The instant is worked out from each date's
    // wall time; adding 24 hours to the previous one would be an hour off after the clock change.
    const QString due = readingInstantText(readingWallTime(QDate(2026, 3, 20).addDays(i), 1200, kBerlin));
    EXPECT_EQ(host->calls[30 + i], QStringLiteral("schedule %1 %2").arg(kReadingReminderBaseId + i).arg(due));
    dues << due;
  }
  // Across the spring change the wall time stays 20:00.
  EXPECT_EQ(dues[0], QStringLiteral("2026-03-20T19:00:00.000Z"));
  // Index 9 is 29 March, the day the clocks go forward. Berlin is then two hours ahead of UTC, so
  // 20:00 is 18:00 UTC, while on 20 March it was 19:00 UTC.
  EXPECT_EQ(dues[9], QStringLiteral("2026-03-29T18:00:00.000Z"));
  EXPECT_EQ(schedule("u1"), dues);

  const LocalNotificationHost::Notification first = host->scheduled.value(kReadingReminderBaseId);
  EXPECT_EQ(first.title, QStringLiteral("Кітап оқитын уақыт"));
  EXPECT_EQ(first.body, QStringLiteral("«Кітап new» кітабын жалғастырайық. Бүгін аздап оқуға қалай қарайсыз?"));
  // The payload is what comes back when a reminder is opened, so it names the owner as well as the
  // book. It is compared as text, which also fixes the order of its keys.
  EXPECT_EQ(first.payload, QStringLiteral(R"({"kind":"reading","ownerId":"u1","bookId":"new"})"));
  for (const LocalNotificationHost::Notification& n : host->scheduled) EXPECT_EQ(n.payload, first.payload);
}

TEST_F(ReadingReminderServiceTest, TheSameSignatureLeavesTheHostAloneUntilTheNextBinding) {
  entries["u1"] = {entryOf("b1", 0.5, berlin(3, 19, 20, 0))};
  ReadingReminderPreferences chosen;
  // 1275 minutes is 21:15. A value other than the default lets the check at the next binding tell
  // a kept record from a fresh one.
  chosen.manualMinute = 1275;
  store("u1", chosen);
  bind(QStringLiteral("u1"));
  ASSERT_EQ(host->count("schedule"), 30);
  host->calls.clear();
  settle();
  // Coming back to the foreground starts a refresh. The plan comes out the same, so the host gets
  // neither cancels nor schedules.
  service().didChangeAppLifecycleState(AppLifecycleState::Resumed);
  settle();
  EXPECT_TRUE(host->calls.isEmpty()) << host->calls.join(", ").toStdString();

  // Binding the same user keeps what is shown and hands the plans over again.
  Shown atBinding = shownAtNextChange([&] { service().bindUser(userOf("u1")); });
  EXPECT_EQ(atBinding.preferences.manualMinute, std::optional<int>(1275));
  EXPECT_TRUE(atBinding.allowed);
  EXPECT_EQ(atBinding.bookTitle, std::optional<QString>(QStringLiteral("Кітап b1")));
  settle();
  // The book and the time are unchanged, yet the full round runs again: a new binding does not
  // rely on what was handed over before.
  EXPECT_EQ(host->count("cancel"), 30);
  EXPECT_EQ(host->count("schedule"), 30);

  // Another user shows the default record until its own refresh is done.
  atBinding = shownAtNextChange([&] { service().bindUser(userOf("u2")); });
  // The first change after the switch must not show values of u1. The reminders count as available
  // at once, while permission and book are filled in by the refresh of u2.
  EXPECT_EQ(atBinding.preferences, ReadingReminderPreferences());
  EXPECT_FALSE(atBinding.allowed);
  EXPECT_FALSE(atBinding.bookTitle);
  EXPECT_TRUE(atBinding.available);
  settle();
  EXPECT_FALSE(service().bookTitle());  // u2 reads nothing
  EXPECT_TRUE(service().notificationsAllowed());
  EXPECT_EQ(schedule("u2"), QStringList());
}

TEST_F(ReadingReminderServiceTest, AStoredInstantThatFellDueTodayCountsAsReminded) {
  entries["u1"] = {entryOf("b1", 0.5, berlin(3, 19, 20, 0))};
  ReadingReminderPreferences chosen;
  chosen.manualMinute = 600;  // 10:00, still ahead at 09:00
  store("u1", chosen);
  // Four stored entries, of which one counts: the text that is no time is skipped, 19 March is
  // another day, and 21 March has not come. 20 March 08:00 lies before the current 09:00 of the
  // same day, so today is taken as reminded.
  runTask(prefs->setStringList(Service::scheduleKey("u1"),
                               {QStringLiteral("not a time"), readingInstantText(berlin(3, 19, 8, 0)),
                                readingInstantText(berlin(3, 20, 8, 0)), readingInstantText(berlin(3, 21, 8, 0))}));
  bind(QStringLiteral("u1"));
  EXPECT_EQ(stored("u1").lastRemindedDay, std::optional<QString>(QStringLiteral("2026-03-20")));
  // Thirty days less today. The chosen 10:00 is still ahead, so without the stored instant there
  // would be thirty.
  EXPECT_EQ(host->count("schedule"), 29);
  // The blank after the id keeps a longer id that starts with the same digits from being counted.
  EXPECT_EQ(host->count(QStringLiteral("schedule %1 ").arg(kReadingReminderBaseId)), 0);
  EXPECT_EQ(host->scheduled.firstKey(), kReadingReminderBaseId + 1);
}

TEST_F(ReadingReminderServiceTest, SessionsBecomeHabitsOfTheBoundUserOnce) {
  entries["u1"] = {entryOf("b1", 0.5, berlin(3, 19, 20, 0))};
  bind(QStringLiteral("u1"));
  // Binding may write the record too, so the count is taken after it and compared from here on.
  const int writes = prefs->writes[Service::preferencesKey("u1")];

  // Three sessions that must leave no trace: one second short of the minute, one of another user,
  // and one of a user with an empty id.
  recordSession(59, "b1", berlin(3, 20, 8, 10), "u1");
  recordSession(600, "b1", berlin(3, 20, 8, 10), "u2");
  recordSession(600, "b1", berlin(3, 20, 8, 10), "");
  EXPECT_EQ(prefs->writes[Service::preferencesKey("u1")], writes);

  // Sixty seconds is the shortest session that counts.
  recordSession(60, "b1", berlin(3, 20, 8, 10), "u1");
  ReadingReminderPreferences after = stored("u1");
  ASSERT_EQ(after.habits.size(), 1);
  // The id joins the book and the start in UTC, 08:10 in Berlin being 07:10 UTC. Minute and day
  // stay local: 8 * 60 + 10 = 490.
  EXPECT_EQ(after.habits[0].id, QStringLiteral("b1:2026-03-20T07:10:00.000Z"));
  EXPECT_EQ(after.habits[0].minute, 490);
  EXPECT_EQ(after.habits[0].day, QStringLiteral("2026-03-20"));
  EXPECT_EQ(after.lastReadDay, std::optional<QString>(QStringLiteral("2026-03-20")));
  // Read today: no reminder today.
  EXPECT_FALSE(host->scheduled.contains(kReadingReminderBaseId));
  EXPECT_TRUE(host->scheduled.contains(kReadingReminderBaseId + 1));

  // The same session again today writes nothing.
  const int once = prefs->writes[Service::preferencesKey("u1")];
  // The id comes from book and start alone, so the longer duration does not make this a new habit.
  recordSession(900, "b1", berlin(3, 20, 8, 10), "u1");
  EXPECT_EQ(prefs->writes[Service::preferencesKey("u1")], once);
  EXPECT_EQ(stored("u1").habits.size(), 1);
}

TEST_F(ReadingReminderServiceTest, HabitsKeepTheLast90AndDropThose28DaysOld) {
  bind(QStringLiteral("u1"));
  ReadingReminderPreferences many;
  // Fills the list to its limit of 90, h0 to h89, one minute apart; the next lines then move the
  // first three in time.
  for (int i = 0; i < 90; ++i) {
    ReadingHabit habit;
    habit.at = berlin(3, 19, 0, 0).toUTC().addSecs(i * 60);
    habit.id = QStringLiteral("h%1").arg(i);
    habit.minute = i;
    habit.day = QStringLiteral("2026-03-19");
    many.habits << habit;
  }
  many.habits[0].at = berlin(2, 20, 9, 0).toUTC();  // 28 whole days before now
  many.habits[1].at = berlin(2, 20, 9, 1).toUTC();  // 27 days, 23 h 59 min
  many.habits[2].at = berlin(3, 25, 9, 0).toUTC();  // later than now: stays
  // Written after the binding and behind the service's back. The session recorded next builds on
  // these habits, so it has to read the stored record again and not trust an older copy.
  store("u1", many);
  recordSession(120, "b9", berlin(3, 20, 8, 30), "u1");
  QList<ReadingHabit> habits = stored("u1").habits;
  // h0 is dropped for its age, leaving 89, and the new habit makes 90 again, so the limit itself
  // removes nothing yet.
  ASSERT_EQ(habits.size(), 90);
  EXPECT_EQ(habits.first().id, QStringLiteral("h1"));
  // h2 lies five days ahead of now and is still second: the list keeps its order of arrival and is
  // not sorted by time.
  EXPECT_EQ(habits[1].id, QStringLiteral("h2"));
  EXPECT_EQ(habits.last().id, QStringLiteral("b9:2026-03-20T07:30:00.000Z"));

  // With none too old, the 91st pushes out the oldest.
  recordSession(120, "b9", berlin(3, 20, 8, 40), "u1");
  habits = stored("u1").habits;
  ASSERT_EQ(habits.size(), 90);
  // This time h1 is still within the 28 days and goes only because the list would reach 91.
  EXPECT_EQ(habits.first().id, QStringLiteral("h2"));
  EXPECT_EQ(habits.last().id, QStringLiteral("b9:2026-03-20T07:40:00.000Z"));
}

TEST_F(ReadingReminderServiceTest, UnbindingAndAccountChangesCancelEverything) {
  entries["u1"] = {entryOf("b1", 0.5, berlin(3, 19, 20, 0))};
  // The reminders and the notification side are bound separately, both to u1, before the account
  // changes on one side only.
  service().start();
  SupportNotificationService::instance().bindUser(userOf("u1"));
  bind(QStringLiteral("u1"));
  ASSERT_EQ(host->scheduled.size(), 30);

  // The notification host moved to another account: the reminders let go.
  host->calls.clear();
  // The reminders are not moved over to u2. They end with no user bound, and a new binding would
  // be needed to plan again.
  SupportNotificationService::instance().bindUser(userOf("u2"));
  settle();
  EXPECT_FALSE(service().boundUser());
  EXPECT_FALSE(service().available());
  EXPECT_FALSE(service().bookTitle());
  EXPECT_EQ(host->calls, cancelsOfAll());
  EXPECT_TRUE(host->scheduled.isEmpty());

  // An opened reminder of another account never reaches a listener.
  QVariantMap opened;
  QObject::connect(&SupportNotificationService::instance(), &SupportNotificationService::readingOpenRequests, &guard,
                   [&](const QVariantMap& request) { opened = request; });
  // The checks follow the call with no wait, so the request has to be delivered, or held back,
  // before open returns. What decides is the owner in the payload against u2, the account the
  // notification side has now.
  host->open(QStringLiteral(R"({"kind":"reading","ownerId":"u1","bookId":"b1"})"));
  EXPECT_TRUE(opened.isEmpty());
  host->open(QStringLiteral(R"({"kind":"reading","ownerId":"u2","bookId":"b7"})"));
  EXPECT_EQ(opened.value("bookId").toString(), QStringLiteral("b7"));
  EXPECT_EQ(opened.value("ownerId").toString(), QStringLiteral("u2"));
}

TEST_F(ReadingReminderServiceTest, WorkOfAnEarlierBindingSchedulesNothing) {
  entries["u1"] = {entryOf("b1", 0.5, berlin(3, 19, 20, 0))};
  entries["u2"] = {entryOf("b2", 0.5, berlin(3, 19, 20, 0))};
  // The gate stops the work of u1 inside its first cancel, which leaves a run half done when the
  // next user is bound.
  host->cancelGate = std::make_shared<Gate>();
  service().bindUser(userOf("u1"));
  ASSERT_TRUE(waitUntil([&] { return host->cancelGate->waiting() == 1; }, "the first cancel"));
  service().bindUser(userOf("u2"));
  // The gate is taken off the host before it opens, so the cancels for u2 do not stop at it. The
  // local pointer keeps it alive while the held call resumes.
  std::shared_ptr<Gate> gate = std::exchange(host->cancelGate, nullptr);
  gate->open();
  settle();
  EXPECT_EQ(service().bookTitle(), std::optional<QString>(QStringLiteral("Кітап b2")));
  ASSERT_EQ(host->scheduled.size(), 30);
  for (const LocalNotificationHost::Notification& n : host->scheduled)
    EXPECT_EQ(n.payload, QStringLiteral(R"({"kind":"reading","ownerId":"u2","bookId":"b2"})"));
  // Counts calls and not just what is left. Had the run of u1 gone on after its cancel, its
  // schedules would be in this number although u2 replaced them.
  EXPECT_EQ(host->count("schedule"), 30);
  EXPECT_TRUE(schedule("u1").isEmpty());
  EXPECT_EQ(schedule("u2").size(), 30);
}

TEST_F(ReadingReminderServiceTest, ChangesAreSavedOrFailTheirCaller) {
  entries["u1"] = {entryOf("b1", 0.5, berlin(3, 19, 20, 0))};
  runTask(service().updatePreferences({.enabled = false}));  // nobody bound: nothing
  EXPECT_TRUE(prefs->attempts.isEmpty());
  bind(QStringLiteral("u1"));

  // 445 is 07:25. Fields left out of the change stay as they are stored, which the next update
  // shows: it turns reminders off and keeps the 445.
  runTask(service().updatePreferences({.manualMinute = 445}));
  EXPECT_EQ(stored("u1").manualMinute, std::optional<int>(445));
  EXPECT_EQ(service().minute(), 445);
  // 07:25 has passed today.
  EXPECT_FALSE(host->scheduled.contains(kReadingReminderBaseId));
  EXPECT_EQ(host->scheduled.value(kReadingReminderBaseId + 1).due, berlin(3, 21, 7, 25).toUTC());

  runTask(service().updatePreferences({.enabled = false}));
  EXPECT_FALSE(stored("u1").enabled);
  EXPECT_EQ(stored("u1").manualMinute, std::optional<int>(445));
  // Turning reminders off also takes back the ones the host already holds.
  EXPECT_TRUE(host->scheduled.isEmpty());

  // From here the store refuses to keep what it is given. The caller must hear of it through an
  // AppError.
  prefs->answerFalse = true;
  try {
    runTask(service().updatePreferences({.automatic = true}));
    ADD_FAILURE() << "a change the store did not keep succeeded";
  } catch (const AppError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Еске салу баптауын сақтау сәтсіз."));
  }
  // After the failed save the chosen time is still the one in memory, so what is shown agrees with
  // what is stored.
  EXPECT_EQ(service().preferences().manualMinute, std::optional<int>(445));
  prefs->answerFalse = false;
  runTask(service().updatePreferences({.automatic = true}));
  // Going back to automatic removes the chosen minute but does not turn the reminders on again.
  EXPECT_FALSE(stored("u1").manualMinute);
  EXPECT_FALSE(stored("u1").enabled);
}

TEST_F(ReadingReminderServiceTest, EnablingAsksForPermission) {
  entries["u1"] = {entryOf("b1", 0.5, berlin(3, 19, 20, 0))};
  // With nobody bound the answer is false, before any question of permission.
  EXPECT_FALSE(runTask(service().enable()));  // not available yet
  ReadingReminderPreferences off;
  off.enabled = false;
  store("u1", off);
  bind(QStringLiteral("u1"));
  ASSERT_TRUE(service().notificationsAllowed());

  host->grantPermission = false;
  // The refusal must be announced as well as returned, so the number of changes is noted first.
  const int before = changes;
  EXPECT_FALSE(runTask(service().enable()));
  EXPECT_FALSE(service().notificationsAllowed());
  EXPECT_GT(changes, before);
  // A refused permission leaves the stored switch off, so the record cannot say "on" while the
  // host shows nothing.
  EXPECT_FALSE(stored("u1").enabled);

  host->grantPermission = true;
  EXPECT_TRUE(runTask(service().enable()));
  EXPECT_TRUE(stored("u1").enabled);
  EXPECT_TRUE(service().preferences().enabled);
  // There is no settle before this check: when the task of enable ends, the new plan is already
  // with the host.
  EXPECT_EQ(host->scheduled.size(), 30);
}

TEST_F(ReadingReminderServiceTest, AFailedHandOverIsTriedAgainByTheNextRefresh) {
  entries["u1"] = {entryOf("b1", 0.5, berlin(10, 20, 20, 0))};
  // Moves the clock from the March start into October before binding, so that the plan crosses the
  // autumn change.
  clock->setNow(berlin(10, 20, 9, 0).toUTC());
  host->failSchedule = true;
  bind(QStringLiteral("u1"));
  // The failure during binding has no caller to reach and the work chain ends quietly; an explicit
  // refresh meets the same failure and throws it.
  EXPECT_THROW(runTask(service().refresh()), AppError);
  // The instants are saved only after the host took them. Saved earlier, they could count as
  // reminders that were shown.
  EXPECT_TRUE(schedule("u1").isEmpty());
  host->failSchedule = false;
  runTask(service().refresh());
  ASSERT_EQ(schedule("u1").size(), 30);
  // Across the autumn change the wall time stays 20:00.
  EXPECT_EQ(schedule("u1")[4], QStringLiteral("2026-10-24T18:00:00.000Z"));
  // Index 5 is 25 October, the day the clocks go back. Berlin is then one hour ahead of UTC, so
  // 20:00 is 19:00 UTC, against 18:00 UTC the day before.
  EXPECT_EQ(schedule("u1")[5], QStringLiteral("2026-10-25T19:00:00.000Z"));
  host->calls.clear();
  // Now that a hand-over has succeeded, the same plan is not sent twice.
  runTask(service().refresh());
  EXPECT_TRUE(host->calls.isEmpty());
}

}  // namespace
}  // namespace maralen::testing
