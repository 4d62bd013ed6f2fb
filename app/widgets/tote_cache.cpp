/*
 * Keeps converted texts in the current context's cache, keyed by their source, so that only a miss
 * runs the conversion and raises the count.
 */
#include "widgets/tote_cache.h"

#include "text/kz2tote_service.h"
#include "utils/app_context.h"

namespace maralen {

namespace {

ToteCache& cache() {
  return AppContext::current().get<ToteCache>();
}

}  // namespace

QString ToteCache::convert(const QString& source) {
  ToteCache& state = cache();
  if (const auto it = state.entries_.constFind(source); it != state.entries_.cend()) return *it;
  QString converted = Kz2ToteService::kz2tote(source);
  ++state.conversions_;
  // Source and result both count: 10 units turned into 12 cost 22.
  const qsizetype units = source.size() + converted.size();
  // Reaching either limit drops every entry at once, so `units_` restarts at zero with them.
  if (state.entries_.size() >= kEntryLimit || state.units_ + units > kUnitLimit) {
    state.entries_.clear();
    state.units_ = 0;
  }
  // A text larger than the whole budget is converted every time.
  if (units <= kUnitLimit) {
    state.entries_.insert(source, converted);
    state.units_ += units;
  }
  return converted;
}

int ToteCache::size() {
  return int(cache().entries_.size());
}

std::uint64_t ToteCache::conversions() {
  return cache().conversions_;
}

}  // namespace maralen
