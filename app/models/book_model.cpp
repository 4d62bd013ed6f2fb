/*
 * Reads books from JSON and from database rows, writes both forms, and derives slugs, dates and
 * display addresses. JSON reading searches lists of alternative key spellings in priority order,
 * and raises FormatError when a strictly typed key holds the wrong kind of value; row reading
 * falls back to defaults instead. The functions in book_json hold the slug and date rules that
 * fromJson applies, and createdDateMillis reuses them. The JSON form carries the category, slug
 * and display name, for which there are no columns, so a book read from a row lacks them.
 */
#include "models/book_model.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QRegularExpression>
#include <QUrl>

#include <limits>
#include <string>

namespace maralen {
namespace {

using namespace record_values;

const char* kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a real number";
    default: return "null";
  }
}

// Returns the error instead of raising it, so the `throw` stays visible at the caller. The single
// arg call fills all three places in one pass, so a percent sign inside one text is not taken for
// another place.
FormatError typeError(std::string_view key, const char* expected, const Json& value) {
  return FormatError(QStringLiteral("book \"%1\" must be %2, not %3")
                         .arg(QString::fromLatin1(key.data(), qsizetype(key.size())), QString::fromLatin1(expected),
                              QString::fromLatin1(kindOf(value))));
}

// The value must hold a string; get_ref raises a type error for any other kind.
QString stringOf(const Json& value) {
  return QString::fromStdString(value.get_ref<const std::string&>());
}

// A key that must hold text when it is present.
std::optional<QString> textField(const Json& object, std::string_view key) {
  // Stricter than the category reader: a "title" of 5 is not turned into "5" but refuses the whole
  // book.
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw typeError(key, "text", *value);
  return stringOf(*value);
}

// The first present of the keys, which must hold text.
std::optional<QString> firstTextField(const Json& object, KeyList keys) {
  // The first present key decides. If it holds something other than text, the error is raised and
  // later keys are not tried.
  for (std::string_view key : keys)
    if (member(object, key)) return textField(object, key);
  return std::nullopt;
}

qint64 integerField(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return 0;
  // An absent key is 0, but a present value that integerOf does not take refuses the book.
  if (const std::optional<qint64> integer = integerOf(*value)) return *integer;
  throw typeError(key, "an integer", *value);
}

// The result is complete or nothing, never part of the list. For ["a", 1] the strict form raises
// an error and the lenient one returns an empty list, dropping "a" as well.
QStringList textList(const Json& list, bool strict) {
  QStringList texts;
  texts.reserve(qsizetype(list.size()));
  for (const Json& item : list) {
    if (!item.is_string()) {
      if (strict) throw typeError("imagePaths", "a list of texts", list);
      return {};
    }
    texts.append(stringOf(item));
  }
  return texts;
}

QStringList imagePathsOf(const Json& object) {
  const Json* value = member(object, "imagePaths");
  if (!value) return {};
  // A real list is read strictly, while a list inside a text is read leniently, and any other kind
  // of value gives an empty list.
  if (value->is_array()) return textList(*value, true);
  if (!value->is_string()) return {};
  // A list written into a text by the server.
  const QByteArray text = QByteArray::fromStdString(value->get_ref<const std::string&>());
  // The depth is measured on the raw bytes before decoding, so text nested too deep is never
  // parsed.
  if (jsonNestsDeeperThan(text, kMaxJsonNestingDepth)) return {};
  const std::optional<Json> decoded = tryParseJson(text);
  if (!decoded || !decoded->is_array()) return {};
  return textList(*decoded, false);
}

// Looks up the primary base address at each call. The overload below takes a base already looked
// up, so that both addresses of one record are resolved against the same one.
std::optional<QString> sanitizedOnPrimary(const std::optional<QString>& raw) {
  if (!raw) return std::nullopt;
  return sanitizeNetworkUrl(raw, ApiConfig::primaryBaseUrl(), true);
}

std::optional<QString> sanitizedOnPrimary(const std::optional<QString>& raw, const QString& base) {
  if (!raw) return std::nullopt;
  return sanitizeNetworkUrl(raw, base, true);
}

Json orNull(const std::optional<QString>& text) {
  return text ? toJson(*text) : Json(nullptr);
}

SqlValue sqlOf(const std::optional<QString>& text) {
  return text ? SqlValue(*text) : SqlValue();
}

