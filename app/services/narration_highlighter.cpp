/*
 * Turns playback positions into highlight events, each with a segment index and the progress
 * through that segment, and hands them to a publish callback. syncTick() estimates the position
 * for updateWithPrediction(), which looks ahead, stores a pending event and arms one timer, whose
 * fire() publishes it unless it barely differs from the last one. Lookups share a cache of copied
 * entries, so setTimeline() must clear it.
 */
#include "services/narration_highlighter.h"

#include <algorithm>
#include <cmath>

namespace maralen {

Json HighlightEvent::toJson() const {
  return Json{{"index", index ? Json(*index) : Json(nullptr)}, {"progress", progress}};
}

NarrationHighlighter::NarrationHighlighter(Publish publish) : publish_(std::move(publish)) {}

void NarrationHighlighter::setTimeline(Timeline timeline) {
  timeline_ = std::move(timeline);
  cache_.clear();
}

void NarrationHighlighter::warmUpCache() {
  for (qint64 ms = 0; ms <= kWarmUpEndMs; ms += kWarmUpStepMs)
    if (std::optional<TimelineEntry> entry = findEntryAt(ms)) cache_[ms / kBucketMs] = *entry;
}

std::optional<TimelineEntry> NarrationHighlighter::findEntryAt(qint64 positionMs) const {
  const qsizetype at = NarrationTimeline::findIndexByPosition(timeline_, double(positionMs) / 1000.0);
  if (at < 0) return std::nullopt;
  return timeline_[at];
}

// Positions in one bucket share the entry found first for that bucket. A miss is not stored, so it
// is searched again each time.
std::optional<TimelineEntry> NarrationHighlighter::cachedEntryAt(qint64 positionMs) {
  const qint64 key = positionMs / kBucketMs;
  if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
  std::optional<TimelineEntry> entry = findEntryAt(positionMs);
  if (entry) cache_.emplace(key, *entry);
  return entry;
}

void NarrationHighlighter::updateWithPrediction(qint64 positionMs) {
  const qint64 predicted = positionMs + kPredictionMs;
  if (const std::optional<TimelineEntry> entry = cachedEntryAt(predicted)) {
    const qint64 index = entry->index;
    double progress = 0;
    // A segment without length keeps progress 0, which avoids dividing by zero. From 2.0 s to 4.0
    // s, a predicted 2500 ms gives 0.25.
    if (entry->startTime < entry->endTime)
      progress =
          std::clamp((double(predicted) / 1000.0 - entry->startTime) / (entry->endTime - entry->startTime), 0.0, 1.0);
    // The base is looked up with the segment index taken as a list
    // position, as the timeline's producers number their entries.
    const qint64 base = index >= 0 && index < timeline_.size() ? timeline_[qsizetype(index)].originalIndex : index;
    pending_ = HighlightEvent{base + kEventIndexOffset, progress};
    pendingIndex_ = index;
    pendingProgress_ = progress;
    // Publishes 10 ms after the last update. One timer serves a whole burst:
    // when it fires early for a later update, it waits out the rest.
    dueMs_ = Clock::current().nowMs() + kCoalesceMs;
    if (!highlightTimer_.isActive()) armTimer(kCoalesceMs);
  }
  if (!preloading_) preloadNext(positionMs);
}

// With a 10 ms delay, an update at 0 arms the timer for 10; another at 6 moves the due time to 16,
// so the timer wakes at 10 and waits 6 more.
void NarrationHighlighter::armTimer(qint64 delayMs) {
  highlightTimer_.start(delayMs, [this] {
    const qint64 remaining = dueMs_ - Clock::current().nowMs();
    if (remaining > 0)
      armTimer(remaining);
    else
      fire(pendingIndex_, pendingProgress_);
  });
}

void NarrationHighlighter::fire(qint64 index, double progress) {
  // Compares with the last published progress, so small steps add up: after 0.50, 0.505 is skipped
  // but 0.52 goes out.
  if (lastPublishedIndex_ == index &&
      (!pending_ || std::abs(pending_->progress - lastPublishedProgress_.value_or(0)) <= 0.01))
    return;
  if (!pending_) return;
  lastPublishedIndex_ = index;
  lastPublishedProgress_ = progress;
  const HighlightEvent event = *pending_;
  publish_(event);
}

void NarrationHighlighter::preloadNext(qint64 positionMs) {
  if (timeline_.isEmpty()) return;
  preloading_ = true;
  cachedEntryAt(positionMs);
  cachedEntryAt(positionMs + kPreloadAheadMs);
  preloading_ = false;
}

void NarrationHighlighter::syncTick(qint64 lastPositionMs, qint64 tickMs) {
  // Position 0 counts as not yet playing and gives no update.
  if (lastPositionMs != 0) updateWithPrediction(lastPositionMs + tickMs);
  if (++syncTickCount_ > kCacheClearTicks) {
    cache_.clear();
    syncTickCount_ = 0;
  }
}

void NarrationHighlighter::completed() {
  // Cancelling first keeps a pending highlight from following the empty event. Forgetting the
  // index lets a replay publish the same segment again.
  highlightTimer_.cancel();
  lastPublishedIndex_.reset();
  publish_(HighlightEvent{std::nullopt, 0.0});
}

void NarrationHighlighter::reset() {
  highlightTimer_.cancel();
  cache_.clear();
}

}  // namespace maralen
