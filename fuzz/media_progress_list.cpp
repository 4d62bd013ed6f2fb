// The stored playback progress list, on any texts: one stored element per
// input line. Every entry read has both ids, its values within their
// clamps, and the list is newest first; written back and read again it is
// the same list. An element that does not read spoils only itself.
//
// Input: UTF-8 text, one stored element per line.
#include "fuzz_support.h"
#include "models/media_progress_entry.h"

using namespace maralen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QStringList stored = fuzz::textOf(data, size).split(u'\n');
  const std::string shown = "\nstored " + fuzz::show(stored);

  const QList<MediaProgressEntry> entries = MediaProgressEntry::readList(stored);
  FUZZ_CHECK(entries.size() <= stored.size(), "entries made up" + shown);
  qsizetype readable = 0;
  for (const QString& text : stored) readable += MediaProgressEntry::readList({text}).size();
  FUZZ_CHECK(readable == entries.size(), "one element changed how another reads" + shown);

  for (qsizetype i = 0; i < entries.size(); ++i) {
    const MediaProgressEntry& e = entries[i];
    const std::string entry = "\nentry " + dumpJson(e.toJson()).left(400).toStdString() + shown;
    FUZZ_CHECK(!e.courseId.isEmpty() && !e.contentId.isEmpty(), "an entry without its ids" + entry);
    FUZZ_CHECK(e.courseId == e.courseId.trimmed() && e.contentId == e.contentId.trimmed(), "untrimmed ids" + entry);
    FUZZ_CHECK(e.progressPercent >= 0 && e.progressPercent <= MediaProgressEntry::kMaxPercent, "percent" + entry);
    FUZZ_CHECK(e.positionSeconds >= 0 && e.positionSeconds <= MediaProgressEntry::kMaxSeconds, "position" + entry);
    FUZZ_CHECK(e.durationSeconds >= 0 && e.durationSeconds <= MediaProgressEntry::kMaxSeconds, "duration" + entry);
    FUZZ_CHECK(e.updatedAtUtc.isUtc, "a time not in UTC" + entry);
    FUZZ_CHECK(e.progressPercent < 90 || e.isCompleted, "90 % or more and not completed" + entry);
    if (i > 0)
      FUZZ_CHECK(entries[i - 1].updatedAtUtc.microsSinceEpoch >= e.updatedAtUtc.microsSinceEpoch,
                 "not newest first" + entry);
  }

  const QStringList written = MediaProgressEntry::writeList(entries);
  FUZZ_CHECK(MediaProgressEntry::readList(written) == entries,
             "the list written and read back differs\nwritten " + fuzz::show(written) + shown);

  const MediaProgressSummary summary = MediaProgressSummary::of(entries);
  FUZZ_CHECK(summary.inProgressCount + summary.completedCount <= entries.size() &&
                 summary.inProgressAudioCount + summary.inProgressVideoCount <= summary.inProgressCount &&
                 summary.completedAudioCount + summary.completedVideoCount <= summary.completedCount,
             "counts beyond the entries" + shown);
  return 0;
}
