/*
 * Maps a transfer job to and from its database row. The column names are spelled out in the column
 * list, the reader and the writer, so a new column must be added to all three.
 */
#include "models/transfer_job_model.h"

#include "models/record_values.h"

namespace maralen {

using namespace record_values;

const QStringList& TransferJob::dbColumns() {
  static const QStringList columns{QStringLiteral("id"),        QStringLiteral("type"),      QStringLiteral("bookId"),
                                   QStringLiteral("total"),     QStringLiteral("completed"), QStringLiteral("status"),
                                   QStringLiteral("updatedAt"), QStringLiteral("message")};
  return columns;
}

// Does not fail on odd rows: unreadable counts and times become 0, missing ids and types become
// empty, and a missing status becomes running.
TransferJob TransferJob::fromDbMap(const SqlRow& row) {
  auto value = [&row](const char* column) { return row.value(QString::fromLatin1(column)); };
  TransferJob job;
  job.id = columnText(value("id")).value_or(QString());
  job.type = columnText(value("type")).value_or(QString());
  job.bookId = columnText(value("bookId"));
  job.total = columnInt(value("total"));
  job.completed = columnInt(value("completed"));
  // The status text is kept as stored, without checking it against the known names.
  job.status = columnText(value("status")).value_or(QString::fromLatin1(kRunning));
  job.updatedAt = columnInt(value("updatedAt"));
  job.message = columnText(value("message"));
  return job;
}

SqlValueMap TransferJob::toDbMap() const {
  // An absent text is stored as a default-built SqlValue rather than as an empty string.
  auto optional = [](const std::optional<QString>& text) { return text ? SqlValue(*text) : SqlValue(); };
  return {
      {QStringLiteral("id"), id},
      {QStringLiteral("type"), type},
      {QStringLiteral("bookId"), optional(bookId)},
      {QStringLiteral("total"), total},
      {QStringLiteral("completed"), completed},
      {QStringLiteral("status"), status},
      {QStringLiteral("updatedAt"), updatedAt},
      {QStringLiteral("message"), optional(message)},
  };
}

}  // namespace maralen