// Unlike the category version, a key that is present but does not read is skipped and the next one
// is tried. `found` separates a time of 0 from no time at all. It is only ever set to true here,
// so the caller must start it at false.
qint64 firstMillis(const Json& object, KeyList keys, bool& found) {
  for (std::string_view key : keys) {
    const Json* value = member(object, key);
    if (!value) continue;
    if (const std::optional<qint64> millis = millisOf(*value)) {
      found = true;
      return *millis;
    }
  }
  return 0;
}

// The order is the priority. This list ends with thumbnail and general image keys, and the next
// one ends with cover keys, so a single picture can serve both fields: a record with just
// "posterUrl" gets it as cover and as thumbnail. Moving a key changes which picture wins when
// several are present.
constexpr std::string_view kCoverKeys[] = {
    "coverUrl",        "CoverUrl",      "cover_url",       "coverImageUrl", "cover_image_url", "coverMediaUrl",
    "cover_media_url", "coverPath",     "cover_path",      "cover",         "bannerUrl",       "banner_url",
    "thumbnailUrl",    "thumbnail_url", "thumbUrl",        "thumb_url",     "imageUrl",        "image_url",
    "posterUrl",       "snapshotUrl",   "previewImageUrl", "vodCoverUrl"};
constexpr std::string_view kThumbnailKeys[] = {
    "thumbnailUrl",    "ThumbnailUrl",    "thumbnailURL",  "thumbnail_url",   "thumbnailPath", "thumbnail_path",
    "thumbUrl",        "thumb_url",       "thumbPath",     "thumb_path",      "thumbnail",     "imageUrl",
    "image_url",       "imagePath",       "image_path",    "image",           "coverUrl",      "cover_url",
    "coverImageUrl",   "cover_image_url", "coverMediaUrl", "cover_media_url", "posterUrl",     "snapshotUrl",
    "previewImageUrl", "vodCoverUrl"};
constexpr std::string_view kDisplayNameKeys[] = {"appDisplayName", "app_display_name", "displayName", "display_name"};
constexpr std::string_view kSlugKeys[] = {"slug",     "bookSlug", "book_slug", "urlSlug",
                                          "url_slug", "routeKey", "route_key"};
// "version" stands last, so it counts only when none of the date keys reads.
constexpr std::string_view kUpdatedKeys[] = {"updatedAt",   "updatedAtUtc",   "updated_at",      "modifiedAt",
                                             "modified_at", "lastModifiedAt", "lastModifiedUtc", "version"};
constexpr std::string_view kCreatedKeys[] = {
    "createdAt",  "CreatedAt",  "createdAtUtc", "created_at",  "creatTime",   "createtime", "create_time",
    "CreateTime", "createTime", "created_time", "createdTime", "createdDate", "createdOn",  "creationTime"};
constexpr std::string_view kPublishKeys[] = {"publishDate", "publishedAt", "published_at", "publicationDate",
                                             "publication_date"};
// The segments path is the last resort for the file address. fromDbMap repeats this fallback for
// rows, so a change here belongs there too.
constexpr std::string_view kFileUrlKeys[] = {"fileUrl", "bookFileUrl", "bookSegmentsPath"};
constexpr std::string_view kDeletedKeys[] = {"deleted", "isDeleted"};
constexpr std::string_view kLastDownloadKeys[] = {"lastDownloadDate", "lastDownloadedAt", "last_download_date",
                                                  "downloadedAt"};

}  // namespace

