/*
 * Learns the minute at which a reader usually starts and turns it, or one set by hand, into dated
 * reminders for the coming days. Stored text enters through fromText, which yields preferences
 * with their habits or a default record. planReadingReminders takes the manual minute or has
 * learnedReadingMinute weigh the recent habits, then readingWallTime places that minute on each
 * calendar day. `now` must be in the reader's local time, since its zone and date decide what
 * counts as today.
 */
#include "models/reading_reminder.h"

#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace maralen {
namespace {

constexpr qint64 kDayMs = 86'400'000;
constexpr int kMinutesPerDay = 1'440;
constexpr int kRecentDays = 27;
constexpr int kGroupReachMinutes = 45;
constexpr int kLeastDays = 3;
// Fades a habit by age: one from today counts 1, one ten days old about 0.66 and one at the 27-day
// limit about 0.33.
constexpr double kDailyWeight = 0.96;
constexpr qint64 kLeastLeadMs = 60'000;

[[noreturn]] void unreadable(const char* what) {
  throw FormatError(QStringLiteral("reading reminder record: %1").arg(QLatin1String(what)));
}

// A number truncated toward zero and clamped to the minutes of a day.
int minuteOf(const Json& value) {
  double number = 0;
  if (value.is_number_integer()) {
    const qint64 whole = value.get<qint64>();
    return int(std::clamp<qint64>(whole, 0, kLastMinuteOfDay));
  }
  if (value.is_number_unsigned()) return kLastMinuteOfDay;  // beyond qint64, so beyond the day
  if (!value.is_number_float()) unreadable("a minute is not a number");
  number = std::trunc(value.get<double>());
  // NaN must stop here, because std::clamp would pass it on and converting it to int is undefined.
  // Finite values are clamped before the cast, so 1e12 gives 1439.
  if (!std::isfinite(number)) unreadable("a minute is not finite");
  return int(std::clamp(number, 0.0, double(kLastMinuteOfDay)));
}

std::optional<QString> optionalText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) unreadable("a day is not a text");
  return fromStd(it->get<std::string>());
}

Json optionalTextJson(const std::optional<QString>& text) {
  return text ? toJson(*text) : Json(nullptr);
}

// The short way round the clock, for minutes in 0..1439: 23:50 (1430) and 00:10 (10) differ by
// 1420, which gives 1440 - 1420 = 20.
int circularDistance(int a, int b) {
  const int d = std::abs(a - b);
  return std::min(d, kMinutesPerDay - d);
}

// Whole days from `at` to `now`, truncated toward zero.
qint64 ageInDays(const QDateTime& at, const QDateTime& now) {
  return (now.toMSecsSinceEpoch() - at.toMSecsSinceEpoch()) / kDayMs;
}

}  // namespace

QString readingInstantText(const QDateTime& instant) {
  return instant.toUTC().toString(Qt::ISODateWithMs);
}

Json ReadingHabit::toJson() const {
  return Json{{"id", maralen::toJson(id)},
              {"at", maralen::toJson(readingInstantText(at))},
              {"minute", minute},
              {"day", maralen::toJson(day)}};
}

ReadingHabit ReadingHabit::fromJson(const Json& object) {
  if (!object.is_object()) unreadable("a habit is not an object");
  const auto id = object.find("id");
  const auto at = object.find("at");
  const auto minute = object.find("minute");
  const auto day = object.find("day");
  if (id == object.end() || !id->is_string()) unreadable("a habit's id is not a text");
  if (day == object.end() || !day->is_string()) unreadable("a habit's day is not a text");
  if (at == object.end() || !at->is_string()) unreadable("a habit's start is not a text");
  if (minute == object.end()) unreadable("a habit has no minute");
  ReadingHabit habit;
  habit.id = fromStd(id->get<std::string>());
  habit.day = fromStd(day->get<std::string>());
  habit.minute = minuteOf(*minute);
  // Text with an offset or "Z" names its own instant; text with neither is taken as the machine's
  // local time. toUTC below brings both to one form.
  const QDateTime parsed = QDateTime::fromString(fromStd(at->get<std::string>()), Qt::ISODateWithMs);
  if (!parsed.isValid()) unreadable("a habit's start is not an instant");
  habit.at = parsed.toUTC();
  // Only instants whose UTC text reads back are kept.
  if (habit.at.date().year() < 1 || habit.at.date().year() > 9999) unreadable("a habit's start is out of range");
  return habit;
}

