/*
 * Forwards to ServerSettingsTestAccess, the friend class that can reach the private
 * ServerSettings::replace.
 */
#include "config/testing/test_hooks.h"

namespace maralen::testing_hooks {

void installServerSettings(const ServerSettings& settings) {
  ServerSettingsTestAccess::install(settings);
}
void resetServerSettings() {
  ServerSettingsTestAccess::reset();
}

}  // namespace maralen::testing_hooks
