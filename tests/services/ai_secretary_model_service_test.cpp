/*
 * Follows the shared model service through start, a repeated start, stop and dispose on a virtual
 * clock, reading its behaviour from the checks it announces.
 */
#include "services/ai_secretary_model_service.h"

#include "support/coro_helpers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(AiSecretaryModelService, StartChecksAtOnceAndEvery900SecondsUntilStopped) {
  ScopedVirtualClock clock;
  AiSecretaryModelService& models = AiSecretaryModelService::instance();
  QList<bool> checks;  // installedOnly of each check
  QObject::connect(&models, &AiSecretaryModelService::checked, [&](bool installedOnly) { checks << installedOnly; });

  models.start();
  EXPECT_TRUE(models.isRunning());
  EXPECT_EQ(checks, QList<bool>({true}));
  // Starting again adds one check and does not restart the period.
  clock->advance(600'000);
  models.start();
  EXPECT_EQ(checks, QList<bool>({true, true}));
  // The period still counts from the first start: 600,000 + 300,000 = 900,000 ms. This timed check
  // reports false, while those made by start report true.
  clock->advance(300'000);
  EXPECT_EQ(checks, QList<bool>({true, true, false}));
  clock->advance(AiSecretaryModelService::kCheckIntervalMs);
  EXPECT_EQ(checks.size(), 4);

  models.stop();
  EXPECT_FALSE(models.isRunning());
  clock->advance(3 * AiSecretaryModelService::kCheckIntervalMs);
  EXPECT_EQ(checks.size(), 4);
  models.stop();  // nothing to stop

  // Dispose is final for this shared instance, as the refused start shows, so it has to come last.
  models.dispose();
  models.start();
  EXPECT_FALSE(models.isRunning());
  EXPECT_EQ(checks.size(), 4);
}

}  // namespace
}  // namespace maralen::testing
