#pragma once

#include "services/narration_timeline.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <functional>
#include <optional>
#include <unordered_map>

namespace maralen {

// What the reader is told while narration plays: the segment index to mark
// (none once the narration has ended) and how far the audio is through that
// segment's span, 0 to 1.
struct HighlightEvent {
  std::optional<qint64> index;
  double progress = 0;
  // {"index": n or null, "progress": p}.
  Json toJson() const;
  bool operator==(const HighlightEvent&) const = default;
};

// Turns playback positions into highlight events: looks half a second
// ahead, answers from 50-ms buckets of a position cache (a search by halving
// only on a miss), and coalesces a burst of updates into one event 10 ms
// after the last of them. Within one segment an event repeats only when its
// progress moved by more than 0.01. UI thread only; timers on the current
// clock.
class NarrationHighlighter {
 public:
  using Publish = std::function<void(const HighlightEvent&)>;

  static constexpr qint64 kPredictionMs = 500;
  static constexpr qint64 kBucketMs = 50;
  static constexpr qint64 kCoalesceMs = 10;
  static constexpr qint64 kPreloadAheadMs = 300;
  static constexpr qint64 kWarmUpEndMs = 29'900;
  static constexpr qint64 kWarmUpStepMs = 100;
  static constexpr int kCacheClearTicks = 500;
  // The segment index an event carries is the entry's base index plus this.
  static constexpr qint64 kEventIndexOffset = 2;

  explicit NarrationHighlighter(Publish publish);

  // A timeline already sorted and trimmed; forgets the cache.
  void setTimeline(Timeline timeline);
  const Timeline& timeline() const { return timeline_; }

  // Caches the entries of the first 30 s in 100-ms steps.
  void warmUpCache();
  // The entry playing at `positionMs`, or none.
  std::optional<TimelineEntry> findEntryAt(qint64 positionMs) const;
  // One position update: the entry half a second ahead becomes the pending
  // event, published by the coalescing timer.
  void updateWithPrediction(qint64 positionMs);
  // Fills the cache for the coming 300 ms.
  void preloadNext(qint64 positionMs);
  // One tick of the 20-ms sync while audio plays; the cache is emptied after
  // every 500 ticks so that it stays small.
  void syncTick(qint64 lastPositionMs, qint64 tickMs);
  // The narration ended: publishes the empty event and forgets the last
  // published segment. A pending event is dropped, so the ended narration
  // leaves no mark behind.
  void completed();
  // Stops the coalescing timer and empties the cache.
  void reset();
  // Drops the pending event, if any.
  void cancelPending() { highlightTimer_.cancel(); }

  std::size_t cacheSize() const { return cache_.size(); }
  bool hasPendingEvent() const { return highlightTimer_.isActive(); }

 private:
  std::optional<TimelineEntry> cachedEntryAt(qint64 positionMs);
  void armTimer(qint64 delayMs);
  void fire(qint64 index, double progress);

  Publish publish_;
  Timeline timeline_;
  std::unordered_map<qint64, TimelineEntry> cache_;
  std::optional<qint64> lastPublishedIndex_;
  std::optional<double> lastPublishedProgress_;
  std::optional<HighlightEvent> pending_;
  // The segment and progress of the last update, which the timer publishes.
  qint64 pendingIndex_ = 0;
  double pendingProgress_ = 0;
  qint64 dueMs_ = 0;
  bool preloading_ = false;
  int syncTickCount_ = 0;
  SingleShotTimer highlightTimer_;
};

}  // namespace maralen
