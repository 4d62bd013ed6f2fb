/*
 * Checks a parser that picks book objects out of a JSON list while the bytes are still arriving.
 * Tests hand it text through feed() in pieces, then compare books(), newest first, with the ids
 * they expect; hasEnded(), revision() and captured warnings show what happened on the way. State
 * is carried from one feed() to the next, so the order of calls matters: the opening bracket comes
 * before the books, and finish() tells the parser that no more bytes follow.
 */
#include "services/book_preview_stream_parser.h"

#include "storage/warning_capture.h"
#include "support/qt_printers.h"
#include "support/server_settings_fixture.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// `extra` lands after createdAt, so a second "createdAt" in it replaces the first, the last of
// equal keys being the one read. A larger n gives a newer book: n = 5 gives id b5 and time
// 1600000005.
QByteArray bookText(int n, const QByteArray& extra = {}) {
  return "{\"id\": \"b" + QByteArray::number(n) + "\", \"createdAt\": " + QByteArray::number(1'600'000'000 + n) +
         extra + "}";
}

QStringList idsOf(const QList<BookModel>& books) {
  QStringList ids;
  for (const BookModel& book : books) ids << book.id;
  return ids;
}

// b<from>..b<to>, newest (largest) first.
QStringList range(int from, int to) {
  QStringList ids;
  for (int n = to; n >= from; --n) ids << QStringLiteral("b%1").arg(n);
  return ids;
}

class BookPreviewStreamParserTest : public ServerSettingsTest {};

TEST_F(BookPreviewStreamParserTest, AFullListKeepsTheNewestAndAPushedOffBookMayComeBack) {
  BookPreviewStreamParser parser;
  parser.feed("[");
  // 70 books meet a limit of 60, so b1 to b10 fall out as newer ones come in.
  for (int n = 1; n <= 70; ++n) parser.feed(bookText(n) + ",");
  EXPECT_EQ(idsOf(parser.books()), range(11, 70));
  // b5 was pushed off, so its id is free again; b20 is kept, so a second
  // copy is dropped even though it is newer now.
  parser.feed(bookText(5, ", \"createdAt\": 1700000000") + "," + bookText(20, ", \"createdAt\": 1700000001") + "]");
  EXPECT_TRUE(parser.hasEnded());
  QStringList expected = QStringList{QStringLiteral("b5")} + range(12, 70);
  EXPECT_EQ(idsOf(parser.books()), expected);
  EXPECT_EQ(parser.books()[1].id, QStringLiteral("b70"));
}

TEST_F(BookPreviewStreamParserTest, ABookThatDoesNotReadPushesNoBookOff) {
  BookPreviewStreamParser parser;
  parser.feed("[");
  for (int n = 1; n <= 60; ++n) parser.feed(bookText(n) + ",");
  // The list is full here and the refused books are dated later than b60, so one accepted by
  // mistake would push b1 out and change the revision.
  const quint64 revision = parser.revision();
  WarningCapture warnings;
  const QByteArray refused[] = {
      bookText(100, ", \"downloadStatus\": \"2\""),    // the wrong kind
      bookText(101, ", \"imagePaths\": [\"a\", 1]"),   // a list holding a number
      bookText(102, ", \"category\": \"novels\""),     // a category that is no object
      bookText(103, ", \"progressPercentage\": 1.5"),  // a real where an integer belongs
      bookText(104, ", \"title\": \"a\" \"b\""),       // no JSON
      bookText(105, ", \"title\": \"\\ud800\""),       // a lone surrogate
      bookText(106, ", \"readingProgress\": 1e999"),   // a number beyond a double
      "{\"id\": 107, \"createdAt\": 1700000000}",      // an id that is no text
  };
  for (const QByteArray& text : refused) parser.feed(text + ",");
  parser.feed("]");
  EXPECT_EQ(idsOf(parser.books()), range(1, 60));
  EXPECT_EQ(parser.revision(), revision);
  EXPECT_EQ(warnings.matching(QStringLiteral("Skipping malformed streamed book payload: ")).size(),
            qsizetype(std::size(refused)));
}

TEST_F(BookPreviewStreamParserTest, ReadsWhatTheDecoderReads) {
  BookPreviewStreamParser parser;
  WarningCapture warnings;
  parser.feed(R"({"note": "the first [ opens the list", "items": [)");
  parser.feed(
      R"({"id": "esc\"aped", "title": "{[}]\\", "createdAt": "2024-01-01T00:00:00Z", "readingProgress": 0.5},)");
  parser.feed(R"({"id": "dup", "id": "last", "createdAt": 1, "createdAt": 2},)");
  parser.feed(R"({"i\u0064": "unicode key", "publishDate": "2023-01-01"},)");
  // The largest 64-bit integer does not survive a trip through a double, so integers have to be
  // read as integers. "big" has no date and sorts last, while "unicode key" takes its place from
  // publishDate.
  parser.feed(R"({"id": "big", "downloadStatus": 9223372036854775807, "readingStatus": -0})");
  parser.feed("]}");
  const QList<BookModel> books = parser.books();
  EXPECT_EQ(idsOf(books), QStringList({"esc\"aped", "unicode key", "last", "big"}));
  EXPECT_EQ(books[0].title, QStringLiteral("{[}]\\"));
  EXPECT_EQ(books[2].createdAt, QStringLiteral("2"));
  EXPECT_EQ(books[3].downloadStatus, std::numeric_limits<qint64>::max());
  EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

TEST_F(BookPreviewStreamParserTest, AnObjectLongerThanTheLimitIsDroppedNotHeld) {
  BookPreviewStreamParser parser;
  WarningCapture warnings;
  parser.feed("[" + bookText(1) + ", {\"id\": \"huge\", \"description\": \"");
  const QByteArray piece(1 << 20, 'x');
  // Whatever the limit is, the loop ends only when the text fed exceeds it.
  for (qsizetype fed = 0; fed <= BookPreviewStreamParser::kMaxObjectBytes; fed += piece.size()) parser.feed(piece);
  EXPECT_LT(parser.objectBufferCapacity(), BookPreviewStreamParser::kMaxObjectBytes);
  // Dropping the object does not end the tracking of strings and braces: its closing quote and
  // brace still have to be found for b2 to be read.
  parser.feed("\"}, " + bookText(2) + "]");
  EXPECT_EQ(idsOf(parser.books()), QStringList({"b2", "b1"}));
  EXPECT_EQ(warnings.matching(QStringLiteral("longer than")).size(), 1);
}

TEST_F(BookPreviewStreamParserTest, MalformedUtf8StopsTheParserWhereItStands) {
  BookPreviewStreamParser parser;
  parser.feed("[" + bookText(1) + ",");
  // C0 AF is an overlong form of a slash, which UTF-8 forbids.
  EXPECT_THROW(parser.feed("{\"id\": \"\xC0\xAF\"}"), FormatError);
  parser.feed(bookText(2) + "]");  // ignored after the failure
  EXPECT_EQ(idsOf(parser.books()), QStringList{QStringLiteral("b1")});
  EXPECT_FALSE(parser.hasEnded());

  BookPreviewStreamParser cut;
  // E2 82 opens a three-byte character, so feed() cannot call it wrong yet; finish() is what
  // settles that the third byte will not come.
  cut.feed("[" + bookText(1) + ", \"\xE2\x82");
  EXPECT_THROW(cut.finish(), FormatError);
  EXPECT_EQ(cut.bookCount(), 1);
}

}  // namespace
}  // namespace maralen::testing