Json ReadingReminderPreferences::toJson() const {
  Json list = Json::array();
  for (const ReadingHabit& habit : habits) list.push_back(habit.toJson());
  return Json{{"enabled", enabled},
              {"manualMinute", manualMinute ? Json(*manualMinute) : Json(nullptr)},
              {"habits", std::move(list)},
              {"lastRemindedDay", optionalTextJson(lastRemindedDay)},
              {"lastReadDay", optionalTextJson(lastReadDay)}};
}

ReadingReminderPreferences ReadingReminderPreferences::fromJson(const Json& object) {
  if (!object.is_object()) unreadable("the preferences are not an object");
  ReadingReminderPreferences out;
  // Just a literal false switches reminders off; null, 0 or the text "false" leaves them on.
  if (const auto it = object.find("enabled"); it != object.end()) out.enabled = !(it->is_boolean() && !it->get<bool>());
  if (const auto it = object.find("manualMinute"); it != object.end() && !it->is_null())
    out.manualMinute = minuteOf(*it);
  if (const auto it = object.find("habits"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) unreadable("the habits are not a list");
    // One unreadable habit throws out of the whole read, so fromText then gives up the manual
    // minute and both days too.
    for (const Json& element : *it) out.habits.append(ReadingHabit::fromJson(element));
  }
  out.lastRemindedDay = optionalText(object, "lastRemindedDay");
  out.lastReadDay = optionalText(object, "lastReadDay");
  return out;
}

ReadingReminderPreferences ReadingReminderPreferences::fromText(const std::optional<QString>& text) {
  if (!text) return {};
  try {
    return fromJson(parseJsonBounded(*text));
  } catch (const std::exception&) {
    return {};
  }
}

