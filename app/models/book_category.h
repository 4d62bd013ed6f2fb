#pragma once

#include "models/record_values.h"
#include "storage/sql_value.h"
#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

// One category of the book catalogue. Field names are also its JSON keys
// and its database columns.
struct BookCategory {
  static constexpr const char* kDefaultIcon = "fas fa-book";
  static constexpr const char* kDefaultColor = "#0d6efd";

  QString id;
  QString name;
  std::optional<QString> description;
  QString icon = QString::fromLatin1(kDefaultIcon);
  std::optional<QString> iconUrl;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> coverUrl;
  std::optional<QString> localCoverPath;
  QString color = QString::fromLatin1(kDefaultColor);
  qint64 displayOrder = 0;
  bool isActive = true;
  RecordDateTime createdAt;
  std::optional<qint64> bookCount;
  // Epoch milliseconds, or the server's version number, of the last change.
  qint64 updatedAt = 0;
  bool deleted = false;

  // Reads leniently: texts from any scalar, numbers from texts, defaults for
  // what is missing. A failure (`object` not an object) is logged with the
  // object and raised again. A server's record has no local cover path.
  static BookCategory fromJson(const Json& object, RecordOrigin origin = RecordOrigin::Server);
  // The 15 keys in field order.
  Json toJson() const;

  static BookCategory fromDbMap(const SqlRow& row);
  // The 15 columns in field order.
  SqlValueMap toDbMap() const;

  bool operator==(const BookCategory&) const = default;
};

}  // namespace maralen
