/*
 * Fixes the rules by which a book record is read from server JSON, from the application's own
 * snapshot and from a database row, and how it is written back. Data files supply whole server
 * answers for the round trips, while tables of short JSON texts each single out one rule. The
 * origin passed to the JSON reader decides whether local file state is kept. The row form holds
 * fewer fields than the JSON form, so its round trip is compared with a reduced copy. The fixture
 * supplies the server settings behind the completed addresses and a virtual clock for times
 * without a zone.
 */
#include "models/book_model.h"

#include "support/server_settings_fixture.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Needs MARALEN_SOURCE_DIR to point at the source tree. The checks are EXPECT and not ASSERT
// because an ASSERT can only stand in a function returning void; after a failed check the code
// therefore goes on and hands the parser whatever readAll gives.
Json readData(const char* name) {
  const QString root = qEnvironmentVariable("MARALEN_SOURCE_DIR");
  EXPECT_FALSE(root.isEmpty()) << "MARALEN_SOURCE_DIR is not set";
  QFile file(QDir(root).filePath(QStringLiteral("tests/data/books/") + QString::fromLatin1(name)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return parseJson(file.readAll());
}

Json object(const char* text) {
  return parseJson(QByteArray(text));
}

// The keys of an object, in order.
QStringList keysOf(const Json& value) {
  QStringList keys;
  for (const auto& item : value.items()) keys << QString::fromStdString(item.key());
  return keys;
}

// Reports every key whose value differs, not just the first.
void expectSameJson(const Json& actual, const Json& expected, const std::string& where) {
  // A differing key list leaves this helper at once, so the lookups below do not meet a missing
  // key. Only the helper is left: the calling test goes on with its next record.
  ASSERT_EQ(keysOf(actual), keysOf(expected)) << where;
  for (const auto& item : expected.items())
    EXPECT_EQ(actual.at(item.key()), item.value()) << where << ": key " << item.key();
}

// With the clock in place, a date without a zone gives the same instant on every machine.
class BookModelTest : public ServerSettingsTest {
 protected:
  ScopedVirtualClock clock;
};

TEST_F(BookModelTest, ServerFixtureReadsIntoTheExpectedRecordsKeyForKey) {
  const Json answer = readData("server_books.json");
  const Json expected = readData("server_books_records.json");
  // Refers into answer, which has to stay alive as long as the list is used.
  const Json& list = answer.at("data");
  // Both lists are indexed by the same i below, so a length mismatch must stop the test here.
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const BookModel book = BookModel::fromJson(list[i]);
    const Json written = book.toJson();
    // A key added to toJson needs this constant and the expected records changed along with it.
    EXPECT_EQ(written.size(), size_t(BookModel::kJsonKeyCount));
    expectSameJson(written, expected[i], "book " + std::to_string(i));
  }
}

TEST_F(BookModelTest, SnapshotRoundTripKeepsEveryFieldAndServerLocalStateIsIgnored) {
  const Json answer = readData("server_books.json");
  for (const Json& item : answer.at("data")) {
    BookModel book = BookModel::fromJson(item);
    // A server's record claims no file of this machine.
    EXPECT_FALSE(book.localFilePath.has_value()) << book.id.toStdString();
    EXPECT_FALSE(book.localCoverPath.has_value());
    EXPECT_FALSE(book.isDownloaded);
    if (book.category) {
      EXPECT_FALSE(book.category->localCoverPath.has_value());
    }

    // The application's own snapshot keeps what it wrote.
    book = book.copyWith({.isDownloaded = true,
                          .localCoverPath = QStringLiteral("/support/book_covers/x.png"),
                          .localFilePath = QStringLiteral("/support/books/x/segments/book_segments.json")});
    // The nested category gets a local path too, so the comparisons below also check that the
    // snapshot origin reaches the category's reader.
    if (book.category) book.category->localCoverPath = QStringLiteral("/support/category.png");
    const Json snapshot = book.toJson();
    const BookModel back = BookModel::fromJson(snapshot, RecordOrigin::Snapshot);
    EXPECT_EQ(back, book) << dumpJson(snapshot).toStdString();
    // Besides equal objects the written form must match, which ties the result to the keys of
    // toJson and not just to the equality operator.
    EXPECT_EQ(back.toJson(), snapshot);

    // The same JSON read as a server's drops the local state only.
    const BookModel fromServer = BookModel::fromJson(snapshot);
    // Passes only if both paths are unset and the flag is false.
    EXPECT_FALSE(fromServer.localFilePath || fromServer.localCoverPath || fromServer.isDownloaded);
    EXPECT_EQ(fromServer.title, book.title);
    EXPECT_EQ(fromServer.readingProgress, book.readingProgress);
  }
}

TEST_F(BookModelTest, UpdatedAtReadsSecondsAsMillisecondsAndFallsThroughUnreadableKeys) {
  // Unlike the category reader, this one moves on to the next key when a value is unreadable:
  // "soon" yields to modifiedAt, true is no number and yields to version, and 30 February yields
  // to createdAt. If no key is readable, the result is 0.
  const struct {
    const char* json;
    // Numbers up to 10,000,000,000 are taken as seconds and multiplied by 1000; 10,000,000,001 is
    // already milliseconds and stays. The rule holds for numeric text and for small values too, so
    // version 5 gives 5000. A product that would not fit in qint64 makes the value unreadable: the
    // large negative number is dropped and version 2 gives 2000. Fractions of a millisecond are
    // cut, so .1239 seconds gives 123.
    qint64 updatedAt;
  } cases[] = {
      {R"({"updatedAt": 1700000000})", 1'700'000'000'000},
      {R"({"updatedAt": 10000000000})", 10'000'000'000'000},
      {R"({"updatedAt": 10000000001})", 10'000'000'001},
      {R"({"updatedAt": "1700000000000"})", 1'700'000'000'000},
      {R"({"updatedAt": "+1700000000"})", 1'700'000'000'000},
      {R"({"updatedAt": 1700000000.9})", 1'700'000'000'000},
      {R"({"updatedAt": "2023-11-14T22:13:20Z"})", 1'700'000'000'000},
      {R"({"updatedAt": "2023-11-14T22:13:20.1239Z"})", 1'700'000'000'123},
      {R"({"updatedAt": "2023-11-15T03:13:20+05:00"})", 1'700'000'000'000},
      {R"({"updatedAt": "2023-11-14"})", 1'699'920'000'000},  // local midnight; the clock's zone is UTC
      {R"({"updatedAt": "soon", "modifiedAt": 1700000000})", 1'700'000'000'000},
      {R"({"updatedAt": true, "version": 5})", 5'000},
      {R"({"updatedAt": "2023-02-30T00:00:00Z", "createdAt": 1700000000})", 1'700'000'000'000},
      {R"({"publishedAt": "1700000000"})", 1'700'000'000'000},
      {R"({"updatedAt": -1})", -1'000},
      {R"({"updatedAt": -9223372036854775807, "version": 2})", 2'000},
      {R"({"updatedAt": 18446744073709551615})", 0},
      {R"({"updatedAt": 1e300})", 0},
      {R"({})", 0},
  };
  for (const auto& c : cases) {
    Json json = object(c.json);
    json["id"] = "b";
    EXPECT_EQ(BookModel::fromJson(json).updatedAt, c.updatedAt) << c.json;
  }
}

TEST_F(BookModelTest, CreatedDateMillisFallsBackFromCreationToPublicationToUpdate) {
  // The creation text is stored as it came and interpreted only by createdDateMillis. So
  // "yesterday" stays in createdAt while the instant comes from publishDate, and "never" without a
  // publication date falls through to updatedAt, where 1700000000 seconds become milliseconds. A
  // blank text does not count as present, which lets CreatedAt take over. With no creation key at
  // all, the publication text fills createdAt too.
  const struct {
    const char* json;
    const char* createdAt;
    qint64 millis;
  } cases[] = {
      {R"({"createdAt": "2023-11-14T22:13:20Z", "updatedAt": 1})", "2023-11-14T22:13:20Z", 1'700'000'000'000},
      {R"({"creationTime": 1700000000})", "1700000000", 1'700'000'000'000},
      {R"({"createdAt": "  ", "CreatedAt": "1700000001"})", "1700000001", 1'700'000'001'000},
      {R"({"createdAt": "yesterday", "publishDate": "2023-11-14T22:13:20Z"})", "yesterday", 1'700'000'000'000},
      {R"({"publication_date": "2023-11-14T22:13:20Z"})", "2023-11-14T22:13:20Z", 1'700'000'000'000},
      {R"({"createdAt": "never", "updatedAt": 1700000000})", "never", 1'700'000'000'000},
      {R"({})", "", 0},
  };
  for (const auto& c : cases) {
    const BookModel book = BookModel::fromJson(object(c.json));
    EXPECT_EQ(book.createdAt, QString::fromUtf8(c.createdAt)) << c.json;
    EXPECT_EQ(book.createdDateMillis(), c.millis) << c.json;
  }
}

TEST_F(BookModelTest, SlugsComeFromPathsOrTheDisplayName) {
  // In a path the part after "books", in whatever case, is the slug; without such a part the last
  // one is used. Surrounding quotes and a query are removed first. The rest is lowercased with
  // underscores and spaces as hyphens: My_Book2 gives my-book2.
  const struct {
    const char* json;
    // Unset when nothing usable remains, as with a name wholly in Cyrillic letters. A slug key
    // that is present but empty also gives no slug and keeps the display name from being used.
    std::optional<QString> slug;
  } cases[] = {
      {R"({"slug": "/catalog/books/My_Book2/read"})", QStringLiteral("my-book2")},
      {R"({"bookSlug": "https://kitap.example/Books/Abai-Joly?x=1"})", QStringLiteral("abai-joly")},
      {R"({"slug": "'/some/where/Last Part'"})", QStringLiteral("last-part")},
      {R"({"slug": "\"  Quoted  \""})", QStringLiteral("quoted")},
      {R"({"slug": "books/a"})", QStringLiteral("a")},
      {R"({"displayName": "Tom & Jerry’s `Big` Day"})", QStringLiteral("tom-and-jerrys-big-day")},
      {R"({"display_name": "--Hello__World--"})", QStringLiteral("hello-world")},
      {R"({"displayName": "Қазақ әдебиеті"})", std::nullopt},
      {R"({"slug": "''"})", std::nullopt},
      {R"({"slug": "", "displayName": "Fallback"})", std::nullopt},
      {R"({"route_key": 42})", QStringLiteral("42")},
      {R"({})", std::nullopt},
  };
  // For display names an ampersand becomes "and", apostrophes and backticks vanish, runs of
  // separators shrink to one hyphen and hyphens at the ends are dropped.
  for (const auto& c : cases) EXPECT_EQ(BookModel::fromJson(object(c.json)).slug, c.slug) << c.json;
}

TEST_F(BookModelTest, ImagePathsComeFromAListOrAListWrittenAsText) {
  // A text is parsed as JSON and used only if it is a list of strings throughout; otherwise the
  // result is an empty list with no error. That differs from a real list holding a number, which
  // fails the whole record in the test of wrong kinds further down.
  const struct {
    const char* json;
    QStringList paths;
  } cases[] = {
      {R"({"imagePaths": ["a.png", "b.png"]})", {"a.png", "b.png"}},
      {R"({"imagePaths": "[\"a.png\", \"b.png\"]"})", {"a.png", "b.png"}},
      {R"({"imagePaths": "cover.png"})", {}},
      {R"({"imagePaths": "[\"a.png\", 3]"})", {}},
      {R"({"imagePaths": "{\"a\": 1}"})", {}},
      {R"({"imagePaths": 5})", {}},
      {R"({"imagePaths": null})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(BookModel::fromJson(object(c.json)).imagePaths, c.paths) << c.json;
}

TEST_F(BookModelTest, AddressesAreSanitisedOntoThePrimaryServer) {
  // Relative paths are completed with the primary server, an address without a scheme gets https,
  // and a private network host is replaced by the primary server with its path kept. If only one
  // of the two images has a key, it serves for both. In the third row the thumbnail key is there
  // with the text "null", so the thumbnail stays unset and does not borrow the cover.
  const struct {
    const char* json;
    std::optional<QString> thumbnail;
    std::optional<QString> cover;
    // Not optional: getValidThumbnailUrl uses the cover when there is no thumbnail, and returns an
    // empty text when there is neither.
    QString valid;
  } cases[] = {
      {R"({"thumbnailUrl": "/uploads/1/t.png"})", "https://api.maralen.test/uploads/1/t.png",
       "https://api.maralen.test/uploads/1/t.png", "https://api.maralen.test/uploads/1/t.png"},
      {R"({"coverUrl": "uploads/1/c.png"})", "https://api.maralen.test/uploads/1/c.png",
       "https://api.maralen.test/uploads/1/c.png", "https://api.maralen.test/uploads/1/c.png"},
      {R"({"thumbnail": "null", "cover": "http://10.1.2.3:8080/c.png"})", std::nullopt,
       "https://api.maralen.test/c.png", "https://api.maralen.test/c.png"},
      {R"({"posterUrl": "//cdn.example.org/p.png"})", "https://cdn.example.org/p.png", "https://cdn.example.org/p.png",
       "https://cdn.example.org/p.png"},
      {R"({"thumbnailUrl": "  "})", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const BookModel book = BookModel::fromJson(object(c.json));
    EXPECT_EQ(book.thumbnailUrl, c.thumbnail) << c.json;
    EXPECT_EQ(book.coverUrl, c.cover) << c.json;
    EXPECT_EQ(book.getValidThumbnailUrl(), c.valid) << c.json;
  }
  BookModel stored = BookModel::fromJson(object(R"({"id": "x"})"));
  // Assigning the fields directly bypasses the clean-up done while reading. The thumbnail is then
  // set but empty, so the getter itself has to pass over it and complete the relative cover path.
  stored.thumbnailUrl = QString();
  stored.coverUrl = QStringLiteral("/uploads/x/cover.jpg");
  EXPECT_EQ(stored.getValidThumbnailUrl(), QStringLiteral("https://api.maralen.test/uploads/x/cover.jpg"));
}

TEST_F(BookModelTest, CategoryIdAndFlagsFollowTheirKeys) {
  // An explicit categoryId wins over the nested category even when it is empty. For deletion the
  // first key that is not null decides: deleted 2 gives false although isDeleted is 1, but a null
  // lets isDeleted decide. For isActive, "yes" and 2 give false here, while a list gives the
  // default true; the category reader takes "YES" as true.
  const struct {
    const char* json;
    std::optional<QString> categoryId;
    bool deleted;
    bool isActive;
  } cases[] = {
      {R"({"category": {"id": 5}})", QStringLiteral("5"), false, true},
      {R"({"categoryId": "", "category": {"id": 5}})", QString(""), false, true},
      {R"({"bookCategoryId": 9.5})", QStringLiteral("9.5"), false, true},
      {R"({"deleted": true, "isActive": 0})", std::nullopt, true, false},
      {R"({"deleted": "True", "isActive": "yes"})", std::nullopt, true, false},
      {R"({"isDeleted": "1", "isActive": 2})", std::nullopt, true, false},
      {R"({"deleted": 2, "isDeleted": 1, "isActive": [1]})", std::nullopt, false, true},
      {R"({"deleted": null, "isDeleted": 1, "isActive": 1.0})", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    const BookModel book = BookModel::fromJson(object(c.json));
    EXPECT_EQ(book.categoryId, c.categoryId) << c.json;
    EXPECT_EQ(book.deleted, c.deleted) << c.json;
    EXPECT_EQ(book.isActive, c.isActive) << c.json;
  }
}

TEST_F(BookModelTest, ValuesOfTheWrongKindFailTheRecordNamingTheKey) {
  // These keys are strict where others convert. The number 5 is refused as a book id, though the
  // category reader turns a numeric id into text; a whole number may not be written as 1.0, and
  // 9223372036854775808 is one above the qint64 maximum.
  const struct {
    const char* json;
    // The quotes are part of the search, so "id" cannot match inside a longer key name.
    const char* key;
  } cases[] = {
      {R"({"id": 5})", "\"id\""},
      {R"({"title": ["t"]})", "\"title\""},
      {R"({"category": "novels"})", "\"category\""},
      {R"({"fileUrl": 1})", "\"fileUrl\""},
      {R"({"bookFileUrl": {}})", "\"bookFileUrl\""},
      {R"({"author": false})", "\"author\""},
      {R"({"description": 3})", "\"description\""},
      {R"({"lastReadDate": 3})", "\"lastReadDate\""},
      {R"({"audioBookPath": 3})", "\"audioBookPath\""},
      {R"({"downloadStatus": "1"})", "\"downloadStatus\""},
      {R"({"readingStatus": 1.0})", "\"readingStatus\""},
      {R"({"progressPercentage": true})", "\"progressPercentage\""},
      {R"({"progressPercentage": 9223372036854775808})", "\"progressPercentage\""},
      {R"({"readingProgress": "0.5"})", "\"readingProgress\""},
      {R"({"imagePaths": ["a", 1]})", "\"imagePaths\""},
  };
  for (const auto& c : cases) {
    // The message has to be inspected, hence a catch block. Without the ADD_FAILURE line a record
    // that reads without an error would pass unnoticed.
    try {
      BookModel::fromJson(object(c.json));
      ADD_FAILURE() << "read without an error: " << c.json;
    } catch (const FormatError& error) {
      EXPECT_TRUE(error.message().contains(QString::fromLatin1(c.key))) << error.message().toStdString();
    }
  }
  EXPECT_THROW(BookModel::fromJson(Json::array()), FormatError);
  // Local-state keys of the wrong kind are only checked where they are read.
  const Json local = object(R"({"id": "a", "isDownloaded": "yes", "localFilePath": 3})");
  EXPECT_NO_THROW(BookModel::fromJson(local));
  EXPECT_THROW(BookModel::fromJson(local, RecordOrigin::Snapshot), FormatError);
}

TEST_F(BookModelTest, DatabaseRowHasItsColumnsInOrderAndReadsBack) {
  const Json answer = readData("server_books.json");
  const QStringList expectedColumns{"id",
                                    "title",
                                    "categoryId",
                                    "thumbnailUrl",
                                    "coverUrl",
                                    "localCoverPath",
                                    "fileUrl",
                                    "localFilePath",
                                    "updatedAt",
                                    "deleted",
                                    "isActive",
                                    "author",
                                    "createdAt",
                                    "publishDate",
                                    "bookSegmentsPath",
                                    "timelineJsonPath",
                                    "audioBookPath",
                                    "imagePaths",
                                    "downloadStatus",
                                    "readingStatus",
                                    "lastDownloadDate",
                                    "progressPercentage",
                                    "lastReadDate",
                                    "description",
                                    "isDownloaded",
                                    "readingProgress"};
  for (const Json& item : answer.at("data")) {
    BookModel book = BookModel::fromJson(item);
    // The server reader leaves this false; setting it makes the stored 1 and the round trip below
    // tell something.
    book.isDownloaded = true;
    const SqlValueMap row = book.toDbMap();
    QStringList columns;
    std::vector<SqlValue> values;
    for (const auto& [column, value] : row) {
      columns << column;
      values.push_back(value);
    }
    // Stops on a mismatch because the fixed positions below depend on this order: 17 is imagePaths
    // and 24 is isDownloaded.
    ASSERT_EQ(columns, expectedColumns);
    EXPECT_EQ(std::get<qint64>(values[24]), 1);
    // One column holds the whole image list, written as JSON text.
    EXPECT_EQ(std::get<QString>(values[17]), QString::fromUtf8(dumpJson(toJson(book.imagePaths))));

    // The row reader takes no origin, and the local state comes back: isDownloaded must still be
    // true.
    const BookModel back = BookModel::fromDbMap(SqlRow(std::make_shared<const QStringList>(columns), values));
    BookModel expected = book;
    // These three have no column of their own, so a book read from a row cannot have them.
    expected.slug.reset();
    expected.appDisplayName.reset();
    expected.category.reset();
    EXPECT_EQ(back, expected) << book.id.toStdString();
  }
}

TEST_F(BookModelTest, DatabaseReaderFallsBackToTextsAndDefaults) {
  const QStringList columns{"id",           "title",    "fileUrl",    "bookSegmentsPath", "updatedAt",
                            "deleted",      "isActive", "imagePaths", "readingProgress",  "downloadStatus",
                            "isDownloaded", "coverUrl"};
  // Each value belongs to the column at the same position above; a default-built SqlValue stands
  // for NULL.
  const std::vector<SqlValue> values{SqlValue(),
                                     qint64(12),
                                     SqlValue(),
                                     QStringLiteral("/uploads/b/segments.json"),
                                     QStringLiteral("1700000000"),
                                     SqlValue(),
                                     SqlValue(),
                                     QStringLiteral("not json"),
                                     QStringLiteral("0.25"),
                                     1.5,
                                     QStringLiteral("1"),
                                     QStringLiteral("/uploads/b/c.png")};
  const BookModel book = BookModel::fromDbMap(SqlRow(std::make_shared<const QStringList>(columns), values));
  EXPECT_EQ(book.id, QString());
  EXPECT_EQ(book.title, QStringLiteral("12"));
  // With fileUrl NULL the segments path steps in, and it stays relative, unlike the cover address
  // further down.
  EXPECT_EQ(book.fileUrl, QStringLiteral("/uploads/b/segments.json"));
  EXPECT_EQ(book.updatedAt, 1'700'000'000);  // no seconds rule for stored rows
  EXPECT_FALSE(book.deleted);
  // NULL means active here, whereas the category's row reader turns a NULL into false.
  EXPECT_TRUE(book.isActive);
  EXPECT_TRUE(book.imagePaths.isEmpty());
  EXPECT_EQ(book.readingProgress, 0.25);
  // A fractional 1.5 is no valid status and gives 0, and the text "1" does not set the download
  // flag, although the text "0.25" is accepted as progress.
  EXPECT_EQ(book.downloadStatus, 0);
  EXPECT_FALSE(book.isDownloaded);
  EXPECT_EQ(book.coverUrl, QStringLiteral("https://api.maralen.test/uploads/b/c.png"));
  EXPECT_FALSE(book.author.has_value());
  // A missing creation date stays empty; the current time is not filled in as it is for
  // categories.
  EXPECT_EQ(book.createdAt, QString());
}

TEST_F(BookModelTest, CopyWithReplacesOnlyWhatIsGiven) {
  const BookModel book = BookModel::fromJson(readData("server_books.json").at("data")[0]);
  const BookModel same = book.copyWith({});
  EXPECT_EQ(same, book);
  // Designated initialisers must follow the order in which the members are declared, so reordering
  // that struct breaks this call. Members left out keep the book's old values.
  const BookModel changed = book.copyWith({.coverUrl = QStringLiteral("c"),
                                           .createdAt = QStringLiteral("2025-01-01"),
                                           .fileUrl = QStringLiteral("f"),
                                           .isDownloaded = true,
                                           .lastDownloadDate = QStringLiteral("d"),
                                           .publishDate = QStringLiteral("p"),
                                           .readingProgress = 0.75,
                                           .thumbnailUrl = QStringLiteral("t")});
  BookModel expected = book;
  // Addresses are stored as given: "c" is not completed with the server here.
  expected.coverUrl = QStringLiteral("c");
  expected.createdAt = QStringLiteral("2025-01-01");
  expected.fileUrl = QStringLiteral("f");
  expected.isDownloaded = true;
  expected.lastDownloadDate = QStringLiteral("d");
  expected.publishDate = QStringLiteral("p");
  expected.readingProgress = 0.75;
  expected.thumbnailUrl = QStringLiteral("t");
  // Comparing whole books also catches a field that changed without being asked for.
  EXPECT_EQ(changed, expected);
  // The image list is shared, not copied.
  EXPECT_TRUE(changed.imagePaths.constData() == book.imagePaths.constData() || book.imagePaths.isEmpty());
}

}  // namespace
}  // namespace maralen::testing
