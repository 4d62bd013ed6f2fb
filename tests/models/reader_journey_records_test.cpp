/*
 * Pins down how the records about a reader's activity are read from JSON, put in shape for display
 * and written back. Most of the tests are tables of small JSON texts with the expected fields,
 * followed by checks of key order and of a round trip to an equal value. The number rules differ
 * between records: leaderboard counts round, insight counts are cut, and percentages in reading
 * records are held to 0 to 100. Leaderboard times depend on the current time, so the tests run
 * under a virtual clock that the fixture owns.
 */
#include "models/article_action_memory.h"
#include "models/continue_reading_item.h"
#include "models/reader_insight.h"
#include "models/reader_leaderboard.h"

#include "support/qt_printers.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Despite its name this accepts whatever JSON parseJson does; the callers pass objects.
Json object(const char* text) {
  return parseJson(QByteArray(text));
}

// The keys come in the iteration order of Json, so comparing the list checks the order of the keys
// as well as their presence.
std::vector<std::string> keysOf(const Json& value) {
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  return keys;
}

// GoogleTest builds a new fixture for each test, so a clock moved in one test does not carry over
// into the next. Within a test it stays where it was put.
class ReaderJourneyRecordsTest : public ::testing::Test {
 protected:
  ScopedVirtualClock clock;  // now: 2026-01-15 09:00 UTC
};

