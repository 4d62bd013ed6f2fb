#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <variant>

namespace maralen {

// A stored value: text, 64-bit integer, double, boolean or list of texts.
using KvValue = std::variant<QString, qint64, double, bool, QStringList>;

// The key-value store through which the application keeps its preferences
// and cached content. Getters are synchronous and answer nothing for a
// missing key; setters and remove are asynchronous and complete with a
// success flag (or fail with the store's failure).
//
// Keys and values are taken by value: they live in the coroutine frame for
// as long as the operation runs.
class KvStore {
 public:
  virtual ~KvStore() = default;

  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual QCoro::Task<bool> setString(QString key, QString value) = 0;

  virtual std::optional<qint64> getInt(const QString& key) const = 0;
  virtual QCoro::Task<bool> setInt(QString key, qint64 value) = 0;

  virtual std::optional<double> getDouble(const QString& key) const = 0;
  virtual QCoro::Task<bool> setDouble(QString key, double value) = 0;

  virtual std::optional<bool> getBool(const QString& key) const = 0;
  virtual QCoro::Task<bool> setBool(QString key, bool value) = 0;

  virtual std::optional<QStringList> getStringList(const QString& key) const = 0;
  virtual QCoro::Task<bool> setStringList(QString key, QStringList value) = 0;

  virtual QCoro::Task<bool> remove(QString key) = 0;

  // A new set of the stored keys; the caller may change it.
  virtual QSet<QString> getKeys() const = 0;
};

// Lenient reads of a stored value of any type, shared by the stores that keep
// values of every type side by side (the box and the memory store).
namespace kv {

// Text form of any value: texts unchanged, integers in decimal, doubles in
// their shortest round-trip form with at least one decimal ("3.0"), booleans
// as "true"/"false", lists as "[a, b]".
QString textOf(const KvValue& value);
// Integers unchanged; otherwise the text form parsed as a decimal integer.
std::optional<qint64> intOf(const KvValue& value);
// Doubles unchanged, integers converted; otherwise the text form parsed as a
// decimal number.
std::optional<double> doubleOf(const KvValue& value);
// Booleans only.
std::optional<bool> boolOf(const KvValue& value);
// Lists only.
std::optional<QStringList> stringListOf(const KvValue& value);

// Strict decimal parsing of a text (surrounding white space allowed).
std::optional<qint64> parseDecimalInt(const QString& text);
std::optional<double> parseDecimalNumber(const QString& text);

}  // namespace kv
}  // namespace maralen
