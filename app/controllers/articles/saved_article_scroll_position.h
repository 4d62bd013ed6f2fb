#pragma once

#include "utils/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace maralen {

// Where the reader left an article, as stored in the preferences: the offset
// as a share of the scroll range and in logical pixels. Either may be
// missing; a ratio is always within 0..1 and an offset never negative.
struct SavedArticleScrollPosition {
  std::optional<double> ratio;
  std::optional<double> offset;

  // The stored text: a JSON object with "ratio" and/or "offset", a bare
  // JSON number or a decimal text (a ratio). Anything else, or an object
  // with neither key, gives none.
  static std::optional<SavedArticleScrollPosition> parse(const QString& text);
  // {"ratio", "offset" (each when known), "savedAtUtc"}.
  QString toJsonString(const QDateTime& savedAtUtc) const;
  // A number as it is, an integer converted, a text trimmed and parsed;
  // anything else (and NaN or infinities) none.
  static std::optional<double> parseDouble(const Json& value);

  bool operator==(const SavedArticleScrollPosition&) const = default;
};

}  // namespace maralen
