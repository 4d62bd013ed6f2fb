/*
 * Turns loosely typed JSON into a user record and writes the record back as JSON. Reading starts
 * in fromJson, which looks each field up under its accepted spellings, converts it with the
 * tolerant readers (textForm, readBool, readCounter, readInstant) and gathers roles through
 * extractRoles. Both ways of filling the role list end in dedupeRoles, so stored roles are already
 * trimmed and distinct, while the role predicates normalise them again for each question.
 */
#include "models/user_model.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace maralen {
namespace {

// The first key whose value is present and not null.
const Json* firstOf(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return nullptr;
  for (std::string_view key : keys) {
    const auto it = object.find(std::string(key));
    // A null under an early spelling does not end the search: {"id": null, "userId": 7} yields 7.
    // An empty string does end it. The pointer refers into `object` and is valid only as long as
    // that is.
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

std::optional<QString> textOf(const Json& object, std::initializer_list<std::string_view> keys) {
  const Json* value = firstOf(object, keys);
  return value ? UserModel::textForm(*value) : std::nullopt;
}

// Casting a double outside the integer range is undefined, so the limits are tested before the
// cast. NaN compares false with both limits and needs its own test. Truncation goes toward zero:
// 2.9 gives 2 and -2.9 gives -2.
qint64 clampToInt64(double value) {
  // 2^63 is exactly representable; anything at or past it is clamped.
  constexpr double kLimit = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return std::numeric_limits<qint64>::max();
  if (value <= -kLimit) return std::numeric_limits<qint64>::min();
  return qint64(std::trunc(value));
}

// Compares normalised forms but keeps the first spelling met: "Super-Admin" followed by
// "super_admin" leaves just "Super-Admin".
QStringList dedupeRoles(const QStringList& roles) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& role : roles) {
    const QString normalized = UserModel::normalizeRole(role);
    if (normalized.isEmpty() || seen.contains(normalized)) continue;
    seen.insert(normalized);
    out.append(role.trimmed());
  }
  return out;
}

// The sanitizer can give a form that it would clean once more (a relative
// path keeps characters an absolute address has encoded); the stored form
// is the one that stays as it is, so a record reads back as it was written.
std::optional<QString> sanitizedAvatar(const QString& raw) {
  const QString base = ApiConfig::primaryBaseUrl();
  std::optional<QString> avatar = sanitizeNetworkUrl(raw, base, true);
  // Stops as soon as a pass changes nothing or yields none. The limit of four ends the loop even
  // if the forms never settle.
  for (int pass = 0; avatar && pass < 4; ++pass) {
    std::optional<QString> again = sanitizeNetworkUrl(avatar, base, true);
    if (again == avatar) break;
    avatar = std::move(again);
  }
  return avatar;
}

// An absent text is written as null, which firstOf skips, so it is absent again after reading.
Json optionalText(const std::optional<QString>& text) {
  return text ? toJson(*text) : Json(nullptr);
}

}  // namespace

std::optional<QString> UserModel::textForm(const Json& value) {
  // Null is tested first, because dumping it would produce the text "null". Strings bypass the
  // dump, which would add quotes and escapes.
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return fromStd(value.get_ref<const std::string&>());
  return QString::fromUtf8(dumpJson(value));
}

std::optional<bool> UserModel::readBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // Numbers and texts differ here: the number 2 is true, while the text "2" matches no accepted
  // word and gives none.
  if (value.is_number()) return value.get<double>() != 0.0;
  const QString text = textForm(value).value_or(QString()).trimmed().toLower();
  if (text == u"true" || text == u"1" || text == u"yes") return true;
  if (text == u"false" || text == u"0" || text == u"no") return false;
  return std::nullopt;
}

