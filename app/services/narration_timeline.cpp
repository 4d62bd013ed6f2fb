/*
 * Turns timeline JSON of several shapes into a list of complete entries and finds the entry for a
 * given time. Decoded data goes through fromJson, which picks the array, and then through
 * standardizeEntry for each element; a bad root gives an empty list, a bad element is only left
 * out. The result is in file order, so preprocess has to run before findIndexByPosition, whose
 * halving needs ascending starts and spans that do not overlap. Nothing is kept between calls.
 */
#include "services/narration_timeline.h"

#include "utils/bounded_json.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace maralen {
namespace {

// The pointer leads into `object`, so it is valid only while that object lives unchanged. A key
// that holds null still counts as present.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The order of `keys` is their priority, and presence alone decides: in {"start_time": null,
// "start": 5} the null is taken, which parseTimeValue reads as 0.
const Json* firstPresent(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const Json* value = member(object, key)) return value;
  return nullptr;
}

// Only the ASCII digits pass; a sign, a space or a digit of another script does not, and neither
// does an empty text.
bool allDigits(const QString& text) {
  if (text.isEmpty()) return false;
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// An integer part of a clock text; none when it is not one (or absurdly
// long, which no recording is).
std::optional<qint64> clockPart(const QString& text) {
  // Twelve digits stay well inside qint64, so the conversion below needs no overflow check.
  if (!allDigits(text) || text.size() > 12) return std::nullopt;
  return text.toLongLong();
}

// "1:02:03.5" gives 3600 + 120 + 3 + 0.5 = 3723.5. Minutes and seconds are not held below 60, so
// "90:00" gives 5400. A malformed part makes the whole text 0.
double parseClockText(const QString& text) {
  const QStringList parts = text.split(u':');
  if (parts.size() != 2 && parts.size() != 3) return 0;
  QString secondsText = parts.last();
  QString fraction;
  if (const qsizetype dot = secondsText.indexOf(u'.'); dot >= 0) {
    fraction = secondsText.mid(dot + 1);
    secondsText.truncate(dot);
    // A bare trailing dot is accepted: "1:05." reads as 65 seconds.
    if (!fraction.isEmpty() && !allDigits(fraction)) return 0;
  }
  std::optional<qint64> hours = parts.size() == 3 ? clockPart(parts[0]) : std::optional<qint64>(0);
  const std::optional<qint64> minutes = clockPart(parts[parts.size() - 2]);
  const std::optional<qint64> seconds = clockPart(secondsText);
  if (!hours || !minutes || !seconds) return 0;
  // Padding on the right keeps the decimal place: "5" becomes "500", half a second, where a plain
  // conversion would make it 5 ms. Digits after the third are cut, not rounded.
  const qint64 millis = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toLongLong();
  return double(*hours) * 3600 + double(*minutes) * 60 + double(*seconds) + double(millis) / 1000.0;
}

// A JSON number with a fraction part gives none even when it is whole, so 3 is taken and 3.0 is
// not.
std::optional<qint64> integerOf(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      // The cast below would change the value of anything above the qint64 maximum, so it is
      // refused first.
      if (n > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
      return qint64(n);
    }
    return value.get<qint64>();
  }
  if (value.is_string()) {
    QString text = fromStd(value.get<std::string>()).trimmed();
    if (text.startsWith(u'+')) text.remove(0, 1);
    const bool negative = text.startsWith(u'-');
    if (!allDigits(negative ? text.mid(1) : text)) return std::nullopt;
    bool ok = false;
    // A text of digits too long for qint64 clears `ok` and falls through to none.
    const qint64 n = text.toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}

}  // namespace

// The index and time keys are the first ones the parser looks for. It does not read
// "timelineIndex" or "original_index" but sets them anew, from the array position and the index.
Json TimelineEntry::toJson() const {
  return Json{{"index", index},
              {"timelineIndex", timelineIndex},
              {"original_index", originalIndex},
              {"start_time", startTime},
              {"end_time", endTime},
              {"during_time", duringTime}};
}

Timeline NarrationTimeline::parseFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return parse(file.readAll());
}

Timeline NarrationTimeline::parse(const QByteArray& utf8) {
  try {
    return fromJson(parseJsonBounded(utf8));
  } catch (const std::exception&) {
    return {};
  }
}

Timeline NarrationTimeline::fromJson(const Json& root) {
  // "timeline" wins over "segments" by presence alone, so a "timeline" that is no array gives an
  // empty result. The four other keys count only when they hold an array: {"data": {}, "items":
  // [...]} uses "items".
  const Json* list = nullptr;
  if (root.is_array()) {
    list = &root;
  } else if (root.is_object()) {
    if (const Json* value = member(root, "timeline")) {
      list = value;
    } else if (const Json* segments = member(root, "segments")) {
      list = segments;
    } else {
      for (const char* key : {"data", "items", "entries", "timePoints"})
        if (const Json* value = member(root, key); value && value->is_array()) {
          list = value;
          break;
        }
    }
  }
  if (!list || !list->is_array()) return {};
  Timeline out;
  // Counts dropped elements too, so timelineIndex stays the place in the file: if the second of
  // three is dropped, the others carry 0 and 2.
  qint64 position = 0;
  for (const Json& element : *list) {
    if (std::optional<TimelineEntry> entry = standardizeEntry(element, position)) out.append(*entry);
    ++position;
  }
  return out;
}

