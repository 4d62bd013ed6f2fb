#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace maralen {

// How many pages book mode cut a book into last, under "total_pages_<id>";
// the bookshelf shows read pages against it.
class BookPageCountStore {
 public:
  static constexpr const char* kPrefix = "total_pages_";

  static QString keyFor(const QString& bookId);
  // A count below 1 is not stored. Raises AppError when the store keeps
  // nothing.
  static QCoro::Task<void> save(QString bookId, qint64 pageCount);
  static QCoro::Task<std::optional<qint64>> load(QString bookId);
};

}  // namespace maralen
