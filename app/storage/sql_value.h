#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace maralen {

// A value bound to, or read from, SQLite: NULL, integer, real, text or blob.
// Booleans are stored as the integers 1 and 0.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;
// Values for the "?" placeholders of a statement, in order.
using SqlArgs = std::vector<SqlValue>;
// Column names and values of an insert or update, in column order.
using SqlValueMap = std::vector<std::pair<QString, SqlValue>>;

// One result row; the column names are shared by the rows of one result.
class SqlRow {
 public:
  SqlRow(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}

  const QStringList& columns() const { return *columns_; }
  const std::vector<SqlValue>& values() const { return values_; }
  qsizetype size() const { return qsizetype(values_.size()); }

  // The value of the first column of that name, or null when there is none.
  const SqlValue* find(const QString& column) const;
  SqlValue value(const QString& column) const;

 private:
  std::shared_ptr<const QStringList> columns_;
  std::vector<SqlValue> values_;
};

using SqlRows = std::vector<SqlRow>;

// The outcome of one statement: the rows of a query, the row id of an insert
// (0 when no row was inserted) and the number of rows an insert, update or
// delete changed.
struct SqlResult {
  SqlRows rows;
  qint64 lastInsertId = 0;
  int changes = 0;
};

// A statement to run: its SQL with "?" placeholders and the values for them.
struct SqlStatement {
  enum class Kind { Execute, Query, Insert, Update };
  Kind kind = Kind::Execute;
  QString sql;
  SqlArgs args;
};

namespace sql {
inline bool isNull(const SqlValue& value) {
  return std::holds_alternative<std::monostate>(value);
}
// Integers only.
std::optional<qint64> toInt(const SqlValue& value);
// Reals, and integers converted.
std::optional<double> toDouble(const SqlValue& value);
// Texts only.
std::optional<QString> toText(const SqlValue& value);
std::optional<QByteArray> toBlob(const SqlValue& value);
}  // namespace sql

}  // namespace maralen
