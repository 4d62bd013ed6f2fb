// Reading the read-along timeline in every shape the server sends, and the
// search by halving over it.
#include "services/narration_timeline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Builds an entry whose original index equals its index and whose duration follows from its
// bounds, so the tests cannot set up a contradictory one.
TimelineEntry entryOf(qint64 index, qint64 position, double start, double end) {
  return TimelineEntry{index, position, index, start, end, end - start};
}

TEST(NarrationTimeline, EntriesAreCompletedFromWhatTheyCarry) {
  // A missing end is start plus duration, so 1:02.5 with 3 gives 62.5 to 65.5, and a missing
  // duration is two seconds. Without a start it stays 0 and is not worked back: end 9 with length
  // 4 keeps all three as 0, 9 and 4. A text index of -3 ends the search and drops the entry
  // although id 4 follows, whereas x is passed over. Sums that overflow to infinity drop the entry
  // too.
  struct Case {
    const char* name;
    Json element;
    std::optional<TimelineEntry> expected;
  } cases[] = {
      {"id as text, clock start, numeric duration", Json{{"id", "7"}, {"start", "1:02.5"}, {"duration", 3}},
       TimelineEntry{7, 0, 7, 62.5, 65.5, 3.0}},
      {"an index alone lasts two seconds", Json{{"index", 4}}, TimelineEntry{4, 0, 4, 0.0, 2.0, 2.0}},
      {"start and end give the duration", Json{{"segmentIndex", 2}, {"startTime", 1.5}, {"endTime", "4"}},
       TimelineEntry{2, 0, 2, 1.5, 4.0, 2.5}},
      {"end and duration without start", Json{{"paragraph_index", 3}, {"finish", 9}, {"length", 4}},
       TimelineEntry{3, 0, 3, 0.0, 9.0, 4.0}},
      {"the first present key wins", Json{{"index", 1}, {"start_time", 5}, {"start", 99}, {"during_time", 1}},
       TimelineEntry{1, 0, 1, 5.0, 6.0, 1.0}},
      {"a key without an integer is skipped", Json{{"index", "x"}, {"segment_id", 6}},
       TimelineEntry{6, 0, 6, 0.0, 2.0, 2.0}},
      {"a real number is not an index", Json{{"index", 2.5}, {"id", " 8 "}}, TimelineEntry{8, 0, 8, 0.0, 2.0, 2.0}},
      {"a negative index drops the entry", Json{{"segmentIndex", -1}}, std::nullopt},
      {"a negative text index drops the entry", Json{{"index", "-3"}, {"id", 4}}, std::nullopt},
      {"a text that is no integer, and nothing else", Json{{"index", "x"}}, std::nullopt},
      {"no index at all", Json{{"start", 1}}, std::nullopt},
      {"null", Json(nullptr), std::nullopt},
      {"not an object", Json::array({1, 2}), std::nullopt},
      {"an absurd index", Json{{"index", 99'999'999'999}}, std::nullopt},
      {"sums beyond any number", Json{{"index", 1}, {"start", 1e308}, {"duration", 1e308}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NarrationTimeline::standardizeEntry(c.element, 0), c.expected) << c.name;
}

TEST(NarrationTimeline, TimeValuesReadAsSeconds) {
  // Up to three parts split by colons count as hours, minutes and seconds, so 00:01:05.25 is 60 +
  // 5.25. After a colon the fraction keeps three digits, making .12345 into 0.123. Whatever cannot
  // be read gives 0 and no error.
  struct Case {
    Json value;
    double seconds;
  } cases[] = {
      {"00:01:05.25", 65.25},
      {"1:05.25", 65.25},
      {"65.25", 65.25},
      {"1:2:3:4", 0},
      {Json(3), 3.0},
      {Json(2.75), 2.75},
      {"1:05.2", 65.2},
      {"0:00.12345", 0.123},
      {"1:x", 0},
      {"abc", 0},
      {"", 0},
      {Json(true), 0},
      {Json(nullptr), 0},
      {"inf", 0},
      {"1:-5", 0},
      {"1:05.", 65.0},
      {"2:00:00", 7200},
      {Json::array(), 0},
      {"1.5e1", 15},
  };
  // Compares with a tolerance of a few units in the last place, since sums such as 60 + 5.2 need
  // not be exact in binary.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NarrationTimeline::parseTimeValue(c.value), c.seconds) << c.value.dump();
}

TEST(NarrationTimeline, RootShapesGiveTheirListOrNothing) {
  const Json list = Json::array({Json{{"index", 0}, {"start", 0}, {"end", 1}}, Json{{"index", 1}}});
  // A timeline or segments key decides alone: if it holds no list the result is empty, even with a
  // good list beside it. The later keys are more lenient, so data holding 1 is passed over for
  // items.
  struct Case {
    const char* name;
    QByteArray text;
    qsizetype count;
  } cases[] = {
      {"an array", dumpJson(list), 2},
      {"timeline", dumpJson(Json{{"timeline", list}}), 2},
      {"timeline that is no list wins over data", dumpJson(Json{{"timeline", Json::object()}, {"data", list}}), 0},
      {"segments", dumpJson(Json{{"segments", list}}), 2},
      {"segments that is no list", dumpJson(Json{{"segments", 3}, {"items", list}}), 0},
      {"the first list of data, items, entries, timePoints", dumpJson(Json{{"data", 1}, {"items", list}}), 2},
      {"timePoints", dumpJson(Json{{"timePoints", list}}), 2},
      {"an object without a known key", dumpJson(Json{{"other", list}}), 0},
      {"a number", "12", 0},
      {"not JSON", "{timeline:", 0},
      {"too deep", QByteArray(5000, '[') + QByteArray(5000, ']'), 0},
      {"empty", "", 0},
  };
  // Bad input, including 5000 nested arrays, has to give an empty timeline and not throw.
  for (const Case& c : cases) EXPECT_EQ(NarrationTimeline::parse(c.text).size(), c.count) << c.name;

  // Dropped elements keep the file positions of the others.
  const Timeline mixed = NarrationTimeline::parse(R"([null, {"index": 5}, 3, {"index": "2", "start": 4}])");
  ASSERT_EQ(mixed.size(), 2);
  EXPECT_EQ(mixed[0].timelineIndex, 1);
  EXPECT_EQ(mixed[1].timelineIndex, 3);
  // The index comes from the element, the timeline index from its place in the file. With only a
  // start of 4, the default two seconds set the end at 6.
  EXPECT_EQ(mixed[1].toJson(), (Json{{"index", 2},
                                     {"timelineIndex", 3},
                                     {"original_index", 2},
                                     {"start_time", 4.0},
                                     {"end_time", 6.0},
                                     {"during_time", 2.0}}));

  QTemporaryDir dir;
  // A file that cannot be opened reads as an empty timeline.
  EXPECT_TRUE(NarrationTimeline::parseFile(dir.filePath("missing.json")).isEmpty());
  QFile file(dir.filePath("timeline.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(dumpJson(Json{{"entries", list}}));
  // Closed before parsing so that the buffered bytes are on disk when the file is opened again by
  // name.
  file.close();
  EXPECT_EQ(NarrationTimeline::parseFile(file.fileName()).size(), 2);
}

TEST(NarrationTimeline, EntriesAreSortedAndOverlapsTrimmed) {
  // Given out of order, and with the entry from 0 to 5 running into the one that starts at 4.
  Timeline timeline = {entryOf(2, 0, 8, 10), entryOf(0, 1, 0, 5), entryOf(1, 2, 4, 8)};
  NarrationTimeline::preprocess(timeline);
  ASSERT_EQ(timeline.size(), 3);
  // The end is cut from 5 to 4 and the duration follows it. The second field still holds the
  // position before sorting.
  EXPECT_EQ(timeline[0], (TimelineEntry{0, 1, 0, 0, 4, 4}));
  EXPECT_EQ(timeline[1], (TimelineEntry{1, 2, 1, 4, 8, 4}));
  EXPECT_EQ(timeline[2], (TimelineEntry{2, 0, 2, 8, 10, 2}));
}

TEST(NarrationTimeline, HalvingFindsTheEntryOrTheNextOne) {
  const Timeline timeline = {entryOf(0, 0, 1, 2), entryOf(1, 1, 3, 4), entryOf(2, 2, 4, 6), entryOf(3, 3, 8, 9)};
  // Both ends of an entry count as inside it. At 4.0, where entries 1 and 2 touch, the answer is
  // 1; 2.5 lies in a gap and gives the next entry, 1. Past the last end, as at 9.01, there is no
  // next one and the result is -1.
  struct Case {
    double seconds;
    qsizetype expected;
  } cases[] = {{0.0, 0}, {1.0, 0}, {1.5, 0}, {2.5, 1}, {3.5, 1},   {4.0, 1},
               {5.0, 2}, {7.0, 3}, {8.5, 3}, {9.0, 3}, {9.01, -1}, {100, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(NarrationTimeline::findIndexByPosition(timeline, c.seconds), c.expected) << c.seconds;
  // An empty timeline gives -1, the same as a time past the end.
  EXPECT_EQ(NarrationTimeline::findIndexByPosition({}, 1.0), -1);
}

}  // namespace
}  // namespace maralen::testing
