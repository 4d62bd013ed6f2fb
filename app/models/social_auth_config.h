#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// The server's social sign-in settings: which sign-in services the screens
// offer, and the client ids they use.
struct SocialAuthConfig {
  bool googleEnabled = true;
  bool appleEnabled = true;
  std::optional<QString> googleWebClientId;
  std::optional<QString> appleWebClientId;
  std::optional<QString> appleRedirectUri;

  // From the settings object: a missing or unreadable "...Enabled" value
  // counts as enabled; ids are cleaned as tokens are, so blanks and the
  // placeholders null, undefined, none and n/a give none. Never fails.
  static SocialAuthConfig fromJson(const Json& object);

  // The JSON boolean unchanged, a number true unless 0, the texts true/1/yes
  // and false/0/no (trimmed, any case); anything else, and a missing value,
  // gives `fallback`.
  static bool readBool(const Json* value, bool fallback = false);

  bool operator==(const SocialAuthConfig&) const = default;
};

}  // namespace maralen
