/*
 * Converts continue-reading entries between JSON and ContinueReadingItem. fromJson accepts several
 * key spellings through firstPresent and brings the progress to a whole percent with readPercent,
 * while toJson writes a single spelling that fromJson reads back.
 */
#include "models/continue_reading_item.h"

#include "models/record_values.h"

#include <cmath>

namespace maralen {
namespace {

using record_values::member;
using record_values::textForm;

// The first key found decides, even if its value turns out unusable: with "progressPercent" true
// and "percent" 40 the result is 0, since the later key is not tried.
const Json* firstPresent(const Json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (const Json* value = member(object, key)) return value;
  return nullptr;
}

int clampPercent(double value) {
  // Written as a negation so that NaN also gives 0. Both bounds are checked before the cast, as
  // converting a double outside the range of int is undefined.
  if (!(value > 0)) return 0;
  if (value >= 100) return 100;
  return int(value);
}

}  // namespace

int ContinueReadingItem::readPercent(const Json* value) {
  if (!value) return 0;
  switch (value->type()) {
    case Json::value_t::number_integer: return clampPercent(double(value->get<qint64>()));
    case Json::value_t::number_unsigned: return clampPercent(double(value->get<quint64>()));
    // Reals are taken as percents, not as fractions of one: 45.5 gives 46, but 0.45 gives 0.
    case Json::value_t::number_float: return clampPercent(std::round(value->get<double>()));
    case Json::value_t::string: {
      const std::optional<qint64> number = record_values::parseDecimal(fromStd(value->get_ref<const std::string&>()));
      return number ? clampPercent(double(*number)) : 0;
    }
    default: return 0;
  }
}

Json ContinueReadingItem::toJson() const {
  Json json = Json::object();
  json["id"] = maralen::toJson(id);
  json["title"] = maralen::toJson(title);
  if (thumbnailUrl) json["thumbnailUrl"] = maralen::toJson(*thumbnailUrl);
  if (author) json["author"] = maralen::toJson(*author);
  json["progressPercent"] = progressPercent;
  json["isBook"] = isBook;
  return json;
}

ContinueReadingItem ContinueReadingItem::fromJson(const Json& object) {
  ContinueReadingItem item;
  item.id = member(object, "id") ? textForm(*member(object, "id")).value_or(QString()) : QString();
  item.title = member(object, "title") ? textForm(*member(object, "title")).value_or(QString()) : QString();
  if (const Json* thumbnail = firstPresent(object, {"thumbnailUrl", "coverImageUrl", "thumbnail"}))
    item.thumbnailUrl = textForm(*thumbnail);
  if (const Json* author = member(object, "author")) item.author = textForm(*author);
  item.progressPercent =
      readPercent(firstPresent(object, {"progressPercent", "progress_percent", "readPercent", "percent"}));

  const Json* type = firstPresent(object, {"type", "contentType"});
  const bool typedBook = type && textForm(*type).value_or(QString()).toLower() == u"book";
  const Json* flag = member(object, "isBook");
  // Any one sign is enough, so an entry with a "bookId" is a book even if "isBook" is false.
  // toJson writes neither a type nor a "bookId", so a saved entry relies on the flag alone.
  item.isBook = typedBook || member(object, "bookId") != nullptr || (flag && flag->is_boolean() && flag->get<bool>());
  return item;
}

}  // namespace maralen
