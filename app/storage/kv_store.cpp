/*
 * Turns the throwing put and erase into calls that answer true or false, and converts stored
 * values to the type a reader asks for. readLeniently picks the converter. The number converters
 * take a number directly where they can and otherwise parse the value's text, while booleans and
 * lists are given only when stored as such.
 */
#include "storage/kv_store.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace maralen {

QCoro::Task<bool> KvStore::write(QString key, KvValue value) {
  try {
    co_await put(std::move(key), std::move(value));
  } catch (const KvNotStored&) {
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> KvStore::remove(QString key) {
  try {
    co_await erase(std::move(key));
  } catch (const KvNotStored&) {
    co_return false;
  }
  co_return true;
}

}  // namespace maralen

namespace maralen::kv {
namespace {

QString doubleText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // Shortest form drops the fraction of a whole number, so 3.0 arrives as "3" and leaves as "3.0";
  // text with an exponent is left alone.
  if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
  return text;
}

}  // namespace

QString textOf(const KvValue& value) {
  struct Visitor {
    QString operator()(const QString& text) const { return text; }
    QString operator()(qint64 number) const { return QString::number(number); }
    QString operator()(double number) const { return doubleText(number); }
    QString operator()(bool flag) const { return flag ? QStringLiteral("true") : QStringLiteral("false"); }
    QString operator()(const QStringList& list) const { return u'[' + list.join(QStringLiteral(", ")) + u']'; }
  };
  return std::visit(Visitor{}, value);
}

std::optional<qint64> parseDecimalInt(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
  const QString trimmed = text.trimmed();
  if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  // The pattern has no length limit, so "9223372036854775808" matches but overflows here and gives
  // nothing, while " 42 " gives 42.
  const qint64 number = trimmed.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return number;
}

std::optional<double> parseDecimalNumber(const QString& text) {
  // Admits "5.", ".5" and "1e3", but not "NaN", "Infinity" or grouped digits such as "1,000".
  static const QRegularExpression pattern(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  const QString trimmed = text.trimmed();
  if (!pattern.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const double number = QLocale::c().toDouble(trimmed, &ok);
  if (!ok) return std::nullopt;
  return number;
}

std::optional<qint64> intOf(const KvValue& value) {
  if (const auto* number = std::get_if<qint64>(&value)) return *number;
  // A stored double does not become an integer, even a whole one: 3.0 turns into "3.0", and the
  // point fails the pattern.
  return parseDecimalInt(textOf(value));
}

std::optional<double> doubleOf(const KvValue& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  // Converted directly rather than through text; integers beyond 2^53 may be rounded.
  if (const auto* number = std::get_if<qint64>(&value)) return double(*number);
  return parseDecimalNumber(textOf(value));
}

std::optional<bool> boolOf(const KvValue& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  return std::nullopt;
}

std::optional<QStringList> stringListOf(const KvValue& value) {
  if (const auto* list = std::get_if<QStringList>(&value)) return *list;
  return std::nullopt;
}

std::optional<KvValue> readLeniently(const KvValue* value, KvType as) {
  if (!value) return std::nullopt;
  switch (as) {
    case KvType::String: return textOf(*value);
    // An empty converter result stays empty when widened to the return type, so a failed
    // conversion looks the same as a missing key.
    case KvType::Int: return intOf(*value);
    case KvType::Double: return doubleOf(*value);
    case KvType::Bool: return boolOf(*value);
    case KvType::StringList: return stringListOf(*value);
  }
  return std::nullopt;
}

}  // namespace maralen::kv
