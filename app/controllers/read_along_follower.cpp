/*
 * Follows narration events and works out which list position the reader should move to. A
 * highlight is stored and announced first, then, if narration is playing, resolved to a position
 * and sent out as a move request. The reader's data is fetched through callbacks at each lookup,
 * so no copy of it is held here.
 */
#include "controllers/read_along_follower.h"

#include "services/word_listener.h"

namespace maralen {

ReadAlongFollower::ReadAlongFollower(Reader reader, QObject* parent) : QObject(parent), reader_(std::move(reader)) {}

void ReadAlongFollower::setupAudioListeners(WordListener* listener) {
  connect(listener, &WordListener::playingStateChanged, this, &ReadAlongFollower::onPlayingState);
  connect(listener, &WordListener::highlight, this, &ReadAlongFollower::onHighlight);
}

void ReadAlongFollower::onPlayingState(bool playing) {
  playing_ = playing;
  emit changed();
}

void ReadAlongFollower::onHighlight(const HighlightEvent& event) {
  highlighted_ = event.index;
  emit changed();
  // A highlight that arrives while paused is stored without a move, and resuming does not move by
  // itself. A cleared highlight is announced too.
  if (event.index && playing_) scrollToHighlightedSegment();
}

void ReadAlongFollower::scrollToHighlightedSegment() {
  if (!highlighted_) return;
  // An unset canMove counts as permission.
  if (reader_.canMove && !reader_.canMove()) return;
  const int position = findHighlightedSegmentPosition();
  if (position < 0) return;
  emit moveRequested(position);
}

int ReadAlongFollower::findHighlightedSegmentPosition() const {
  // Static fallbacks let an unset callback yield a reference, so no list or map is copied.
  static const QList<Segment> noSegments;
  static const QHash<qint64, int> noMap;
  return findHighlightedSegmentPosition(reader_.segments ? reader_.segments() : noSegments,
                                        reader_.segmentIndexMap ? reader_.segmentIndexMap() : noMap, highlighted_);
}

int ReadAlongFollower::findHighlightedSegmentPosition(const QList<Segment>& segments,
                                                      const QHash<qint64, int>& segmentIndexMap,
                                                      std::optional<qint64> highlighted) {
  if (!highlighted) return -1;
  // The map is tried first, and the scan below covers indexes it lacks.
  if (const auto it = segmentIndexMap.constFind(*highlighted); it != segmentIndexMap.cend()) return *it;
  for (qsizetype position = 0; position < segments.size(); ++position) {
    const Segment& segment = segments[position];
    // The highlight is one above the document index: 8 matches the segment with index 7, or the
    // segment holding a part with index 7.
    if (segment.index + 1 == *highlighted) return int(position);
    if (!segment.parts || !segment.parts->is_array()) continue;
    for (const Json& part : *segment.parts) {
      if (!part.is_object()) continue;
      const auto index = part.find("index");
      // The type is checked before get, which would throw on a string.
      if (index != part.end() && index->is_number_integer() && index->get<qint64>() == *highlighted - 1)
        return int(position);
    }
  }
  return -1;
}

}  // namespace maralen