namespace book_json {

std::optional<QString> publishDateOf(const Json& object) {
  return firstNonEmpty(object, kPublishKeys);
}

// A book that gives only a publish date gets it as its creation date as well, in the text form it
// was sent in.
std::optional<QString> createdAtOf(const Json& object) {
  if (std::optional<QString> created = firstNonEmpty(object, kCreatedKeys)) return created;
  return publishDateOf(object);
}

// Tries the change keys, then the creation keys, then the publish keys, and ends at 0. The test is
// on `found` and not on the value, so a key that reads as 0 still ends the search.
qint64 updatedAtOf(const Json& object) {
  bool found = false;
  qint64 millis = firstMillis(object, kUpdatedKeys, found);
  if (found) return millis;
  millis = firstMillis(object, kCreatedKeys, found);
  if (found) return millis;
  return firstMillis(object, kPublishKeys, found);
}

// Reduces a title or path segment to lower-case ASCII words joined by hyphens: "Tom & Jerry's Day"
// becomes "tom-and-jerrys-day". Letters outside ASCII act as separators, so a title written wholly
// in Cyrillic gives none.
std::optional<QString> normalizeSlug(const QString& text) {
  const QString lower = text.trimmed().toLower();
  if (lower.isEmpty()) return std::nullopt;
  // Apostrophes vanish, "&" reads as "and", and every run of anything but
  // ASCII letters and digits becomes one hyphen.
  QString slug;
  slug.reserve(lower.size());
  // A separator is only remembered, and its hyphen is written when the next letter arrives. That
  // is why the slug cannot begin or end with a hyphen or hold two in a row.
  bool pendingHyphen = false;
  auto letter = [&](QChar c) {
    if (pendingHyphen && !slug.isEmpty()) slug += u'-';
    pendingHyphen = false;
    slug += c;
  };
  for (const QChar c : lower) {
    const char16_t u = c.unicode();
    // Skipped without touching `pendingHyphen`, so the letters on both sides stay joined:
    // "o'brien" becomes "obrien".
    if (u == u'\u2019' || u == u'\'' || u == u'`') continue;
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
      letter(c);
    } else if (u == u'&') {
      // Set before and after the word, so "a&b" becomes "a-and-b" even without spaces.
      pendingHyphen = true;
      for (QChar a : QStringLiteral("and")) letter(a);
      pendingHyphen = true;
    } else {
      pendingHyphen = true;
    }
  }
  if (slug.isEmpty()) return std::nullopt;
  return slug;
}

// Accepts a bare slug, a title, a path or a full address. The segment after "books/" is preferred,
// else the part after the last slash is used, and both end in normalizeSlug. For example
// "/books/Abai_Joly?x=1" has the path "/books/Abai_Joly", which gives "abai-joly".
std::optional<QString> extractSlug(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  QString text = value->trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Takes off one pair of matching quotes. The length test keeps a lone quote mark from counting
  // as both ends.
  if (text.size() >= 2 &&
      ((text.startsWith(u'"') && text.endsWith(u'"')) || (text.startsWith(u'\'') && text.endsWith(u'\'')))) {
    text = text.mid(1, text.size() - 2).trimmed();
    if (text.isEmpty()) return std::nullopt;
  }
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  // "books" must start the text or follow a slash, and the segment needs two characters or more. A
  // shorter one, as in "books/a", is left to the last-slash rule below, which gives "a".
  static const QRegularExpression booksSegment(QStringLiteral("(?:^|/)books/([A-Za-z0-9][A-Za-z0-9_-]{1,})"),
                                               QRegularExpression::CaseInsensitiveOption);
  QString searched = text;
  if (text.startsWith(u'/') || scheme.match(text).hasMatch()) {
    const QUrl url(text, QUrl::TolerantMode);
    // Only the path is searched, so a query or fragment cannot supply the segment. An address that
    // does not parse is searched as plain text.
    if (url.isValid()) searched = url.path();
  }
  if (!searched.isEmpty()) {
    const QRegularExpressionMatch match = booksSegment.match(searched);
    if (match.hasMatch()) return normalizeSlug(match.captured(1));
  }
  // Works on `text`, not on `searched`. A title with a colon can look like an address above, yet
  // stays whole here: "Abai: Part Two" gives "abai-part-two". Text that ends in a slash leaves
  // nothing after it and gives none.
  const qsizetype slash = text.lastIndexOf(u'/');
  return normalizeSlug(slash >= 0 ? text.mid(slash + 1) : text);
}

// A text that does not read as a time is passed over like an absent one, so the result falls
// through from creation to publication to the last change.
qint64 createdDateMillis(const QString& createdAt, const std::optional<QString>& publishDate, qint64 updatedAt) {
  if (const std::optional<qint64> created = millisOfText(createdAt)) return *created;
  if (publishDate)
    if (const std::optional<qint64> published = millisOfText(*publishDate)) return *published;
  return updatedAt;
}

}  // namespace book_json

