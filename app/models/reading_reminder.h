#pragma once

#include "utils/json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace maralen {

// Minutes of the day run from 0 to 1439 (hour × 60 + minute).
inline constexpr int kLastMinuteOfDay = 1439;
// The reading reminders own the notification ids 715000 + 0 … 29, one per
// day offset.
inline constexpr int kReadingReminderBaseId = 715'000;
inline constexpr int kReadingReminderDays = 30;
// The learned time when there is too little to learn from: 20:00.
inline constexpr int kDefaultReadingMinute = 1'200;

// One observed start of a reading session.
struct ReadingHabit {
  // The book id and the start (UTC ISO-8601) joined by ":", so one session
  // is never recorded twice.
  QString id;
  // UTC.
  QDateTime at;
  // Local hour × 60 + local minute of the start.
  int minute = 0;
  // readingLocalDay of the start in local time.
  QString day;

  // {"id", "at" (UTC ISO-8601 with milliseconds), "minute", "day"}.
  Json toJson() const;
  // Raises FormatError unless "id" and "day" are texts, "at" is ISO-8601
  // text of an instant in the years 1 to 9999 and "minute" is a number
  // (truncated and clamped to 0..1439).
  static ReadingHabit fromJson(const Json& object);

  bool operator==(const ReadingHabit& other) const = default;
};

// One signed-in reader's reminder settings and the habits seen so far. A
// plain value: a change makes a new one.
struct ReadingReminderPreferences {
  bool enabled = true;
  // None: the learned time applies.
  std::optional<int> manualMinute;
  // In the order recorded.
  QList<ReadingHabit> habits;
  std::optional<QString> lastReadDay;
  std::optional<QString> lastRemindedDay;

  // {"enabled", "manualMinute", "habits", "lastRemindedDay", "lastReadDay"}
  // in that order, with null for what is unset.
  Json toJson() const;
  // Raises FormatError for anything but an object of the stored shape:
  // "enabled" is true unless exactly false; "manualMinute" is null, missing
  // or a number (truncated, clamped to 0..1439); "habits" is null, missing or
  // an array of habit objects; the two days are null, missing or texts.
  static ReadingReminderPreferences fromJson(const Json& object);
  // The stored text read; the default record for anything unreadable.
  static ReadingReminderPreferences fromText(const std::optional<QString>& text);

  bool operator==(const ReadingReminderPreferences& other) const = default;
};

// One planned reminder: a notification id, when it is due and the book it
// names.
struct ReadingReminderPlan {
  int id = 0;
  // UTC.
  QDateTime at;
  QString ownerId;
  QString bookId;
  QString bookTitle;

  bool operator==(const ReadingReminderPlan& other) const = default;
};

// The day key of a (local) date-time by its own calendar fields: the year as
// a plain number, month and day padded to two digits ("2025-03-07").
QString readingLocalDay(const QDateTime& dateTime);

// The minute of the day at which the reader usually starts: the best
// weighted group of at least three days' habits within 45 minutes of one of
// them, over the last 27 days, rounded to a quarter hour; 20:00 without one.
int learnedReadingMinute(const QList<ReadingHabit>& habits, const QDateTime& now);

// The reminders of the next 30 days for the book, at the chosen or learned
// minute, each more than a minute ahead of `now` (a local date-time, whose
// zone gives the days); none today when the reader read or was reminded
// today. Empty when reminders are off or the owner or the book is blank.
QList<ReadingReminderPlan> planReadingReminders(const QString& bookId, const QString& bookTitle, const QDateTime& now,
                                                const QString& ownerId, const ReadingReminderPreferences& preferences);

// The instant at which the wall clock of `zone` shows `minute` on `date`. A
// wall time that the spring change skips moves forward by the gap (02:30
// becomes 03:30); one that the autumn change repeats is its first
// occurrence. In `zone`.
QDateTime readingWallTime(const QDate& date, int minute, const QTimeZone& zone);

// UTC ISO-8601 with milliseconds and "Z", as the habits and the schedule
// keep instants.
QString readingInstantText(const QDateTime& instant);

}  // namespace maralen
