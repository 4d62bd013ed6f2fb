/*
 * Converts the local record of article actions to and from JSON and reads numbers out of its
 * loosely typed metadata. The fromJson functions share the small readers at the top, which replace
 * missing or unreadable members with defaults or leave them unset. Liked and saved entries go
 * through one pair of templates, entryJson and entryOf, told apart by the time key. Percents and
 * counts all pass through readLocalPercent, with clamping only for percents.
 */
#include "models/article_action_memory.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace maralen {
namespace {

using record_values::member;
using record_values::textForm;

// The first key present decides. If its value does not read as a number, the callers get none and
// later keys are not tried.
const Json* firstPresent(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (const Json* value = member(object, key)) return value;
  return nullptr;
}

QString textOr(const Json& object, std::string_view key, const QString& fallback) {
  const Json* value = member(object, key);
  return value ? textForm(*value).value_or(fallback) : fallback;
}

// The years an ISO-8601 text with four digits can name, so that every time
// written reads back the same.
qint64 clampToWritable(qint64 micros) {
  // toMSecsSinceEpoch counts milliseconds, hence the factor 1000; the 999 added to the upper bound
  // reaches the last microsecond of the year 9999.
  static const qint64 first = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
  static const qint64 last =
      QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc()).toMSecsSinceEpoch() * 1000 + 999;
  return std::clamp(micros, first, last);
}

// The date rule: ISO-8601 in UTC, the epoch when absent or unreadable.
RecordDateTime readDate(const Json* value) {
  if (value) {
    if (const std::optional<QString> text = textForm(*value))
      if (const std::optional<RecordDateTime> parsed = RecordDateTime::parseIso(*text))
        return RecordDateTime{clampToWritable(parsed->microsSinceEpoch), true};
  }
  return RecordDateTime{0, true};
}

// Anything but an object is dropped, so metadata read from JSON is either unset or an object.
std::optional<Json> objectCopy(const Json* value) {
  if (value && value->is_object()) return *value;
  return std::nullopt;
}

// Clamping is off because these are counts: 340 seconds must stay 340, not become 100.
std::optional<qint64> metadataCount(const std::optional<Json>& metadata, std::initializer_list<std::string_view> keys) {
  if (!metadata) return std::nullopt;
  return readLocalPercent(firstPresent(*metadata, keys), false);
}

template <typename Entry>
Json entryJson(const Entry& entry, const char* timeKey, const RecordDateTime& at) {
  Json json = Json::object();
  json["articleId"] = toJson(entry.articleId);
  json["articleTitle"] = toJson(entry.articleTitle);
  json[timeKey] = toJson(at.toIso());
  if (entry.readPercent) json["readPercent"] = *entry.readPercent;
  if (entry.metadata && !entry.metadata->empty()) json["metadata"] = *entry.metadata;
  return json;
}

// The percent comes from the entry's own member first and from metadata only when that member is
// absent; an own value that does not read yields none. With no own member and a metadata "percent"
// of 40, the entry holds 40 and toJson then writes it as "readPercent".
template <typename Entry>
Entry entryOf(const Json& object, const char* timeKey, RecordDateTime Entry::*at) {
  Entry entry;
  entry.metadata = objectCopy(member(object, "metadata"));
  entry.articleId = textOr(object, "articleId", QString()).trimmed();
  entry.articleTitle = textOr(object, "articleTitle", QString()).trimmed();
  entry.*at = readDate(member(object, timeKey));
  if (const Json* own = member(object, "readPercent"))
    entry.readPercent = readLocalPercent(own);
  else if (entry.metadata)
    entry.readPercent = readLocalPercent(firstPresent(*entry.metadata, {"readPercent", "percent", "progressPercent"}));
  return entry;
}

}  // namespace