BookModel BookModel::fromJson(const Json& object, RecordOrigin origin) {
  if (!object.is_object())
    throw FormatError(QStringLiteral("a book must be a JSON object, not %1").arg(kindOf(object)));
  // Decides whether the local paths and the downloaded flag are read at all. In a server record
  // these keys are ignored, even when they hold the wrong kind of value.
  const bool trusted = origin == RecordOrigin::Snapshot;
  BookModel book;
  book.imagePaths = imagePathsOf(object);
  // One raw address is chosen here and sanitized further down. If the sanitizer then returns none,
  // the remaining keys are not tried.
  const std::optional<QString> rawCover = firstNonEmpty(object, kCoverKeys);
  const std::optional<QString> rawThumbnail = firstNonEmpty(object, kThumbnailKeys);
  book.appDisplayName = trimmedText(firstMember(object, kDisplayNameKeys));
  const Json* slugValue = firstMember(object, kSlugKeys);
  // Needs `appDisplayName`, so that must be read first. The display name stands in only when no
  // slug key is present; a slug key whose value yields nothing leaves the slug empty.
  book.slug = book_json::extractSlug(slugValue ? trimmedText(slugValue) : book.appDisplayName);
  book.id = textField(object, "id").value_or(QString());
  book.title = textField(object, "title").value_or(QString());

  const Json* categoryValue = member(object, "category");
  // The first present source decides: "categoryId", then "bookCategoryId", then the id inside
  // "category". textForm accepts numbers, so an id of 7 becomes "7", whereas the book's own "id"
  // must be text.
  if (const Json* direct = member(object, "categoryId"))
    book.categoryId = textForm(*direct);
  else if (const Json* legacy = member(object, "bookCategoryId"))
    book.categoryId = textForm(*legacy);
  else if (categoryValue && categoryValue->is_object())
    if (const Json* nested = member(*categoryValue, "id")) book.categoryId = textForm(*nested);
  if (categoryValue) {
    // Raised only now, since the lookup above merely skips a category that is not an object. Such
    // a value refuses the whole book.
    if (!categoryValue->is_object()) throw typeError("category", "an object", *categoryValue);
    // The origin is passed on, so the category's local cover path follows the same rule as the
    // book's. A failure in there also ends the reading of the book.
    book.category = BookCategory::fromJson(*categoryValue, origin);
  }

  const QString base = ApiConfig::primaryBaseUrl();
  book.thumbnailUrl = sanitizedOnPrimary(rawThumbnail, base);
  book.coverUrl = sanitizedOnPrimary(rawCover, base);
  if (trusted) book.localCoverPath = textField(object, "localCoverPath");
  book.fileUrl = firstTextField(object, kFileUrlKeys);
  if (trusted) book.localFilePath = textField(object, "localFilePath");
  book.updatedAt = book_json::updatedAtOf(object);
  book.deleted = flagOf(firstMember(object, kDeletedKeys), false, false);
  book.isActive = flagOf(member(object, "isActive"), true, true);
  // An absent author becomes an empty text, so toJson writes "" for it and not null.
  book.author = textField(object, "author").value_or(QString());
  book.createdAt = book_json::createdAtOf(object).value_or(QString());
  book.publishDate = book_json::publishDateOf(object);
  book.bookSegmentsPath = textField(object, "bookSegmentsPath");
  book.timelineJsonPath = textField(object, "timelineJsonPath");
  book.audioBookPath = textField(object, "audioBookPath");
  book.downloadStatus = integerField(object, "downloadStatus");
  book.readingStatus = integerField(object, "readingStatus");
  book.progressPercentage = integerField(object, "progressPercentage");
  book.lastDownloadDate = firstNonEmpty(object, kLastDownloadKeys);
  book.lastReadDate = textField(object, "lastReadDate");
  book.description = textField(object, "description");
  if (trusted) {
    if (const Json* downloaded = member(object, "isDownloaded")) {
      // Only a real boolean will do in a snapshot; 1 or "true" raises an error.
      if (!downloaded->is_boolean()) throw typeError("isDownloaded", "a boolean", *downloaded);
      book.isDownloaded = downloaded->get<bool>();
    }
  }
  if (const Json* progress = member(object, "readingProgress")) {
    // Integers pass as well, so 1 is read as 1.0.
    if (!progress->is_number()) throw typeError("readingProgress", "a number", *progress);
    book.readingProgress = progress->get<double>();
  }
  return book;
}

