#pragma once

#include "config/api_config.h"
#include "config/testing/test_hooks.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace maralen::testing {

// Installs a known set of addresses for pure URL tests (nothing is
// contacted): a primary server, a regional mirror and a legacy domain.
class ServerSettingsTest : public ::testing::Test {
 protected:
  static ServerSettings sampleSettings() {
    ServerSettings s = ServerSettings::builtIn();
    s.primaryBaseUrl = QStringLiteral("https://api.maralen.test");
    s.regionalReadBaseUrl = QStringLiteral("https://mirror.maralen.test");
    s.regionalReadHttpBaseUrl = QStringLiteral("http://mirror.maralen.test");
    s.legacyDomain = QStringLiteral("old-maralen.test");
    return s;
  }
  void SetUp() override { install(sampleSettings()); }
  static void install(const ServerSettings& settings) { testing_hooks::installServerSettings(settings); }
};

}  // namespace maralen::testing
