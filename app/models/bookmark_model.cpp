/*
 * Turns a bookmark into its stored string and back. encode writes out the object toJson builds;
 * decode parses a string with a nesting bound and passes it to fromJson, which checks kinds and
 * raises FormatError. decode turns that error into nullopt, while a direct caller of fromJson has
 * to handle it.
 */
#include "models/bookmark_model.h"

#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <cmath>
#include <limits>

namespace maralen {
namespace {

[[noreturn]] void unreadable(const char* key) {
  throw FormatError(QStringLiteral("a bookmark's \"%1\" has the wrong kind").arg(QLatin1String(key)));
}

}  // namespace

BookmarkModel BookmarkModel::fromJson(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("a bookmark is not a JSON object"));
  BookmarkModel model;
  if (const auto it = object.find("pageNumber"); it != object.end() && !it->is_null()) {
    // The JSON library counts an unsigned number as an integer too, so this test has to come
    // first: 9223372036854775808, one above the qint64 maximum, is refused here, where a signed
    // read would wrap it to a negative page.
    if (it->is_number_unsigned()) {
      if (it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) unreadable("pageNumber");
      model.pageNumber = qint64(it->get<std::uint64_t>());
    } else if (it->is_number_integer()) {
      model.pageNumber = it->get<qint64>();
    } else {
      unreadable("pageNumber");
    }
  }
  if (const auto it = object.find("scrollPosition"); it != object.end() && it->is_number_float()) {
    const double value = it->get<double>();
    if (std::isfinite(value)) model.scrollPosition = value;
  }
  if (const auto it = object.find("title"); it != object.end() && !it->is_null()) {
    if (!it->is_string()) unreadable("title");
    model.title = fromStd(it->get<std::string>());
  }
  // Null and a missing key both leave the note unset, which toJson writes back as null; an empty
  // string stays a note of its own.
  if (const auto it = object.find("note"); it != object.end()) {
    if (it->is_string())
      model.note = fromStd(it->get<std::string>());
    else if (!it->is_null())
      unreadable("note");
  }
  return model;
}

Json BookmarkModel::toJson() const {
  Json out = Json::object();
  out["pageNumber"] = pageNumber;
  // A position that is not a number has nothing to say; it is stored as none.
  if (scrollPosition && std::isfinite(*scrollPosition))
    out["scrollPosition"] = *scrollPosition;
  else
    out["scrollPosition"] = nullptr;
  out["title"] = toStd(title);
  if (note)
    out["note"] = toStd(*note);
  else
    out["note"] = nullptr;
  return out;
}

std::optional<BookmarkModel> BookmarkModel::decode(const QString& stored) {
  // Stored strings are outside input: nesting is bounded before decoding.
  try {
    return fromJson(parseJsonBounded(stored.toUtf8()));
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QString BookmarkModel::encode() const {
  return QString::fromUtf8(dumpJson(toJson()));
}

}  // namespace maralen