// Every key is written, with null for absent values, including the local paths and the downloaded
// flag. Those come back only when the text is read with the snapshot origin.
Json BookModel::toJson() const {
  Json json = Json::object();
  json["id"] = maralen::toJson(id);
  json["title"] = maralen::toJson(title);
  json["categoryId"] = orNull(categoryId);
  json["category"] = category ? category->toJson() : Json(nullptr);
  json["slug"] = orNull(slug);
  json["appDisplayName"] = orNull(appDisplayName);
  json["thumbnailUrl"] = orNull(thumbnailUrl);
  json["coverUrl"] = orNull(coverUrl);
  json["localCoverPath"] = orNull(localCoverPath);
  json["fileUrl"] = orNull(fileUrl);
  json["localFilePath"] = orNull(localFilePath);
  json["updatedAt"] = updatedAt;
  json["deleted"] = deleted;
  json["isActive"] = isActive;
  json["author"] = orNull(author);
  json["createdAt"] = maralen::toJson(createdAt);
  json["publishDate"] = orNull(publishDate);
  json["bookSegmentsPath"] = orNull(bookSegmentsPath);
  json["timelineJsonPath"] = orNull(timelineJsonPath);
  json["audioBookPath"] = orNull(audioBookPath);
  json["imagePaths"] = maralen::toJson(imagePaths);
  json["downloadStatus"] = downloadStatus;
  json["readingStatus"] = readingStatus;
  json["lastDownloadDate"] = orNull(lastDownloadDate);
  json["progressPercentage"] = progressPercentage;
  json["lastReadDate"] = orNull(lastReadDate);
  json["description"] = orNull(description);
  json["isDownloaded"] = isDownloaded;
  json["readingProgress"] = readingProgress;
  return json;
}

// The order is a contract with toDbMap, which pairs names and values by position. The list is
// built once, and the reference stays valid for the rest of the program.
const QStringList& BookModel::dbColumns() {
  static const QStringList columns{QStringLiteral("id"),
                                   QStringLiteral("title"),
                                   QStringLiteral("categoryId"),
                                   QStringLiteral("thumbnailUrl"),
                                   QStringLiteral("coverUrl"),
                                   QStringLiteral("localCoverPath"),
                                   QStringLiteral("fileUrl"),
                                   QStringLiteral("localFilePath"),
                                   QStringLiteral("updatedAt"),
                                   QStringLiteral("deleted"),
                                   QStringLiteral("isActive"),
                                   QStringLiteral("author"),
                                   QStringLiteral("createdAt"),
                                   QStringLiteral("publishDate"),
                                   QStringLiteral("bookSegmentsPath"),
                                   QStringLiteral("timelineJsonPath"),
                                   QStringLiteral("audioBookPath"),
                                   QStringLiteral("imagePaths"),
                                   QStringLiteral("downloadStatus"),
                                   QStringLiteral("readingStatus"),
                                   QStringLiteral("lastDownloadDate"),
                                   QStringLiteral("progressPercentage"),
                                   QStringLiteral("lastReadDate"),
                                   QStringLiteral("description"),
                                   QStringLiteral("isDownloaded"),
                                   QStringLiteral("readingProgress")};
  return columns;
}

SqlValueMap BookModel::toDbMap() const {
  // Must follow the order of dbColumns exactly, since nothing ties a value to its name but its
  // index. To add a column, change both lists at the same place, raise kDbColumnCount and read the
  // column in fromDbMap.
  const SqlValue values[] = {
      id,
      title,
      sqlOf(categoryId),
      sqlOf(thumbnailUrl),
      sqlOf(coverUrl),
      sqlOf(localCoverPath),
      sqlOf(fileUrl),
      sqlOf(localFilePath),
      updatedAt,
      qint64(deleted ? 1 : 0),
      qint64(isActive ? 1 : 0),
      sqlOf(author),
      createdAt,
      sqlOf(publishDate),
      sqlOf(bookSegmentsPath),
      sqlOf(timelineJsonPath),
      sqlOf(audioBookPath),
      QString::fromUtf8(dumpJson(maralen::toJson(imagePaths))),
      downloadStatus,
      readingStatus,
      sqlOf(lastDownloadDate),
      progressPercentage,
      sqlOf(lastReadDate),
      sqlOf(description),
      qint64(isDownloaded ? 1 : 0),
      readingProgress,
  };
  // Catches a missing or extra value at compile time. It sees neither the order of the values nor
  // the length of dbColumns, which the loop below indexes up to the same count.
  static_assert(std::size(values) == kDbColumnCount);
  const QStringList& columns = dbColumns();
  SqlValueMap row;
  row.reserve(kDbColumnCount);
  for (int i = 0; i < kDbColumnCount; ++i) row.emplace_back(columns[i], values[i]);
  return row;
}

