#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// One entry of the server's continue-reading list, as the home row shows it
// and as the offline snapshot keeps it.
struct ContinueReadingItem {
  QString id;
  QString title;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> author;
  // 0 to 100.
  int progressPercent = 0;
  bool isBook = false;

  // "id", "title", "thumbnailUrl" and "author" (when present),
  // "progressPercent", "isBook", in this order.
  Json toJson() const;
  // Lenient: every spelling the server has used, a percent from an integer,
  // a real or a text; never fails on an object.
  static ContinueReadingItem fromJson(const Json& object);

  // The percent rule of this record: integers as they are, reals rounded
  // half away from zero, trimmed decimal texts, 0 for anything else;
  // clamped to 0..100.
  static int readPercent(const Json* value);

  bool operator==(const ContinueReadingItem&) const = default;
};

}  // namespace maralen
