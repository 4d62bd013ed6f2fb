/*
 * Hands out the current application context's touch feedback, falling back to a silent one.
 */
#include "platform/haptics.h"

#include "utils/app_context.h"

namespace maralen {
namespace {

class NoHaptics final : public Haptics {
 public:
  void selectionClick() override {}
};

// The silent one lives beside the installed one, so current() has an object to refer to even after
// install(nullptr).
struct InstalledHaptics {
  std::unique_ptr<Haptics> installed;
  NoHaptics none;
};

}  // namespace

Haptics& Haptics::current() {
  InstalledHaptics& slot = AppContext::current().get<InstalledHaptics>();
  return slot.installed ? *slot.installed : slot.none;
}

void Haptics::install(std::unique_ptr<Haptics> haptics) {
  AppContext::current().get<InstalledHaptics>().installed = std::move(haptics);
}

}  // namespace maralen
