// Access-token claims read by the user service, on any token: nothing
// raises; the payload of a token whose second part is the base64url form of
// some bytes is those bytes read as a JSON object, or none when they are no
// JSON object; expiry follows an integer "exp" with the 30 s margin and
// never holds without one; roles are trimmed, without "," and one per
// case-insensitive form; the user built from the claims carries their id
// and exists exactly when some claim does.
//
// Input: the first byte chooses the form. Odd: the rest is the token as it
// stands. Even: the rest is the payload, wrapped into a token (with the "="
// fill when the second bit is set).
#include "fuzz_support.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QSet>

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

std::optional<qint64> integerText(const Json& value) {
  QString text;
  if (value.is_string())
    text = fromStd(value.get_ref<const std::string&>());
  else if (value.is_number_integer())
    text = QString::fromUtf8(dumpJson(value));
  else
    return std::nullopt;
  bool ok = false;
  const qint64 n = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<QString> firstClaim(const Json& payload, std::initializer_list<const char*> claims) {
  for (const char* claim : claims) {
    const auto it = payload.find(claim);
    if (it == payload.end() || it->is_null()) continue;
    const QString text = UserModel::textForm(*it).value_or(QString()).trimmed();
    if (!text.isEmpty()) return text;
  }
  return std::nullopt;
}

void checkClaims(const QString& token, const std::optional<Json>& payload, const std::string& context) {
  const QStringList roles = UserService::extractRolesFromToken(token);
  QSet<QString> seen;
  for (const QString& role : roles) {
    FUZZ_CHECK(!role.isEmpty() && role == role.trimmed() && !role.contains(u','),
               "an untidy role " + show(role) + context);
    FUZZ_CHECK(!seen.contains(role.toLower()), "a role twice: " + show(roles) + context);
    seen.insert(role.toLower());
  }
  const std::optional<UserModel> user = UserService::buildUserFromToken(token);
  if (!payload) {
    FUZZ_CHECK(roles.isEmpty() && !user, "claims read out of a token without a payload" + context);
    return;
  }
  if (const auto it = payload->find("roles"); it != payload->end() && it->is_string()) {
    const QString only = fromStd(it->get<std::string>()).trimmed();
    if (!only.isEmpty() && !only.contains(u','))
      FUZZ_CHECK(seen.contains(only.toLower()), "the role claim was lost: " + show(roles) + context);
  }
  const std::optional<QString> id = firstClaim(*payload, {"userId", "sub"});
  const std::optional<QString> email = firstClaim(*payload, {"email"});
  if (id || email || !roles.isEmpty()) FUZZ_CHECK(user.has_value(), "claims gave no user" + context);
  if (!user) return;
  if (id) FUZZ_CHECK(user->id == id, "the id claim was not taken: " + show(user->id.value_or("(none)")) + context);
  FUZZ_CHECK(user->email == email, "the e-mail claim was not taken" + context);
  FUZZ_CHECK(user->roles().size() <= roles.size(), "the user has roles the token does not" + context);
  FUZZ_CHECK(user->likedCount == 0 && !user->avatar && !user->createdAt,
             "a token user with more than claims" + context);
  const std::optional<UserModel> merged = UserService::mergeLocalUserWithToken(std::nullopt, token);
  FUZZ_CHECK(merged == user, "without a stored user the merge is not the token's user" + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  if (size == 0) return 0;
  const uint8_t form = data[0];
  const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);

  QString token;
  std::optional<Json> expected;
  bool knowsPayload = false;
  if (form & 1) {
    token = QString::fromUtf8(rest);
  } else {
    const auto options =
        QByteArray::Base64UrlEncoding | ((form & 2) ? QByteArray::KeepTrailingEquals : QByteArray::OmitTrailingEquals);
    token = QStringLiteral("eyJhbGciOiJub25lIn0.") + QString::fromLatin1(rest.toBase64(options)) + QStringLiteral(".");
    knowsPayload = true;
    try {
      const Json parsed = parseJsonBounded(rest);
      if (parsed.is_object()) expected = parsed;
    } catch (const FormatError&) {
    }
  }
  const std::string shown = "\ntoken " + show(token, 300);

  std::optional<Json> payload;
  bool expired = false;
  try {
    payload = UserService::decodeJwtPayload(token);
    expired = UserService::isJwtExpired(token);
    checkClaims(token, payload, shown);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading claims never raises", error.what() + shown);
  }
  if (knowsPayload) {
    FUZZ_CHECK(payload == expected, "the payload is not what the token carries: " +
                                        (payload ? dumpJson(*payload).left(300).toStdString() : "none") + shown);
  } else if (payload) {
    FUZZ_CHECK(payload->is_object() && token.split(u'.').size() >= 2, "a payload out of no second part" + shown);
  }

  std::optional<qint64> exp;
  if (payload)
    if (const auto it = payload->find("exp"); it != payload->end()) exp = integerText(*it);
  if (!exp) {
    FUZZ_CHECK(!expired, "a token without an integer exp expired" + shown);
  } else {
    // Away from the edge, so the clock moving meanwhile cannot matter.
    const qint64 edge = Clock::current().nowMs() / 1000 + 30;
    if (*exp < edge - 5) FUZZ_CHECK(expired, "a token past its exp counts as unexpired" + shown);
    if (*exp > edge + 5) FUZZ_CHECK(!expired, "a token far from its exp counts as expired" + shown);
  }
  return 0;
}
