#pragma once

#include "models/book_category.h"
#include "models/record_values.h"
#include "storage/sql_value.h"
#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// The fields BookModel::copyWith may replace; an unset field keeps its
// value, so a copy cannot clear a field.
struct BookChanges {
  std::optional<BookCategory> category;
  std::optional<QString> coverUrl;
  std::optional<QString> createdAt;
  std::optional<QString> fileUrl;
  std::optional<bool> isDownloaded;
  std::optional<QString> lastDownloadDate;
  std::optional<QString> localCoverPath;
  std::optional<QString> localFilePath;
  std::optional<QString> publishDate;
  std::optional<double> readingProgress;
  std::optional<QString> thumbnailUrl;
};

// One book of the catalogue with its state on this machine. Field names are
// also the keys of toJson; all but `category`, `slug` and `appDisplayName`
// are columns of the books table. `isDownloaded` and `readingProgress` are
// changed in place by the record's holders; every other change makes a new
// record with copyWith.
struct BookModel {
  QString id;
  QString title;
  std::optional<QString> categoryId;
  std::optional<BookCategory> category;
  // Lower-case ASCII letters, digits and single hyphens.
  std::optional<QString> slug;
  std::optional<QString> appDisplayName;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> coverUrl;
  std::optional<QString> localCoverPath;
  std::optional<QString> fileUrl;
  std::optional<QString> localFilePath;
  // Epoch milliseconds of the last change on the server.
  qint64 updatedAt = 0;
  bool deleted = false;
  bool isActive = true;
  std::optional<QString> author;
  // Exactly as received: ISO-8601 text or a number as text.
  QString createdAt;
  std::optional<QString> publishDate;
  std::optional<QString> bookSegmentsPath;
  std::optional<QString> timelineJsonPath;
  std::optional<QString> audioBookPath;
  QStringList imagePaths;
  qint64 downloadStatus = 0;
  // 1 marks a book the reader is in the middle of.
  qint64 readingStatus = 0;
  std::optional<QString> lastDownloadDate;
  qint64 progressPercentage = 0;
  std::optional<QString> lastReadDate;
  std::optional<QString> description;
  bool isDownloaded = false;
  // 0 to 1.
  double readingProgress = 0;

  static constexpr int kJsonKeyCount = 29;
  static constexpr int kDbColumnCount = 26;

  // Reads a server record (with its many key spellings) or a snapshot
  // record (toJson output). A value of the wrong kind raises FormatError
  // naming the key. A server's record never sets `localCoverPath`,
  // `localFilePath` or `isDownloaded`: those keys are ignored.
  static BookModel fromJson(const Json& object, RecordOrigin origin = RecordOrigin::Server);
  // The 29 keys in field order; absent values are null.
  Json toJson() const;

  // Never fails on a value's kind: texts and defaults stand in.
  static BookModel fromDbMap(const SqlRow& row);
  // The 26 columns of the books table in their order.
  SqlValueMap toDbMap() const;
  static const QStringList& dbColumns();

  BookModel copyWith(const BookChanges& changes) const;

  // The instant books are ordered by, newest first: `createdAt` read as
  // milliseconds, else `publishDate`, else `updatedAt`.
  qint64 createdDateMillis() const;
  // The thumbnail, else the cover, as an absolute address on the primary
  // server; "" when there is none.
  QString getValidThumbnailUrl() const;

  bool operator==(const BookModel&) const = default;
};

namespace book_json {
// The creation keys of a book, in the order they are tried.
std::optional<QString> createdAtOf(const Json& object);
std::optional<QString> publishDateOf(const Json& object);
// The last change in milliseconds, tried over the change keys, then the
// creation keys, then the publication keys; 0 when none reads.
qint64 updatedAtOf(const Json& object);
// The slug of a value: a "books/<slug>" path segment, else the last path
// segment, normalised; nothing when nothing remains.
std::optional<QString> extractSlug(const std::optional<QString>& value);
std::optional<QString> normalizeSlug(const QString& text);
// The millisecond ordering instant of the fields as read.
qint64 createdDateMillis(const QString& createdAt, const std::optional<QString>& publishDate, qint64 updatedAt);
}  // namespace book_json

}  // namespace maralen
