#include "utils/app_context.h"

#include <QtGlobal>

#include <stdexcept>
#include <string>

namespace maralen {
namespace {

// The one mutable process-wide value outside a context: which context is
// live. Read from any thread.
std::atomic<AppContext*> liveContext{nullptr};
std::atomic<std::size_t> slotTypes{0};

}  // namespace

AppContext::AppContext() : previous_(liveContext.exchange(this, std::memory_order_acq_rel)) {}

AppContext::~AppContext() {
  // The slots go while the context is still current, so a slot's destructor
  // may reach the slots made before it. A slot made during the teardown goes
  // too.
  for (;;) {
    Made last;
    {
      std::lock_guard lock(mutex_);
      if (made_.empty()) break;
      last = made_.back();
      made_.pop_back();
    }
    last.destroy(objects_[last.index].load(std::memory_order_acquire));
    objects_[last.index].store(nullptr, std::memory_order_release);
  }
  AppContext* expected = this;
  const bool wasCurrent = liveContext.compare_exchange_strong(expected, previous_, std::memory_order_acq_rel);
  Q_ASSERT_X(wasCurrent, "AppContext", "contexts must end in the reverse order of their making");
  Q_UNUSED(wasCurrent);
}

AppContext& AppContext::current() {
  AppContext* context = liveContext.load(std::memory_order_acquire);
  if (!context)
    throw std::logic_error(
        "no AppContext is live: the module's entry (or the test main) makes one before anything else runs");
  return *context;
}

AppContext* AppContext::currentOrNull() noexcept {
  return liveContext.load(std::memory_order_acquire);
}

std::size_t AppContext::nextIndex() {
  const std::size_t index = slotTypes.fetch_add(1, std::memory_order_relaxed);
  if (index >= kMaxSlots)
    throw std::logic_error("more than " + std::to_string(kMaxSlots) + " AppContext slot types: raise kMaxSlots");
  return index;
}

void* AppContext::create(std::size_t index, const std::function<Owned()>& make) {
  std::lock_guard lock(mutex_);
  if (void* object = objects_[index].load(std::memory_order_acquire)) return object;
  const Owned owned = make();
  objects_[index].store(owned.object, std::memory_order_release);
  made_.push_back({index, owned.destroy});
  return owned.object;
}

}  // namespace maralen
