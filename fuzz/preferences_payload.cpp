// The server's preferences brought to one form, on any JSON: nothing
// raises; the argument is never changed; anything but an object, or an
// object whose "settings" is no object, comes back as it was; otherwise the
// result keeps "settings" as it was, holds every key of it, keeps every
// other top-level value but the normalised ones, takes the script from
// "settings" when it names one, fills the four reading values from
// "settings" only where the top level has none, and normalising again
// changes nothing.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>
#include <set>
#include <string>
#include <vector>

using namespace maralen;

namespace {

const Json* firstNonNull(const Json& object, const std::vector<const char*>& keys) {
  for (const char* key : keys) {
    const auto it = object.find(key);
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

bool nonNull(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json input;
  try {
    input = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const Json original = input;
  const std::string shown = "\npayload " + dumpJson(input).left(600).toStdString();
  Json out;
  Json twice;
  try {
    out = UserService::normalizePreferencesPayload(input);
    twice = UserService::normalizePreferencesPayload(out);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "normalising never raises", error.what() + shown);
  }
  FUZZ_CHECK(input == original, "the argument was changed" + shown);
  FUZZ_CHECK(twice == out, "normalising again changed the result" + shown);
  if (!input.is_object() || !input.contains("settings") || !input["settings"].is_object()) {
    FUZZ_CHECK(out == input, "a payload without a settings object was changed" + shown);
    return 0;
  }
  const Json& settings = input["settings"];
  FUZZ_CHECK(out.is_object() && out.contains("settings") && out["settings"] == settings,
             "the settings object was not kept" + shown);
  const std::set<std::string> normalised = {"useToteScript", "textDirection", "fontSize",
                                            "lineHeight",    "isDarkMode",    "backgroundColor"};
  for (auto it = input.begin(); it != input.end(); ++it)
    if (!normalised.count(it.key()))
      FUZZ_CHECK(out.contains(it.key()) && out[it.key()] == it.value(),
                 "a top-level value was lost: " + it.key() + shown);
  for (auto it = settings.begin(); it != settings.end(); ++it)
    FUZZ_CHECK(out.contains(it.key()), "a settings key is missing at the top: " + it.key() + shown);

  if (const Json* tote = firstNonNull(settings, {"useToteScript", "toteScript", "tote_script"}))
    FUZZ_CHECK(out["useToteScript"] == *tote, "the script is not the settings' one" + shown);
  const std::pair<const char*, std::vector<const char*>> fills[] = {
      {"fontSize", {"fontSize", "global_fontSize"}},
      {"lineHeight", {"lineHeight", "global_lineHeight"}},
      {"isDarkMode", {"isDarkMode", "darkMode", "global_isDarkMode"}},
      {"backgroundColor", {"backgroundColor", "global_backgroundColor"}},
  };
  for (const auto& [key, from] : fills) {
    FUZZ_CHECK(out.contains(key), std::string(key) + " is missing" + shown);
    if (nonNull(input, key)) {
      FUZZ_CHECK(out[key] == input[key], std::string(key) + ": the top level's value was replaced" + shown);
    } else {
      const Json* value = firstNonNull(settings, from);
      FUZZ_CHECK(out[key] == (value ? *value : Json(nullptr)),
                 std::string(key) + " was not filled by the rule" + shown);
    }
  }
  return 0;
}
