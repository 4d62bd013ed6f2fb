/*
 * Turns stored progress records into entries and back, and counts them for a summary. Reading is
 * tolerant: numbers may come as integers, reals or texts and are brought into range, while an
 * element that cannot be used is dropped without failing the rest of the list. The completed state
 * is settled while reading, and the summary relies on it together with the in-progress test.
 */
#include "models/media_progress_entry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace maralen {
namespace {

using record_values::member;
using record_values::textForm;

QString trimmedOr(const Json& object, std::string_view key, const QString& fallback) {
  // The fallback serves only when there is no text form. A blank text that is present gives an
  // empty string, so a contentType of "  " does not become "video".
  const Json* value = member(object, key);
  const std::optional<QString> text = value ? textForm(*value) : std::nullopt;
  return text ? text->trimmed() : fallback;
}

// Integers as they are, reals rounded half away from zero, texts parsed;
// 0 for anything else.
qint64 integerReading(const Json* value) {
  if (!value) return 0;
  if (std::optional<qint64> integer = record_values::integerOf(*value)) return *integer;
  // Reached only when integerOf gave nothing, which for an unsigned number means it is too large
  // for qint64, so it saturates.
  if (value->is_number_unsigned()) return std::numeric_limits<qint64>::max();
  if (value->is_number_float()) {
    const double real = value->get<double>();
    if (std::isnan(real)) return 0;
    // Clamping comes first because llround has no defined result outside the 64-bit range; the
    // bounds lie just inside it and also catch the infinities.
    return qint64(std::llround(std::clamp(real, -9.2e18, 9.2e18)));
  }
  if (value->is_string()) return record_values::parseDecimal(textForm(*value)->trimmed()).value_or(0);
  return 0;
}

bool lowerTypeIs(const QString& type, QLatin1String wanted) {
  return type.trimmed().toLower() == wanted;
}

}  // namespace

QString MediaProgressEntry::storageKeyOf(const QString& courseId, const QString& contentId) {
  // Trimming makes " c1 " with "7" give the same key as "c1" with "7": "c1::7".
  return courseId.trimmed() + QStringLiteral("::") + contentId.trimmed();
}

bool MediaProgressEntry::isAudio() const {
  return lowerTypeIs(contentType, QLatin1String("audio"));
}

bool MediaProgressEntry::isVideo() const {
  return lowerTypeIs(contentType, QLatin1String("video"));
}

bool MediaProgressEntry::isInProgress() const {
  // The upper bound meets the rule in fromJson, which marks 90 and above as completed. An entry at
  // 0 percent that is not completed is neither in progress nor completed.
  return !isCompleted && progressPercent > 0 && progressPercent < 90;
}

std::optional<MediaProgressEntry> MediaProgressEntry::fromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  MediaProgressEntry entry;
  entry.courseId = trimmedOr(object, "courseId", QString());
  entry.courseTitle = trimmedOr(object, "courseTitle", QString());
  entry.contentId = trimmedOr(object, "contentId", QString());
  entry.contentTitle = trimmedOr(object, "contentTitle", QString());
  entry.contentType = trimmedOr(object, "contentType", QStringLiteral("video"));
  if (const Json* thumbnail = member(object, "thumbnailUrl")) {
    // A wrong type here rejects the whole entry, unlike the other fields, which fall back to a
    // default.
    if (!thumbnail->is_string()) return std::nullopt;
    entry.thumbnailUrl = textForm(*thumbnail)->trimmed();
  }
  const qint64 percent = integerReading(member(object, "progressPercent"));
  entry.progressPercent = int(std::clamp<qint64>(percent, 0, kMaxPercent));
  entry.positionSeconds = std::clamp<qint64>(integerReading(member(object, "positionSeconds")), 0, kMaxSeconds);
  entry.durationSeconds = std::clamp<qint64>(integerReading(member(object, "durationSeconds")), 0, kMaxSeconds);
  const Json* updated = member(object, "updatedAtUtc");
  const std::optional<QString> updatedText = updated ? textForm(*updated) : std::nullopt;
  const std::optional<RecordDateTime> at = updatedText ? RecordDateTime::parseIso(*updatedText) : std::nullopt;
  // The value counts from the epoch, so the UTC flag can be set without shifting the instant. An
  // unreadable time becomes 0.
  entry.updatedAtUtc = RecordDateTime{at ? at->microsSinceEpoch : 0, true};
  const Json* completed = member(object, "isCompleted");
  // Either the stored flag or the percentage is enough, so a stored false does not hold at 90
  // percent. A real 89.5 rounds to 90 and completes the entry; 89.4 rounds to 89 and does not.
  entry.isCompleted = (completed && completed->is_boolean() && completed->get<bool>()) || percent > 89;
  // Both ids are needed, since together they form the storage key.
  if (entry.courseId.isEmpty() || entry.contentId.isEmpty()) return std::nullopt;
  return entry;
}

