#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// One course of the user's own list. The profile only counts them; the
// server's object is kept whole for the screens that show more.
struct Course {
  std::optional<QString> id;
  std::optional<QString> title;
  Json raw = Json::object();

  // From a course object; raises FormatError for anything else.
  static Course fromJson(const Json& object);

  bool operator==(const Course&) const = default;
};

}  // namespace maralen
