#pragma once

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace maralen {

// One span of the narration audio and the segment it reads, in seconds.
struct TimelineEntry {
  qint64 index = 0;          // the segment index read from the file
  qint64 timelineIndex = 0;  // the entry's position in the file's array
  qint64 originalIndex = 0;  // the same segment index as `index`
  double startTime = 0;
  double endTime = 0;
  double duringTime = 0;

  // {"index", "timelineIndex", "original_index", "start_time", "end_time",
  // "during_time"}: a form the parser reads back unchanged.
  Json toJson() const;
  bool operator==(const TimelineEntry&) const = default;
};

using Timeline = QList<TimelineEntry>;

// The read-along timeline file ("books/<id>/audio/timeline.json"), which
// comes from the server in several shapes. Whatever it holds, the answer is
// a list of complete entries; a shape it does not know gives an empty one.
class NarrationTimeline {
 public:
  NarrationTimeline() = delete;

  // Largest segment index taken: the highlight adds to it, and no document
  // holds more segments.
  static constexpr qint64 kMaxSegmentIndex = 1'000'000'000;

  // Missing, unreadable or not JSON: empty.
  static Timeline parseFile(const QString& path);
  static Timeline parse(const QByteArray& utf8);
  // The entries of a decoded root, in file order, not yet sorted.
  static Timeline fromJson(const Json& root);
  static std::optional<TimelineEntry> standardizeEntry(const Json& element, qint64 position);
  // Seconds from a number, a decimal text or "h:m:s(.fff)" / "m:s(.fff)";
  // anything else 0.
  static double parseTimeValue(const Json& value);
  // The first of "index", "segmentIndex", "id", "segment_id",
  // "paragraph_index" that holds an integer (or a text of one); none when
  // none does or that integer is negative.
  static std::optional<qint64> extractSegmentIndex(const Json& object);
  // Sorted by start (stably), and each end pulled back to the next start
  // when it overlaps it.
  static void preprocess(Timeline& timeline);
  // The list position of the entry at `seconds` by halving: a time in a gap
  // gives the following entry, after the last -1; -1 for an empty list.
  static qsizetype findIndexByPosition(const Timeline& timeline, double seconds);
};

}  // namespace maralen
