// One highlight update of read-along narration whose position bucket is
// cached (the common case while audio plays): the look-up, the progress,
// the pending event and the restart of the coalescing timer.
#include "services/narration_highlighter.h"

#include "utils/app_context.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

maralen::Timeline longTimeline(int count) {
  maralen::Timeline timeline;
  for (int i = 0; i < count; ++i) timeline.append(maralen::TimelineEntry{i, i, i, i * 2.5, i * 2.5 + 2.5, 2.5});
  return timeline;
}

void BM_HighlightUpdateCacheHit(benchmark::State& state) {
  int published = 0;
  maralen::NarrationHighlighter highlighter([&](const maralen::HighlightEvent&) { ++published; });
  highlighter.setTimeline(longTimeline(int(state.range(0))));
  highlighter.warmUpCache();
  qint64 position = 10'000;
  std::size_t updates = 0;
  for (auto _ : state) {
    // Within the warmed first 30 s, 20 ms apart as the sync tick moves.
    position = 1'000 + (position + 20) % 28'000;
    highlighter.updateWithPrediction(position);
    // Updates come 20 ms apart, after the previous event went out: each one
    // arms the timer afresh.
    highlighter.cancelPending();
    // The cancelled timers are deleted as the event loop would.
    if (++updates % 64 == 0) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  benchmark::DoNotOptimize(published);
  state.counters["cache"] = double(highlighter.cacheSize());
}
BENCHMARK(BM_HighlightUpdateCacheHit)->Arg(2'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);

}  // namespace
