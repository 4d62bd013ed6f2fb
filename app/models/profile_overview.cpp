/*
 * Reads the profile counters from a JSON object that may use either of two key styles, and writes
 * them back under the camel-case keys. Plain counters fall to 0 when missing or unreadable,
 * whereas the quota figures stay absent, so that "unknown" differs from "none left". Both kinds go
 * through the same number reading, which saturates large numbers.
 */
#include "models/profile_overview.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace maralen {
namespace {

Json nullable(const std::optional<qint64>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The first of the keys whose value is present and not null.
const Json* firstOf(const Json& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const auto it = object.find(std::string(key));
    // A null under the camel-case key lets the snake-case key take over, but an unreadable value
    // does not: "likedCount": "abc" beside "liked_count": 5 gives 0. The pointer refers into the
    // object and lives no longer than it.
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

qint64 roundedToInt64(double value) {
  // 2^63 is exactly representable; anything at or past it is clamped.
  constexpr double kLimit = 9223372036854775808.0;
  // The largest qint64 has no exact double and would round up to 2^63, so the test is against that
  // limit. Callers must rule out NaN, which would pass both comparisons.
  if (value >= kLimit) return std::numeric_limits<qint64>::max();
  if (value <= -kLimit) return std::numeric_limits<qint64>::min();
  // std::round rounds halves away from zero.
  return qint64(std::round(value));
}

}  // namespace

std::optional<qint64> ProfileOverview::parseNullableInt(const Json& value) {
  // Must come before the integer test, which is also true for unsigned numbers; reading a value
  // above the qint64 range as signed would wrap it to a negative.
  if (value.is_number_unsigned()) {
    const quint64 unsignedValue = value.get<quint64>();
    return unsignedValue > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                       : qint64(unsignedValue);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) {
    const double real = value.get<double>();
    if (!std::isfinite(real)) return std::nullopt;
    return roundedToInt64(real);
  }
  if (value.is_string()) {
    bool ok = false;
    // The whole text must be an integer within range: " 42 " gives 42, but "4.5" gives none. A
    // text too large is also none, while a number too large is clamped.
    const qint64 parsed = fromStd(value.get_ref<const std::string&>()).trimmed().toLongLong(&ok);
    if (ok) return parsed;
  }
  return std::nullopt;
}

qint64 ProfileOverview::parseInt(const Json& value) {
  return parseNullableInt(value).value_or(0);
}

Json ProfileOverview::toJson() const {
  Json out = Json::object();
  out["purchasedCourseCount"] = purchasedCourseCount;
  out["purchasedBookCount"] = purchasedBookCount;
  out["readingBookCount"] = readingBookCount;
  out["likedCount"] = likedCount;
  out["favoritedCount"] = favoritedCount;
  out["deepSeekLimit"] = nullable(deepSeekLimit);
  out["deepSeekRemaining"] = nullable(deepSeekRemaining);
  // Null is read back by fromJson as absent, so an overview without a usage report survives being
  // written and read.
  out["deepSeekRaw"] = deepSeekRaw ? *deepSeekRaw : Json(nullptr);
  return out;
}

ProfileOverview ProfileOverview::fromJson(const Json& object) {
  ProfileOverview overview;
  if (!object.is_object()) return overview;
  const auto count = [&](std::string_view camel, std::string_view snake) -> qint64 {
    const Json* value = firstOf(object, {camel, snake});
    return value ? parseInt(*value) : 0;
  };
  const auto optionalCount = [&](std::string_view camel, std::string_view snake) -> std::optional<qint64> {
    const Json* value = firstOf(object, {camel, snake});
    return value ? parseNullableInt(*value) : std::nullopt;
  };
  overview.purchasedCourseCount = count("purchasedCourseCount", "purchased_course_count");
  overview.purchasedBookCount = count("purchasedBookCount", "purchased_book_count");
  overview.readingBookCount = count("readingBookCount", "reading_book_count");
  overview.likedCount = count("likedCount", "liked_count");
  overview.favoritedCount = count("favoritedCount", "favorited_count");
  overview.deepSeekLimit = optionalCount("deepSeekLimit", "deep_seek_limit");
  overview.deepSeekRemaining = optionalCount("deepSeekRemaining", "deep_seek_remaining");
  // Looked up under the camel-case key only; anything but an object is left out, which keeps the
  // field an object whenever it is set.
  if (const auto raw = object.find("deepSeekRaw"); raw != object.end() && raw->is_object()) overview.deepSeekRaw = *raw;
  return overview;
}

}  // namespace maralen
