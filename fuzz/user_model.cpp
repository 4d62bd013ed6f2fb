// User records from the server and from the stored copy, on any JSON:
// reading never raises, for the value and for every object inside it; the
// roles are trimmed, without blanks and one per normalised form, and every
// plain role named under "roles" is among them; the role checks follow the
// normalised forms; integer counters are taken as they are and absent ones
// are 0; the identity keys are read in their order; the avatar is kept as
// the URL sanitizer leaves it and is never plain HTTP; and writing a record
// and reading it back gives the same record and the same JSON.
//
// Input: JSON text.
#include "models/user_model.h"
#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "fuzz_support.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QSet>
#include <QUrl>

#include <exception>
#include <limits>
#include <vector>

using namespace maralen;
using maralen::fuzz::show;

namespace {

QString normalized(const QString& role) {
  QString out;
  for (const QChar c : role.trimmed().toLower())
    if (!c.isSpace()) out += c == u'-' ? u'_' : c;
  return out;
}

const QStringList kKeyOrder = {"id",
                               "username",
                               "email",
                               "avatar",
                               "phone",
                               "createdAt",
                               "purchasedCoursesCount",
                               "purchasedBooksCount",
                               "likedCount",
                               "favoritedCount",
                               "roles",
                               "useToteScript"};

void checkRecord(const Json& object, const std::string& context) {
  UserModel user;
  try {
    user = UserModel::fromJson(object);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "reading a user never raises", error.what() + context);
  }

  QSet<QString> forms;
  bool admin = false, editor = false;
  for (const QString& role : user.roles()) {
    const QString form = normalized(role);
    FUZZ_CHECK(!form.isEmpty() && role == role.trimmed(), "an untidy role " + show(role) + context);
    FUZZ_CHECK(!forms.contains(form), "two roles of one form: " + show(user.roles()) + context);
    forms.insert(form);
    admin = admin || form.contains(u"admin");
    editor = editor || form.contains(u"editor");
  }
  FUZZ_CHECK(user.isAdmin() == admin && user.isEditor() == editor,
             "the role checks disagree with the roles: " + show(user.roles()) + context);
  if (object.is_object()) {
    if (const auto it = object.find("roles"); it != object.end() && it->is_array()) {
      for (const Json& element : *it) {
        if (!element.is_string()) continue;
        const QString role = fromStd(element.get<std::string>());
        if (role.contains(u',') || normalized(role).isEmpty()) continue;
        FUZZ_CHECK(forms.contains(normalized(role)),
                   "the role " + show(role) + " was lost: " + show(user.roles()) + context);
      }
    }
    for (const char* key : {"purchasedCoursesCount", "purchasedBooksCount", "likedCount", "favoritedCount"}) {
      const auto it = object.find(key);
      const qint64 read = key[0] == 'l'   ? user.likedCount
                          : key[0] == 'f' ? user.favoritedCount
                          : key[9] == 'C' ? user.purchasedCoursesCount
                                          : user.purchasedBooksCount;
      if (it == object.end() || it->is_null())
        FUZZ_CHECK(read == 0, std::string("an absent counter is not 0: ") + key + context);
      else if (it->is_number_integer() && !it->is_number_unsigned())
        FUZZ_CHECK(read == it->get<qint64>(), std::string("an integer counter was changed: ") + key + context);
    }
    for (const char* key : {"id", "userId", "Id", "UserId"}) {
      const auto it = object.find(key);
      if (it == object.end() || it->is_null()) continue;
      if (it->is_string())
        FUZZ_CHECK(user.id == fromStd(it->get<std::string>()),
                   "the id was not read from " + std::string(key) + context);
      break;
    }
  }
  if (user.avatar) {
    // Stored as the sanitizer leaves it, and never a plain-HTTP address.
    FUZZ_CHECK(sanitizeNetworkUrl(user.avatar, ApiConfig::primaryBaseUrl(), true) == user.avatar,
               "the avatar would change when cleaned again: " + show(*user.avatar) + context);
    const QUrl url(*user.avatar);
    FUZZ_CHECK(!(url.isValid() && url.scheme().toLower() == u"http" && !url.host().isEmpty()),
               "a plain-HTTP avatar: " + show(*user.avatar) + context);
    FUZZ_CHECK(user.avatarUrl() == *user.avatar, "the avatar address differs from the avatar" + context);
  }

  const Json written = user.toJson();
  QStringList keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys << fromStd(it.key());
  const QStringList expectedKeys = user.useToteScript ? kKeyOrder : kKeyOrder.mid(0, kKeyOrder.size() - 1);
  FUZZ_CHECK(keys == expectedKeys, "the written keys are " + show(keys) + context);
  const UserModel again = UserModel::fromJson(written);
  FUZZ_CHECK(again == user, "the written record reads back otherwise: " + dumpJson(written).toStdString() + " then " +
                                dumpJson(again.toJson()).toStdString() + context);
  FUZZ_CHECK(again.toJson() == written, "the written record is written otherwise the second time" + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json value;
  try {
    value = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string shown = "\ninput " + dumpJson(value).left(600).toStdString();
  // The value itself and the first objects inside it, as answers wrap users.
  std::vector<const Json*> pending{&value};
  for (int checked = 0; !pending.empty() && checked < 16; ++checked) {
    const Json* current = pending.back();
    pending.pop_back();
    checkRecord(*current, shown);
    if (current->is_structured())
      for (const Json& child : *current)
        if (child.is_structured()) pending.push_back(&child);
  }
  return 0;
}
