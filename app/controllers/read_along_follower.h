#pragma once

#include "documents/segment_model.h"
#include "services/narration_highlighter.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace maralen {

class WordListener;

// The reader's side of read-along narration: keeps the playing flag and the
// highlighted segment index from the narration's events and, while
// narration plays, asks the reader to bring the highlighted segment into
// view. The reader answers moveRequested with its book-mode or scroll-mode
// jump to that list position.
class ReadAlongFollower : public QObject {
  Q_OBJECT

 public:
  struct Reader {
    // The reader's segment list, sorted by index.
    std::function<const QList<Segment>&()> segments;
    // Document index + 1 → list position.
    std::function<const QHash<qint64, int>&()> segmentIndexMap;
    // Book mode is on, or the scroll list has an attached position.
    std::function<bool()> canMove;
  };

  explicit ReadAlongFollower(Reader reader, QObject* parent = nullptr);

  // Listens to `listener` until it is disposed or destroyed.
  void setupAudioListeners(WordListener* listener);

  bool isNarrationPlaying() const { return playing_; }
  std::optional<qint64> highlightedSegmentIndex() const { return highlighted_; }

  void onPlayingState(bool playing);
  void onHighlight(const HighlightEvent& event);
  void scrollToHighlightedSegment();
  // The list position of the highlighted segment, or -1.
  int findHighlightedSegmentPosition() const;
  static int findHighlightedSegmentPosition(const QList<Segment>& segments, const QHash<qint64, int>& segmentIndexMap,
                                            std::optional<qint64> highlighted);

 signals:
  // The playing flag or the highlight changed: the reader rebuilds.
  void changed();
  void moveRequested(int segmentPosition);

 private:
  Reader reader_;
  bool playing_ = false;
  std::optional<qint64> highlighted_;
};

}  // namespace maralen
