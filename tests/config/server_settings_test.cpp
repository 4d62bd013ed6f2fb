/*
 * Checks what holders of a ServerSettings reference see when the installed settings are replaced.
 * other() changes two fields of the sample settings, so the tests can tell the two sets apart. One
 * test replaces and then resets the settings while an old reference is held; the other swaps them
 * from the test thread while a pool worker reads.
 */
#include "support/server_settings_fixture.h"

#include <QtConcurrent>

#include <atomic>

namespace maralen::testing {
namespace {

class ServerSettingsReplacementTest : public ServerSettingsTest {
 protected:
  static ServerSettings other() {
    ServerSettings s = sampleSettings();
    s.primaryBaseUrl = QStringLiteral("https://other.maralen.test");
    s.legacyDomain = QStringLiteral("other-old.maralen.test");
    return s;
  }
};

TEST_F(ServerSettingsReplacementTest, AReferenceKeepsTheSettingsItWasGiven) {
  const ServerSettings& before = ServerSettings::current();
  install(other());
  EXPECT_EQ(before.primaryBaseUrl, QStringLiteral("https://api.maralen.test"));
  EXPECT_EQ(before.legacyDomain, QStringLiteral("old-maralen.test"));
  EXPECT_EQ(ServerSettings::current().primaryBaseUrl, QStringLiteral("https://other.maralen.test"));
  testing_hooks::resetServerSettings();
  EXPECT_EQ(ServerSettings::current().primaryBaseUrl, ServerSettings::builtIn().primaryBaseUrl);
  EXPECT_EQ(before.primaryBaseUrl, QStringLiteral("https://api.maralen.test"));
}

// Records are built on workers while the settings may be replaced: a
// reader sees one whole settings object or the other, never a mix.
TEST_F(ServerSettingsReplacementTest, WorkersReadWholeSettingsWhileTheyAreReplaced) {
  const ServerSettings first = sampleSettings();
  const ServerSettings second = other();
  std::atomic<bool> stop = false;
  QFuture<int> torn = QtConcurrent::run([&] {
    int mixed = 0;
    int reads = 0;
    // The 1,000-read minimum keeps the check meaningful when all 500 installs finish before the
    // worker gets going.
    while (!stop.load() || reads < 1000) {
      const ServerSettings& s = ServerSettings::current();
      // One set's URL with the other set's domain matches neither, and counts as mixed.
      const bool isFirst = s.primaryBaseUrl == first.primaryBaseUrl && s.legacyDomain == first.legacyDomain;
      const bool isSecond = s.primaryBaseUrl == second.primaryBaseUrl && s.legacyDomain == second.legacyDomain;
      if (!isFirst && !isSecond) ++mixed;
      ++reads;
    }
    return mixed;
  });
  for (int i = 0; i < 500; ++i) install(i % 2 ? first : second);
  stop = true;
  // result() blocks until the worker returns, so stop must be set first; the locals captured by
  // reference outlive the worker this way.
  EXPECT_EQ(torn.result(), 0);
}

}  // namespace
}  // namespace maralen::testing
