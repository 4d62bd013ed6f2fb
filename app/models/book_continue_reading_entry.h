#pragma once

#include "models/book_model.h"
#include "utils/json.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace maralen {

// One book of a reader's continue-reading list.
struct BookContinueReadingEntry {
  BookModel book;
  // 0 to 1.
  double progress = 0;
  // UTC, to the millisecond.
  QDateTime lastReadAt;

  // {"book": BookModel::toJson, "progress": number, "lastReadAt": ISO-8601
  // UTC}.
  Json toJson() const;
  QString toText() const;
  // Raises FormatError for anything but an object whose "progress" is a
  // finite number (clamped to 0..1), whose "book" is an object that reads
  // as a book and whose "lastReadAt" is a text that reads as an instant.
  static BookContinueReadingEntry fromJson(const Json& object);
  // None for text that does not decode as an entry.
  static std::optional<BookContinueReadingEntry> fromText(const QString& text);

  bool operator==(const BookContinueReadingEntry&) const = default;
};

}  // namespace maralen
