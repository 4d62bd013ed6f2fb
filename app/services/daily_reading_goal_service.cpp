/*
 * Keeps, for each owner, today's reading seconds per session and a daily goal in minutes, both in
 * the preferences. A reported session is cleaned and clamped, queued, merged into the stored
 * record by a read, change and write, and then announced on the change channel. Loading resolves
 * the owner in the same way and sums the record. The owner is a hash of the signed-in user's id or
 * the guest key, worked out afresh for each operation. A record counts only for the day it is
 * dated, so a new day starts from zero without any reset step.
 */
#include "services/daily_reading_goal_service.h"

#include "services/user_service.h"
#include "storage/kv_store.h"
#include "storage/prefs_store.h"
#include "storage/token_store.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QDebug>

#include <algorithm>

namespace maralen {
namespace {

// The context's slot for the one service, empty until instance() is first called.
struct Instance {
  std::unique_ptr<DailyReadingGoalService> service;
};

// The text form of a stored value, as an integer when it is one: 120 and
// "120" count, 120.5, "abc" and true do not.
std::optional<qint64> wholeSecondsOf(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_unsigned()) return std::nullopt;  // beyond any day
  if (value.is_string()) return kv::parseDecimalInt(fromStd(value.get<std::string>()));
  return std::nullopt;
}

}  // namespace

// Never fails over bad content: text that is absent, blank, unparsable, not an object or of
// another day gives an empty record dated today. The next write then replaces the old text.
DailyReadingRecord DailyReadingRecord::read(const std::optional<QString>& text, const QString& today) {
  DailyReadingRecord record;
  record.date = today;
  if (!text || text->trimmed().isEmpty()) return record;
  Json object;
  try {
    object = parseJsonBounded(*text);
  } catch (const std::exception&) {
    return record;
  }
  if (!object.is_object()) return record;
  const auto date = object.find("date");
  if (date == object.end()) return record;
  // "Taken as text": a stored number is compared by its digits.
  const QString dateText = date->is_string() ? fromStd(date->get<std::string>()) : fromStd(date->dump());
  if (dateText != today) return record;
  const auto sessions = object.find("sessions");
  if (sessions == object.end() || !sessions->is_object()) return record;
  for (auto it = sessions->begin(); it != sessions->end(); ++it) {
    const QString key = fromStd(it.key()).trimmed();
    if (key.isEmpty()) continue;
    const std::optional<qint64> seconds = wholeSecondsOf(it.value());
    // One unusable value costs only its own session; the remaining ones are still read.
    if (!seconds || *seconds < 0) continue;
    // Keys were trimmed above, so two that differ only in outer spaces share one slot and the
    // later value wins.
    record.setSeconds(key, std::min(*seconds, DailyReadingGoalService::kMaxSessionSeconds));
  }
  return record;
}

// Writes the shape that read() takes back: "date" and a "sessions" object from key to seconds.
Json DailyReadingRecord::toJson() const {
  Json map = Json::object();
  for (const auto& [key, seconds] : sessions) map[toStd(key)] = seconds;
  return Json{{"date", maralen::toJson(date)}, {"sessions", std::move(map)}};
}

// An unknown key gives 0, so writeSession sees a first report as growth from nothing.
qint64 DailyReadingRecord::secondsOf(const QString& key) const {
  for (const auto& [stored, seconds] : sessions)
    if (stored == key) return seconds;
  return 0;
}

// Overwrites even with a smaller value; the rule that a session only grows is kept by
// writeSession. Searching before appending keeps each key unique.
void DailyReadingRecord::setSeconds(const QString& key, qint64 seconds) {
  for (auto& [stored, kept] : sessions)
    if (stored == key) {
      kept = seconds;
      return;
    }
  sessions.emplace_back(key, seconds);
}

// Each session is clamped on its own, so a negative one adds 0 and cannot eat into the rest: 600,
// 300 and -50 give 900. The sum itself has no cap.
qint64 DailyReadingRecord::totalSeconds() const {
  qint64 total = 0;
  for (const auto& entry : sessions)
    total += std::clamp<qint64>(entry.second, 0, DailyReadingGoalService::kMaxSessionSeconds);
  return total;
}

DailyReadingGoalService& DailyReadingGoalService::instance() {
  Instance& slot = AppContext::current().get<Instance>();
  if (!slot.service) slot.service.reset(new DailyReadingGoalService());
  return *slot.service;
}

DailyReadingGoalService::DailyReadingGoalService() = default;

DailyReadingGoalService::~DailyReadingGoalService() {
  // users_ stays null if no signed-in user was ever looked up.
  if (users_) users_->dispose();
}

ReadingGoalChannel& DailyReadingGoalService::changes() {
  // The channel the home listens to, whichever sink reports.
  return ReadingSessionSink::goalChanges();
}