// The percentage rounds halves up (44.5 gives 45) and is then held to 0 to 100, so -3 gives 0 and
// 150 gives 100. Text must be a whole number, hence 0 for "45.5". A non-null type outranks
// contentType, a bookId marks a book even when it is 0, and isBook counts as a boolean but not as
// the text "true".
TEST_F(ReaderJourneyRecordsTest, AContinueReadingEntryIsReadLeniently) {
  const struct {
    const char* json;
    int percent;
    bool isBook;
  } cases[] = {
      {R"({"progressPercent": 45})", 45, false},
      {R"({"progressPercent": "45"})", 45, false},
      {R"({"progressPercent": " 45 "})", 45, false},
      {R"({"progressPercent": 45.5})", 46, false},
      {R"({"progressPercent": 44.5})", 45, false},
      {R"({"progressPercent": "45.5"})", 0, false},
      {R"({"progressPercent": -3})", 0, false},
      {R"({"progressPercent": 150})", 100, false},
      {R"({"progressPercent": 18446744073709551615})", 100, false},
      {R"({"progressPercent": true})", 0, false},
      {R"({"progressPercent": null, "progress_percent": 12})", 12, false},
      {R"({"readPercent": 30, "percent": 70})", 30, false},
      {R"({"percent": 70})", 70, false},
      {R"({"type": "Book"})", 0, true},
      {R"({"type": "BOOK"})", 0, true},
      {R"({"type": "article", "contentType": "book"})", 0, false},
      {R"({"contentType": "book"})", 0, true},
      {R"({"bookId": 0})", 0, true},
      {R"({"bookId": null})", 0, false},
      {R"({"isBook": true})", 0, true},
      {R"({"isBook": "true"})", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const ContinueReadingItem item = ContinueReadingItem::fromJson(object(c.json));
    EXPECT_EQ(item.progressPercent, c.percent);
    EXPECT_EQ(item.isBook, c.isBook);
  }

  // An empty coverImageUrl is still a value, so it wins over the thumbnail that follows; a
  // fallback on empty text would give "t.png". The title keeps its outer spaces, and a numeric id
  // becomes text.
  const ContinueReadingItem item = ContinueReadingItem::fromJson(
      object(R"({"id": 7, "title": " Абай ", "coverImageUrl": "", "thumbnail": "t.png"})"));
  EXPECT_EQ(item.id, "7");
  EXPECT_EQ(item.title, " Абай ");
  EXPECT_EQ(item.thumbnailUrl, std::optional<QString>(""));
  EXPECT_EQ(item.author, std::nullopt);
  EXPECT_EQ(ContinueReadingItem::fromJson(object(R"({"author": "Абай"})")).author, std::optional<QString>("Абай"));
  EXPECT_EQ(ContinueReadingItem::fromJson(object("{}")).id, "");
}

TEST_F(ReaderJourneyRecordsTest, AContinueReadingEntryWritesItsKeysInOrderAndReadsBack) {
  ContinueReadingItem item;
  item.id = "a1";
  item.title = "Мақала";
  item.progressPercent = 40;
  // Unset optional fields leave their keys out instead of writing null, so the cover and the
  // author appear only after they are set below.
  EXPECT_EQ(keysOf(item.toJson()), (std::vector<std::string>{"id", "title", "progressPercent", "isBook"}));
  item.thumbnailUrl = "/t.png";
  item.author = "Абай";
  item.isBook = true;
  EXPECT_EQ(
      dumpJson(item.toJson()),
      R"({"id":"a1","title":"Мақала","thumbnailUrl":"/t.png","author":"Абай","progressPercent":40,"isBook":true})");
  EXPECT_EQ(ContinueReadingItem::fromJson(item.toJson()), item);
}

// The rank rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, and it is not held to a
// range. The capitalised key is a fallback for a missing or null one: with both present, 1 wins
// over 4. The average keeps its fraction and also reads decimal text.
TEST_F(ReaderJourneyRecordsTest, LeaderboardRowsAreReadByTheirOwnRules) {
  const struct {
    const char* json;
    qint64 rank;
    double average;
  } cases[] = {
      {R"({"rank": 3})", 3, 0},
      {R"({"rank": "3"})", 3, 0},
      {R"({"rank": 2.5})", 3, 0},
      {R"({"rank": -2.5})", -3, 0},
      {R"({"rank": true})", 0, 0},
      {R"({"rank": "x"})", 0, 0},
      {R"({"Rank": 9})", 9, 0},
      {R"({"rank": null, "Rank": 4})", 4, 0},
      {R"({"rank": 1, "Rank": 4})", 1, 0},
      {R"({"averageReadPercent": "12.5"})", 0, 12.5},
      {R"({"AverageReadPercent": 7})", 0, 7},
      {R"({"averageReadPercent": "lots"})", 0, 0},
      {R"({"averageReadPercent": [1]})", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const ReaderLeaderboardItem row = ReaderLeaderboardItem::fromJson(object(c.json));
    EXPECT_EQ(row.rank, c.rank);
    EXPECT_EQ(row.averageReadPercent, c.average);
  }

  // The default medal and league stand in for missing keys. An explicit empty medal, as in the
  // next row, stays empty and does not turn into "none".
  const ReaderLeaderboardItem bare = ReaderLeaderboardItem::fromJson(object("{}"));
  EXPECT_EQ(bare.medal, "none");
  EXPECT_EQ(bare.league, "Bronze");
  const ReaderLeaderboardItem named =
      ReaderLeaderboardItem::fromJson(object(R"({"UserId": " u1 ", "userName": 42, "medal": "", "League": " Gold "})"));
  EXPECT_EQ(named.userId, "u1");
  EXPECT_EQ(named.userName, "42");
  EXPECT_EQ(named.medal, "");
  EXPECT_EQ(named.league, "Gold");
  EXPECT_EQ(keysOf(named.toJson()),
            (std::vector<std::string>{"rank", "userId", "userName", "booksDownloaded", "averageReadPercent",
                                      "articlesRead", "xp", "medal", "league", "leagueProgressPercent"}));
  EXPECT_EQ(ReaderLeaderboardItem::fromJson(named.toJson()), named);
}

// Builds a row as it would arrive in JSON, so the tests go through fromJson too. The books and
// articles come first because they weigh most in the order; the zero defaults keep rank, average
// and points out of the way.
Json row(const char* id, const char* name, int books, int articles, int rank = 0, double average = 0, int xp = 0) {
  return Json{{"userId", id}, {"userName", name}, {"booksDownloaded", books},     {"articlesRead", articles},
              {"rank", rank}, {"xp", xp},         {"averageReadPercent", average}};
}

// Joins each name to its new rank, so that one list comparison covers the order, the dropped rows
// and the renumbering.
QStringList namesOf(const ReaderLeaderboard& board) {
  QStringList out;
  for (const ReaderLeaderboardItem& item : board.top) out << item.userName + u'#' + QString::number(item.rank);
  return out;
}

TEST_F(ReaderJourneyRecordsTest, TheBoardKeepsOneRowPerReaderInDisplayOrder) {
  // Eleven entries shrink to seven. The first row of a reader wins even over better numbers:
  // "again" with 9 and 9 is dropped for "first" with 1 and 1. Rows without an id are matched by
  // trimmed, lower-case name, so "ARU" repeats " Aru ". The row with neither id nor name and the
  // entry that is plain text are dropped.
  Json board = {
      {"top",
       {row("u1", "first", 1, 1, 5), row("u1", "again", 9, 9, 1), row("", " Aru ", 1, 0, 9), row("", "ARU", 8, 8, 1),
        row("", "  ", 9, 9), row("a", "A", 3, 2, 40), row("b", "B", 1, 4, 41), Json("not a row"),
        row("c", "c-low-rank", 0, 0, 2), row("d", "D-high-rank", 0, 0, 3), row("e", "e", 0, 0, 3)}}};
  const ReaderLeaderboard normalized = ReaderLeaderboard::fromJson(board).normalizedForDisplay(50);
  // B ties A on 5 in all but has more articles; with everything equal the
  // lower server rank, then the name in lower case, decides.
  EXPECT_EQ(namesOf(normalized),
            (QStringList{"B#1", "A#2", "first#3", "Aru#4", "c-low-rank#5", "D-high-rank#6", "e#7"}));
  // Without a user id the identity is the trimmed name in lower case, which is what makes the two
  // Aru rows one reader.
  EXPECT_EQ(normalized.top[3].identity(), "aru");

  // The number of rows asked for is raised to at least 1, so 0 and -5 still give one row. Asking
  // for 80 gives the seven there are.
  const struct {
    int take;
    qsizetype rows;
  } takes[] = {{0, 1}, {-5, 1}, {3, 3}, {7, 7}, {80, 7}};
  for (const auto& t : takes)
    EXPECT_EQ(ReaderLeaderboard::fromJson(board).normalizedForDisplay(t.take).top.size(), t.rows) << t.take;

  // Sixty distinct readers show the upper limit: 80 is lowered to 50. Reader 59 has the most books
  // and leads although its server rank, 159, is the worst, and the ranks are counted afresh from
  // 1.
  Json many = {{"top", Json::array()}};
  for (int i = 0; i < 60; ++i) many["top"].push_back(row(std::to_string(i).c_str(), "r", i, 0, 100 + i));
  const ReaderLeaderboard capped = ReaderLeaderboard::fromJson(many).normalizedForDisplay(80);
  // Fatal on purpose, since the loop below indexes fifty rows.
  ASSERT_EQ(capped.top.size(), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(capped.top[i].rank, i + 1);
  EXPECT_EQ(capped.top.front().userId, "59");

  // Average and points decide when the counts are equal.
  EXPECT_LT(ReaderLeaderboard::compareItemsForDisplay(ReaderLeaderboardItem::fromJson(row("x", "x", 1, 1, 9, 50.5)),
                                                      ReaderLeaderboardItem::fromJson(row("y", "y", 1, 1, 1, 50))),
            0);
  // A negative result puts the left row first. Here y has 2 points against 1, so the result is
  // positive although x holds the better server rank, 1 against 9.
  EXPECT_GT(ReaderLeaderboard::compareItemsForDisplay(ReaderLeaderboardItem::fromJson(row("x", "x", 1, 1, 1, 0, 1)),
                                                      ReaderLeaderboardItem::fromJson(row("y", "y", 1, 1, 9, 0, 2))),
            0);
  const ReaderLeaderboardItem same = ReaderLeaderboardItem::fromJson(row("x", "Name", 1, 1, 1));
  // A row must compare equal to itself, or the comparison could not serve as a sort order.
  EXPECT_EQ(ReaderLeaderboard::compareItemsForDisplay(same, same), 0);
}

// The reader's own row is matched by identity against the rows that are left after the cut. With
// seven rows " d " is trimmed, found in fourth place and takes rank 4. With three rows d has been
// cut off, so the server's 17 stays.
TEST_F(ReaderJourneyRecordsTest, TheReadersOwnRowTakesItsDisplayedRank) {
  Json board = {{"top", {row("a", "A", 9, 0), row("b", "B", 8, 0), row("c", "C", 7, 0), row("d", "D", 6, 0)}}};
  board["me"] = row(" d ", "D", 6, 0, 17);
  EXPECT_EQ(ReaderLeaderboard::fromJson(board).normalizedForDisplay(7).me->rank, 4);
  EXPECT_EQ(ReaderLeaderboard::fromJson(board).normalizedForDisplay(3).me->rank, 17);
  // With neither id nor name there is nothing to match by, so 23 is kept. An entry that is not an
  // object leaves no row at all.
  board["me"] = row("", "", 1, 0, 23);
  EXPECT_EQ(ReaderLeaderboard::fromJson(board).normalizedForDisplay(7).me->rank, 23);
  board["me"] = "not a row";
  EXPECT_FALSE(ReaderLeaderboard::fromJson(board).normalizedForDisplay(7).me.has_value());
}

// Hours that are missing, zero or negative become 12, and the next time is the refresh time plus
// the hours unless a usable one is given. An offset is converted first: 08:30+02:00 is 06:30 UTC,
// and two hours more give 08:30 UTC. The 1960 time is not kept. Adding the largest hour count
// stops at the last microsecond of the year 9999 instead of overflowing.
TEST_F(ReaderJourneyRecordsTest, TheBoardsRefreshTimesAreAlwaysConcreteOnceNormalised) {
  const struct {
    const char* json;
    const char* refreshed;
    const char* next;
    qint64 hours;
  } cases[] = {
      // Without times and with 0 hours: now and 12 hours after it.
      {R"({"refreshEveryHours": 0})", "2026-01-15T09:00:00.000Z", "2026-01-15T21:00:00.000Z", 12},
      {R"({"refreshEveryHours": "3"})", "2026-01-15T09:00:00.000Z", "2026-01-15T12:00:00.000Z", 3},
      {R"({"RefreshedAtUtc": "2026-01-10T08:30:00+02:00", "refreshEveryHours": 2})", "2026-01-10T06:30:00.000Z",
       "2026-01-10T08:30:00.000Z", 2},
      {R"({"refreshedAtUtc": "2026-01-10T08:30:00.123456Z", "nextRefreshAtUtc": "2026-01-11T00:00:00Z"})",
       "2026-01-10T08:30:00.123456Z", "2026-01-11T00:00:00.000Z", 12},
      {R"({"refreshedAtUtc": "garbage", "nextRefreshAtUtc": "1960-01-01T00:00:00Z", "refreshEveryHours": -1})",
       "2026-01-15T09:00:00.000Z", "2026-01-15T21:00:00.000Z", 12},
      {R"({"refreshedAtUtc": "9999-12-31T20:00:00Z", "refreshEveryHours": 9223372036854775807})",
       "9999-12-31T20:00:00.000Z", "9999-12-31T23:59:59.999999Z", 9223372036854775807},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const ReaderLeaderboard board = ReaderLeaderboard::fromJson(object(c.json));
    const ReaderLeaderboard normalized = board.normalizedForDisplay(7);
    EXPECT_EQ(normalized.refreshedAtUtc.toIso(), c.refreshed);
    EXPECT_EQ(normalized.nextRefreshAtUtc.toIso(), c.next);
    EXPECT_EQ(normalized.refreshEveryHours, c.hours);
    // Writing the board without normalising it gives the same concrete time. This has to run
    // before the clock moves, because some cases count from now.
    EXPECT_EQ(board.toJson()["nextRefreshAtUtc"], c.next);
    // Normalised, the times stay when the clock moves on.
    clock->advance(60'000);
    EXPECT_EQ(ReaderLeaderboard::fromJson(normalized.toJson()), normalized);
    // Back to the starting time, because the next case again expects 09:00 as now.
    clock->setNow(QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC));
  }
  // An object in place of the list gives an empty board, not an error. The written keys have no
  // entry for the reader's own row, as there is none.
  const ReaderLeaderboard empty = ReaderLeaderboard::fromJson(object(R"({"totalParticipants": 4.4, "top": {}})"));
  EXPECT_EQ(empty.totalParticipants, 4);
  EXPECT_TRUE(empty.top.isEmpty());
  EXPECT_EQ(keysOf(empty.toJson()), (std::vector<std::string>{"refreshEveryHours", "refreshedAtUtc", "nextRefreshAtUtc",
                                                              "totalParticipants", "top"}));
}

// Counts are cut towards zero here, so 2.9 gives 2 and -2.9 gives -2, where a leaderboard rank
// would round. The percentile's flag tells an unreadable or missing value from a real 0: "many"
// and false both leave 0 with the flag off.
TEST_F(ReaderJourneyRecordsTest, TheInsightCutsItsCountsAndKnowsWhetherItHasAPercentile) {
  const struct {
    const char* json;
    qint64 saved;
    double percentile;
    bool has;
  } cases[] = {
      {R"({"savedCount": 2.9, "percentileMoreThanReaders": 40})", 2, 40, true},
      {R"({"savedCount": -2.9})", -2, 0, false},
      {R"({"SavedCount": "5", "PercentileMoreThanReaders": "12.5"})", 5, 12.5, true},
      {R"({"savedCount": "5.5", "percentileMoreThanReaders": " 7 "})", 0, 7, true},
      {R"({"percentileMoreThanReaders": "many"})", 0, 0, false},
      {R"({"percentileMoreThanReaders": null, "PercentileMoreThanReaders": 0.5})", 0, 0.5, true},
      {R"({"percentileMoreThanReaders": false})", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const ReaderInsight insight = ReaderInsight::fromJson(object(c.json));
    EXPECT_EQ(insight.savedCount, c.saved);
    EXPECT_EQ(insight.percentileMoreThanReaders, c.percentile);
    EXPECT_EQ(insight.hasPercentileMoreThanReaders, c.has);
  }
  const ReaderInsight insight = ReaderInsight::fromJson(
      object(R"({"FullReadsLast30Days": 7.9, "motivationMessage": "  Жарайсың  ", "likesCount": 3})"));
  EXPECT_EQ(insight.fullReadsLast30Days, 7);
  // The message keeps its outer spaces, unlike a leaderboard user id or league.
  EXPECT_EQ(insight.motivationMessage, "  Жарайсың  ");
  EXPECT_EQ(dumpJson(insight.toJson()),
            R"({"fullReadsLast30Days":7,"percentileMoreThanReaders":0.0,"hasPercentileMoreThanReaders":false,)"
            R"("motivationMessage":"  Жарайсың  ","savedCount":0,"likesCount":3})");
  // A stored insight without a percentile stays without one; an answer is
  // read without regard to the flag.
  EXPECT_EQ(ReaderInsight::fromStoredJson(insight.toJson()), insight);
  // The text above holds the percentile 0.0 although there is none. Read as an answer, that 0.0 is
  // a valid number and switches the flag on, so stored insights have to go through fromStoredJson.
  EXPECT_TRUE(ReaderInsight::fromJson(insight.toJson()).hasPercentileMoreThanReaders);
  const ReaderInsight with = ReaderInsight::fromJson(object(R"({"percentileMoreThanReaders": 12.5})"));
  EXPECT_EQ(ReaderInsight::fromStoredJson(with.toJson()), with);
}

// Percentages round and are held to 0 to 100, while seconds round without limits, so 150 gives 100
// percent but stays 150 seconds and -4 seconds stays -4. Null moves on to the next key. A value
// such as true is present but unreadable and ends the search, so the percent of 30 beside it is
// not used.
TEST_F(ReaderJourneyRecordsTest, MemoryMetadataIsReadByThePercentRule) {
  const struct {
    const char* metadata;
    std::optional<qint64> percent;
    std::optional<qint64> seconds;
  } cases[] = {
      {R"({"readPercent": 95.5})", 96, std::nullopt},
      {R"({"readPercent": "95.5"})", std::nullopt, std::nullopt},
      {R"({"readPercent": " 95 "})", 95, std::nullopt},
      {R"({"readPercent": 150, "readSeconds": 150})", 100, 150},
      {R"({"readPercent": -4, "seconds": -4})", 0, -4},
      {R"({"readPercent": null, "percent": 30, "read_seconds": 2.5})", 30, 3},
      {R"({"progress_percentage": 61, "seconds": "12"})", 61, 12},
      {R"({"readPercent": true, "percent": 30, "seconds": true})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metadata);
    ArticleActionMemory memory;
    memory.metadata = object(c.metadata);
    EXPECT_EQ(memory.readPercent(), c.percent);
    EXPECT_EQ(memory.readSeconds(), c.seconds);
  }
  ArticleActionMemory segments;
  segments.metadata = object(R"({"total_segments": 40, "readSegments": "12"})");
  EXPECT_EQ(segments.totalSegments(), std::optional<qint64>(40));
  EXPECT_EQ(segments.readSegments(), std::optional<qint64>(12));
  // No metadata and an empty object both mean that the percentage is unknown, not 0.
  EXPECT_EQ(ArticleActionMemory().readPercent(), std::nullopt);
  EXPECT_EQ(readMetadataPercent(Json::object()), std::nullopt);

  // The last entry shows that an action without a label is returned as it is.
  const struct {
    const char* action;
    const char* label;
  } labels[] = {{"open", "Оқылды"},   {"like", "Ұнатылды"},           {"dislike", "Ұнатудан алынды"},
                {"save", "Сақталды"}, {"unsave", "Сақтаудан алынды"}, {"share", "Бөлісілді"},
                {"print", "print"}};
  for (const auto& l : labels) {
    ArticleActionMemory memory;
    memory.action = QString::fromUtf8(l.action);
    EXPECT_EQ(memory.actionLabel(), QString::fromUtf8(l.label));
  }
}

TEST_F(ReaderJourneyRecordsTest, LocalRecordsWriteTheirKeysInOrder) {
  ArticleActionMemory memory = ArticleActionMemory::fromJson(object(
      R"({"articleId": " a1 ", "action": "open", "articleTitle": " T ", "happenedAtUtc": "2026-01-02T03:04:05Z"})"));
  EXPECT_EQ(memory.articleId, " a1 ");
  // An unset reason is written as null, but unset metadata leaves its key out. The id and title
  // keep their spaces here, while a liked article trims both.
  EXPECT_EQ(dumpJson(memory.toJson()), R"({"articleId":" a1 ","action":"open","articleTitle":" T ","reason":null,)"
                                       R"("happenedAtUtc":"2026-01-02T03:04:05.000Z"})");
  memory.reason = "home";
  memory.metadata = object(R"({"readPercent": 20})");
  EXPECT_EQ(keysOf(memory.toJson()),
            (std::vector<std::string>{"articleId", "action", "articleTitle", "reason", "happenedAtUtc", "metadata"}));
  EXPECT_EQ(ArticleActionMemory::fromJson(memory.toJson()), memory);
  // A time that cannot be read becomes the epoch, and the record is still usable.
  EXPECT_EQ(ArticleActionMemory::fromJson(object(R"({"happenedAtUtc": "yesterday"})")).happenedAtUtc.microsSinceEpoch,
            0);

  // The entry's own percentage comes before the metadata, and 12.5 rounds to 13. An unreadable "x"
  // is still present, so the 90 in the metadata does not replace it. The key progress_percentage
  // is not consulted here, although the action memory above accepts it.
  const struct {
    const char* json;
    std::optional<qint64> percent;
  } entries[] = {
      {R"({"readPercent": 40, "metadata": {"readPercent": 90}})", 40},
      {R"({"metadata": {"readPercent": 90}})", 90},
      {R"({"metadata": {"percent": "91"}})", 91},
      {R"({"metadata": {"progressPercent": 12.5}})", 13},
      {R"({"metadata": {"progress_percentage": 50}})", std::nullopt},
      {R"({"readPercent": "x", "metadata": {"readPercent": 90}})", std::nullopt},
  };
  for (const auto& e : entries) EXPECT_EQ(LikedArticleEntry::fromJson(object(e.json)).readPercent, e.percent) << e.json;

  const LikedArticleEntry liked = LikedArticleEntry::fromJson(object(
      R"({"articleId": " a1 ", "articleTitle": " T ", "likedAtUtc": "2026-01-02T03:04:05.5Z", "readPercent": 3})"));
  EXPECT_EQ(liked.articleId, "a1");
  EXPECT_EQ(liked.articleTitle, "T");
  EXPECT_EQ(dumpJson(liked.toJson()),
            R"({"articleId":"a1","articleTitle":"T","likedAtUtc":"2026-01-02T03:04:05.500Z","readPercent":3})");
  // The title and time are left at their defaults, yet their keys are written. The metadata has to
  // come back as it was for the two entries to be equal.
  SavedArticleEntry saved;
  saved.articleId = "s";
  saved.metadata = object(R"({"seconds": 4})");
  EXPECT_EQ(keysOf(saved.toJson()), (std::vector<std::string>{"articleId", "articleTitle", "savedAtUtc", "metadata"}));
  EXPECT_EQ(SavedArticleEntry::fromJson(saved.toJson()), saved);
}

}  // namespace
}  // namespace maralen::testing
