/*
 * Reads and writes the stored text of an article's reading position. Reading tries JSON first and
 * falls back to a plain decimal only when the text is no JSON at all. Every number then passes a
 * finiteness check and is forced into its range before it lands in the struct.
 */
#include "controllers/articles/saved_article_scroll_position.h"

#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

std::optional<double> finite(double value) {
  // std::clamp hands a NaN back unchanged, so without this test a NaN could get into the ratio in
  // spite of its 0..1 range.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> readDecimal(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return finite(value);
}

}  // namespace

std::optional<double> SavedArticleScrollPosition::parseDouble(const Json& value) {
  if (value.is_number_float()) return finite(value.get<double>());
  if (value.is_number_integer()) return double(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return double(value.get<std::uint64_t>());
  if (value.is_string()) return readDecimal(fromStd(value.get<std::string>()));
  return std::nullopt;
}

std::optional<SavedArticleScrollPosition> SavedArticleScrollPosition::parse(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  Json decoded;
  bool isJson = true;
  try {
    decoded = parseJsonBounded(trimmed);
  } catch (const FormatError&) {
    isJson = false;
  }
  // Catches decimals that JSON forbids: ".5" has no digit before the point, fails above and gives
  // the ratio 0.5 here.
  if (!isJson) {
    const std::optional<double> ratio = readDecimal(trimmed);
    if (!ratio) return std::nullopt;
    return SavedArticleScrollPosition{std::clamp(*ratio, 0.0, 1.0), std::nullopt};
  }
  if (decoded.is_object()) {
    SavedArticleScrollPosition position;
    // A value that can't be read leaves its own field empty without spoiling the other. {"ratio":
    // 1.4, "offset": "-3"} gives ratio 1.0 and offset 0.0.
    if (const auto it = decoded.find("ratio"); it != decoded.end())
      if (const std::optional<double> ratio = parseDouble(*it)) position.ratio = std::clamp(*ratio, 0.0, 1.0);
    if (const auto it = decoded.find("offset"); it != decoded.end())
      if (const std::optional<double> offset = parseDouble(*it)) position.offset = std::max(0.0, *offset);
    if (!position.ratio && !position.offset) return std::nullopt;
    return position;
  }
  if (decoded.is_number()) {
    const std::optional<double> ratio = parseDouble(decoded);
    if (!ratio) return std::nullopt;
    return SavedArticleScrollPosition{std::clamp(*ratio, 0.0, 1.0), std::nullopt};
  }
  return std::nullopt;
}

QString SavedArticleScrollPosition::toJsonString(const QDateTime& savedAtUtc) const {
  Json object = Json::object();
  if (ratio) object["ratio"] = *ratio;
  if (offset) object["offset"] = *offset;
  // parse ignores this key, so the time does not survive a round trip.
  object["savedAtUtc"] = toStd(savedAtUtc.toUTC().toString(Qt::ISODateWithMs));
  return fromStd(object.dump());
}

}  // namespace maralen
