#pragma once

#include "storage/sql_value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// One background transfer the bookshelf shows, such as the download of a
// book's images. Field names are also the columns of the transfer_jobs
// table.
struct TransferJob {
  static constexpr const char* kRunning = "running";
  static constexpr const char* kStalled = "stalled";
  static constexpr const char* kFailed = "failed";
  static constexpr const char* kCompleted = "completed";

  QString id;
  // "book_images" for a book's images.
  QString type;
  std::optional<QString> bookId;
  qint64 total = 0;
  qint64 completed = 0;
  QString status = QString::fromLatin1(kRunning);
  // Epoch milliseconds of the last change.
  qint64 updatedAt = 0;
  std::optional<QString> message;

  bool isStalled() const { return status == QLatin1String(kStalled); }
  bool isFailed() const { return status == QLatin1String(kFailed); }

  static TransferJob fromDbMap(const SqlRow& row);
  // The 8 columns in field order.
  SqlValueMap toDbMap() const;
  static const QStringList& dbColumns();

  bool operator==(const TransferJob&) const = default;
};

}  // namespace maralen
