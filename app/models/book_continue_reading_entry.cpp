/*
 * Stores one continue-reading entry as JSON text and reads it back. Reading checks the three keys
 * before it builds the book, and refuses the whole entry if one of them fails. fromText turns such
 * a refusal into an empty result, while fromJson lets it reach the caller.
 */
#include "models/book_continue_reading_entry.h"

#include "models/record_values.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <algorithm>
#include <cmath>

namespace maralen {

Json BookContinueReadingEntry::toJson() const {
  Json json = Json::object();
  json["book"] = book.toJson();
  json["progress"] = progress;
  // Converted to UTC first, so the text does not depend on the time zone the value was held in.
  json["lastReadAt"] = toStd(lastReadAt.toUTC().toString(Qt::ISODateWithMs));
  return json;
}

QString BookContinueReadingEntry::toText() const {
  return QString::fromUtf8(dumpJson(toJson()));
}

BookContinueReadingEntry BookContinueReadingEntry::fromJson(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("a continue-reading entry is not an object"));
  const auto progress = object.find("progress");
  if (progress == object.end() || !progress->is_number())
    throw FormatError(QStringLiteral("a continue-reading entry without a numeric progress"));
  const double value = progress->get<double>();
  // Checked before the clamp below, which would let NaN through because it compares false with
  // both bounds.
  if (!std::isfinite(value)) throw FormatError(QStringLiteral("a continue-reading progress is not finite"));
  const auto book = object.find("book");
  if (book == object.end() || !book->is_object())
    throw FormatError(QStringLiteral("a continue-reading entry without a book"));
  const auto lastRead = object.find("lastReadAt");
  if (lastRead == object.end() || !lastRead->is_string())
    throw FormatError(QStringLiteral("a continue-reading entry without its time"));
  const std::optional<RecordDateTime> instant = RecordDateTime::parseIso(fromStd(lastRead->get<std::string>()));
  if (!instant) throw FormatError(QStringLiteral("a continue-reading time that does not read"));

  BookContinueReadingEntry entry;
  // The snapshot origin keeps the local paths and the downloaded flag, which a server origin would
  // drop.
  entry.book = BookModel::fromJson(*book, RecordOrigin::Snapshot);
  // A finite value out of range is pulled in, not refused: 1.2 becomes 1.
  entry.progress = std::clamp(value, 0.0, 1.0);
  entry.lastReadAt = QDateTime::fromMSecsSinceEpoch(instant->millisSinceEpoch(), QTimeZone::utc());
  return entry;
}

std::optional<BookContinueReadingEntry> BookContinueReadingEntry::fromText(const QString& text) {
  try {
    return fromJson(parseJsonBounded(text.toUtf8()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace maralen
