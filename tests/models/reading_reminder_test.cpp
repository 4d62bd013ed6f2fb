/*
 * Covers the reading reminders: learning a usual reading time from past starts, planning daily
 * reminders at that or a manual time, and storing the preferences. Local Berlin times go in and
 * UTC instants are expected, so a mix-up of the two shows in the results. The planning tests cross
 * month ends and clock changes, where counting in fixed steps of 24 hours would drift from the
 * wall clock. The tests need the time zone database, which the first one checks.
 */
#include "models/reading_reminder.h"

#include "support/qt_printers.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// A zone with daylight saving: 2026 springs forward on 29 March (02:00 →
// 03:00) and falls back on 25 October (03:00 → 02:00).
const QTimeZone kBerlin("Europe/Berlin");

// The year is fixed at 2026. Pass only times that occur once; the expectations for skipped or
// repeated hours are written in UTC instead.
QDateTime berlin(int month, int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(2026, month, day), QTime(hour, minute, second), kBerlin);
}

// The instant is stored in UTC, but the minute and the day come from the local clock. For 21:05 on
// 9 March the instant is 20:05 UTC and the minute is 21 * 60 + 5 = 1265. The id joins the book and
// the UTC instant.
ReadingHabit habitAt(const QDateTime& local, const QString& book = QStringLiteral("b1")) {
  ReadingHabit habit;
  habit.at = local.toUTC();
  habit.id = book + u':' + readingInstantText(habit.at);
  habit.minute = local.time().hour() * 60 + local.time().minute();
  habit.day = readingLocalDay(local);
  return habit;
}

// Less the base, an id is the number of days after today: 0 is today and 29 the last day planned.
QList<int> idsOf(const QList<ReadingReminderPlan>& plans) {
  QList<int> ids;
  for (const ReadingReminderPlan& plan : plans) ids << plan.id - kReadingReminderBaseId;
  return ids;
}

// Both ends are included, so range(1, 29) has 29 entries.
QList<int> range(int from, int to) {
  QList<int> out;
  for (int i = from; i <= to; ++i) out << i;
  return out;
}

// The minute counts from local midnight, so 450 is 07:30.
ReadingReminderPreferences manualAt(int minute) {
  ReadingReminderPreferences preferences;
  preferences.manualMinute = minute;
  return preferences;
}

// A fatal check ends this test alone; the others still run. Without the database their failures
// would be hard to read, and this message names the cause.
TEST(ReadingReminderModelTest, ZoneWithDaylightSavingIsAvailable) {
  ASSERT_TRUE(kBerlin.isValid()) << "the time zone database (tzdata) is needed";
  ASSERT_TRUE(kBerlin.hasDaylightTime());
}

TEST(ReadingReminderModelTest, DayKeysPadMonthAndDayOnly) {
  EXPECT_EQ(readingLocalDay(berlin(3, 7, 23, 59)), QStringLiteral("2026-03-07"));
  // The year is written without padding, so 987 keeps three digits.
  EXPECT_EQ(readingLocalDay(QDateTime(QDate(987, 11, 30), QTime(1, 0), QTimeZone::utc())), QStringLiteral("987-11-30"));
  // Its own fields: the local day, not the UTC one.
  EXPECT_EQ(readingLocalDay(berlin(3, 8, 0, 30)), QStringLiteral("2026-03-08"));
}

