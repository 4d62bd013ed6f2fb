/*
 * Turns loosely typed JSON values and database columns into dates, integers, texts and flags,
 * giving nothing or a caller's fallback when a value has no reading. Dates follow one path: the
 * strict and the lenient entry points share a single ISO reader, and numbers go through a
 * seconds-or-milliseconds rule. Instants are held in microseconds and rounded down to milliseconds
 * wherever Qt's date type is needed. Local times are read and written in the zone of the current
 * clock, so a text survives a round trip only while that zone stays the same. The JSON helpers
 * build on each other: the member lookup feeds the text form, and the text form feeds the trimmed
 * readers.
 */
#include "models/record_values.h"
#include "models/record_date_lenient.h"

#include "utils/clock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace maralen {
namespace {

// The two users of this limit differ at the boundary: exactly 10,000,000,000 is milliseconds in
// fromEpochNumberImpl but seconds in secondsOrMillis.
constexpr qint64 kSecondsLimit = 10'000'000'000;
constexpr qint64 kMicrosPerMilli = 1000;

// C++ division truncates toward zero, which would round instants before 1970 up. For -1 / 1000 it
// gives 0 with remainder -1, so the signs differ and the result becomes -1.
qint64 floorDiv(qint64 a, qint64 b) {
  qint64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Microseconds below the millisecond are lost here; toIso adds them back as text.
QDateTime dateTimeOf(const RecordDateTime& value) {
  const qint64 ms = floorDiv(value.microsSinceEpoch, kMicrosPerMilli);
  if (value.isUtc) return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  return QDateTime::fromMSecsSinceEpoch(ms, Clock::current().timeZone());
}

// The one ISO-8601 reader behind parseIso and the lenient reader.
std::optional<RecordDateTime> parseIsoTextImpl(const QString& text, bool lenientFraction) {
  // Both patterns number their groups alike, and the code below relies on it: 1 to 3 date, 4 to 6
  // time, 7 fraction, 8 the whole zone, 9 to 11 the offset's sign, hours and minutes.
  static const QRegularExpression strict(
      QStringLiteral("^(\\d{4})-?(\\d\\d)-?(\\d\\d)"
                     "(?:[Tt ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
                     "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
  // The same shape with an empty or short fraction ("10:30:15." or up to
  // nanoseconds), as other clients write it.
  static const QRegularExpression lenient(
      QStringLiteral("^(\\d{4})-?(\\d\\d)-?(\\d\\d)"
                     "(?:[Tt ](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d{0,9}))?)?)?"
                     "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
  const QRegularExpressionMatch match = (lenientFraction ? lenient : strict).match(text);
  if (!match.hasMatch()) return std::nullopt;
  // Groups that took no part in the match read as 0, so a bare date means midnight and "10:30"
  // means 10:30:00.
  auto number = [&match](int group) {
    return match.capturedView(group).isEmpty() ? 0 : match.capturedView(group).toInt();
  };
  // The pattern checks only digit counts; QDate and QTime reject impossible values such as
  // February 30 or hour 24.
  const QDate date(number(1), number(2), number(3));
  if (!date.isValid()) return std::nullopt;
  const QTime time(number(4), number(5), number(6));
  if (!time.isValid()) return std::nullopt;
  // Digits beyond the microsecond are dropped.
  const QStringView fraction = match.capturedView(7);
  qint64 micros = 0;
  // Pads on the right to six digits: "5" gives 500000, and "1234567" gives 123456.
  for (int i = 0; i < 6; ++i) micros = micros * 10 + (i < fraction.size() ? fraction[i].digitValue() : 0);

  RecordDateTime result;
  const bool zoned = match.capturedLength(8) > 0;
  qint64 wholeMs;
  if (zoned) {
    wholeMs = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    // Group 9 is empty for "Z", so the time stands as UTC. An offset is taken away to reach UTC:
    // 10:30+06:00 subtracts 21,600,000 ms and gives 04:30, while a minus sign adds.
    if (match.capturedLength(9) > 0) {
      const int hours = number(10);
      const int minutes = number(11);
      if (hours > 23 || minutes > 59) return std::nullopt;
      const qint64 offsetMs = (qint64(hours) * 60 + minutes) * 60'000;
      wholeMs += match.capturedView(9) == u"-" ? offsetMs : -offsetMs;
    }
    result.isUtc = true;
  } else {
    const QDateTime local(date, time, Clock::current().timeZone());
    if (!local.isValid()) return std::nullopt;
    wholeMs = local.toMSecsSinceEpoch();
    result.isUtc = false;
  }
  // wholeMs ends on a whole second because the time was built without milliseconds, so the
  // fraction is added exactly once. This also holds before 1970: 23:59:59.5Z on 1969-12-31 is
  // -1,000,000 + 500,000 = -500,000.
  result.microsSinceEpoch = wholeMs * kMicrosPerMilli + micros;
  return result;
}

// 1,700,000,000 is taken as seconds and 1,700,000,000,000 as milliseconds. Every negative number
// falls below the limit and so counts as seconds.
std::optional<RecordDateTime> fromEpochNumberImpl(qint64 value) {
  // Below 10^10 the number is seconds (that is until the year 2286).
  if (value < kSecondsLimit) {
    // The range is checked before multiplying, since signed overflow is undefined behaviour.
    if (value < std::numeric_limits<qint64>::min() / 1'000'000 ||
        value > std::numeric_limits<qint64>::max() / 1'000'000)
      return std::nullopt;
    // An epoch number names an absolute instant, so it is marked UTC and toIso writes it with "Z".
    return RecordDateTime{value * 1'000'000, true};
  }
  if (value > std::numeric_limits<qint64>::max() / kMicrosPerMilli) return std::nullopt;
  return RecordDateTime{value * kMicrosPerMilli, true};
}

}  // namespace

std::optional<RecordDateTime> RecordDateTime::parseIso(const QString& text) {
  return parseIsoTextImpl(text, false);
}

std::optional<RecordDateTime> parseLenientDateTime(const QString& text) {
  // Digits are tried first, so an all-digit text does not reach the ISO reader: "20240501" is
  // 20,240,501 seconds here, but a date in parseIso.
  if (const std::optional<qint64> number = record_values::parseDecimal(text)) return fromEpochNumberImpl(*number);
  // The pattern is anchored at both ends and allows no outer white space, hence the trim. parseIso
  // does not trim, so its callers must.
  return parseIsoTextImpl(text.trimmed(), true);
}

std::optional<RecordDateTime> parseLenientDateTime(const Json& value) {
  if (const std::optional<qint64> number = record_values::integerOf(value)) return fromEpochNumberImpl(*number);
  if (value.is_number_float()) {
    const double truncated = std::trunc(value.get<double>());
    // 9.2e18 lies just under the largest qint64 (about 9.223e18), which keeps the cast below
    // defined. NaN and infinities are turned away by the same test.
    if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return std::nullopt;
    return fromEpochNumberImpl(qint64(truncated));
  }
  if (value.is_string()) return parseLenientDateTime(QString::fromStdString(value.get_ref<const std::string&>()));
  return std::nullopt;
}

RecordDateTime RecordDateTime::nowLocal() {
  // The clock counts milliseconds, so the last three microsecond digits are zero and toIso writes
  // three fraction digits.
  return RecordDateTime{Clock::current().nowMs() * kMicrosPerMilli, false};
}

qint64 RecordDateTime::millisSinceEpoch() const {
  return floorDiv(microsSinceEpoch, kMicrosPerMilli);
}

QString RecordDateTime::toIso() const {
  const QDateTime at = dateTimeOf(*this);
  QString text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // Rounding down keeps this remainder between 0 and 999 for negative instants too: -1 splits into
  // -1 ms and 999 µs, written as ".999999".
  const qint64 micros = microsSinceEpoch - floorDiv(microsSinceEpoch, kMicrosPerMilli) * kMicrosPerMilli;
  // The zero padding keeps the digits in place: 45 µs after .123 must read ".123045", not
  // ".12345".
  if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  if (isUtc) text += u'Z';
  return text;
}

namespace record_values {

// A JSON null counts as absent. The pointer refers into `object`, so it is valid only while that
// object lives and the member is not removed.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// An empty text still ends the search here, unlike in firstNonEmpty, which goes on to the next
// key.
const Json* firstMember(const Json& object, KeyList keys) {
  for (std::string_view key : keys)
    if (const Json* value = member(object, key)) return value;
  return nullptr;
}

std::optional<qint64> integerOf(const Json& value) {
  // The exact type is compared because is_number_integer() is also true for unsigned values, and
  // those need the range check below before they are narrowed.
  if (value.type() == Json::value_t::number_integer) return value.get<qint64>();
  if (value.type() == Json::value_t::number_unsigned &&
      value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
    return qint64(value.get<quint64>());
  return std::nullopt;
}

// 2.9 gives 2 and -2.9 gives -2, but the text "2.9" gives nothing because parseDecimal accepts no
// decimal point.
std::optional<qint64> truncatedIntegerOf(const Json& value) {
  if (const std::optional<qint64> number = integerOf(value)) return number;
  if (value.is_number_float()) {
    const double truncated = std::trunc(value.get<double>());
    if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return std::nullopt;
    return qint64(truncated);
  }
  if (value.is_string()) return parseDecimal(QString::fromStdString(value.get_ref<const std::string&>()));
  return std::nullopt;
}

std::optional<QString> textForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return std::nullopt;
    case Json::value_t::string: return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned: return QString::number(value.get<quint64>());
    // A real keeps its point: 3.0 becomes "3.0", which does not equal the text "3" of an integer.
    case Json::value_t::number_float: return realText(value.get<double>());
    default: return QString::fromUtf8(dumpJson(value));
  }
}

// Accepts nullptr so that the result of member() can be passed straight in.
std::optional<QString> trimmedText(const Json* value) {
  if (!value) return std::nullopt;
  std::optional<QString> text = textForm(*value);
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QString> firstNonEmpty(const Json& object, KeyList keys) {
  for (std::string_view key : keys)
    if (std::optional<QString> text = trimmedText(member(object, key))) return text;
  return std::nullopt;
}

std::optional<qint64> parseDecimal(const QString& text) {
  const QStringView view = QStringView(text).trimmed();
  qsizetype i = 0;
  if (i < view.size() && (view[i] == u'+' || view[i] == u'-')) ++i;
  // Covers both an empty text and a lone sign, which also guarantees that view[0] exists below.
  if (i == view.size()) return std::nullopt;
  for (qsizetype k = i; k < view.size(); ++k)
    if (view[k] < u'0' || view[k] > u'9') return std::nullopt;
  bool ok = false;
  const qint64 value = (view[0] == u'+' ? view.mid(1) : view).toLongLong(&ok);
  // Only digits are left by now, so a failure means overflow: 9223372036854775808 gives nothing,
  // while the same digits with a minus sign still fit.
  if (!ok) return std::nullopt;
  return value;
}

std::optional<double> parseReal(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<qint64> secondsOrMillis(qint64 value) {
  if (value > kSecondsLimit) return value;
  // Only the lower end can overflow: values here are at most 10^10, and a thousand times that fits
  // easily.
  if (value < std::numeric_limits<qint64>::min() / 1000) return std::nullopt;
  return value * 1000;
}

std::optional<qint64> millisOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: return secondsOrMillis(value.get<qint64>());
    case Json::value_t::number_unsigned: {
      const quint64 number = value.get<quint64>();
      // Checked before the narrowing cast, which would otherwise turn a huge value negative.
      if (number > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
      return secondsOrMillis(qint64(number));
    }
    case Json::value_t::number_float: {
      const double truncated = std::trunc(value.get<double>());
      // Only reals that fit an integer have a reading.
      if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return std::nullopt;
      return secondsOrMillis(qint64(truncated));
    }
    case Json::value_t::string: return millisOfText(QString::fromStdString(value.get_ref<const std::string&>()));
    default: return std::nullopt;
  }
}

// Uses the strict ISO reader, so "10:30:15." with an empty fraction has no reading here although
// parseLenientDateTime accepts it.
std::optional<qint64> millisOfText(const QString& text) {
  if (const std::optional<qint64> number = parseDecimal(text)) return secondsOrMillis(*number);
  const std::optional<RecordDateTime> instant = RecordDateTime::parseIso(text.trimmed());
  if (!instant) return std::nullopt;
  return instant->millisSinceEpoch();
}

// A text that is not recognised gives false, not `ifOther`, and texts are not trimmed. `ifOther`
// is left for reals, lists, objects and an explicit JSON null.
bool flagOf(const Json* value, bool ifAbsent, bool ifOther) {
  if (!value) return ifAbsent;
  if (value->is_boolean()) return value->get<bool>();
  // An integer too large for qint64 reads as nothing, which differs from 1 and so gives false.
  if (value->is_number_integer()) return integerOf(*value) == std::optional<qint64>(1);
  if (value->is_string()) {
    const QString text = QString::fromStdString(value->get_ref<const std::string&>());
    return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
  }
  return ifOther;
}

QString realText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  // Zero is settled first because -0.0 is not below 0, so the sign test further down would lose
  // its minus.
  if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
  // The shortest digits that read back as the same value, then laid out
  // in plain notation for exponents from -6 to 20, as "1e+21" otherwise.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // to_chars writes no terminating zero; result.ptr marks the end of the text.
  const QLatin1StringView scientific(buffer, result.ptr - buffer);
  const qsizetype e = scientific.indexOf(u'e');
  const int exponent = QStringView(QString(scientific.sliced(e + 1))).toInt();
  QString digits;
  for (const char c : scientific.first(e))
    if (c >= '0' && c <= '9') digits += QLatin1Char(c);
  QString out;
  if (value < 0) out += u'-';
  // The number of digits before the point: 1234.5 has digits "12345" and exponent 3, so whole is 4
  // and the text is "1234.5".
  const qsizetype whole = qsizetype(exponent) + 1;
  if (exponent >= -6 && exponent < 21) {
    if (exponent < 0) {
      // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
      out += QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
    } else if (whole >= digits.size()) {
      // 1500 has digits "15" and whole 4: two zeros are filled in and ".0" is added, giving
      // "1500.0".
      out += digits + QString(whole - digits.size(), u'0') + QStringLiteral(".0");
    } else {
      out += digits.left(whole) + u'.' + digits.mid(whole);
    }
  } else {
    out += digits.left(1);
    if (digits.size() > 1) out += u'.' + digits.mid(1);
    out += (exponent < 0 ? QStringLiteral("e-") : QStringLiteral("e+")) + QString::number(std::abs(exponent));
  }
  return out;
}

std::optional<QString> columnText(const SqlValue& value) {
  if (const auto* text = std::get_if<QString>(&value)) return *text;
  if (const auto* number = std::get_if<qint64>(&value)) return QString::number(*number);
  if (const auto* real = std::get_if<double>(&value)) return realText(*real);
  if (const auto* blob = std::get_if<QByteArray>(&value)) return QString::fromUtf8(*blob);
  return std::nullopt;
}

// A real column gives the fallback even when it is whole: its text, such as "3.0", is not a plain
// decimal integer.
qint64 columnInt(const SqlValue& value, qint64 fallback) {
  if (const auto* number = std::get_if<qint64>(&value)) return *number;
  const std::optional<QString> text = columnText(value);
  if (!text) return fallback;
  return parseDecimal(*text).value_or(fallback);
}

// The text "1" does not count here, unlike in flagOf; only numeric columns can be true.
bool columnIsOne(const SqlValue& value, bool ifNull) {
  if (sql::isNull(value)) return ifNull;
  if (const auto* number = std::get_if<qint64>(&value)) return *number == 1;
  if (const auto* real = std::get_if<double>(&value)) return *real == 1.0;
  return false;
}

}  // namespace record_values
}  // namespace maralen