std::optional<TimelineEntry> NarrationTimeline::standardizeEntry(const Json& element, qint64 position) {
  if (!element.is_object()) return std::nullopt;
  const std::optional<qint64> index = extractSegmentIndex(element);
  if (!index) return std::nullopt;

  const Json* startValue = firstPresent(element, {"start_time", "startTime", "start", "beginTime", "begin"});
  const Json* endValue = firstPresent(element, {"end_time", "endTime", "end", "finishTime", "finish"});
  const Json* durationValue = firstPresent(element, {"during_time", "duration", "length", "timeSpan"});
  std::optional<double> start = startValue ? std::optional(parseTimeValue(*startValue)) : std::nullopt;
  std::optional<double> end = endValue ? std::optional(parseTimeValue(*endValue)) : std::nullopt;
  std::optional<double> duration = durationValue ? std::optional(parseTimeValue(*durationValue)) : std::nullopt;
  // A missing value is derived from the other two before defaults apply: start 4 with duration 3
  // ends at 7. A start of 4 alone gets end 6 and duration 2. When all three are given they are
  // kept, even if they disagree.
  if (!end && start && duration) end = *start + *duration;
  if (!duration && start && end) duration = *end - *start;
  if (!start) start = 0.0;
  if (!end) end = *start + 2.0;
  if (!duration) duration = *end - *start;
  // Sums of huge values: an entry no recording has.
  if (!std::isfinite(*start) || !std::isfinite(*end) || !std::isfinite(*duration)) return std::nullopt;

  TimelineEntry entry;
  entry.index = *index;
  entry.timelineIndex = position;
  entry.originalIndex = *index;
  entry.startTime = *start;
  entry.endTime = *end;
  entry.duringTime = *duration;
  return entry;
}

double NarrationTimeline::parseTimeValue(const Json& value) {
  double seconds = 0;
  if (value.is_number()) {
    seconds = value.get<double>();
  } else if (value.is_string()) {
    const QString text = fromStd(value.get<std::string>()).trimmed();
    bool ok = false;
    const double number = text.toDouble(&ok);
    seconds = ok ? number : parseClockText(text);
  }
  return std::isfinite(seconds) ? seconds : 0;
}

// A value that is no integer passes the search on, but an integer out of range ends it: {"index":
// "a", "id": 7} gives 7, {"index": -1, "id": 7} gives none.
std::optional<qint64> NarrationTimeline::extractSegmentIndex(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  for (const char* key : {"index", "segmentIndex", "id", "segment_id", "paragraph_index"}) {
    const Json* value = member(object, key);
    if (!value) continue;
    const std::optional<qint64> index = integerOf(*value);
    if (!index) continue;
    if (*index < 0 || *index > kMaxSegmentIndex) return std::nullopt;
    return index;
  }
  return std::nullopt;
}

void NarrationTimeline::preprocess(Timeline& timeline) {
  // Entries with equal starts keep their file order. The times must not be NaN, which would break
  // the ordering; standardizeEntry lets only finite ones through.
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const TimelineEntry& a, const TimelineEntry& b) { return a.startTime < b.startTime; });
  // Spans 0–5 and 3–8 become 0–3 and 3–8, while gaps stay as they are. Of two entries with the
  // same start, the earlier one shrinks to zero length.
  for (qsizetype i = 0; i + 1 < timeline.size(); ++i) {
    TimelineEntry& entry = timeline[i];
    const double nextStart = timeline[i + 1].startTime;
    if (entry.endTime > nextStart) {
      entry.endTime = nextStart;
      entry.duringTime = nextStart - entry.startTime;
    }
  }
}

// Both ends of a span are inclusive, so a time on a shared border goes to whichever entry the
// halving meets first.
qsizetype NarrationTimeline::findIndexByPosition(const Timeline& timeline, double seconds) {
  if (timeline.isEmpty()) return -1;
  qsizetype lo = 0;
  qsizetype hi = timeline.size() - 1;
  while (lo <= hi) {
    const qsizetype mid = (lo + hi) / 2;
    const TimelineEntry& entry = timeline[mid];
    if (entry.startTime <= seconds && seconds <= entry.endTime) return mid;
    if (seconds >= entry.startTime)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  // When nothing matched, `lo` is the first entry that starts after `seconds`. With spans 0–2 and
  // 5–8, second 3 leaves `lo` at 1, the entry after the gap, and second 9 leaves it at 2, past the
  // end, hence -1.
  return lo < timeline.size() ? lo : -1;
}

}  // namespace maralen
