/*
 * Looks up row values by column name and reads them as C++ types. The converters answer nullopt on
 * a type mismatch, NULL included, instead of parsing or rounding.
 */
#include "storage/sql_value.h"

namespace maralen {

const SqlValue* SqlRow::find(const QString& column) const {
  // The match is case-sensitive. The second bound covers a row with fewer values than column
  // names.
  const qsizetype index = columns_->indexOf(column);
  if (index < 0 || index >= qsizetype(values_.size())) return nullptr;
  return &values_[size_t(index)];
}

SqlValue SqlRow::value(const QString& column) const {
  const SqlValue* found = find(column);
  // A missing column and a stored NULL look the same here; use find to tell them apart.
  return found ? *found : SqlValue();
}

namespace sql {

std::optional<qint64> toInt(const SqlValue& value) {
  if (const auto* number = std::get_if<qint64>(&value)) return *number;
  return std::nullopt;
}

std::optional<double> toDouble(const SqlValue& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  // Integers beyond 2^53 may lose their last digits in a double.
  if (const auto* number = std::get_if<qint64>(&value)) return double(*number);
  return std::nullopt;
}

std::optional<QString> toText(const SqlValue& value) {
  if (const auto* text = std::get_if<QString>(&value)) return *text;
  return std::nullopt;
}

std::optional<QByteArray> toBlob(const SqlValue& value) {
  if (const auto* blob = std::get_if<QByteArray>(&value)) return *blob;
  return std::nullopt;
}

}  // namespace sql
}  // namespace maralen
