/*
 * Converts a reader's insight between JSON and its struct, with separate entry points for a server
 * answer and for a stored copy. The stored form always holds a percentile number, so a flag beside
 * it tells a real 0 from a missing value. Reading a stored copy therefore runs the normal reading
 * first and then lets that flag overrule it.
 */
#include "models/reader_insight.h"

#include "models/record_values.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>

namespace maralen {
namespace {

// Shared by toJson and fromStoredJson, which must agree on it for a stored flag to be found.
constexpr const char* kFlagKey = "hasPercentileMoreThanReaders";

// The key as given, else with its first letter raised; null is absent.
const Json* field(const Json& object, const char* key) {
  if (const Json* value = record_values::member(object, key)) return value;
  std::string raised(key);
  // "likesCount" is tried first, then "LikesCount". The cast is needed because toupper is
  // undefined for negative char values.
  if (!raised.empty()) raised[0] = char(std::toupper(static_cast<unsigned char>(raised[0])));
  return record_values::member(object, raised);
}

}  // namespace

qint64 ReaderInsight::readInt(const Json* value) {
  if (!value) return 0;
  switch (value->type()) {
    case Json::value_t::number_integer: return value->get<qint64>();
    // The JSON parser gives non-negative integers this type, so an ordinary 5 arrives here; only
    // values above the qint64 range are capped.
    case Json::value_t::number_unsigned: {
      const quint64 number = value->get<quint64>();
      return number > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(number);
    }
    case Json::value_t::number_float: {
      // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3. The limits sit just inside the 64-bit
      // range, since converting a double beyond it is undefined.
      const double cut = std::trunc(value->get<double>());
      if (cut >= 9.2e18) return std::numeric_limits<qint64>::max();
      if (cut <= -9.2e18) return std::numeric_limits<qint64>::min();
      return qint64(cut);
    }
    case Json::value_t::string:
      return record_values::parseDecimal(fromStd(value->get_ref<const std::string&>())).value_or(0);
    default: return 0;
  }
}

std::optional<double> ReaderInsight::readPercentile(const Json* value) {
  if (!value) return std::nullopt;
  switch (value->type()) {
    case Json::value_t::number_integer: return double(value->get<qint64>());
    case Json::value_t::number_unsigned: return double(value->get<quint64>());
    case Json::value_t::number_float: return value->get<double>();
    case Json::value_t::string: return record_values::parseReal(fromStd(value->get_ref<const std::string&>()));
    default: return std::nullopt;
  }
}

Json ReaderInsight::toJson() const {
  Json json = Json::object();
  json["fullReadsLast30Days"] = fullReadsLast30Days;
  json["percentileMoreThanReaders"] = percentileMoreThanReaders;
  json[kFlagKey] = hasPercentileMoreThanReaders;
  json["motivationMessage"] = maralen::toJson(motivationMessage);
  json["savedCount"] = savedCount;
  json["likesCount"] = likesCount;
  return json;
}

ReaderInsight ReaderInsight::fromJson(const Json& object) {
  ReaderInsight insight;
  insight.fullReadsLast30Days = readInt(field(object, "fullReadsLast30Days"));
  // Kept optional until both fields are set: a given 0 yields 0 with the flag true, a missing
  // value yields 0 with the flag false.
  const std::optional<double> percentile = readPercentile(field(object, "percentileMoreThanReaders"));
  insight.percentileMoreThanReaders = percentile.value_or(0);
  insight.hasPercentileMoreThanReaders = percentile.has_value();
  if (const Json* message = field(object, "motivationMessage"))
    insight.motivationMessage = record_values::textForm(*message).value_or(QString());
  insight.savedCount = readInt(field(object, "savedCount"));
  insight.likesCount = readInt(field(object, "likesCount"));
  return insight;
}

ReaderInsight ReaderInsight::fromStoredJson(const Json& object) {
  ReaderInsight insight = fromJson(object);
  const Json* flag = record_values::member(object, kFlagKey);
  // toJson writes 0 for a missing percentile, and fromJson would take that 0 as readable and set
  // the flag. A stored false undoes this; a flag that is missing or not a boolean leaves the
  // reading as it is.
  if (flag && flag->is_boolean() && !flag->get<bool>()) {
    insight.hasPercentileMoreThanReaders = false;
    insight.percentileMoreThanReaders = 0;
  }
  return insight;
}

}  // namespace maralen
