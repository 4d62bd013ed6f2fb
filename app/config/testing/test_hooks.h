#pragma once

#include "config/server_settings.h"

namespace maralen {

// Test-only: points the program's server settings at the fake service.
class ServerSettingsTestAccess {
 public:
  static void install(const ServerSettings& settings) { ServerSettings::replacement().settings = settings; }
  static void reset() { ServerSettings::replacement().settings.reset(); }
};

namespace testing_hooks {
void installServerSettings(const ServerSettings& settings);
void resetServerSettings();
}  // namespace testing_hooks

}  // namespace maralen
