#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// The reader's personal insight: full reads of the last 30 days, how many
// readers they read more than, a motivating line and their save and like
// counts.
struct ReaderInsight {
  qint64 fullReadsLast30Days = 0;
  // 0 when the server gave none.
  double percentileMoreThanReaders = 0;
  // Whether the server gave a readable percentile.
  bool hasPercentileMoreThanReaders = false;
  QString motivationMessage;
  qint64 savedCount = 0;
  qint64 likesCount = 0;

  // The six fields, in this order.
  Json toJson() const;
  // A server answer: each key in lower camel case, else with its first
  // letter raised; the flag says whether the percentile was readable.
  static ReaderInsight fromJson(const Json& object);
  // What toJson wrote: read as an answer, but a stored
  // "hasPercentileMoreThanReaders" of false stands, so an insight without a
  // percentile stays without one across a restart.
  static ReaderInsight fromStoredJson(const Json& object);

  // The integer rule of the insight: integers as they are, reals cut toward
  // zero, trimmed decimal texts; 0 for anything else.
  static qint64 readInt(const Json* value);
  // Reals as they are, integers converted, trimmed decimal texts; none for
  // anything else.
  static std::optional<double> readPercentile(const Json* value);

  bool operator==(const ReaderInsight&) const = default;
};

}  // namespace maralen
