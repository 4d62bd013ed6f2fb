#pragma once

#include "services/reading_session_sink.h"
#include "storage/serial_queue.h"
#include "utils/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace maralen {

class UserService;

// One owner's reading of one day as stored: the day and the seconds of each
// session of it. Sessions read from a record of another day count for
// nothing.
struct DailyReadingRecord {
  // The today key of the day the record was written on.
  QString date;
  // Session key → seconds (0..21,600), in the order first seen.
  std::vector<std::pair<QString, qint64>> sessions;

  // Sessions of the stored text that belong to `today`: empty for missing,
  // blank or undecodable text, a record of another day or one whose
  // "sessions" is not an object. Keys are trimmed (empty ones skipped);
  // values are taken as integers by their text form (others and negative
  // ones skipped) and capped at 21,600.
  static DailyReadingRecord read(const std::optional<QString>& text, const QString& today);
  // {"date": …, "sessions": {key: seconds, …}}.
  Json toJson() const;

  qint64 secondsOf(const QString& key) const;
  void setSeconds(const QString& key, qint64 seconds);
  qint64 totalSeconds() const;
};

// Per owner, the daily reading goal in minutes and today's reading time,
// in the preferences under "daily_reading.goal.v1.<owner key>" and
// "daily_reading.progress.v1.<owner key>". The owner key is "guest" while
// nobody is signed in, else a hash of the signed-in user's id: a new access
// token (a refresh, another sign-in of the same user) keeps the owner's
// values.
//
// The readers report sessions as they grow; a session keeps its largest
// report. Writes run one after another on one chain; a failed one fails its
// caller and the next goes on.
class DailyReadingGoalService {
 public:
  static constexpr const char* kGoalKeyPrefix = "daily_reading.goal.v1.";
  static constexpr const char* kProgressKeyPrefix = "daily_reading.progress.v1.";
  static constexpr const char* kGuestOwner = "guest";
  static constexpr int kDefaultGoalMinutes = 10;
  static constexpr qint64 kMaxSessionSeconds = 21'600;
  static constexpr qint64 kMinSessionSeconds = 5;

  static DailyReadingGoalService& instance();
  ~DailyReadingGoalService();
  DailyReadingGoalService(const DailyReadingGoalService&) = delete;
  DailyReadingGoalService& operator=(const DailyReadingGoalService&) = delete;

  // The current owner's goal and today's seconds.
  QCoro::Task<DailyReadingProgress> loadToday();
  // Records one session's length so far. Ignored (completing at once) for a
  // blank id or type or fewer than 5 seconds after the cap of 21,600.
  // Completes when this call's write has run; its failure, a store that did
  // not keep the value included, reaches the caller.
  QCoro::Task<void> recordSessionProgress(QString contentId, QString contentType, qint64 seconds, QDateTime start);
  // A notice after every write that raised a session's seconds.
  ReadingGoalChannel& changes();

  // The owner key of a signed-in user's id (none: "guest"): 32-bit FNV-1a
  // over its UTF-16 code units, as 8 lowercase hexadecimal digits.
  static QString ownerKeyOf(const std::optional<QString>& userId);
  // "<type>:<id>:<start, UTC ISO-8601 with milliseconds>".
  static QString sessionKey(const QString& type, const QString& id, const QDateTime& start);
  // The local day as "yyyy-MM-dd".
  static QString todayKey(const QDateTime& local);
  // 5, 10, 15, 20 or 30 as stored; 10 otherwise.
  static int normalizeGoal(std::optional<qint64> stored);

 private:
  DailyReadingGoalService();
  QCoro::Task<QString> ownerKey();
  QCoro::Task<std::optional<QString>> readSignedInUserId();
  QCoro::Task<void> writeSession(QString key, qint64 seconds);
  void emitChanged();

  std::unique_ptr<UserService> users_;
  SerialQueue writes_;
};

}  // namespace maralen