Json MediaProgressEntry::toJson() const {
  // The calls are qualified because inside this class a plain toJson would find the member, which
  // takes no argument.
  return Json{{"courseId", maralen::toJson(courseId)},
              {"courseTitle", maralen::toJson(courseTitle)},
              {"contentId", maralen::toJson(contentId)},
              {"contentTitle", maralen::toJson(contentTitle)},
              {"contentType", maralen::toJson(contentType)},
              {"thumbnailUrl", thumbnailUrl ? maralen::toJson(*thumbnailUrl) : Json(nullptr)},
              {"progressPercent", progressPercent},
              {"positionSeconds", positionSeconds},
              {"durationSeconds", durationSeconds},
              {"updatedAtUtc", maralen::toJson(RecordDateTime{updatedAtUtc.microsSinceEpoch, true}.toIso())},
              {"isCompleted", isCompleted}};
}

QList<MediaProgressEntry> MediaProgressEntry::readList(const QStringList& stored) {
  QList<MediaProgressEntry> out;
  out.reserve(stored.size());
  for (const QString& text : stored) {
    if (text.trimmed().isEmpty()) continue;
    const std::optional<Json> decoded = tryParseJson(text.toUtf8());
    if (!decoded) continue;
    if (std::optional<MediaProgressEntry> entry = fromJson(*decoded)) out.append(std::move(*entry));
  }
  // Stable, so entries with equal times stay in stored order. Entries that share a storage key are
  // not merged.
  std::stable_sort(out.begin(), out.end(), [](const MediaProgressEntry& a, const MediaProgressEntry& b) {
    return a.updatedAtUtc.microsSinceEpoch > b.updatedAtUtc.microsSinceEpoch;
  });
  return out;
}

QStringList MediaProgressEntry::writeList(const QList<MediaProgressEntry>& entries) {
  QStringList out;
  out.reserve(entries.size());
  // Keeps the order given; readList sorts again, so callers need not sort before storing.
  for (const MediaProgressEntry& entry : entries) out << QString::fromUtf8(dumpJson(entry.toJson()));
  return out;
}

MediaProgressSummary MediaProgressSummary::of(const QList<MediaProgressEntry>& entries) {
  MediaProgressSummary out;
  for (const MediaProgressEntry& entry : entries) {
    // Entries that are neither in progress nor completed are counted nowhere. A type other than
    // audio or video raises only the overall count, so the audio and video counts may add up to
    // less.
    if (entry.isInProgress()) {
      ++out.inProgressCount;
      if (entry.isAudio()) ++out.inProgressAudioCount;
      if (entry.isVideo()) ++out.inProgressVideoCount;
    } else if (entry.isCompleted) {
      ++out.completedCount;
      if (entry.isAudio()) ++out.completedAudioCount;
      if (entry.isVideo()) ++out.completedVideoCount;
    }
  }
  return out;
}

}  // namespace maralen
