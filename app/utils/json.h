#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace maralen {

// Keeps key order and keeps integers apart from reals (3 stays 3, 3.0 is
// written "3.0").
using Json = nlohmann::ordered_json;

// Parses UTF-8 JSON text; raises FormatError with the parser's position.
Json parseJson(const QByteArray& utf8);
Json parseJson(const QString& text);
// Same, but answers nullopt instead of raising.
std::optional<Json> tryParseJson(const QByteArray& utf8);

// Compact UTF-8 text; invalid UTF-8 in strings is replaced, never thrown on.
QByteArray dumpJson(const Json& value, int indent = -1);

inline std::string toStd(const QString& text) {
  return text.toStdString();
}
inline QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}
inline Json toJson(const QString& text) {
  return Json(text.toStdString());
}
Json toJson(const QStringList& list);

namespace json {

// The spellings under which a key is accepted: the name as given, then its
// camel, Pascal and snake forms ("coverUrl", "CoverUrl", "cover_url").
std::vector<std::string> keyVariants(std::string_view name);

// First member present (and not null) under any of the names, each in all of
// its spellings, in the order given. nullptr when none is present or when
// `object` is not an object.
const Json* find(const Json& object, std::initializer_list<std::string_view> names);

// Scalars read tolerantly: numbers and booleans may come as strings.
std::optional<QString> asString(const Json& value);  // strings, numbers, booleans
std::optional<qint64> asInt(const Json& value);      // 3, 3.0, "3", "3.0"
std::optional<double> asDouble(const Json& value);   // 3, 2.5, "2.5"
std::optional<bool> asBool(const Json& value);       // true, 1, "true", "1", "yes"

std::optional<QString> readString(const Json& object, std::initializer_list<std::string_view> names);
std::optional<qint64> readInt(const Json& object, std::initializer_list<std::string_view> names);
std::optional<double> readDouble(const Json& object, std::initializer_list<std::string_view> names);
std::optional<bool> readBool(const Json& object, std::initializer_list<std::string_view> names);

// The list in a server answer: the value itself when it is an array, else the
// first array found under "items", "data", "result" or "list" (one level of
// wrapping inside another is accepted: {"data": {"items": [...]}}).
const Json* unwrapList(const Json& value);

}  // namespace json
}  // namespace maralen
