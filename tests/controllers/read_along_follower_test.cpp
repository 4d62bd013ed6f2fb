// Where the reader finds the segment that narration highlights.
#include "controllers/read_along_follower.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(ReadAlongFollower, TheHighlightedSegmentIsFoundByMapIndexOrParts) {
  QList<Segment> segments = {
      Segment::fromJson(Json{{"type", "paragraph"}, {"index", 10}, {"text", "a"}}),
      Segment::fromJson(Json{{"type", "paragraph"}, {"index", 20}, {"text", "b"}}),
      Segment::fromJson(Json{
          {"type", "paragraph"}, {"index", 30}, {"parts", Json::array({Json{{"index", 41}, {"text", "c"}}, "loose"})}}),
  };
  // No segment or part has index 98 or 99, so 99 leading to row 1 shows that the map alone can
  // settle the answer.
  const QHash<qint64, int> map = {{11, 0}, {99, 1}};
  struct Case {
    std::optional<qint64> highlighted;
    // Highlighted numbers run one above the segments' own: 21 is not in the map but matches index
    // 20 in row 1, and 42 matches the part with index 41 in row 2. 5 and -3 match nothing and give
    // -1, as does having no highlight.
    int expected;
  } cases[] = {{std::nullopt, -1}, {11, 0}, {99, 1}, {21, 1}, {31, 2}, {42, 2}, {5, -1}, {-3, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(ReadAlongFollower::findHighlightedSegmentPosition(segments, map, c.highlighted), c.expected)
        << c.highlighted.value_or(-100);
}

TEST(ReadAlongFollower, ItMovesOnlyWhilePlayingAndClearsOnTheEnd) {
  QList<Segment> segments = {Segment::fromJson(Json{{"type", "paragraph"}, {"index", 0}, {"text", "a"}}),
                             Segment::fromJson(Json{{"type", "paragraph"}, {"index", 1}, {"text", "b"}})};
  // The lambdas below return references to these locals, which are declared before the follower so
  // that they outlive it.
  QHash<qint64, int> map = {{1, 0}, {2, 1}};
  ReadAlongFollower follower({[&]() -> const QList<Segment>& { return segments; },
                              [&]() -> const QHash<qint64, int>& { return map; }, [] { return true; }});
  QList<int> moves;
  QObject::connect(&follower, &ReadAlongFollower::moveRequested, &follower, [&](int p) { moves.append(p); });
  // Before playing starts the highlight is remembered, but no move goes out.
  follower.onHighlight(HighlightEvent{2, 0.3});
  EXPECT_EQ(follower.highlightedSegmentIndex(), std::optional<qint64>(2));
  EXPECT_TRUE(moves.isEmpty());
  follower.onPlayingState(true);
  // The same highlight again, now while playing: the map turns 2 into position 1.
  follower.onHighlight(HighlightEvent{2, 0.5});
  follower.onHighlight(HighlightEvent{7, 0.5});  // outside the document: no move
  EXPECT_EQ(moves, QList<int>({1}));
  follower.onHighlight(HighlightEvent{std::nullopt, 0.0});
  EXPECT_EQ(follower.highlightedSegmentIndex(), std::nullopt);
  EXPECT_EQ(follower.findHighlightedSegmentPosition(), -1);
  // Without a highlight there is nothing to scroll to, so the earlier move stays the only one.
  follower.scrollToHighlightedSegment();
  EXPECT_EQ(moves, QList<int>({1}));
}

}  // namespace
}  // namespace maralen::testing
