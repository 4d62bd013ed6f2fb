// The readers of server book and category records on any JSON object: they
// raise nothing but FormatError, a server's record never claims a local file
// or the downloaded flag, and what they give reads back from the
// application's own snapshot and from a database row as the same record,
// apart from the changes the readers promise (addresses cleaned again, an
// absent thumbnail refilled from the cover, a small change instant read as
// seconds, no slug, display name or category from a row).
#include "models/book_model.h"
#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "fuzz_support.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QtGlobal>

#include <cstdlib>
#include <exception>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

std::string text(const Json& value) {
  return dumpJson(value).left(2000).toStdString();
}

std::optional<QString> again(const std::optional<QString>& address, bool onPrimary) {
  if (!address) return std::nullopt;
  return onPrimary ? sanitizeNetworkUrl(address, ApiConfig::primaryBaseUrl(), true)
                   : sanitizeNetworkUrl(address, QString(), false);
}

// What a category becomes once written and read again: addresses cleaned
// again, and a count that did not read comes back as 0.
BookCategory categoryRowReadBack(BookCategory category) {
  category.coverUrl = again(category.coverUrl, false);
  category.iconUrl = again(category.iconUrl, false);
  category.thumbnailUrl = again(category.thumbnailUrl, false);
  if (!category.bookCount) category.bookCount = 0;
  return category;
}

// From the snapshot, an absent thumbnail is refilled from the cover too.
BookCategory categoryReadBack(BookCategory category) {
  category = categoryRowReadBack(category);
  if (!category.thumbnailUrl) category.thumbnailUrl = category.coverUrl;
  return category;
}

// What a book becomes once written to the snapshot and read again.
BookModel snapshotReadBack(const BookModel& book) {
  BookModel expected = book;
  // Each address key is also the other's fallback.
  expected.thumbnailUrl = again(book.thumbnailUrl ? book.thumbnailUrl : book.coverUrl, true);
  expected.coverUrl = again(book.coverUrl ? book.coverUrl : book.thumbnailUrl, true);
  // A null slug or category id lets the reader fall back as it does for the
  // server: to the display name, and to the category's id.
  if (!book.slug) expected.slug = book_json::extractSlug(book.appDisplayName);
  if (!book.categoryId && book.category) expected.categoryId = book.category->id;
  // The change instant is read again by the seconds rule; one too small for
  // it falls through to the creation and publication texts.
  if (const std::optional<qint64> millis = record_values::secondsOrMillis(book.updatedAt)) {
    expected.updatedAt = *millis;
  } else {
    const std::optional<qint64> created = record_values::millisOfText(book.createdAt);
    const std::optional<qint64> published =
        book.publishDate ? record_values::millisOfText(*book.publishDate) : std::nullopt;
    expected.updatedAt = created ? *created : published.value_or(0);
  }
  if (book.category) expected.category = categoryReadBack(*book.category);
  return expected;
}

// What a book becomes once written to a database row and read again.
BookModel rowReadBack(BookModel book) {
  book.slug.reset();
  book.appDisplayName.reset();
  book.category.reset();
  book.thumbnailUrl = again(book.thumbnailUrl, true);
  book.coverUrl = again(book.coverUrl, true);
  if (!book.fileUrl) book.fileUrl = book.bookSegmentsPath;
  return book;
}

SqlRow rowOf(const SqlValueMap& map) {
  QStringList columns;
  std::vector<SqlValue> values;
  for (const auto& [column, value] : map) {
    columns << column;
    values.push_back(value);
  }
  return SqlRow(std::make_shared<const QStringList>(columns), values);
}

void checkBook(const Json& object) {
  BookModel book;
  try {
    book = BookModel::fromJson(object);
  } catch (const FormatError& error) {
    FUZZ_CHECK(!error.message().isEmpty(), "an empty error\ninput " + text(object));
    return;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only FormatError is raised", std::string(error.what()) + "\ninput " + text(object));
  }
  FUZZ_CHECK(!book.localFilePath && !book.localCoverPath && !book.isDownloaded,
             "a server record set local state\ninput " + text(object));
  FUZZ_CHECK(!book.category || !book.category->localCoverPath,
             "a server category set its local cover\ninput " + text(object));
  if (book.slug) {
    const QString& slug = *book.slug;
    bool shaped = !slug.isEmpty() && !slug.startsWith(u'-') && !slug.endsWith(u'-') && !slug.contains(u"--");
    for (const QChar c : slug) shaped = shaped && ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-');
    FUZZ_CHECK(shaped, "slug " + show(slug) + "\ninput " + text(object));
  }

  const Json written = book.toJson();
  FUZZ_CHECK(written.size() == size_t(BookModel::kJsonKeyCount), "toJson gave " + text(written));
  BookModel snapshot;
  try {
    snapshot = BookModel::fromJson(written, RecordOrigin::Snapshot);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the snapshot reads back",
               std::string(error.what()) + "\nwritten " + text(written) + "\ninput " + text(object));
  }
  const BookModel expected = snapshotReadBack(book);
  FUZZ_CHECK(snapshot == expected, "the snapshot reads back differently\nwritten " + text(written) + "\nread    " +
                                       text(snapshot.toJson()) + "\nexpected " + text(expected.toJson()));

  const SqlValueMap row = book.toDbMap();
  FUZZ_CHECK(row.size() == size_t(BookModel::kDbColumnCount), "toDbMap gave " + std::to_string(row.size()));
  const BookModel fromRow = BookModel::fromDbMap(rowOf(row));
  const BookModel expectedRow = rowReadBack(book);
  FUZZ_CHECK(fromRow == expectedRow, "the row reads back differently\nread     " + text(fromRow.toJson()) +
                                         "\nexpected " + text(expectedRow.toJson()) + "\ninput " + text(object));
}

void checkCategory(const Json& object) {
  BookCategory category;
  try {
    category = BookCategory::fromJson(object);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a category object always reads",
               std::string(error.what()) + "\ninput " + text(object));
  }
  FUZZ_CHECK(!category.localCoverPath, "a server category set its local cover\ninput " + text(object));
  const Json written = category.toJson();
  FUZZ_CHECK(written.size() == 15, "toJson gave " + text(written));
  const BookCategory back = BookCategory::fromJson(written, RecordOrigin::Snapshot);
  const BookCategory expected = categoryReadBack(category);
  FUZZ_CHECK(back == expected, "the category reads back differently\nwritten " + text(written) + "\nread    " +
                                   text(back.toJson()) + "\ninput " + text(object));
  const BookCategory fromRow = BookCategory::fromDbMap(rowOf(category.toDbMap()));
  FUZZ_CHECK(fromRow == categoryRowReadBack(category),
             "the category row reads back differently\nread " + text(fromRow.toJson()) + "\ninput " + text(object));
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Local times must read back as they were written: no daylight saving.
  setenv("TZ", "UTC", 1);
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  const QByteArray bytes = fuzz::bytesOf(data, size);
  Json value;
  try {
    value = parseJsonBounded(bytes);
  } catch (const FormatError&) {
    return 0;
  }
  if (!value.is_object()) {
    FUZZ_CHECK(([&] {
                 try {
                   BookModel::fromJson(value);
                   return false;
                 } catch (const FormatError&) {
                   return true;
                 }
               })(),
               "a non-object reads as a book\ninput " + text(value));
    return 0;
  }
  checkBook(value);
  checkCategory(value);
  if (const auto it = value.find("category"); it != value.end() && it->is_object()) checkCategory(*it);
  return 0;
}
