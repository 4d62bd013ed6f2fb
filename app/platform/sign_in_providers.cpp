/*
 * Holds the sign-in providers in the current application context, where a desktop one is made on
 * first request and then shared by later callers.
 */
#include "platform/sign_in_providers.h"

#include "platform/desktop_google_sign_in.h"
#include "utils/app_context.h"

namespace maralen {
namespace {

struct Installed {
  std::shared_ptr<GoogleSignInProvider> google;
  std::shared_ptr<AppleSignInProvider> apple;
};

Installed& installed() {
  return AppContext::current().get<Installed>();
}

}  // namespace

std::shared_ptr<GoogleSignInProvider> SignInProviders::google() {
  Installed& slot = installed();
  // Made only while the slot is empty, so a provider installed earlier is kept.
  if (!slot.google) slot.google = std::make_shared<DesktopGoogleSignIn>();
  return slot.google;
}

std::shared_ptr<AppleSignInProvider> SignInProviders::apple() {
  Installed& slot = installed();
  if (!slot.apple) slot.apple = std::make_shared<DesktopAppleSignIn>();
  return slot.apple;
}

void SignInProviders::install(std::shared_ptr<GoogleSignInProvider> google,
                              std::shared_ptr<AppleSignInProvider> apple) {
  Installed& slot = installed();
  // Callers that already hold the previous provider keep it alive through their shared_ptr; later
  // google() calls return the new one.
  if (google) slot.google = std::move(google);
  if (apple) slot.apple = std::move(apple);
}

}  // namespace maralen
