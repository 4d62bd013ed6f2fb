// The read-along timeline on any file content: reading never fails, every
// entry it gives is complete (index in range and equal to its original,
// finite times), the standardised form reads back as the same entries, the
// trimmed list is sorted with no span running into the next, and the
// search by halving always answers a list position or -1.
//
// Input: the file's bytes.
#include "services/narration_timeline.h"

#include "fuzz_support.h"

#include <cmath>

using namespace maralen;

namespace {

std::string describe(const TimelineEntry& e) {
  return dumpJson(e.toJson()).toStdString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::bytesOf(data, size);
  Timeline timeline = NarrationTimeline::parse(bytes);

  Json again = Json::array();
  for (const TimelineEntry& e : timeline) {
    FUZZ_CHECK(e.index >= 0 && e.index <= NarrationTimeline::kMaxSegmentIndex, describe(e));
    FUZZ_CHECK(e.originalIndex == e.index, describe(e));
    FUZZ_CHECK(e.timelineIndex >= 0, describe(e));
    FUZZ_CHECK(std::isfinite(e.startTime) && std::isfinite(e.endTime) && std::isfinite(e.duringTime), describe(e));
    again.push_back(e.toJson());
  }
  for (qsizetype i = 1; i < timeline.size(); ++i)
    FUZZ_CHECK(timeline[i].timelineIndex > timeline[i - 1].timelineIndex, "file order lost");

  // The standardised form is itself a timeline file, read back unchanged
  // (positions renumbered: the new file holds only the kept entries).
  const Timeline reread = NarrationTimeline::parse(dumpJson(again));
  FUZZ_CHECK(reread.size() == timeline.size(), "the standardised form lost entries");
  for (qsizetype i = 0; i < timeline.size(); ++i) {
    TimelineEntry expected = timeline[i];
    expected.timelineIndex = i;
    FUZZ_CHECK(reread[i] == expected, describe(expected) + " read back as " + describe(reread[i]));
  }

  NarrationTimeline::preprocess(timeline);
  for (qsizetype i = 0; i + 1 < timeline.size(); ++i) {
    FUZZ_CHECK(timeline[i].startTime <= timeline[i + 1].startTime, "not sorted by start");
    FUZZ_CHECK(timeline[i].endTime <= timeline[i + 1].startTime,
               describe(timeline[i]) + " runs into " + describe(timeline[i + 1]));
  }

  std::vector<double> probes = {-1.0, 0.0, 1e9};
  for (const TimelineEntry& e : timeline) {
    probes.push_back(e.startTime);
    probes.push_back(e.endTime);
    probes.push_back((e.startTime + e.endTime) / 2);
  }
  for (const double t : probes) {
    const qsizetype at = NarrationTimeline::findIndexByPosition(timeline, t);
    FUZZ_CHECK(at >= -1 && at < timeline.size(), "position " + std::to_string(at) + " for " + std::to_string(t));
    if (timeline.isEmpty()) FUZZ_CHECK(at == -1, "an empty timeline found something");
  }
  return 0;
}
