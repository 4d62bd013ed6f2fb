#pragma once

#include "utils/app_error.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <variant>

namespace maralen {

// A stored value: text, 64-bit integer, double, boolean or list of texts.
using KvValue = std::variant<QString, qint64, double, bool, QStringList>;

// The type a typed getter asks a store for.
enum class KvType { String, Int, Double, Bool, StringList };

// The store kept nothing of a write or removal and its old state stands (a
// preferences file that could not be written, a double it cannot hold). The
// typed setters report it as false; every other failure reaches the caller.
class KvNotStored : public AppError {
 public:
  using AppError::AppError;
};

// The key-value store through which the application keeps its preferences
// and cached content. Getters are synchronous and answer nothing for a
// missing key; setters and remove are asynchronous and complete with true,
// with false when the store kept nothing (KvNotStored), or fail with any
// other failure of the store.
//
// A store implements the four core operations; the typed getters and setters
// are built on them once, here. Keys and values are taken by value: they live
// in the coroutine frame for as long as the operation runs.
class KvStore {
 public:
  virtual ~KvStore() = default;

  // Core. `find` gives the value under `key` read as `as`, by the store's own
  // rules for a value stored under another type: a value of type `as`, or
  // nothing. `put` and `erase` fail by throwing, with KvNotStored when the
  // store kept its old state; they never report failure otherwise.
  virtual std::optional<KvValue> find(const QString& key, KvType as) const = 0;
  virtual QCoro::Task<void> put(QString key, KvValue value) = 0;
  virtual QCoro::Task<void> erase(QString key) = 0;
  // A new set of the stored keys; the caller may change it.
  virtual QSet<QString> keys() const = 0;

  std::optional<QString> getString(const QString& key) const { return read<QString>(key, KvType::String); }
  QCoro::Task<bool> setString(QString key, QString value) { return write(std::move(key), std::move(value)); }

  std::optional<qint64> getInt(const QString& key) const { return read<qint64>(key, KvType::Int); }
  QCoro::Task<bool> setInt(QString key, qint64 value) { return write(std::move(key), value); }

  std::optional<double> getDouble(const QString& key) const { return read<double>(key, KvType::Double); }
  QCoro::Task<bool> setDouble(QString key, double value) { return write(std::move(key), value); }

  std::optional<bool> getBool(const QString& key) const { return read<bool>(key, KvType::Bool); }
  QCoro::Task<bool> setBool(QString key, bool value) { return write(std::move(key), value); }

  std::optional<QStringList> getStringList(const QString& key) const {
    return read<QStringList>(key, KvType::StringList);
  }
  QCoro::Task<bool> setStringList(QString key, QStringList value) { return write(std::move(key), std::move(value)); }

  // True once removed, also when the key was missing.
  QCoro::Task<bool> remove(QString key);

  QSet<QString> getKeys() const { return keys(); }

 private:
  template <typename T>
  std::optional<T> read(const QString& key, KvType as) const {
    std::optional<KvValue> value = find(key, as);
    if (T* typed = value ? std::get_if<T>(&*value) : nullptr) return std::move(*typed);
    return std::nullopt;
  }
  QCoro::Task<bool> write(QString key, KvValue value);
};

// Lenient reads of a stored value of any type, shared by the stores that keep
// values of every type side by side (the box and the memory store).
namespace kv {

// The value read as `as` by the functions below; nothing for a missing value.
std::optional<KvValue> readLeniently(const KvValue* value, KvType as);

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
