/*
 * Checks a category record on its way in from JSON or a database row and back out to both. The
 * reader is lenient: odd or missing values turn into defaults, and only input that is not an
 * object is refused with an exception. JSON and row share one list of fifteen keys in a fixed
 * order, yet the two readers treat nulls differently. Creation times fall back to the current
 * time, so the tests run under a virtual clock.
 */
#include "models/book_category.h"

#include "storage/warning_capture.h"
#include "support/server_settings_fixture.h"
#include "support/virtual_clock.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

Json object(const char* text) {
  return parseJson(QByteArray(text));
}

// The clock is a member of the derived fixture, so it is set up after the base class constructor,
// before a test body starts, and released before the base class is destroyed.
class BookCategoryTest : public ServerSettingsTest {
 protected:
  ScopedVirtualClock clock;  // now: 2026-01-15 09:00 UTC, local zone UTC
};

TEST_F(BookCategoryTest, VersionsAreNeverScaledAndOnlyTheFirstPresentKeyCounts) {
  // A key with a value ends the search even if that value is unreadable: "soon" gives 0 although
  // updatedAtUtc holds 5. A null is passed over, so the same second key then gives 5. Fractions
  // are cut, 17.9 to 17, and a date text becomes milliseconds, while 1700000000 stays as it is.
  const struct {
    const char* json;
    qint64 updatedAt;
  } cases[] = {
      {R"({"updatedAt": 1700000000})", 1'700'000'000},
      {R"({"updatedAt": "1700000000000"})", 1'700'000'000'000},
      {R"({"updatedAt": 17.9})", 17},
      {R"({"updatedAt": "2023-11-14T22:13:20Z"})", 1'700'000'000'000},
      {R"({"updatedAt": "soon", "updatedAtUtc": 5})", 0},
      {R"({"updatedAt": null, "updatedAtUtc": 5})", 5},
      {R"({"version": "42"})", 42},
      {R"({})", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(BookCategory::fromJson(object(c.json)).updatedAt, c.updatedAt) << c.json;
}

TEST_F(BookCategoryTest, LenientReadersPutDefaultsForWhatIsMissing) {
  const BookCategory empty = BookCategory::fromJson(object("{}"));
  EXPECT_EQ(empty.id, QString());
  EXPECT_EQ(empty.name, QString());
  EXPECT_EQ(empty.icon, QStringLiteral("fas fa-book"));
  EXPECT_EQ(empty.color, QStringLiteral("#0d6efd"));
  EXPECT_EQ(empty.displayOrder, 0);
  EXPECT_TRUE(empty.isActive);
  // A missing count reads as 0; an empty optional is kept for a count that is there but
  // unreadable, such as "many" below.
  EXPECT_EQ(empty.bookCount, std::optional<qint64>(0));
  EXPECT_FALSE(empty.deleted);
  // Without a readable creation instant the category is dated now, locally.
  EXPECT_EQ(empty.createdAt.toIso(), QStringLiteral("2026-01-15T09:00:00.000"));

  // Values of unexpected kinds in one record: the number 12 and the boolean true become text, "x"
  // as an order falls back to 0, and "YES" counts as true whatever its case.
  const BookCategory read = BookCategory::fromJson(object(R"({
      "id": 12, "name": true, "description": "Әңгімелер", "icon": "fas fa-feather", "color": "#ff0000",
      "displayOrder": "x", "isActive": "YES", "bookCount": "many", "isDeleted": "true",
      "thumbnailUrl": "/uploads/c/thumb.png", "iconUrl": "http://cdn.example.org/icon.svg",
      "createdAt": "2024-02-03T04:05:06.789+06:00", "localCoverPath": "/tmp/x"})"));
  EXPECT_EQ(read.id, QStringLiteral("12"));
  EXPECT_EQ(read.name, QStringLiteral("true"));
  EXPECT_EQ(read.description, QStringLiteral("Әңгімелер"));
  EXPECT_EQ(read.icon, QStringLiteral("fas fa-feather"));
  EXPECT_EQ(read.color, QStringLiteral("#ff0000"));
  EXPECT_EQ(read.displayOrder, 0);
  EXPECT_TRUE(read.isActive);
  EXPECT_FALSE(read.bookCount.has_value());
  EXPECT_TRUE(read.deleted);
  // Without a base relative addresses stay relative; the cover falls back to
  // the thumbnail.
  EXPECT_EQ(read.thumbnailUrl, QStringLiteral("/uploads/c/thumb.png"));
  EXPECT_EQ(read.coverUrl, QStringLiteral("/uploads/c/thumb.png"));
  EXPECT_EQ(read.iconUrl, QStringLiteral("https://cdn.example.org/icon.svg"));
  // The offset is taken off: 04:05 at +06:00 is 22:05 UTC on the day before.
  EXPECT_EQ(read.createdAt.toIso(), QStringLiteral("2024-02-02T22:05:06.789Z"));
  // A path on this machine is accepted from a snapshot only, as the check after the next one
  // shows.
  EXPECT_FALSE(read.localCoverPath.has_value());
  // The first number is one above the qint64 maximum, the second is 2 to the power of 64. Neither
  // may wrap around: the order falls back to 0 and the count becomes empty.
  const BookCategory huge =
      BookCategory::fromJson(object(R"({"displayOrder": 9223372036854775808, "bookCount": 18446744073709551616})"));
  EXPECT_EQ(huge.displayOrder, 0);
  EXPECT_FALSE(huge.bookCount.has_value());
  EXPECT_EQ(BookCategory::fromJson(object(R"({"localCoverPath": "/c.png"})"), RecordOrigin::Snapshot).localCoverPath,
            QStringLiteral("/c.png"));

  // An empty array is no readable flag and gives true, like a missing key, whereas "no" and 0 are
  // readable and give false.
  const struct {
    const char* json;
    bool isActive;
  } flags[] = {{R"({"isActive": "1"})", true},   {R"({"isActive": "no"})", false}, {R"({"isActive": 0})", false},
               {R"({"isActive": 1.0})", true},   {R"({"isActive": []})", true},    {R"({"isActive": false})", false},
               {R"({"isActive": "True"})", true}};
  for (const auto& c : flags) EXPECT_EQ(BookCategory::fromJson(object(c.json)).isActive, c.isActive) << c.json;
}

TEST_F(BookCategoryTest, JsonAndRowKeepTheirKeysInOrderAndReadBack) {
  // The flags are the opposite of their defaults, so one lost on the way would show in the
  // comparisons below.
  const BookCategory category = BookCategory::fromJson(object(R"({
      "id": "c1", "name": "Поэзия", "description": "Өлеңдер", "icon": "fas fa-pen", "iconUrl": "https://cdn.example.org/i.png",
      "thumbnailUrl": "https://cdn.example.org/t.png", "coverUrl": "https://cdn.example.org/c.png",
      "color": "#123456", "displayOrder": 4, "isActive": false, "createdAt": "2023-05-06T07:08:09.123456Z",
      "bookCount": 7, "updatedAt": 99, "deleted": true})"));
  const Json json = category.toJson();
  QStringList keys;
  for (const auto& item : json.items()) keys << QString::fromStdString(item.key());
  const QStringList expected{"id",           "name",      "description",    "icon",      "iconUrl",
                             "thumbnailUrl", "coverUrl",  "localCoverPath", "color",     "displayOrder",
                             "isActive",     "createdAt", "bookCount",      "updatedAt", "deleted"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json.at("createdAt"), "2023-05-06T07:08:09.123456Z");
  EXPECT_EQ(json.at("isActive"), false);
  EXPECT_EQ(json.at("bookCount"), 7);
  EXPECT_EQ(BookCategory::fromJson(json), category);

  const SqlValueMap row = category.toDbMap();
  QStringList columns;
  std::vector<SqlValue> values;
  // Splits the ordered map into parallel lists, since a row pairs columns and values by position.
  for (const auto& [column, value] : row) {
    columns << column;
    values.push_back(value);
  }
  EXPECT_EQ(columns, expected);
  // Positions follow the expected list: 10 is isActive, 11 createdAt and 14 deleted. Flags are
  // stored as integers, and std::get throws if another kind is held.
  EXPECT_EQ(std::get<qint64>(values[10]), 0);
  EXPECT_EQ(std::get<qint64>(values[14]), 1);
  EXPECT_EQ(std::get<QString>(values[11]), QStringLiteral("2023-05-06T07:08:09.123456Z"));
  EXPECT_EQ(BookCategory::fromDbMap(SqlRow(std::make_shared<const QStringList>(columns), values)), category);

  // A local time goes back without a zone.
  const BookCategory local = BookCategory::fromJson(object(R"({"createdAt": "2023-05-06 07:08"})"));
  EXPECT_FALSE(local.createdAt.isUtc);
  EXPECT_EQ(local.toJson().at("createdAt"), "2023-05-06T07:08:00.000");
}

TEST_F(BookCategoryTest, RowReaderUsesItsOwnDefaultsForNulls) {
  const QStringList columns{"id", "icon", "color", "isActive", "createdAt", "bookCount", "displayOrder", "deleted"};
  // Text is parsed for the order, where "8" gives 8, but the text "1" does not set the deleted
  // flag. Columns left out, such as name, must not stop the reader.
  const std::vector<SqlValue> values{
      SqlValue(), SqlValue(),          SqlValue(),         SqlValue(), QStringLiteral("garbage"),
      SqlValue(), QStringLiteral("8"), QStringLiteral("1")};
  const BookCategory category = BookCategory::fromDbMap(SqlRow(std::make_shared<const QStringList>(columns), values));
  EXPECT_EQ(category.id, QString());
  EXPECT_EQ(category.icon, QStringLiteral("fas fa-book"));
  EXPECT_EQ(category.color, QStringLiteral("#0d6efd"));
  EXPECT_FALSE(category.isActive);  // a NULL counts as 0 here
  EXPECT_EQ(category.createdAt.toIso(), QStringLiteral("2026-01-15T09:00:00.000"));
  EXPECT_EQ(category.bookCount, std::optional<qint64>(0));
  EXPECT_EQ(category.displayOrder, 8);
  EXPECT_FALSE(category.deleted);
}

TEST_F(BookCategoryTest, AFailureIsLoggedWithItsObjectAndRaisedAgain) {
  // Must exist before the failing call in order to collect its warnings.
  WarningCapture warnings;
  // This builds a JSON string value, not an object, and so makes the reader fail.
  EXPECT_THROW(BookCategory::fromJson(Json("a text")), FormatError);
  EXPECT_EQ(warnings.matching(QStringLiteral("解析BookCategory JSON错误: ")).size(), 1);
  EXPECT_EQ(warnings.matching(QStringLiteral("JSON内容: \"a text\"")).size(), 1);
}

}  // namespace
}  // namespace maralen::testing