// A null or blank id is the guest. Otherwise the trimmed id goes through 32-bit FNV-1a, one UTF-16
// unit at a time: "a" and " a " both give "e40c292c". The result is part of the preference keys,
// so a change here would leave stored goals and progress out of reach.
QString DailyReadingGoalService::ownerKeyOf(const std::optional<QString>& userId) {
  const QString id = userId ? userId->trimmed() : QString();
  if (id.isEmpty()) return QString::fromLatin1(kGuestOwner);
  quint32 hash = 0x811C9DC5u;
  for (const QChar unit : id) {
    hash ^= unit.unicode();
    hash *= 16777619u;
  }
  // Padded to eight digits, so every hashed key has the same length: 0x1a2b is written "00001a2b".
  return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

// The start is put in UTC, so a time zone change during reading does not turn one session into
// two. Milliseconds keep apart sessions begun within the same second.
QString DailyReadingGoalService::sessionKey(const QString& type, const QString& id, const QDateTime& start) {
  return type + u':' + id + u':' + start.toUTC().toString(Qt::ISODateWithMs);
}

// Expects a local time, because the day should turn at the reader's midnight. Zero padding gives
// one spelling per day, July 3 ending in "07-03", as read() compares dates as text.
QString DailyReadingGoalService::todayKey(const QDateTime& local) {
  const QDate date = local.date();
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Only the five listed goals pass; a stored 25, or nothing stored, gives the default.
int DailyReadingGoalService::normalizeGoal(std::optional<qint64> stored) {
  if (stored && (*stored == 5 || *stored == 10 || *stored == 15 || *stored == 20 || *stored == 30)) return int(*stored);
  return kDefaultGoalMinutes;
}

QCoro::Task<std::optional<QString>> DailyReadingGoalService::readSignedInUserId() {
  // Signed in: a stored access token and the stored user it belongs to.
  std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
  const std::optional<QString> token = TokenStore::normalizeTokenValue(co_await tokens->readToken());
  // A token left in storage is not enough: once the session has ended the reader counts as a
  // guest.
  if (!token || UserService::isSessionEnded()) co_return std::nullopt;
  // Created on first need, past the token check, so a guest does not cause a user service to be
  // made.
  if (!users_) users_ = std::make_unique<UserService>();
  auto loading = users_->loadLocalUserData();
  const std::optional<UserModel> user = co_await loading;
  if (!user || !user->isLoggedIn()) co_return std::nullopt;
  co_return user->id;
}

// Not cached, so a sign-in or sign-out takes effect at the next load or write.
QCoro::Task<QString> DailyReadingGoalService::ownerKey() {
  auto reading = readSignedInUserId();
  const std::optional<QString> id = co_await reading;
  co_return ownerKeyOf(id);
}

QCoro::Task<DailyReadingProgress> DailyReadingGoalService::loadToday() {
  auto owning = ownerKey();
  const QString owner = co_await owning;
  PrefsStore prefs = co_await PrefsStore::getInstance();
  DailyReadingProgress progress;
  progress.goalMinutes = normalizeGoal(prefs.getInt(QString::fromLatin1(kGoalKeyPrefix) + owner));
  // The clock is read after the awaits, so the day is that of the actual read and not of the call.
  const QString today = todayKey(Clock::current().nowLocal());
  progress.todaySeconds =
      DailyReadingRecord::read(prefs.getString(QString::fromLatin1(kProgressKeyPrefix) + owner), today).totalSeconds();
  co_return progress;
}

// Cleans the report before anything is queued: the type is trimmed and lowercased, so "Book " and
// "book" share a key, while the id keeps its case. Seconds over the maximum are cut to it and
// those under the minimum are dropped.
QCoro::Task<void> DailyReadingGoalService::recordSessionProgress(QString contentId, QString contentType, qint64 seconds,
                                                                 QDateTime start) {
  const QString type = contentType.trimmed().toLower();
  const QString id = contentId.trimmed();
  seconds = std::clamp<qint64>(seconds, 0, kMaxSessionSeconds);
  if (type.isEmpty() || id.isEmpty() || seconds < kMinSessionSeconds) co_return;
  const QString key = sessionKey(type, id, start);
  std::function<QCoro::Task<void>()> step = [this, key, seconds] { return writeSession(key, seconds); };
  // writeSession awaits between reading and storing the record. Without the queue two reports
  // could read the same record, and the later write would lose the earlier session.
  auto queued = writes_.run<void>(std::move(step));
  co_await queued;
}

// Owner and day are looked up when the queued write runs, not when the session was reported.
QCoro::Task<void> DailyReadingGoalService::writeSession(QString key, qint64 seconds) {
  auto owning = ownerKey();
  const QString owner = co_await owning;
  PrefsStore prefs = co_await PrefsStore::getInstance();
  const QString progressKey = QString::fromLatin1(kProgressKeyPrefix) + owner;
  const QString today = todayKey(Clock::current().nowLocal());
  DailyReadingRecord record = DailyReadingRecord::read(prefs.getString(progressKey), today);
  // A session reported again as it grows keeps its largest value.
  if (record.secondsOf(key) >= seconds) co_return;
  // Replaced, not added, because reports carry the session's running total: 120 kept and 300
  // reported stores 300, while a late report of 90 has already returned above.
  record.setSeconds(key, seconds);
  const bool stored = co_await prefs.setString(progressKey, QString::fromUtf8(dumpJson(record.toJson())));
  // Thrown before the signal, so listeners hear only of changes that were stored.
  if (!stored) throw AppError(QStringLiteral("Today's reading time was not stored"));
  emitChanged();
}

void DailyReadingGoalService::emitChanged() {
  emit changes().changed();
}

}  // namespace maralen
