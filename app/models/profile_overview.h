#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// The profile's counters about the signed-in user and the AI request quota
// the server reports.
struct ProfileOverview {
  // The preference that holds the last overview, with the id of the user it
  // belongs to.
  static constexpr const char* kCacheKey = "profile.overview.cache.v1";

  qint64 purchasedCourseCount = 0;
  qint64 purchasedBookCount = 0;
  qint64 readingBookCount = 0;
  qint64 likedCount = 0;
  qint64 favoritedCount = 0;
  std::optional<qint64> deepSeekLimit;
  std::optional<qint64> deepSeekRemaining;
  // The server's usage report, whole; always an object when present.
  std::optional<Json> deepSeekRaw;

  // "purchasedCourseCount", "purchasedBookCount", "readingBookCount",
  // "likedCount", "favoritedCount", "deepSeekLimit", "deepSeekRemaining",
  // "deepSeekRaw", in this order; absent values as null.
  Json toJson() const;
  // Each field from its camel-case key, else its snake-case one; unknown
  // keys are ignored and unreadable counters are 0. Never fails.
  static ProfileOverview fromJson(const Json& object);

  // Integers as they are, reals rounded half away from zero (clamped to the
  // 64-bit range), texts trimmed and read as integers; anything else 0.
  static qint64 parseInt(const Json& value);
  // The same, with none for what does not read.
  static std::optional<qint64> parseNullableInt(const Json& value);

  bool operator==(const ProfileOverview&) const = default;
};

}  // namespace maralen
