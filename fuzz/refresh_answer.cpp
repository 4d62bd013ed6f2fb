// Token-refresh and sign-in answers read by the user service, on any JSON:
// nothing raises; a token found is one a header can carry (trimmed, visible
// ASCII, no placeholder) and is the value of a token key (compared without
// case) somewhere within seven levels; one is found whenever such a value
// exists; a token key at the top wins over anything nested; the user record
// found is the "user" object, a wrapped user-like object or the answer
// itself, as the rules say, and reads into a user without raising.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QSet>

#include <exception>
#include <map>

using namespace maralen;
using maralen::fuzz::show;

namespace {

bool isHeaderSafe(const QString& token) {
  if (token.isEmpty() || token != token.trimmed()) return false;
  for (const QChar c : token)
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  const QString lower = token.toLower();
  return lower != u"null" && lower != u"undefined" && lower != u"none" && lower != u"n/a" &&
         !lower.startsWith(u"bearer ");
}

// Every usable token under one of `keys` in objects fewer than seven levels
// down. Of keys equal without case only the later value counts (the earlier
// one is not searched either), as the reader takes it.
void collect(const Json& value, const QSet<QString>& keys, int depth, QSet<QString>& out) {
  if (depth >= 7) return;
  if (value.is_array()) {
    for (const Json& element : value) collect(element, keys, depth + 1, out);
    return;
  }
  if (!value.is_object()) return;
  std::map<QString, const Json*> lowered;
  for (auto it = value.begin(); it != value.end(); ++it) lowered[fromStd(it.key()).toLower()] = &it.value();
  for (const auto& [key, nested] : lowered)
    if (keys.contains(key))
      if (const auto token = UserService::normalizeToken(*nested)) out.insert(*token);
  for (const auto& [key, nested] : lowered) collect(*nested, keys, depth + 1, out);
}

void checkTokens(const Json& answer, const QStringList& keyList, const char* kind, const std::string& context) {
  std::optional<QString> found;
  try {
    found = UserService::extractTokenRecursive(answer, keyList);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading a token never raises", std::string(kind) + ": " + error.what() + context);
  }
  QSet<QString> keys;
  for (const QString& key : keyList) keys.insert(key.toLower());
  QSet<QString> candidates;
  collect(answer, keys, 0, candidates);
  const std::string shown = std::string(kind) + " found " + (found ? show(*found) : std::string("none"));
  FUZZ_CHECK(found.has_value() == !candidates.isEmpty(), "a token was missed or made up: " + shown + context);
  if (!found) return;
  FUZZ_CHECK(isHeaderSafe(*found), "a token no header can carry: " + shown + context);
  FUZZ_CHECK(candidates.contains(*found), "a token that is no value of a token key: " + shown + context);
  // At the top, the first key of the list that holds a token wins.
  if (answer.is_object()) {
    std::map<QString, const Json*> lowered;
    for (auto it = answer.begin(); it != answer.end(); ++it) lowered[fromStd(it.key()).toLower()] = &it.value();
    for (const QString& key : keyList) {
      const auto it = lowered.find(key.toLower());
      if (it == lowered.end()) continue;
      if (const auto top = UserService::normalizeToken(*it->second)) {
        FUZZ_CHECK(*found == *top, "a nested token won over one at the top: " + shown + context);
        break;
      }
    }
  }
}

void checkUser(const Json& answer, const std::string& context) {
  std::optional<Json> user;
  try {
    user = UserService::extractUserDataFromResponse(answer);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading the user never raises", error.what() + context);
  }
  if (!answer.is_object()) {
    FUZZ_CHECK(!user, "a user read out of an answer that is no object" + context);
    return;
  }
  const auto userOf = [](const Json& object) -> const Json* {
    const auto it = object.find("user");
    return it != object.end() && it->is_object() ? &*it : nullptr;
  };
  if (const Json* top = userOf(answer)) {
    FUZZ_CHECK(user && *user == *top, "the top-level user was not taken" + context);
    return;
  }
  if (!user) return;
  FUZZ_CHECK(user->is_object(), "a user record that is no object" + context);
  bool allowed = *user == answer && UserService::looksLikeUserMap(answer);
  for (const char* wrapper : {"data", "result", "payload"}) {
    const auto it = answer.find(wrapper);
    if (it == answer.end() || !it->is_object()) continue;
    if (const Json* nested = userOf(*it)) allowed = allowed || *user == *nested;
    allowed = allowed || (*user == *it && UserService::looksLikeUserMap(*it));
  }
  FUZZ_CHECK(allowed,
             "a user record from a place the rules do not name: " + dumpJson(*user).left(400).toStdString() + context);
  try {
    const UserModel model = UserModel::fromJson(*user);
    FUZZ_CHECK(UserModel::fromJson(model.toJson()) == model, "the user record does not read back" + context);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a user record always reads", error.what() + context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json answer;
  try {
    answer = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string shown = "\nanswer " + dumpJson(answer).left(600).toStdString();
  checkTokens(answer, UserService::accessTokenKeys(), "access", shown);
  checkTokens(answer, UserService::refreshTokenKeys(), "refresh", shown);
  checkUser(answer, shown);
  return 0;
}
