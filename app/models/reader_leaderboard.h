#pragma once

#include "models/record_values.h"
#include "utils/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace maralen {

// One reader's row of the global reading leaderboard.
struct ReaderLeaderboardItem {
  qint64 rank = 0;
  QString userId;
  QString userName;
  qint64 booksDownloaded = 0;
  double averageReadPercent = 0;
  qint64 articlesRead = 0;
  qint64 xp = 0;
  QString medal = QStringLiteral("none");
  QString league = QStringLiteral("Bronze");
  qint64 leagueProgressPercent = 0;

  // All ten keys, lower camel case, in the order of the fields.
  Json toJson() const;
  // Each key in lower camel case, else with its first letter raised; null
  // counts as absent. Never fails on an object.
  static ReaderLeaderboardItem fromJson(const Json& object);

  // Its identity on the board: the trimmed user id, else the trimmed name
  // in lower case; empty for a row nobody can be told by.
  QString identity() const;

  // The integer rule of the board: integers as they are, reals rounded half
  // away from zero, trimmed decimal texts; 0 for anything else.
  static qint64 readInt(const Json* value);
  // Reals as they are, integers converted, trimmed decimal texts; 0 for
  // anything else.
  static double readReal(const Json* value);

  bool operator==(const ReaderLeaderboardItem&) const = default;
};

// The global reading leaderboard: the top rows, the reader's own row, and
// when the board is due to be fetched again.
struct ReaderLeaderboard {
  static constexpr qint64 kDefaultRefreshHours = 12;
  static constexpr int kMaxDisplayRows = 50;

  qint64 refreshEveryHours = 0;
  // UTC; the epoch when the server gave none.
  RecordDateTime refreshedAtUtc;
  RecordDateTime nextRefreshAtUtc;
  qint64 totalParticipants = 0;
  QList<ReaderLeaderboardItem> top;
  std::optional<ReaderLeaderboardItem> me;

  // The refresh instant, or now when the board carries none.
  RecordDateTime effectiveRefreshedAtUtc() const;
  // The next refresh instant, or the effective refresh instant plus the
  // refresh period when the board carries none.
  RecordDateTime effectiveNextRefreshAtUtc() const;
  // refreshEveryHours, or 12 when it is 0 or less.
  qint64 refreshPeriodHours() const;

  // One row per reader, sorted for display, the first `take` (1..50) ranked
  // from 1, `me` taken from the displayed rows when it is among them, and
  // concrete refresh times.
  ReaderLeaderboard normalizedForDisplay(int take) const;
  // Negative when `a` is shown before `b`: more books and articles together,
  // then more articles, more books, a higher average, more points, a lower
  // server rank, and the name in lower case.
  static int compareItemsForDisplay(const ReaderLeaderboardItem& a, const ReaderLeaderboardItem& b);

  // "refreshEveryHours" (12 for none), both effective times in ISO-8601
  // UTC, "totalParticipants", "top" and "me" when present.
  Json toJson() const;
  static ReaderLeaderboard fromJson(const Json& object);

  // The date rule: the text form read as ISO-8601 (local time without a
  // zone), in UTC; the epoch when absent or unreadable. Instants past the
  // last second of the year 9999 are held there.
  static RecordDateTime readDate(const Json* value);

  bool operator==(const ReaderLeaderboard&) const = default;
};

}  // namespace maralen