QString readingLocalDay(const QDateTime& dateTime) {
  const QDate date = dateTime.date();
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Tries each recent habit as the centre of a group that holds at most one habit per day, and
// scores the group by the sum of its weights. The answer is the best group's weighted mean, taken
// relative to its centre.
int learnedReadingMinute(const QList<ReadingHabit>& habits, const QDateTime& now) {
  struct Recent {
    int minute;
    int day;  // index of its day key
    double weight;
  };
  std::vector<Recent> recent;
  recent.reserve(habits.size());
  QHash<QString, int> dayIndex;
  for (const ReadingHabit& habit : habits) {
    if (habit.at > now) continue;
    // Future starts were dropped above, so the age is 0 or more and the weight at most 1.
    // Truncation still admits a habit 27 days and 23 hours old.
    const qint64 age = ageInDays(habit.at, now);
    if (age > kRecentDays) continue;
    auto day = dayIndex.find(habit.day);
    if (day == dayIndex.end()) day = dayIndex.insert(habit.day, int(dayIndex.size()));
    recent.push_back({habit.minute, *day, std::pow(kDailyWeight, double(age))});
  }
  // Distinct days count here, not sessions: ten starts on two days still give 20:00.
  if (dayIndex.size() < kLeastDays) return kDefaultReadingMinute;

  // Per day, the index of its habit in the group being built.
  std::vector<int> held(dayIndex.size(), -1);
  std::vector<int> days;
  std::vector<int> best;
  double bestScore = -1;
  int bestAnchor = 0;
  // The last anchor wins a tie: it is examined first.
  for (auto anchor = recent.crbegin(); anchor != recent.crend(); ++anchor) {
    const int centre = anchor->minute;
    // Resets just the slots the previous centre filled. A leftover index would hide this centre's
    // habit for that day.
    for (const int day : days) held[day] = -1;
    days.clear();
    for (int i = 0; i < int(recent.size()); ++i) {
      const int distance = circularDistance(recent[i].minute, centre);
      if (distance > kGroupReachMinutes) continue;
      // A day with several sessions contributes the one nearest the centre, so a busy day cannot
      // outvote others. With centre 1200 and starts at 1170 and 1210, 1210 is kept; an equal
      // distance keeps the earlier in the list.
      int& kept = held[recent[i].day];
      if (kept < 0) {
        kept = i;
        days.push_back(recent[i].day);
      } else if (distance < circularDistance(recent[kept].minute, centre)) {
        kept = i;
      }
    }
    double score = 0;
    for (const int day : days) score += recent[held[day]].weight;
    if (score > bestScore) {
      bestScore = score;
      bestAnchor = centre;
      best.clear();
      for (const int day : days) best.push_back(held[day]);
    }
  }
  if (best.size() < std::size_t(kLeastDays)) return kDefaultReadingMinute;

  double weighted = 0;
  double weights = 0;
  for (const int member : best) {
    // Differences are unwrapped across midnight before averaging. With centre 10 and a member at
    // 1430, 1420 becomes -20; a plain mean of the two minutes would land on noon.
    int offset = recent[member].minute - bestAnchor;
    if (offset > 720) offset -= kMinutesPerDay;
    if (offset < -720) offset += kMinutesPerDay;
    weighted += offset * recent[member].weight;
    weights += recent[member].weight;
  }
  const double mean = weighted / weights;
  // std::round takes halves away from zero.
  const int rounded = int(std::round((bestAnchor + mean) / 15.0)) * 15;
  // Brings the result back into the day. Centre 5 with equally weighted offsets 0, -30 and -30 has
  // mean -20, so -15 / 15 rounds to -1, giving -15 and then 1425 (23:45). At the other end 1440
  // becomes 0.
  return ((rounded % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
}

QDateTime readingWallTime(const QDate& date, int minute, const QTimeZone& zone) {
  minute = std::clamp(minute, 0, kLastMinuteOfDay);
  // The wall time read as if it were UTC; the instant is that less the
  // zone's offset at the instant.
  const qint64 wall = QDateTime(date, QTime(minute / 60, minute % 60), QTimeZone::utc()).toSecsSinceEpoch();
  const auto offsetAt = [&zone](qint64 utcSeconds) {
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc()));
  };
  // Offsets in force before and after any change around that day.
  const int before = offsetAt(wall - 86'400);
  const int after = offsetAt(wall + 86'400);
  const auto shows = [&](qint64 utcSeconds) { return utcSeconds + offsetAt(utcSeconds) == wall; };
  // The larger offset gives the earlier instant. When 02:00 jumps from +1 h to +2 h, 02:30 tries
  // 00:30 UTC, which shows 01:30, then 01:30 UTC, which shows 03:30. Neither matches, so the
  // fallback settles on 03:30 local.
  const qint64 early = wall - std::max(before, after);
  const qint64 late = wall - std::min(before, after);
  qint64 instant;
  if (shows(early))
    instant = early;  // also the first of two in an overlap
  else if (shows(late))
    instant = late;
  else
    instant = wall - before;  // in a gap: the old offset carries it past the gap
  return QDateTime::fromSecsSinceEpoch(instant, zone);
}

QList<ReadingReminderPlan> planReadingReminders(const QString& bookId, const QString& bookTitle, const QDateTime& now,
                                                const QString& ownerId, const ReadingReminderPreferences& preferences) {
  QList<ReadingReminderPlan> plans;
  if (!preferences.enabled || ownerId.isEmpty() || bookId.isEmpty()) return plans;
  const int minute =
      preferences.manualMinute ? *preferences.manualMinute : learnedReadingMinute(preferences.habits, now);
  const QTimeZone zone = now.timeZone();
  const QString today = readingLocalDay(now);
  const qint64 earliest = now.toMSecsSinceEpoch() + kLeastLeadMs;
  const QDate first = now.date();
  for (int offset = 0; offset < kReadingReminderDays; ++offset) {
    // From the calendar, never from now + n days: a day of a clock change
    // is 23 or 25 hours long.
    const QDateTime due = readingWallTime(first.addDays(offset), minute, zone);
    // Equality is skipped too: at exactly 19:59:00 a 20:00 reminder is left out. Tomorrow can also
    // fall here, as at 23:59:30 with minute 0.
    if (due.toMSecsSinceEpoch() <= earliest) continue;
    if (offset == 0 && (preferences.lastReadDay == today || preferences.lastRemindedDay == today)) continue;
    // The id follows the day offset, not the position in the list, so when just today is skipped
    // the first plan has id 715001.
    plans.append({kReadingReminderBaseId + offset, due.toUTC(), ownerId, bookId, bookTitle});
  }
  return plans;
}

}  // namespace maralen