qint64 UserModel::readCounter(const Json& value) {
  // Unsigned integers count as integers too: check them first.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(n);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) return clampToInt64(value.get<double>());
  if (value.is_string()) {
    const QString text = fromStd(value.get_ref<const std::string&>()).trimmed();
    bool ok = false;
    // Whole numbers are tried before the double route to keep every digit: 9007199254740993 has no
    // exact double and would lose its last unit there.
    const qint64 whole = text.toLongLong(&ok);
    if (ok) return whole;
    // Only plain decimal numbers: no "inf", "nan" or hexadecimal forms.
    static const QString kDigits = QStringLiteral("0123456789");
    const bool numeric = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
      return kDigits.contains(c) || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
    });
    const double real = numeric ? text.toDouble(&ok) : 0.0;
    // Reached by fractions, exponents and integers too large for qint64: "12.9" gives 12 and
    // "1e30" is clamped to the maximum. A failed or non-finite conversion falls through to 0.
    if (numeric && ok && std::isfinite(real)) return clampToInt64(real);
  }
  return 0;
}

std::optional<QDateTime> UserModel::readInstant(const QString& rawText) {
  const QString text = rawText.trimmed();
  if (text.isEmpty()) return std::nullopt;
  QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!instant.isValid()) return std::nullopt;
  // Text with a zone or offset is moved to UTC, so "2024-05-01T10:00:00+02:00" becomes 08:00 UTC.
  // Text without one keeps its local time.
  if (instant.timeSpec() != Qt::LocalTime) instant = instant.toUTC();
  // Only what can be written back as it was read.
  const int year = instant.date().year();
  // Tested after the conversion, which can change the year: "9999-12-31T23:30:00-01:00" falls in
  // year 10000 in UTC and is refused.
  if (year < 1 || year > 9999) return std::nullopt;
  return instant;
}

// Local times are written without a zone, so readInstant restores the same kind of time as was
// stored.
QString UserModel::instantText(const QDateTime& instant) {
  return instant.toString(Qt::ISODateWithMs);
}

// Inner white space goes too, after hyphens are replaced: "Super - Admin" becomes "super_admin",
// but "super admin" becomes "superadmin", a different role to dedupeRoles.
QString UserModel::normalizeRole(const QString& role) {
  QString out = role.trimmed().toLower();
  out.replace(u'-', u'_');
  out.removeIf([](QChar c) { return c.isSpace(); });
  return out;
}

void UserModel::collectRoleTexts(const Json& root, QStringList& out) {
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (value->is_null()) continue;
    if (value->is_array()) {
      // Pushed in reverse because the stack pops from its end; ["a", ["b", "c"]] therefore comes
      // out as a, b, c.
      for (auto it = value->rbegin(); it != value->rend(); ++it) pending.push_back(&*it);
      continue;
    }
    const QString text = UserModel::textForm(*value).value_or(QString()).trimmed();
    if (text.isEmpty()) continue;
    if (!text.contains(u',')) {
      out.append(text);
      continue;
    }
    for (const QString& item : text.split(u','))
      if (const QString trimmed = item.trimmed(); !trimmed.isEmpty()) out.append(trimmed);
  }
}

QStringList UserModel::extractRoles(const Json& object) {
  QStringList collected;
  if (!object.is_object()) return collected;
  // These keys go first so that their order and spelling win when roles are deduplicated.
  for (const char* key : {"roles", "role", "userRoles", "userroles"}) {
    const auto it = object.find(key);
    if (it != object.end()) collectRoleTexts(*it, collected);
  }
  // This sweep meets the four keys above again. The repeats are harmless because dedupeRoles drops
  // them.
  for (auto it = object.begin(); it != object.end(); ++it)
    if (fromStd(it.key()).toLower().contains(u"role")) collectRoleTexts(it.value(), collected);
  return dedupeRoles(collected);
}

void UserModel::setRoles(const QStringList& roles) {
  roles_ = dedupeRoles(roles);
}