// Reads by column name and leaves category, slug and display name at their defaults, as they have
// no columns. Numbers, flags and texts go through the column helpers, so no type errors are raised
// here as in fromJson.
BookModel BookModel::fromDbMap(const SqlRow& row) {
  auto value = [&row](const char* column) { return row.value(QString::fromLatin1(column)); };
  auto text = [&value](const char* column) { return columnText(value(column)); };
  BookModel book;
  book.id = text("id").value_or(QString());
  book.title = text("title").value_or(QString());
  book.categoryId = text("categoryId");
  // Addresses are sanitized again on the way out of the database, against the base in force now
  // and not the one used when the row was written.
  const QString base = ApiConfig::primaryBaseUrl();
  book.thumbnailUrl = sanitizedOnPrimary(text("thumbnailUrl"), base);
  book.coverUrl = sanitizedOnPrimary(text("coverUrl"), base);
  book.localCoverPath = text("localCoverPath");
  book.fileUrl = text("fileUrl");
  // Applies only when the column gives no text; an empty text is kept as the file address.
  if (!book.fileUrl) book.fileUrl = text("bookSegmentsPath");
  book.localFilePath = text("localFilePath");
  book.updatedAt = columnInt(value("updatedAt"));
  book.deleted = columnIsOne(value("deleted"), false);
  book.isActive = columnIsOne(value("isActive"), true);
  book.author = text("author");
  book.createdAt = text("createdAt").value_or(QString());
  book.publishDate = text("publishDate");
  book.bookSegmentsPath = text("bookSegmentsPath");
  book.timelineJsonPath = text("timelineJsonPath");
  book.audioBookPath = text("audioBookPath");
  // The column holds the list as JSON text, as toDbMap wrote it. Text that is nested too deep,
  // does not decode or is no list leaves the paths empty and the rest of the book intact.
  if (const std::optional<QString> paths = text("imagePaths"); paths && !paths->isEmpty()) {
    const QByteArray utf8 = paths->toUtf8();
    if (!jsonNestsDeeperThan(utf8, kMaxJsonNestingDepth))
      if (const std::optional<Json> decoded = tryParseJson(utf8); decoded && decoded->is_array())
        book.imagePaths = textList(*decoded, false);
  }
  book.downloadStatus = columnInt(value("downloadStatus"));
  book.readingStatus = columnInt(value("readingStatus"));
  book.lastDownloadDate = text("lastDownloadDate");
  book.progressPercentage = columnInt(value("progressPercentage"));
  book.lastReadDate = text("lastReadDate");
  book.description = text("description");
  book.isDownloaded = columnIsOne(value("isDownloaded"), false);
  const SqlValue progress = value("readingProgress");
  // A numeric column is used directly, and text such as "0.5" is parsed. Whatever does not read
  // becomes 0.
  if (const std::optional<double> real = sql::toDouble(progress))
    book.readingProgress = *real;
  else
    book.readingProgress = parseReal(columnText(progress).value_or(QString())).value_or(0);
  return book;
}

// An empty entry means "leave as it is", so a field can be given a new value but not be reset to
// none. Replacing the category does not touch `categoryId`; the caller has to keep the two in
// step.
BookModel BookModel::copyWith(const BookChanges& changes) const {
  BookModel copy = *this;
  if (changes.category) copy.category = changes.category;
  if (changes.coverUrl) copy.coverUrl = changes.coverUrl;
  if (changes.createdAt) copy.createdAt = *changes.createdAt;
  if (changes.fileUrl) copy.fileUrl = changes.fileUrl;
  if (changes.isDownloaded) copy.isDownloaded = *changes.isDownloaded;
  if (changes.lastDownloadDate) copy.lastDownloadDate = changes.lastDownloadDate;
  if (changes.localCoverPath) copy.localCoverPath = changes.localCoverPath;
  if (changes.localFilePath) copy.localFilePath = changes.localFilePath;
  if (changes.publishDate) copy.publishDate = changes.publishDate;
  if (changes.readingProgress) copy.readingProgress = *changes.readingProgress;
  if (changes.thumbnailUrl) copy.thumbnailUrl = changes.thumbnailUrl;
  return copy;
}

qint64 BookModel::createdDateMillis() const {
  return book_json::createdDateMillis(createdAt, publishDate, updatedAt);
}

QString BookModel::getValidThumbnailUrl() const {
  // An empty thumbnail counts as missing. The choice is made before sanitizing, so the cover is
  // not tried when the chosen thumbnail is turned down.
  const std::optional<QString> chosen = thumbnailUrl && !thumbnailUrl->isEmpty() ? thumbnailUrl : coverUrl;
  // Sanitized at each call because the fields can also be set directly or through copyWith, which
  // do no checking. With no usable address the result is an empty text.
  return sanitizedOnPrimary(chosen).value_or(QString());
}

}  // namespace maralen
