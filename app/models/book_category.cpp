/*
 * Builds book categories from server JSON, from snapshots and from database rows, and writes them
 * back as JSON or as column values. JSON goes through the private read, which fromJson wraps so
 * that a failure is logged before it reaches the caller. Both ways in pass the three picture
 * addresses through the URL sanitizer, fill missing fields with defaults and use the present time
 * when the creation time does not read. They differ in one point: JSON reading lends the cover to
 * a missing thumbnail, while row reading takes the columns as they were stored.
 */
#include "models/book_category.h"

#include "config/network_url_sanitizer.h"
#include "utils/app_error.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace maralen {
namespace {

using namespace record_values;

// The longest excerpt of a refused object that goes to the log.
constexpr qsizetype kLoggedJsonLimit = 2000;

// The order is the priority. Since read also lends the cover to a missing thumbnail, either key
// alone can fill both fields.
constexpr std::string_view kCoverKeys[] = {"coverUrl", "thumbnailUrl"};
constexpr std::string_view kVersionKeys[] = {"updatedAt", "updatedAtUtc", "version"};
constexpr std::string_view kDeletedKeys[] = {"deleted", "isDeleted"};

// Categories hand the sanitizer no base address, unlike books, which pass the primary one.
std::optional<QString> sanitizedWithoutBase(const std::optional<QString>& raw) {
  return sanitizeNetworkUrl(raw, QString(), false);
}

// Accepting a null pointer lets the result of a key lookup be passed straight in.
std::optional<QString> textOf(const Json* value) {
  return value ? textForm(*value) : std::nullopt;
}

// An integer as it is; anything else through its text form.
std::optional<qint64> countOf(const Json* value, bool absentIsZero) {
  // Absent and unreadable differ here: with `absentIsZero` a missing "bookCount" is 0, while "abc"
  // gives none, which toJson writes as null.
  if (!value) return absentIsZero ? std::optional<qint64>(0) : std::nullopt;
  if (const std::optional<qint64> integer = record_values::integerOf(*value)) return integer;
  const std::optional<QString> text = textForm(*value);
  return text ? parseDecimal(*text) : std::nullopt;
}

// Category versions are never scaled from seconds.
std::optional<qint64> categoryMillisOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer: return value.get<qint64>();
    case Json::value_t::number_unsigned: {
      const quint64 number = value.get<quint64>();
      // Numbers above 9223372036854775807 do not fit qint64 and would turn negative in the cast,
      // so they give none and the caller stores 0.
      if (number > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
      return qint64(number);
    }
    case Json::value_t::number_float: {
      const double truncated = std::trunc(value.get<double>());
      // The limit lies just under 2^63, about 9.223e18, because casting a double outside the
      // target's range is undefined. Within it the fraction is cut: 1500.9 becomes 1500.
      if (!std::isfinite(truncated) || std::fabs(truncated) >= 9.2e18) return std::nullopt;
      return qint64(truncated);
    }
    case Json::value_t::string: {
      const QString text = QString::fromStdString(value.get_ref<const std::string&>());
      // The number is tried before the date, so a text of digits is kept as a version and only
      // other text is parsed as an instant.
      if (const std::optional<qint64> number = parseDecimal(text)) return number;
      const std::optional<RecordDateTime> instant = RecordDateTime::parseIso(text.trimmed());
      if (!instant) return std::nullopt;
      return instant->millisSinceEpoch();
    }
    default: return std::nullopt;
  }
}

// Leans towards active: an absent flag, a real number, a list or an object counts as true.
// Integers are active only as 1, so 2 is not. Text is active only as "true", "1" or "yes" in any
// letter case; it is not trimmed, so " yes" is inactive.
bool categoryActiveOf(const Json* value) {
  if (!value) return true;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_integer()) return record_values::integerOf(*value) == std::optional<qint64>(1);
  if (value->is_string()) {
    const QString text = QString::fromStdString(value->get_ref<const std::string&>()).toLower();
    return text == u"true" || text == u"1" || text == u"yes";
  }
  return true;
}

BookCategory read(const Json& object, RecordOrigin origin) {
  if (!object.is_object()) throw FormatError(QStringLiteral("a category must be a JSON object"));
  BookCategory category;
  // Read ahead of the thumbnail, which falls back to this already sanitized address.
  category.coverUrl = sanitizedWithoutBase(textOf(firstMember(object, kCoverKeys)));
  category.id = textOf(member(object, "id")).value_or(QString());
  category.name = textOf(member(object, "name")).value_or(QString());
  category.description = textOf(member(object, "description"));
  // A path found in a server record is ignored, so only data this program stored itself can name a
  // local file.
  if (origin == RecordOrigin::Snapshot) category.localCoverPath = textOf(member(object, "localCoverPath"));
  category.icon = textOf(member(object, "icon")).value_or(QString::fromLatin1(BookCategory::kDefaultIcon));
  category.iconUrl = sanitizedWithoutBase(textOf(member(object, "iconUrl")));
  category.thumbnailUrl = sanitizedWithoutBase(textOf(member(object, "thumbnailUrl")));
  // An address for which the sanitizer returns none counts as missing here too.
  if (!category.thumbnailUrl) category.thumbnailUrl = category.coverUrl;
  category.color = textOf(member(object, "color")).value_or(QString::fromLatin1(BookCategory::kDefaultColor));
  category.displayOrder = countOf(member(object, "displayOrder"), true).value_or(0);
  category.isActive = categoryActiveOf(member(object, "isActive"));
  const std::optional<QString> created = textOf(member(object, "createdAt"));
  const std::optional<RecordDateTime> createdAt = created ? RecordDateTime::parseIso(*created) : std::nullopt;
  // A record without a readable time gets the moment of reading, so reading it again later gives
  // another value.
  category.createdAt = createdAt ? *createdAt : RecordDateTime::nowLocal();
  category.bookCount = countOf(member(object, "bookCount"), true);
  // Only the first present key counts, even when it does not read.
  const Json* version = firstMember(object, kVersionKeys);
  category.updatedAt = version ? categoryMillisOf(*version).value_or(0) : 0;
  category.deleted = flagOf(firstMember(object, kDeletedKeys), false, false);
  return category;
}

