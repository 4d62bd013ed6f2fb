#pragma once

#include "platform/apple_sign_in_provider.h"
#include "platform/google_sign_in_provider.h"

#include <memory>

namespace maralen {

// The platform's Google and Apple sign-in, one pair per application
// context: the desktop ones unless the host registered others.
class SignInProviders {
 public:
  SignInProviders() = delete;

  static std::shared_ptr<GoogleSignInProvider> google();
  static std::shared_ptr<AppleSignInProvider> apple();
  // Null leaves that one as it is.
  static void install(std::shared_ptr<GoogleSignInProvider> google, std::shared_ptr<AppleSignInProvider> apple);
};

}  // namespace maralen
