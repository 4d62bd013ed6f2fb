#pragma once

#include "config/server_settings.h"

namespace maralen {

// Test-only: points the program's server settings at the fake service.
class ServerSettingsTestAccess {
 public:
  static void install(const ServerSettings& settings) { ServerSettings::replace(settings); }
  static void reset() { ServerSettings::replace(std::nullopt); }
};

namespace testing_hooks {
void installServerSettings(const ServerSettings& settings);
void resetServerSettings();
}  // namespace testing_hooks

}  // namespace maralen