// A time is learned when starts on at least three different days lie close together; otherwise the
// default of 1200, which is 20:00, applies. That is why five starts on two days are not enough,
// and why 08:00, 12:00 and 18:00 fall back too.
TEST(ReadingReminderModelTest, LearnedMinuteTable) {
  const QDateTime now = berlin(3, 10, 12, 0);
  const struct {
    const char* name;
    QList<QDateTime> starts;
    // The mean is rounded to a quarter of an hour: 1270, 1280 and 1265 average about 1272, which
    // gives 1275. Times are compared around the clock, so 23:50, 23:55 and 00:05 average just
    // before midnight and give 0. A plain mean of their minutes would land in the afternoon.
    int expected;
  } cases[] = {
      {"evening", {berlin(3, 7, 21, 10), berlin(3, 8, 21, 20), berlin(3, 9, 21, 5)}, 1275},
      {"across midnight", {berlin(3, 7, 23, 50), berlin(3, 8, 23, 55), berlin(3, 9, 0, 5)}, 0},
      {"morning", {berlin(3, 7, 7, 0), berlin(3, 8, 7, 10), berlin(3, 9, 7, 20)}, 435},
      {"two days only",
       {berlin(3, 8, 21, 0), berlin(3, 8, 21, 5), berlin(3, 9, 21, 0), berlin(3, 9, 21, 10), berlin(3, 9, 21, 20)},
       kDefaultReadingMinute},
      {"older than 27 days left out", {berlin(2, 10, 10, 0), berlin(3, 8, 21, 0), berlin(3, 9, 21, 0)}, 1200},
      {"27 days old still counts", {berlin(2, 11, 12, 0), berlin(3, 8, 12, 0), berlin(3, 9, 12, 0)}, 720},
      {"a start after now left out", {berlin(3, 8, 9, 0), berlin(3, 9, 9, 0), berlin(3, 10, 12, 30)}, 1200},
      // 9 March holds 21:30 and then 21:10: only the closer one to the
      // anchor (21:10) counts, so the mean stays below 21:07:30.
      {"one habit per day",
       {berlin(3, 7, 21, 0), berlin(3, 8, 21, 0), berlin(3, 9, 21, 30), berlin(3, 9, 21, 10)},
       1260},
      {"groups of three beat a later pair",
       {berlin(3, 5, 8, 0), berlin(3, 6, 8, 10), berlin(3, 7, 8, 5), berlin(3, 8, 19, 0), berlin(3, 9, 19, 0)},
       480},
      {"spread too thin", {berlin(3, 7, 8, 0), berlin(3, 8, 12, 0), berlin(3, 9, 18, 0)}, 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QList<ReadingHabit> habits;
    for (const QDateTime& start : c.starts) habits << habitAt(start);
    EXPECT_EQ(learnedReadingMinute(habits, now), c.expected);
  }
}

TEST(ReadingReminderModelTest, PlansStartMoreThanAMinuteAheadAndSkipTodayOnceReadOrReminded) {
  ReadingReminderPreferences preferences = manualAt(450);  // 07:30
  const QList<ReadingReminderPlan> late =
      planReadingReminders("b1", "Абай жолы", berlin(3, 2, 7, 29, 30), "u1", preferences);
  // Thirty seconds remain until 07:30, which is too close, so today is left out. The last day
  // planned stays 29, which leaves 29 plans instead of 30.
  EXPECT_EQ(idsOf(late), range(1, 29));
  const QList<ReadingReminderPlan> early =
      planReadingReminders("b1", "Абай жолы", berlin(3, 2, 7, 28, 0), "u1", preferences);
  ASSERT_EQ(idsOf(early), range(0, 29));
  EXPECT_EQ(early[0].at, berlin(3, 2, 7, 30).toUTC());
  // QDateTime equality compares instants whatever their zone, so the line above would also pass
  // for a local time. The UTC form needs its own check.
  EXPECT_EQ(early[0].at.timeSpec(), Qt::UTC);
  for (const ReadingReminderPlan& plan : early) {
    EXPECT_EQ(plan.ownerId, QStringLiteral("u1"));
    EXPECT_EQ(plan.bookId, QStringLiteral("b1"));
    EXPECT_EQ(plan.bookTitle, QStringLiteral("Абай жолы"));
  }

  // Either mark alone is enough to drop today, although 06:00 leaves ample time before 07:30. The
  // later days are untouched.
  for (const bool read : {true, false}) {
    SCOPED_TRACE(read ? "read today" : "reminded today");
    ReadingReminderPreferences today = preferences;
    (read ? today.lastReadDay : today.lastRemindedDay) = QStringLiteral("2026-03-02");
    EXPECT_EQ(idsOf(planReadingReminders("b1", "t", berlin(3, 2, 6, 0), "u1", today)), range(1, 29));
    // Yesterday's marks leave today alone.
    (read ? today.lastReadDay : today.lastRemindedDay) = QStringLiteral("2026-03-01");
    EXPECT_EQ(idsOf(planReadingReminders("b1", "t", berlin(3, 2, 6, 0), "u1", today)), range(0, 29));
  }

  ReadingReminderPreferences off = preferences;
  off.enabled = false;
  // Being switched off, having no owner or having no book each gives an empty plan, not an error.
  EXPECT_TRUE(planReadingReminders("b1", "t", berlin(3, 2, 6, 0), "u1", off).isEmpty());
  EXPECT_TRUE(planReadingReminders("b1", "t", berlin(3, 2, 6, 0), "", preferences).isEmpty());
  EXPECT_TRUE(planReadingReminders("", "t", berlin(3, 2, 6, 0), "u1", preferences).isEmpty());
}

TEST(ReadingReminderModelTest, PlansFollowTheCalendarAcrossMonthEndsAndClockChanges) {
  // The learned time applies without a manual minute: 20:00 here.
  const QList<ReadingReminderPlan> january =
      planReadingReminders("b1", "t", berlin(1, 31, 10, 0), "u1", ReadingReminderPreferences());
  ASSERT_EQ(january.size(), 30);
  EXPECT_EQ(january[0].at, berlin(1, 31, 20, 0).toUTC());
  EXPECT_EQ(january[1].at, berlin(2, 1, 20, 0).toUTC());
  // Twenty-nine days after 31 January is 1 March, as February 2026 has 28 days.
  EXPECT_EQ(january[29].at, berlin(3, 1, 20, 0).toUTC());

  // Spring: 20:00 stays 20:00 on the wall clock, one hour less in UTC.
  const QList<ReadingReminderPlan> spring =
      planReadingReminders("b1", "t", berlin(3, 27, 21, 0), "u1", ReadingReminderPreferences());
  EXPECT_EQ(spring[0].at, QDateTime(QDate(2026, 3, 28), QTime(19, 0), QTimeZone::utc()));
  EXPECT_EQ(spring[1].at, QDateTime(QDate(2026, 3, 29), QTime(18, 0), QTimeZone::utc()));
  // At 21:00 on 27 March today's reminder is already past, so the list begins with day 1 and its
  // second entry is day 2. The id follows the day and not the position in the list.
  EXPECT_EQ(spring[1].id, kReadingReminderBaseId + 2);

  // 02:30 does not exist on 29 March: it moves forward by the gap.
  const QList<ReadingReminderPlan> gap = planReadingReminders("b1", "t", berlin(3, 27, 12, 0), "u1", manualAt(150));
  // Noon is past 02:30, so the first entry is 28 March and the second falls on the day with the
  // gap. The shift must not carry over: the third is back at 02:30.
  ASSERT_GE(gap.size(), 4);
  EXPECT_EQ(gap[0].at, QDateTime(QDate(2026, 3, 28), QTime(1, 30), QTimeZone::utc()));  // 02:30 CET
  EXPECT_EQ(gap[1].at, QDateTime(QDate(2026, 3, 29), QTime(1, 30), QTimeZone::utc()));  // 03:30 CEST
  EXPECT_EQ(gap[1].at.toTimeZone(kBerlin).time(), QTime(3, 30));
  EXPECT_EQ(gap[2].at, QDateTime(QDate(2026, 3, 30), QTime(0, 30), QTimeZone::utc()));  // 02:30 CEST

  // 02:30 happens twice on 25 October: the first one, still in summer time.
  const QList<ReadingReminderPlan> overlap =
      planReadingReminders("b1", "t", berlin(10, 23, 12, 0), "u1", manualAt(150));
  EXPECT_EQ(overlap[0].at, QDateTime(QDate(2026, 10, 24), QTime(0, 30), QTimeZone::utc()));
  EXPECT_EQ(overlap[1].at, QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone::utc()));
  EXPECT_EQ(overlap[2].at, QDateTime(QDate(2026, 10, 26), QTime(1, 30), QTimeZone::utc()));
  // 20:00 on the day of the change is 25 hours after the day before's.
  const QList<ReadingReminderPlan> autumn =
      planReadingReminders("b1", "t", berlin(10, 24, 12, 0), "u1", ReadingReminderPreferences());
  EXPECT_EQ(autumn[0].at.secsTo(autumn[1].at), 25 * 3600);
  // Adding 24 hours to each instant would give 19:00 on the wall clock from 25 October on.
  for (const ReadingReminderPlan& plan : autumn) EXPECT_EQ(plan.at.toTimeZone(kBerlin).time(), QTime(20, 0));
}