// A value that is not an object gives the default user, which has no id and so is not logged in.
UserModel UserModel::fromJson(const Json& object) {
  UserModel user;
  if (!object.is_object()) return user;
  user.id = textOf(object, {"id", "userId", "Id", "UserId"});
  user.username = textOf(object, {"username", "userName", "Username", "UserName"});
  user.email = textOf(object, {"email"});
  const std::optional<QString> avatar = textOf(object, {"avatar", "profileImageUrl", "profile_image_url"});
  if (avatar) user.avatar = sanitizedAvatar(*avatar);
  user.phone = textOf(object, {"phone"});
  if (const auto created = textOf(object, {"createdAt"})) user.createdAt = readInstant(*created);
  const auto counter = [&object](const char* key) -> qint64 {
    const Json* value = firstOf(object, {key});
    return value ? readCounter(*value) : 0;
  };
  user.purchasedCoursesCount = counter("purchasedCoursesCount");
  user.purchasedBooksCount = counter("purchasedBooksCount");
  user.likedCount = counter("likedCount");
  user.favoritedCount = counter("favoritedCount");
  // Assigned directly, since extractRoles has already deduplicated the list.
  user.roles_ = extractRoles(object);
  if (const Json* tote = firstOf(object, {"useToteScript", "toteScript", "tote_script"}))
    user.useToteScript = readBool(*tote);
  return user;
}

Json UserModel::toJson() const {
  Json out = Json::object();
  out["id"] = optionalText(id);
  out["username"] = optionalText(username);
  out["email"] = optionalText(email);
  out["avatar"] = optionalText(avatar);
  out["phone"] = optionalText(phone);
  // The qualifier is required: inside the class, the member toJson hides the free function of the
  // same name.
  out["createdAt"] = createdAt ? maralen::toJson(instantText(*createdAt)) : Json(nullptr);
  out["purchasedCoursesCount"] = purchasedCoursesCount;
  out["purchasedBooksCount"] = purchasedBooksCount;
  out["likedCount"] = likedCount;
  out["favoritedCount"] = favoritedCount;
  out["roles"] = maralen::toJson(roles_);
  // Left out when unset, unlike the optional texts, which are written as null. Both read back as
  // none.
  if (useToteScript) out["useToteScript"] = *useToteScript;
  return out;
}

bool UserModel::isAdmin() const {
  // "admin" anywhere covers every spelling: admin, super_admin, sub_admin.
  return std::any_of(roles_.cbegin(), roles_.cend(),
                     [](const QString& role) { return normalizeRole(role).contains(u"admin"); });
}

bool UserModel::isEditor() const {
  return std::any_of(roles_.cbegin(), roles_.cend(),
                     [](const QString& role) { return normalizeRole(role).contains(u"editor"); });
}

// An empty id can be present, since textForm passes empty strings through, so presence alone is
// not enough.
bool UserModel::isLoggedIn() const {
  return id && !id->isEmpty();
}

// Sanitised again on each call because `avatar` is a public field and can be set without going
// through fromJson.
QString UserModel::avatarUrl() const {
  return avatar ? sanitizedAvatar(*avatar).value_or(QString()) : QString();
}

bool UserModel::operator==(const UserModel& other) const {
  const auto sameInstant = [](const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    // QDateTime equality compares moments only, so a local and a UTC value can be equal. The time
    // spec is compared as well because the two are written differently. `!a` keeps two absent
    // values from being dereferenced.
    return a.has_value() == b.has_value() && (!a || (*a == *b && a->timeSpec() == b->timeSpec()));
  };
  return id == other.id && username == other.username && email == other.email && avatar == other.avatar &&
         phone == other.phone && sameInstant(createdAt, other.createdAt) &&
         purchasedCoursesCount == other.purchasedCoursesCount && purchasedBooksCount == other.purchasedBooksCount &&
         likedCount == other.likedCount && favoritedCount == other.favoritedCount && roles_ == other.roles_ &&
         useToteScript == other.useToteScript;
}

}  // namespace maralen
