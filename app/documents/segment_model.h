#pragma once

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace maralen {

// The style of a segment: from a style object or a CSS declaration string.
struct SegmentStyle {
  std::optional<QString> alignment;
  std::optional<QString> direction;  // "rtl" means right to left
  std::optional<QString> cssClass;
  std::optional<double> lineHeight;
  std::optional<QString> textIndent;

  // Raises FormatError when a field of a style object has the wrong kind.
  static SegmentStyle fromJson(const Json& value);
  SegmentStyle copyWith(const std::optional<QString>& newCssClass) const;
  Qt::LayoutDirection textDirection() const;

  bool operator==(const SegmentStyle&) const = default;
};

struct Sentence {
  qint64 index = 0;
  QString text;
  std::optional<QString> html;

  // Raises FormatError when "index" is not an integer or "text"/"html" is not
  // a string.
  static Sentence fromJson(const Json& object);

  bool operator==(const Sentence&) const = default;
};

// The book a book-card segment links to.
struct BookCardData {
  std::optional<QString> id;
  std::optional<QString> title;
  std::optional<QString> author;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> description;
  std::optional<QString> subtitle;

  static BookCardData fromJson(const Json& object);
  bool isEmpty() const;

  // Cleans the cover address read from a card: by default the network URL
  // sanitizer with the primary server as base (relative paths onto the
  // primary server and the like). Tests may install another (defined in the
  // test support library); null restores the default.
  using UrlSanitizer = std::function<std::optional<QString>(const QString& raw)>;
  static void setThumbnailUrlSanitizer(UrlSanitizer sanitizer);
  // The application context's slot behind it.
  struct ThumbnailSanitizer {
    UrlSanitizer sanitize;
  };

  bool operator==(const BookCardData&) const = default;
};

// The fields copyWith may replace; an unset field keeps its value.
struct SegmentChanges {
  std::optional<QString> text;
  std::optional<QString> html;
  std::optional<QString> url;
  std::optional<QString> editedText;
  std::optional<QString> editedBy;
  std::optional<QString> editedAt;
  std::optional<bool> isUnderlined;
};

// One paragraph, heading, image, video, table, divider or book card of a
// document: a read model. Documents are written back from their raw JSON
// objects, never from this record, so that keys it does not know survive.
struct Segment {
  QString type = QStringLiteral("unknown");
  qint64 index = -1;
  std::optional<QString> text;
  std::optional<QString> html;
  std::optional<QString> url;  // the media reference
  std::optional<QString> source;
  std::optional<SegmentStyle> style;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> displayWidth;
  std::optional<double> displayHeight;
  std::optional<QList<QStringList>> data;  // table rows
  std::shared_ptr<const Json> parts;       // the decoded "parts" list, shared
  std::optional<qint64> level;
  std::optional<QList<Sentence>> sentences;
  std::optional<QString> editedText;
  std::optional<QString> editedBy;
  std::optional<QString> editedAt;
  bool isUnderlined = false;
  std::optional<BookCardData> book;

  // Raises FormatError when a value has the wrong JSON kind ("type", "text",
  // "html" or "class" not a string, "index" or "level" not an integer, and
  // the like); a document holding such a segment is unreadable.
  static Segment fromJson(const Json& object);
  Segment copyWith(const SegmentChanges& changes) const;

  QString baseType() const;
  bool isParagraph() const;
  bool isHeading() const;
  bool isTable() const;
  bool isVideo() const;
  bool isImage() const;
  bool isBookCard() const;
  bool isDivider() const;
  bool hasTag(const QString& name) const;
  // Distinct tag names in order of discovery: the type's tokens, the leading
  // tags of the texts, then the base type itself when it names a tag.
  QStringList specialTags() const;
  std::optional<QString> imagePath() const;
  QString fullText() const;
  bool hasEditedText() const;
};

// A whole segment document: a JSON array of segment objects, or an object
// whose "segments" holds that array beside keys of its own. The segment
// objects are kept as read (key order, number kinds, unknown keys) beside
// their records; writing puts them back into the outer value unchanged.
struct SegmentDocument {
  // The outer value as read; for an object its "segments" list is held in
  // rawSegments instead (the key keeps its place).
  Json root;
  bool isArray = false;
  std::vector<Json> rawSegments;  // the segment objects, in document order
  QList<Segment> segments;        // parallel to rawSegments

  // Raises FormatError for text that is not JSON, nests too deeply, has no
  // segment list, or holds a segment with values of the wrong kind.
  static SegmentDocument fromJsonText(const QByteArray& utf8);
  static SegmentDocument fromJson(Json document);
  Json toJson() const;
  QByteArray toJsonText() const;
};

}  // namespace maralen