std::optional<qint64> readLocalPercent(const Json* value, bool clamp) {
  if (!value) return std::nullopt;
  std::optional<qint64> number;
  switch (value->type()) {
    case Json::value_t::number_integer: number = value->get<qint64>(); break;
    case Json::value_t::number_unsigned: {
      const quint64 big = value->get<quint64>();
      // Compared while still unsigned, since a value above the signed maximum would turn negative
      // in the cast.
      number = big > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(big);
      break;
    }
    case Json::value_t::number_float: {
      const double rounded = std::round(value->get<double>());
      // The limits sit just inside the signed 64-bit range (about 9.22e18), so larger reals
      // saturate instead of overflowing in the cast.
      number = rounded >= 9.2e18    ? std::numeric_limits<qint64>::max()
               : rounded <= -9.2e18 ? std::numeric_limits<qint64>::min()
                                    : qint64(rounded);
      break;
    }
    case Json::value_t::string:
      number = record_values::parseDecimal(fromStd(value->get_ref<const std::string&>()));
      break;
    default: break;
  }
  // With clamping, 250 becomes 100 and -3 becomes 0, whether they came as numbers or as texts.
  if (number && clamp) number = std::clamp<qint64>(*number, 0, 100);
  return number;
}

std::optional<qint64> readMetadataPercent(const std::optional<Json>& metadata) {
  if (!metadata || !metadata->is_object() || metadata->empty()) return std::nullopt;
  return readLocalPercent(
      firstPresent(*metadata, {"readPercent", "percent", "progressPercent", "progress_percentage"}));
}

Json ArticleActionMemory::toJson() const {
  Json json = Json::object();
  // The member function hides the free toJson, so the qualified name is needed here.
  json["articleId"] = maralen::toJson(articleId);
  json["action"] = maralen::toJson(action);
  json["articleTitle"] = maralen::toJson(articleTitle);
  json["reason"] = reason ? maralen::toJson(*reason) : Json(nullptr);
  json["happenedAtUtc"] = maralen::toJson(happenedAtUtc.toIso());
  // An empty object is not written, so it reads back as no metadata.
  if (metadata && !metadata->empty()) json["metadata"] = *metadata;
  return json;
}

// Texts are kept as read here, without the trimming that entryOf applies.
ArticleActionMemory ArticleActionMemory::fromJson(const Json& object) {
  ArticleActionMemory memory;
  memory.articleId = textOr(object, "articleId", QString());
  memory.action = textOr(object, "action", QString());
  memory.articleTitle = textOr(object, "articleTitle", QString());
  if (const Json* reason = member(object, "reason")) memory.reason = textForm(*reason);
  memory.happenedAtUtc = readDate(member(object, "happenedAtUtc"));
  memory.metadata = objectCopy(member(object, "metadata"));
  return memory;
}

std::optional<qint64> ArticleActionMemory::readPercent() const {
  if (!metadata) return std::nullopt;
  return readLocalPercent(
      firstPresent(*metadata, {"readPercent", "percent", "progressPercent", "progress_percentage"}));
}

std::optional<qint64> ArticleActionMemory::totalSegments() const {
  return metadataCount(metadata, {"totalSegments", "total_segments"});
}

std::optional<qint64> ArticleActionMemory::readSegments() const {
  return metadataCount(metadata, {"readSegments", "read_segments"});
}

std::optional<qint64> ArticleActionMemory::readSeconds() const {
  return metadataCount(metadata, {"readSeconds", "seconds", "read_seconds"});
}

// Matching is exact and case-sensitive, so "Open" finds no label and is returned unchanged.
QString ArticleActionMemory::actionLabel() const {
  if (action == u"open") return QStringLiteral("Оқылды");
  if (action == u"like") return QStringLiteral("Ұнатылды");
  if (action == u"dislike") return QStringLiteral("Ұнатудан алынды");
  if (action == u"save") return QStringLiteral("Сақталды");
  if (action == u"unsave") return QStringLiteral("Сақтаудан алынды");
  if (action == u"share") return QStringLiteral("Бөлісілді");
  return action;
}

Json LikedArticleEntry::toJson() const {
  return entryJson(*this, "likedAtUtc", likedAtUtc);
}

// The time key must match the one toJson writes; with another, readDate would find nothing and the
// time would fall back to the epoch.
LikedArticleEntry LikedArticleEntry::fromJson(const Json& object) {
  return entryOf<LikedArticleEntry>(object, "likedAtUtc", &LikedArticleEntry::likedAtUtc);
}

Json SavedArticleEntry::toJson() const {
  return entryJson(*this, "savedAtUtc", savedAtUtc);
}

SavedArticleEntry SavedArticleEntry::fromJson(const Json& object) {
  return entryOf<SavedArticleEntry>(object, "savedAtUtc", &SavedArticleEntry::savedAtUtc);
}

}  // namespace maralen
