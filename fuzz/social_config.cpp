// The server's social sign-in settings and its Google client ids, on any
// JSON: nothing raises; a missing or null flag offers the service, a boolean
// flag is taken as it is; every id given is trimmed, not blank, not a
// placeholder word and without a "Bearer " prefix; a client id is one of the
// named keys' values, and without the web preference never the iOS one alone.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "models/social_auth_config.h"
#include "models/user_model.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

void checkId(const std::optional<QString>& id, const char* field, const std::string& context) {
  if (!id) return;
  const QString lower = id->toLower();
  FUZZ_CHECK(!id->isEmpty() && *id == id->trimmed(),
             std::string(field) + " is blank or untrimmed: " + show(*id) + context);
  FUZZ_CHECK(lower != u"null" && lower != u"undefined" && lower != u"none" && lower != u"n/a",
             std::string(field) + " is a placeholder" + context);
  FUZZ_CHECK(!lower.startsWith(u"bearer "), std::string(field) + " keeps its prefix" + context);
}

// The trimmed text of the first non-null value under the keys.
std::optional<QString> valueOf(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) continue;
    if (it->is_structured()) return QString();
    return UserModel::textForm(*it).value_or(QString()).trimmed();
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json object;
  try {
    object = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string shown = "\nsettings " + dumpJson(object).left(600).toStdString();
  SocialAuthConfig config;
  std::optional<QString> general;
  std::optional<QString> web;
  try {
    config = SocialAuthConfig::fromJson(object);
    general = UserService::googleClientIdFromConfig(object, false);
    web = UserService::googleClientIdFromConfig(object, true);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading the settings never raises", error.what() + shown);
  }
  checkId(config.googleWebClientId, "googleWebClientId", shown);
  checkId(config.appleWebClientId, "appleWebClientId", shown);
  checkId(config.appleRedirectUri, "appleRedirectUri", shown);
  if (!object.is_object()) {
    FUZZ_CHECK(config == SocialAuthConfig{} && !general && !web, "settings read out of no object" + shown);
    return 0;
  }
  for (const auto& [key, enabled] :
       {std::pair{"googleEnabled", config.googleEnabled}, std::pair{"appleEnabled", config.appleEnabled}}) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
      FUZZ_CHECK(enabled, std::string(key) + ": a missing flag withdrew the service" + shown);
    else if (it->is_boolean())
      FUZZ_CHECK(enabled == it->get<bool>(), std::string(key) + ": a boolean flag read otherwise" + shown);
  }

  const std::optional<QString> ios = valueOf(object, {"iosClientId", "IosClientId"});
  const std::optional<QString> webId = valueOf(object, {"webClientId", "WebClientId"});
  const std::optional<QString> generalId = valueOf(object, {"clientId", "ClientId"});
  for (const auto& id : {general, web})
    if (id) FUZZ_CHECK(!id->isEmpty() && *id == id->trimmed(), "a blank client id: " + show(*id) + shown);
  if (general) FUZZ_CHECK(general == generalId || general == webId, "a client id from elsewhere" + shown);
  if (web) FUZZ_CHECK(web == webId || web == generalId || web == ios, "a web client id from elsewhere" + shown);
  const bool anyGeneral = (generalId && !generalId->isEmpty()) || (webId && !webId->isEmpty());
  FUZZ_CHECK(general.has_value() == anyGeneral, "a client id missed or made up" + shown);
  return 0;
}
