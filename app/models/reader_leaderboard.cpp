/*
 * Reads, stores and prepares for display a ranking of readers. Reading keeps the period as
 * received and turns missing times into the epoch, which stands for "not given"; the effective
 * getters later replace such values with defaults or times worked out from the clock. Preparing
 * for display removes duplicate readers, sorts, cuts and renumbers the rows, then matches the
 * user's own row to the table. Storing writes the effective values, so what is read back has its
 * gaps filled.
 */
#include "models/reader_leaderboard.h"

#include "utils/clock.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace maralen {
namespace {

constexpr qint64 kMicrosPerHour = 3'600'000'000;

// 9999-12-31T23:59:59.999999Z: the last instant an ISO-8601 text with a
// four-digit year can name, so every time the board writes reads back.
qint64 lastWritableMicros() {
  static const qint64 micros =
      QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()).toMSecsSinceEpoch() * 1000 + 999;
  return micros;
}

// The key as given, else with its first letter raised; null is absent.
const Json* field(const Json& object, const char* key) {
  if (const Json* value = record_values::member(object, key)) return value;
  std::string raised(key);
  // The cast is needed because toupper is undefined for negative char values.
  if (!raised.empty()) raised[0] = char(std::toupper(static_cast<unsigned char>(raised[0])));
  return record_values::member(object, raised);
}

