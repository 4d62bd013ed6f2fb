#pragma once

#include "storage/sql_value.h"
#include "utils/json.h"

#include <QString>

#include <optional>
#include <span>
#include <string_view>

namespace maralen {

// Where a record's JSON comes from. The server's records never carry this
// machine's state: paths of local files and the downloaded flag are taken
// only from the application's own snapshot, so that no server answer can
// point the application at a file of its choosing.
enum class RecordOrigin { Server, Snapshot };

// An instant to the microsecond, as the server writes it, and whether it was
// given in UTC or in local time (local times are written back without a
// zone, UTC ones with "Z").
struct RecordDateTime {
  qint64 microsSinceEpoch = 0;
  bool isUtc = true;

  // ISO-8601: a date ("2024-05-01" or "20240501"), optionally followed by
  // "T" or a space and a time ("10:30", "10:30:15", "10:30:15.123456"),
  // optionally followed by "Z" or a numeric offset. Without a zone the time
  // is local (the clock's time zone). Nothing for any other text or an
  // impossible date.
  static std::optional<RecordDateTime> parseIso(const QString& text);
  // The current local time.
  static RecordDateTime nowLocal();

  // Rounded down.
  qint64 millisSinceEpoch() const;
  // "2024-05-01T10:30:15.123", with three more digits when the microseconds
  // are not zero, and "Z" for a UTC value.
  QString toIso() const;

  bool operator==(const RecordDateTime&) const = default;
};

// Readers of JSON values and database columns shared by the book records.
namespace record_values {

// Keys tried in order.
using KeyList = std::span<const std::string_view>;

// The member when present and not null.
const Json* member(const Json& object, std::string_view key);
// The first of the keys whose member is present and not null.
const Json* firstMember(const Json& object, KeyList keys);

// A JSON integer that fits 64 signed bits (the parser keeps non-negative
// integers as unsigned ones); nothing for anything else.
std::optional<qint64> integerOf(const Json& value);
// A whole number read leniently: an integer as it is, a real truncated
// toward zero, a decimal text parsed; nothing for anything else.
std::optional<qint64> truncatedIntegerOf(const Json& value);

// The value as text: strings as they are, numbers and booleans as written,
// lists and objects as compact JSON; nothing for null.
std::optional<QString> textForm(const Json& value);
// The text form trimmed; nothing when that is empty.
std::optional<QString> trimmedText(const Json* value);
// The trimmed text of the first key whose value is present and not empty.
std::optional<QString> firstNonEmpty(const Json& object, KeyList keys);

// An optional sign and decimal digits, surrounding white space allowed;
// nothing on overflow.
std::optional<qint64> parseDecimal(const QString& text);
// A finite decimal real.
std::optional<double> parseReal(const QString& text);

// An instant that may be in seconds or in milliseconds: up to
// 10,000,000,000 it is seconds.
std::optional<qint64> secondsOrMillis(qint64 value);
// The millisecond reading of a JSON value: numbers by the seconds rule
// (reals truncated), decimal texts likewise, other texts as ISO-8601.
std::optional<qint64> millisOf(const Json& value);
std::optional<qint64> millisOfText(const QString& text);

// A flag read as the records read theirs: a boolean as it is, an integer
// true only for 1, a text true when it is "true" in any case or "1";
// `ifAbsent` without a value and `ifOther` for any other kind.
bool flagOf(const Json* value, bool ifAbsent, bool ifOther);

// A real written as the server's language writes it: "0.5", "1.0", "1e+21".
QString realText(double value);

// Database column values.
std::optional<QString> columnText(const SqlValue& value);
// Integer columns unchanged, others parsed from their text; `fallback` for
// NULL or what does not parse.
qint64 columnInt(const SqlValue& value, qint64 fallback = 0);
// True when the column holds 1; `ifNull` for NULL.
bool columnIsOne(const SqlValue& value, bool ifNull);

}  // namespace record_values
}  // namespace maralen
