/*
 * Checks two value types used for transfers: a job that is stored as a database row, and a
 * download progress that can be compared, hashed and printed. The job tests go from value to
 * column map to row and back, or start from a hand-made row with wrong or missing values. The
 * progress tests tie equality to hashing, because the type is used as a key in an unordered set.
 */
#include "models/download_progress.h"
#include "models/transfer_job_model.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace maralen::testing {
namespace {

// Makes a row as a query would return it. Column and value are appended in the same step, so their
// positions match, and the map's iteration order becomes the column order that the test checks.
SqlRow rowOf(const SqlValueMap& map) {
  QStringList columns;
  std::vector<SqlValue> values;
  for (const auto& [column, value] : map) {
    columns << column;
    values.push_back(value);
  }
  return SqlRow(std::make_shared<const QStringList>(columns), values);
}

TEST(TransferJobTest, RowHasItsColumnsInOrderAndReadsBack) {
  const TransferJob job{.id = QStringLiteral("job-1"),
                        .type = QStringLiteral("book_images"),
                        .bookId = QStringLiteral("abai"),
                        .total = 12,
                        .completed = 5,
                        .status = QStringLiteral("stalled"),
                        .updatedAt = 1'700'000'000'000,
                        .message = QStringLiteral("Желі жоқ")};
  const SqlRow row = rowOf(job.toDbMap());
  EXPECT_EQ(row.columns(),
            QStringList({"id", "type", "bookId", "total", "completed", "status", "updatedAt", "message"}));
  EXPECT_EQ(TransferJob::fromDbMap(row), job);
  EXPECT_TRUE(job.isStalled());
  EXPECT_FALSE(job.isFailed());
  EXPECT_TRUE(TransferJob{.status = QStringLiteral("failed")}.isFailed());
  // Status texts are compared with case, so "Stalled" is not a stalled job.
  EXPECT_FALSE(TransferJob{.status = QStringLiteral("Stalled")}.isStalled());
}

TEST(TransferJobTest, RowReaderParsesTextsAndFallsBack) {
  // Numbers arrive as text here: "7" is parsed, " 99 " is trimmed first, and "x" falls back to 0.
  // Null columns give empty text for id and type, "running" for the status, and no value for
  // bookId and message.
  const SqlRow row(std::make_shared<const QStringList>(
                       QStringList{"id", "type", "bookId", "total", "completed", "status", "updatedAt", "message"}),
                   {SqlValue(), SqlValue(), SqlValue(), QStringLiteral("7"), QStringLiteral("x"), SqlValue(),
                    QStringLiteral(" 99 "), SqlValue()});
  const TransferJob job = TransferJob::fromDbMap(row);
  EXPECT_EQ(job.id, QString());
  EXPECT_EQ(job.type, QString());
  EXPECT_FALSE(job.bookId.has_value());
  EXPECT_EQ(job.total, 7);
  EXPECT_EQ(job.completed, 0);
  EXPECT_EQ(job.status, QStringLiteral("running"));
  EXPECT_EQ(job.updatedAt, 99);
  EXPECT_FALSE(job.message.has_value());
}

TEST(DownloadProgressTest, EqualValuesAreEqualAndHashAlike) {
  const DownloadProgress a{
      .progress = 0.5, .isComplete = false, .hasError = false, .bytesDownloaded = 10, .totalBytes = 20};
  const DownloadProgress b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  EXPECT_EQ(std::hash<DownloadProgress>()(a), std::hash<DownloadProgress>()(b));
  // 0.0 and -0.0 compare equal but differ in their bits. A hash taken from the raw bits would
  // break the rule that equal values hash alike, and lookups in a hash set could then miss.
  const DownloadProgress zero{.progress = 0.0};
  const DownloadProgress negativeZero{.progress = -0.0};
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(qHash(zero), qHash(negativeZero));

  // Each field takes part.
  const DownloadProgress others[] = {
      {.progress = 0.6, .bytesDownloaded = 10, .totalBytes = 20},
      {.progress = 0.5, .isComplete = true, .bytesDownloaded = 10, .totalBytes = 20},
      {.progress = 0.5, .hasError = true, .bytesDownloaded = 10, .totalBytes = 20},
      {.progress = 0.5, .errorMessage = QString(), .bytesDownloaded = 10, .totalBytes = 20},
      {.progress = 0.5, .bytesDownloaded = 11, .totalBytes = 20},
      {.progress = 0.5, .bytesDownloaded = std::nullopt, .totalBytes = 20},
      {.progress = 0.5, .bytesDownloaded = 10, .totalBytes = std::nullopt},
  };
  // Each of the seven others differs from a in one field, and an empty error text differs from
  // none. Hashes may collide without harm, since the set also compares by equality; the final size
  // must be 1 + 7 = 8.
  std::unordered_set<DownloadProgress> set{a};
  for (const DownloadProgress& other : others) {
    EXPECT_NE(other, a) << other.toString().toStdString();
    set.insert(other);
  }
  EXPECT_EQ(set.size(), std::size(others) + 1);
}

TEST(DownloadProgressTest, TextFormNamesEveryField) {
  // Progress is printed as a real number, so 1 becomes "1.0". Absent optionals print as null, and
  // the error text is inserted without quotes.
  EXPECT_EQ(
      DownloadProgress({.progress = 1, .isComplete = true, .bytesDownloaded = 2048, .totalBytes = 2048}).toString(),
      QStringLiteral("DownloadProgress{progress: 1.0, isComplete: true, hasError: false, errorMessage: null, "
                     "bytesDownloaded: 2048, totalBytes: 2048}"));
  EXPECT_EQ(DownloadProgress({.progress = 0.25, .hasError = true, .errorMessage = QStringLiteral("Exception: үзіліс")})
                .toString(),
            QStringLiteral("DownloadProgress{progress: 0.25, isComplete: false, hasError: true, "
                           "errorMessage: Exception: үзіліс, bytesDownloaded: null, totalBytes: null}"));
}

}  // namespace
}  // namespace maralen::testing