TEST(ReadingReminderModelTest, WallTimesInGapsAndOverlapsOfZonesWestOfUtc) {
  const QTimeZone newYork("America/New_York");
  ASSERT_TRUE(newYork.isValid());
  // 8 March 2026: 02:00 → 03:00; 1 November: 02:00 → 01:00.
  EXPECT_EQ(readingWallTime(QDate(2026, 3, 8), 150, newYork).toUTC(),
            QDateTime(QDate(2026, 3, 8), QTime(7, 30), QTimeZone::utc()));  // 03:30 EDT
  // Both 05:30 and 06:30 UTC show 01:30 on this day, and the earlier one is expected.
  EXPECT_EQ(readingWallTime(QDate(2026, 11, 1), 90, newYork).toUTC(),
            QDateTime(QDate(2026, 11, 1), QTime(5, 30), QTimeZone::utc()));  // 01:30 EDT, the first
  // Minute 180 means the wall time 03:00, not 180 minutes passed since midnight, which would be
  // 02:00 after the repeated hour.
  EXPECT_EQ(readingWallTime(QDate(2026, 11, 1), 180, newYork).toUTC(),
            QDateTime(QDate(2026, 11, 1), QTime(8, 0), QTimeZone::utc()));  // 03:00 EST
}

// Only the boolean false switches reminders off; "no" and 0 leave them on. The manual minute is
// cut and held to the minutes of a day, so 445.9 gives 445, 2000 gives 1439 and -0.5 gives 0.
TEST(ReadingReminderModelTest, StoredPreferencesReadByShapeAndWriteInOrder) {
  const struct {
    const char* json;
    bool enabled;
    std::optional<int> manualMinute;
  } readable[] = {
      {R"({})", true, std::nullopt},
      {R"({"enabled": "no"})", true, std::nullopt},
      {R"({"enabled": 0})", true, std::nullopt},
      {R"({"enabled": false, "manualMinute": null})", false, std::nullopt},
      {R"({"manualMinute": 2000})", true, 1439},
      {R"({"manualMinute": -5})", true, 0},
      {R"({"manualMinute": 445.9})", true, 445},
      {R"({"manualMinute": -0.5})", true, 0},
  };
  for (const auto& c : readable) {
    SCOPED_TRACE(c.json);
    const ReadingReminderPreferences read = ReadingReminderPreferences::fromJson(parseJson(QByteArray(c.json)));
    EXPECT_EQ(read.enabled, c.enabled);
    EXPECT_EQ(read.manualMinute, c.manualMinute);
  }

  // Beyond the enabled flag the types are strict: a manual minute as text is refused, and so are
  // days that are not text. One habit with a missing or mistyped field makes the whole text
  // unreadable and is not just skipped.
  const char* unreadable[] = {
      R"([])",
      R"({"manualMinute": "445"})",
      R"({"habits": {}})",
      R"({"habits": [1]})",
      R"({"habits": [{"id": "b:1", "minute": 3, "day": "2026-03-01"}]})",
      R"({"habits": [{"id": "b:1", "at": "yesterday", "minute": 3, "day": "2026-03-01"}]})",
      R"({"habits": [{"id": 5, "at": "2026-03-01T10:00:00Z", "minute": 3, "day": "2026-03-01"}]})",
      R"({"habits": [{"id": "b:1", "at": "2026-03-01T10:00:00Z", "minute": "3", "day": "2026-03-01"}]})",
      R"({"lastReadDay": 20260301})",
      R"({"lastRemindedDay": true})",
  };
  ReadingReminderPreferences defaults;
  for (const char* text : unreadable) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ReadingReminderPreferences::fromJson(parseJson(QByteArray(text))), FormatError);
    // The same input that makes fromJson throw gives default preferences through fromText, so a
    // caller of fromText cannot tell damaged text from none.
    EXPECT_EQ(ReadingReminderPreferences::fromText(QString::fromUtf8(text)), defaults);
  }
  EXPECT_EQ(ReadingReminderPreferences::fromText(QStringLiteral("{not json")), defaults);
  EXPECT_EQ(ReadingReminderPreferences::fromText(std::nullopt), defaults);

  ReadingReminderPreferences stored = manualAt(445);
  stored.habits << habitAt(berlin(3, 9, 21, 5));
  stored.lastReadDay = QStringLiteral("2026-03-09");
  const Json json = stored.toJson();
  // The text fixes the key order and shows the unset reminder day as null. The habit's instant is
  // in UTC, while its minute and day stay local.
  EXPECT_EQ(QString::fromUtf8(dumpJson(json)),
            QStringLiteral(R"({"enabled":true,"manualMinute":445,"habits":[{"id":"b1:2026-03-09T20:05:00.000Z",)"
                           R"("at":"2026-03-09T20:05:00.000Z","minute":1265,"day":"2026-03-09"}],)"
                           R"("lastRemindedDay":null,"lastReadDay":"2026-03-09"})"));
  EXPECT_EQ(ReadingReminderPreferences::fromJson(json), stored);
  // A start with an offset is kept in UTC.
  const ReadingHabit offset = ReadingHabit::fromJson(
      parseJson(QByteArray(R"({"id": "x", "at": "2026-03-09T21:05:00+01:00", "minute": 1265, "day": "d"})")));
  EXPECT_EQ(offset.at, QDateTime(QDate(2026, 3, 9), QTime(20, 5), QTimeZone::utc()));
  EXPECT_EQ(offset.at.timeSpec(), Qt::UTC);
}

}  // namespace
}  // namespace maralen::testing
