#pragma once

#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// One bookmark of a book. The stored form is a compact JSON object per
// bookmark, keys in the order "pageNumber", "scrollPosition", "title",
// "note"; the scroll position is written as a floating-point literal so
// that it reads back as one.
struct BookmarkModel {
  // 0 for every bookmark the reader makes; kept in the stored form.
  qint64 pageNumber = 0;
  // The scroll-mode offset in logical pixels when the bookmark was made.
  std::optional<double> scrollPosition;
  QString title;
  std::optional<QString> note;

  // Raises FormatError for a value that is not an object, or a
  // "pageNumber", "title" or "note" of another kind. A "scrollPosition"
  // that is not a floating-point number (an integer, a string) is no
  // position.
  static BookmarkModel fromJson(const Json& object);
  Json toJson() const;

  // One stored string; nullopt when it is not a readable bookmark.
  static std::optional<BookmarkModel> decode(const QString& stored);
  QString encode() const;

  bool operator==(const BookmarkModel&) const = default;
};

}  // namespace maralen