qint64 saturated(double value) {
  // Converting a double outside the 64-bit range is undefined, so values from 9.2e18 on, slightly
  // inside the limit, already go to the extreme.
  if (value >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (value <= -9.2e18) return std::numeric_limits<qint64>::min();
  return qint64(value);
}

QString text(const Json* value, const QString& fallback) {
  if (!value) return fallback;
  // The fallback covers a missing value or one without a text form; a blank text stays empty, so a
  // medal of " " does not become "none".
  return record_values::textForm(*value).value_or(fallback).trimmed();
}

RecordDateTime nowUtc() {
  return RecordDateTime{Clock::current().nowMs() * 1000, true};
}

RecordDateTime plusHours(RecordDateTime at, qint64 hours) {
  // Comparing whole hours by division avoids the overflow that multiplying a huge period could
  // cause. With 2.5 hours of room, 2 hours are added normally, while 3 exceed the quotient 2 and
  // give the last writable time.
  const qint64 room = lastWritableMicros() - at.microsSinceEpoch;
  at.microsSinceEpoch =
      hours > room / kMicrosPerHour ? lastWritableMicros() : at.microsSinceEpoch + hours * kMicrosPerHour;
  return at;
}

// Three-way result from "less than" alone: -1, 0 or 1. Swapping the arguments gives descending
// order.
template <typename T>
int order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

qint64 ReaderLeaderboardItem::readInt(const Json* value) {
  if (!value) return 0;
  switch (value->type()) {
    case Json::value_t::number_integer: return value->get<qint64>();
    case Json::value_t::number_unsigned: {
      const quint64 number = value->get<quint64>();
      return number > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(number);
    }
    // Rounds halves away from zero, so 2.5 gives 3.
    case Json::value_t::number_float: return saturated(std::round(value->get<double>()));
    case Json::value_t::string:
      return record_values::parseDecimal(fromStd(value->get_ref<const std::string&>())).value_or(0);
    default: return 0;
  }
}

double ReaderLeaderboardItem::readReal(const Json* value) {
  if (!value) return 0;
  switch (value->type()) {
    case Json::value_t::number_integer: return double(value->get<qint64>());
    case Json::value_t::number_unsigned: return double(value->get<quint64>());
    case Json::value_t::number_float: return value->get<double>();
    case Json::value_t::string:
      return record_values::parseReal(fromStd(value->get_ref<const std::string&>())).value_or(0);
    default: return 0;
  }
}

Json ReaderLeaderboardItem::toJson() const {
  Json json = Json::object();
  json["rank"] = rank;
  json["userId"] = maralen::toJson(userId);
  json["userName"] = maralen::toJson(userName);
  json["booksDownloaded"] = booksDownloaded;
  json["averageReadPercent"] = averageReadPercent;
  json["articlesRead"] = articlesRead;
  json["xp"] = xp;
  json["medal"] = maralen::toJson(medal);
  json["league"] = maralen::toJson(league);
  json["leagueProgressPercent"] = leagueProgressPercent;
  return json;
}

ReaderLeaderboardItem ReaderLeaderboardItem::fromJson(const Json& object) {
  ReaderLeaderboardItem item;
  item.rank = readInt(field(object, "rank"));
  item.userId = text(field(object, "userId"), QString());
  item.userName = text(field(object, "userName"), QString());
  item.booksDownloaded = readInt(field(object, "booksDownloaded"));
  item.averageReadPercent = readReal(field(object, "averageReadPercent"));
  item.articlesRead = readInt(field(object, "articlesRead"));
  item.xp = readInt(field(object, "xp"));
  // A missing medal or league gets a fixed name, while missing ids and names stay empty, which
  // identity relies on to tell that they are absent.
  item.medal = text(field(object, "medal"), QStringLiteral("none"));
  item.league = text(field(object, "league"), QStringLiteral("Bronze"));
  item.leagueProgressPercent = readInt(field(object, "leagueProgressPercent"));
  return item;
}

QString ReaderLeaderboardItem::identity() const {
  // The id is compared as written; only the name, used when there is no id, ignores case. An empty
  // result means the row cannot be told apart from others.
  const QString id = userId.trimmed();
  if (!id.isEmpty()) return id;
  return userName.trimmed().toLower();
}

RecordDateTime ReaderLeaderboard::readDate(const Json* value) {
  // The epoch is the mark for "no time": the effective getters treat it as absent.
  RecordDateTime epoch{0, true};
  if (!value) return epoch;
  const std::optional<QString> written = record_values::textForm(*value);
  if (!written) return epoch;
  const std::optional<RecordDateTime> parsed = RecordDateTime::parseIso(*written);
  if (!parsed) return epoch;
  static const qint64 first = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
  // Clamped to the years 1 to 9999, so that the time can be written as ISO text again.
  return RecordDateTime{std::clamp(parsed->microsSinceEpoch, first, lastWritableMicros()), true};
}

qint64 ReaderLeaderboard::refreshPeriodHours() const {
  return refreshEveryHours > 0 ? refreshEveryHours : kDefaultRefreshHours;
}

RecordDateTime ReaderLeaderboard::effectiveRefreshedAtUtc() const {
  if (refreshedAtUtc.millisSinceEpoch() > 0) return RecordDateTime{refreshedAtUtc.microsSinceEpoch, true};
  // Without a usable time the clock is read on each call, so two calls may give different results.
  return nowUtc();
}

RecordDateTime ReaderLeaderboard::effectiveNextRefreshAtUtc() const {
  if (nextRefreshAtUtc.millisSinceEpoch() > 0) return RecordDateTime{nextRefreshAtUtc.microsSinceEpoch, true};
  // With no next time given, it is the refresh time plus the period: refreshed at 10:00 with a
  // period of 6 hours gives 16:00.
  return plusHours(effectiveRefreshedAtUtc(), refreshPeriodHours());
}

int ReaderLeaderboard::compareItemsForDisplay(const ReaderLeaderboardItem& a, const ReaderLeaderboardItem& b) {
  // Sums saturate rather than wrap, so a huge count never sorts last.
  const auto total = [](const ReaderLeaderboardItem& item) {
    qint64 sum = 0;
    // A sum overflows only when both parts have the same sign, so the sign of one tells which end
    // was passed.
    if (__builtin_add_overflow(item.booksDownloaded, item.articlesRead, &sum))
      return item.articlesRead > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
  };
  // Negative means a is shown first. Arguments are swapped for the figures where more is better;
  // rank and name run upward. With 3 books and 5 articles against 6 and 2, both totals are 8, and
  // the 5 articles win.
  if (int c = order(total(b), total(a))) return c;
  if (int c = order(b.articlesRead, a.articlesRead)) return c;
  if (int c = order(b.booksDownloaded, a.booksDownloaded)) return c;
  if (int c = order(b.averageReadPercent, a.averageReadPercent)) return c;
  if (int c = order(b.xp, a.xp)) return c;
  if (int c = order(a.rank, b.rank)) return c;
  return order(a.userName.toLower(), b.userName.toLower());
}

ReaderLeaderboard ReaderLeaderboard::normalizedForDisplay(int take) const {
  QList<ReaderLeaderboardItem> rows;
  QSet<QString> seen;
  for (const ReaderLeaderboardItem& row : top) {
    const QString identity = row.identity();
    // Runs before the sort, so of several rows for one reader the first received stays, even if a
    // later one has higher figures.
    if (identity.isEmpty() || seen.contains(identity)) continue;
    seen.insert(identity);
    rows.append(row);
  }
  std::stable_sort(rows.begin(), rows.end(), [](const ReaderLeaderboardItem& a, const ReaderLeaderboardItem& b) {
    return compareItemsForDisplay(a, b) < 0;
  });
  // At least one row is asked for, so a take of 0 or less still shows the first row if there is
  // one.
  const qsizetype shown = std::min<qsizetype>(rows.size(), std::clamp(take, 1, kMaxDisplayRows));
  rows.resize(shown);
  // Must follow the sort, which uses the received rank to break ties.
  for (qsizetype i = 0; i < rows.size(); ++i) rows[i].rank = i + 1;

  ReaderLeaderboard board;
  board.refreshEveryHours = refreshPeriodHours();
  board.refreshedAtUtc = effectiveRefreshedAtUtc();
  board.nextRefreshAtUtc = effectiveNextRefreshAtUtc();
  // Carried over as received; it is not the number of rows left after the cut.
  board.totalParticipants = totalParticipants;
  board.me = me;
  if (me) {
    const QString identity = me->identity();
    if (!identity.isEmpty()) {
      const auto shownRow = std::find_if(rows.begin(), rows.end(),
                                         [&](const ReaderLeaderboardItem& row) { return row.identity() == identity; });
      // Takes the row from the table, so the user's rank agrees with the new numbering. A user
      // outside the shown rows keeps the received rank and figures.
      if (shownRow != rows.end()) board.me = *shownRow;
    }
  }
  // Moved only after the search above, which still reads the rows.
  board.top = std::move(rows);
  return board;
}

Json ReaderLeaderboard::toJson() const {
  Json json = Json::object();
  // Writes the effective period and times, so a board without times is stored with ones based on
  // the moment of writing.
  json["refreshEveryHours"] = refreshPeriodHours();
  json["refreshedAtUtc"] = maralen::toJson(effectiveRefreshedAtUtc().toIso());
  json["nextRefreshAtUtc"] = maralen::toJson(effectiveNextRefreshAtUtc().toIso());
  json["totalParticipants"] = totalParticipants;
  Json rows = Json::array();
  for (const ReaderLeaderboardItem& row : top) rows.push_back(row.toJson());
  json["top"] = std::move(rows);
  // Left out entirely when absent, which fromJson reads as no own row.
  if (me) json["me"] = me->toJson();
  return json;
}

ReaderLeaderboard ReaderLeaderboard::fromJson(const Json& object) {
  ReaderLeaderboard board;
  board.refreshEveryHours = ReaderLeaderboardItem::readInt(field(object, "refreshEveryHours"));
  board.refreshedAtUtc = readDate(field(object, "refreshedAtUtc"));
  board.nextRefreshAtUtc = readDate(field(object, "nextRefreshAtUtc"));
  board.totalParticipants = ReaderLeaderboardItem::readInt(field(object, "totalParticipants"));
  if (const Json* rows = field(object, "top"); rows && rows->is_array())
    for (const Json& row : *rows)
      if (row.is_object()) board.top.append(ReaderLeaderboardItem::fromJson(row));
  if (const Json* mine = field(object, "me"); mine && mine->is_object())
    board.me = ReaderLeaderboardItem::fromJson(*mine);
  return board;
}

}  // namespace maralen
