#pragma once

#include "models/record_values.h"
#include "utils/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace maralen {

// The local record of what the reader did with articles: one remembered
// action, the liked and saved list entries, and the profile's summary.

// The percent rule of the local record: integers as they are, reals
// rounded half away from zero, trimmed decimal texts; none for anything else
// or a text that does not read. `clamp` holds the result to 0..100.
std::optional<qint64> readLocalPercent(const Json* value, bool clamp = true);
// The first present (not null) member of `metadata` under `keys`, read with
// the percent rule; none for no metadata.
std::optional<qint64> readMetadataPercent(const std::optional<Json>& metadata);

struct ArticleActionMemory {
  QString articleId;
  // Lower case: "open", "like", "dislike", "save", "unsave", "share", ...
  QString action;
  QString articleTitle;
  std::optional<QString> reason;
  RecordDateTime happenedAtUtc{0, true};
  // A JSON object: read percent, seconds, segments and the like.
  std::optional<Json> metadata;

  // "articleId", "action", "articleTitle", "reason" (null for none),
  // "happenedAtUtc", and "metadata" when it has members.
  Json toJson() const;
  static ArticleActionMemory fromJson(const Json& object);

  std::optional<qint64> readPercent() const;
  std::optional<qint64> totalSegments() const;
  std::optional<qint64> readSegments() const;
  std::optional<qint64> readSeconds() const;
  // The label shown for the action; an action without one is shown as it is.
  QString actionLabel() const;

  bool operator==(const ArticleActionMemory&) const = default;
};

struct LikedArticleEntry {
  QString articleId;
  QString articleTitle;
  RecordDateTime likedAtUtc{0, true};
  // 0 to 100.
  std::optional<qint64> readPercent;
  std::optional<Json> metadata;

  // "articleId", "articleTitle", "likedAtUtc", and "readPercent" and
  // "metadata" when present.
  Json toJson() const;
  static LikedArticleEntry fromJson(const Json& object);

  bool operator==(const LikedArticleEntry&) const = default;
};

struct SavedArticleEntry {
  QString articleId;
  QString articleTitle;
  RecordDateTime savedAtUtc{0, true};
  std::optional<qint64> readPercent;
  std::optional<Json> metadata;

  // As LikedArticleEntry, with "savedAtUtc".
  Json toJson() const;
  static SavedArticleEntry fromJson(const Json& object);

  bool operator==(const SavedArticleEntry&) const = default;
};

// The profile's summary of the local record.
struct ArticleActionSnapshot {
  qint64 likedCount = 0;
  qint64 savedCount = 0;
  qint64 readCount = 0;
  // Newest first, one per article, at most 8.
  QList<ArticleActionMemory> recentActions;

  bool operator==(const ArticleActionSnapshot&) const = default;
};

}  // namespace maralen
