/*
 * Wraps the JSON library for Qt callers and reads loosely shaped server answers. Parsing and
 * writing convert between Qt byte arrays and Json values. The readers work in two steps: a lookup
 * tries each name in several spellings and returns a pointer into the given object, then a
 * converter turns that member into the wanted type or answers nullopt. Nothing is cached, and
 * pointers handed out live only as long as the value they point into stays unchanged.
 */
#include "utils/json.h"

#include "utils/app_error.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace maralen {

Json parseJson(const QByteArray& utf8) {
  try {
    return Json::parse(utf8.constBegin(), utf8.constEnd());
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
  }
}

Json parseJson(const QString& text) {
  return parseJson(text.toUtf8());
}

std::optional<Json> tryParseJson(const QByteArray& utf8) {
  // The last argument turns exceptions off. Failing input, empty text included, then gives a
  // discarded value, which must not reach callers as if it were JSON.
  Json value = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

QByteArray dumpJson(const Json& value, int indent) {
  const std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

Json toJson(const QStringList& list) {
  // Starting from an explicit array makes an empty list "[]"; a default Json would be null.
  Json array = Json::array();
  for (const QString& item : list) array.push_back(item.toStdString());
  return array;
}

namespace json {
namespace {

// Cuts a key into lower-case words at "_", "-" and changes of case: "HTTPServer2Url" gives "http",
// "server2", "url". Empty words are dropped, so "a__b" gives two words.
std::vector<std::string> splitWords(std::string_view name) {
  std::vector<std::string> words;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) words.push_back(current);
    current.clear();
  };
  for (size_t i = 0; i < name.size(); ++i) {
    // The character functions are undefined for negative values, which a plain char may hold for
    // non-ASCII bytes.
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '_' || c == '-') {
      flush();
      continue;
    }
    if (std::isupper(c)) {
      // A capital starts a word after a lower-case letter or digit. After another capital it does
      // so only when a lower-case letter follows, which keeps "HTTP" whole and still splits off
      // "Server".
      const bool prevLower = i > 0 && (std::islower(static_cast<unsigned char>(name[i - 1])) ||
                                       std::isdigit(static_cast<unsigned char>(name[i - 1])));
      const bool nextLower = i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1]));
      const bool prevUpper = i > 0 && std::isupper(static_cast<unsigned char>(name[i - 1]));
      if (prevLower || (prevUpper && nextLower)) flush();
    }
    current.push_back(char(std::tolower(c)));
  }
  flush();
  return words;
}

void addUnique(std::vector<std::string>& list, std::string value) {
  for (const auto& existing : list)
    if (existing == value) return;
  list.push_back(std::move(value));
}

}  // namespace

std::vector<std::string> keyVariants(std::string_view name) {
  std::vector<std::string> variants;
  addUnique(variants, std::string(name));
  const auto words = splitWords(name);
  // A name made only of separators has no words, so only the name itself is tried.
  if (words.empty()) return variants;
  std::string camel, pascal, snake;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string cap = words[i];
    // The first character exists because splitWords returns no empty words.
    cap[0] = char(std::toupper(static_cast<unsigned char>(cap[0])));
    camel += i == 0 ? words[i] : cap;
    pascal += cap;
    if (i) snake += '_';
    snake += words[i];
  }
  addUnique(variants, camel);
  addUnique(variants, pascal);
  addUnique(variants, snake);
  return variants;
}

const Json* find(const Json& object, std::initializer_list<std::string_view> names) {
  if (!object.is_object()) return nullptr;
  for (std::string_view name : names) {
    for (const auto& key : keyVariants(name)) {
      // A null member counts as absent, so the search goes on to the next spelling and then the
      // next name. All spellings of the first name come before the second: for "id", "uuid" a
      // member "Id" wins over "uuid".
      auto it = object.find(key);
      if (it != object.end() && !it->is_null()) return &*it;
    }
  }
  return nullptr;
}

std::optional<QString> asString(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  // Written as JSON would show them: 3 gives "3", 3.0 gives "3.0", true gives "true". Null, arrays
  // and objects give nullopt.
  if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float() || value.is_boolean())
    return QString::fromStdString(value.dump());
  return std::nullopt;
}

std::optional<double> asDouble(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    bool ok = false;
    const double d = QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
    // The Qt conversion also accepts "inf" and "nan", which are refused here.
    if (ok && std::isfinite(d)) return d;
  }
  return std::nullopt;
}

std::optional<qint64> asInt(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(u);
  }
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed();
    bool ok = false;
    // Tried before the way over double, so that long ids in strings keep every digit.
    const qint64 n = text.toLongLong(&ok);
    if (ok) return n;
  }
  const auto d = value.is_boolean() ? std::nullopt : asDouble(value);
  // Reals and strings such as "3.0" arrive here; 3.0 gives 3, 3.5 gives nullopt. Up to 9.0e15,
  // just below 2^53, a double holds every whole number exactly, and the bound also keeps the cast
  // in range.
  if (!d || std::trunc(*d) != *d || std::fabs(*d) > 9.0e15) return std::nullopt;
  return qint64(*d);
}

std::optional<bool> asBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // Any non-zero number is true, so 2 is true, while the string "2" matches no word below and
  // gives nullopt.
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toLower();
    if (text == u"true" || text == u"1" || text == u"yes" || text == u"y" || text == u"on") return true;
    if (text == u"false" || text == u"0" || text == u"no" || text == u"n" || text == u"off") return false;
  }
  return std::nullopt;
}

std::optional<QString> readString(const Json& object, std::initializer_list<std::string_view> names) {
  const Json* v = find(object, names);
  // The first member found decides: if it cannot be converted, later names are not tried. The
  // other readers work the same way.
  return v ? asString(*v) : std::nullopt;
}
std::optional<qint64> readInt(const Json& object, std::initializer_list<std::string_view> names) {
  const Json* v = find(object, names);
  return v ? asInt(*v) : std::nullopt;
}
std::optional<double> readDouble(const Json& object, std::initializer_list<std::string_view> names) {
  const Json* v = find(object, names);
  return v ? asDouble(*v) : std::nullopt;
}
std::optional<bool> readBool(const Json& object, std::initializer_list<std::string_view> names) {
  const Json* v = find(object, names);
  return v ? asBool(*v) : std::nullopt;
}

const Json* unwrapList(const Json& value) {
  if (value.is_array()) return &value;
  if (!value.is_object()) return nullptr;
  static constexpr std::string_view kWrappers[] = {"items", "data", "result", "list"};
  // Direct arrays under all four keys come before any nested one: {"data": {"items": [1]}, "list":
  // [2]} gives [2]. An empty array counts as found.
  for (auto key : kWrappers) {
    auto it = value.find(std::string(key));
    if (it == value.end()) continue;
    if (it->is_array()) return &*it;
  }
  for (auto key : kWrappers) {
    auto it = value.find(std::string(key));
    if (it == value.end() || !it->is_object()) continue;
    // Only one more level is searched; an array wrapped three deep gives nullptr.
    for (auto inner : kWrappers) {
      auto jt = it->find(std::string(inner));
      if (jt != it->end() && jt->is_array()) return &*jt;
    }
  }
  return nullptr;
}

}  // namespace json
}  // namespace maralen
