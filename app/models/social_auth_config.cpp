/*
 * Reads the sign-in settings from a JSON object so that bad input still yields a usable
 * configuration. Each value is looked up under its accepted spellings, then either cleaned as an
 * id or read as a flag. What cannot be read falls back: flags to enabled, ids to absent.
 */
#include "models/social_auth_config.h"

#include "models/user_model.h"

#include <initializer_list>
#include <string_view>

namespace maralen {
namespace {

// The first key whose value is present and not null; nullptr when none is.
const Json* firstPresent(const Json& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const auto it = object.find(std::string(key));
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

// A scalar's text, trimmed and without a leading "Bearer "; blank texts and
// the placeholder words count as none.
std::optional<QString> idOf(const Json& object, std::initializer_list<std::string_view> keys) {
  // The key is chosen before its text is cleaned, so a blank value under the first spelling gives
  // none even if the second spelling holds an id.
  const Json* value = firstPresent(object, keys);
  if (!value || value->is_structured()) return std::nullopt;
  QString text = UserModel::textForm(*value).value_or(QString()).trimmed();
  // The prefix is seven characters with its space, matched in any case: "bearer abc" becomes
  // "abc".
  if (text.left(7).toLower() == u"bearer ") text = text.mid(7).trimmed();
  const QString lower = text.toLower();
  if (text.isEmpty() || lower == u"null" || lower == u"undefined" || lower == u"none" || lower == u"n/a")
    return std::nullopt;
  return text;
}

}  // namespace

bool SocialAuthConfig::readBool(const Json* value, bool fallback) {
  if (!value || value->is_null()) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_unsigned()) return value->get<quint64>() != 0;
  if (value->is_number_integer()) return value->get<qint64>() != 0;
  if (value->is_number()) return value->get<double>() != 0;
  // Lists and objects arrive here too; their JSON text matches no word below, so they give the
  // fallback.
  const QString text = UserModel::textForm(*value).value_or(QString()).trimmed().toLower();
  if (text == u"true" || text == u"1" || text == u"yes") return true;
  if (text == u"false" || text == u"0" || text == u"no") return false;
  return fallback;
}

SocialAuthConfig SocialAuthConfig::fromJson(const Json& object) {
  SocialAuthConfig config;
  // With anything but an object, both services stay enabled and no ids are set.
  if (!object.is_object()) return config;
  config.googleEnabled = readBool(firstPresent(object, {"googleEnabled"}), true);
  config.appleEnabled = readBool(firstPresent(object, {"appleEnabled"}), true);
  config.googleWebClientId = idOf(object, {"googleWebClientId", "GoogleWebClientId"});
  config.appleWebClientId = idOf(object, {"appleWebClientId", "AppleWebClientId"});
  config.appleRedirectUri = idOf(object, {"appleRedirectUri", "AppleRedirectUri"});
  return config;
}

}  // namespace maralen
