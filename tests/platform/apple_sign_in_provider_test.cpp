#include "platform/apple_sign_in_provider.h"

#include "support/coro_helpers.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(DesktopAppleSignInTest, SaysItIsUnavailableAndGivesNoCredential) {
  DesktopAppleSignIn apple;
  EXPECT_FALSE(runTask(apple.isAvailable()));
  try {
    runTask(apple.requestCredential(QStringLiteral("kz.maralen.web"), QStringLiteral("https://maralen.kz/apple")));
    // Without this line a request that returned normally would pass unnoticed.
    ADD_FAILURE() << "a credential came from a platform without Apple sign-in";
  } catch (const AppleSignInUnavailable& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Бұл құрылғыда Apple арқылы кіру қолжетімсіз"));
  }
}

}  // namespace
}  // namespace maralen::testing
