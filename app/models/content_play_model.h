#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// What the server answers for playing one lesson: the address to play and
// the whole answer for the readers that need more of it.
struct ContentPlayModel {
  std::optional<QString> playUrl;
  Json raw = Json::object();

  // Never raises for an object; anything else gives an empty model.
  static ContentPlayModel fromJson(const Json& object);
  // The first absolute address (one beginning "http") anywhere in `value`,
  // cleaned: keys naming "play" or "source" first, then "url" or "path",
  // then the rest, at every depth.
  static std::optional<QString> findUrlRecursively(const Json& value);

  bool operator==(const ContentPlayModel&) const = default;
};

}  // namespace maralen