Json orNull(const std::optional<QString>& text) {
  return text ? toJson(*text) : Json(nullptr);
}

SqlValue sqlOf(const std::optional<QString>& text) {
  return text ? SqlValue(*text) : SqlValue();
}

}  // namespace

// Works as a logging shell around read. Only exceptions derived from std::exception are logged;
// others pass through untouched.
BookCategory BookCategory::fromJson(const Json& object, RecordOrigin origin) {
  try {
    return read(object, origin);
  } catch (const std::exception& error) {
    qWarning().noquote() << QStringLiteral("解析BookCategory JSON错误: ") + QString::fromUtf8(error.what());
    QString shown = QString::fromUtf8(dumpJson(object));
    // The limit counts UTF-16 units, so a cut text has 2000 of them plus the ellipsis.
    if (shown.size() > kLoggedJsonLimit) shown = shown.left(kLoggedJsonLimit) + QStringLiteral("…");
    qWarning().noquote() << QStringLiteral("JSON内容: ") + shown;
    // A bare throw passes on the same exception object, so the caller can still catch it by its
    // own type.
    throw;
  }
}

Json BookCategory::toJson() const {
  Json json = Json::object();
  json["id"] = maralen::toJson(id);
  json["name"] = maralen::toJson(name);
  // Absent texts are written as null, so the key set is the same for every category.
  json["description"] = orNull(description);
  json["icon"] = maralen::toJson(icon);
  json["iconUrl"] = orNull(iconUrl);
  json["thumbnailUrl"] = orNull(thumbnailUrl);
  json["coverUrl"] = orNull(coverUrl);
  json["localCoverPath"] = orNull(localCoverPath);
  json["color"] = maralen::toJson(color);
  json["displayOrder"] = displayOrder;
  json["isActive"] = isActive;
  json["createdAt"] = maralen::toJson(createdAt.toIso());
  json["bookCount"] = bookCount ? Json(*bookCount) : Json(nullptr);
  json["updatedAt"] = updatedAt;
  json["deleted"] = deleted;
  return json;
}

// Columns are read by name, so their order in the row does not matter. The local cover path is
// taken without an origin check, as rows have no origin argument.
BookCategory BookCategory::fromDbMap(const SqlRow& row) {
  auto text = [&row](const char* column) { return columnText(row.value(QString::fromLatin1(column))); };
  BookCategory category;
  category.id = text("id").value_or(QString());
  category.name = text("name").value_or(QString());
  category.description = text("description");
  category.icon = text("icon").value_or(QString::fromLatin1(kDefaultIcon));
  category.iconUrl = sanitizedWithoutBase(text("iconUrl"));
  category.thumbnailUrl = sanitizedWithoutBase(text("thumbnailUrl"));
  category.coverUrl = sanitizedWithoutBase(text("coverUrl"));
  category.localCoverPath = text("localCoverPath");
  category.color = text("color").value_or(QString::fromLatin1(kDefaultColor));
  category.displayOrder = columnInt(row.value(QStringLiteral("displayOrder")));
  category.isActive = columnIsOne(row.value(QStringLiteral("isActive")), false);
  const std::optional<QString> created = text("createdAt");
  const std::optional<RecordDateTime> createdAt = created ? RecordDateTime::parseIso(*created) : std::nullopt;
  category.createdAt = createdAt ? *createdAt : RecordDateTime::nowLocal();
  const SqlValue count = row.value(QStringLiteral("bookCount"));
  // An integer column is taken directly. Otherwise its text is parsed: "12" gives 12, a column
  // without a text form counts as 0, and text that is no number leaves the count empty.
  if (const auto* number = std::get_if<qint64>(&count))
    category.bookCount = *number;
  else
    category.bookCount = parseDecimal(columnText(count).value_or(QStringLiteral("0")));
  category.updatedAt = columnInt(row.value(QStringLiteral("updatedAt")));
  category.deleted = columnIsOne(row.value(QStringLiteral("deleted")), false);
  return category;
}

// Flags are stored as 1 or 0 of type qint64, so that the variant holds its integer alternative. An
// absent text becomes a default SqlValue, which keeps it apart from an empty text.
SqlValueMap BookCategory::toDbMap() const {
  return {
      {QStringLiteral("id"), id},
      {QStringLiteral("name"), name},
      {QStringLiteral("description"), sqlOf(description)},
      {QStringLiteral("icon"), icon},
      {QStringLiteral("iconUrl"), sqlOf(iconUrl)},
      {QStringLiteral("thumbnailUrl"), sqlOf(thumbnailUrl)},
      {QStringLiteral("coverUrl"), sqlOf(coverUrl)},
      {QStringLiteral("localCoverPath"), sqlOf(localCoverPath)},
      {QStringLiteral("color"), color},
      {QStringLiteral("displayOrder"), displayOrder},
      {QStringLiteral("isActive"), qint64(isActive ? 1 : 0)},
      {QStringLiteral("createdAt"), createdAt.toIso()},
      {QStringLiteral("bookCount"), bookCount ? SqlValue(*bookCount) : SqlValue()},
      {QStringLiteral("updatedAt"), updatedAt},
      {QStringLiteral("deleted"), qint64(deleted ? 1 : 0)},
  };
}

}  // namespace maralen
