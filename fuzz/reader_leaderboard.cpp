// The leaderboard answer for any body: it never raises; only a JSON object
// gives a board; a board has 1 to 7 rows ranked 1, 2, 3 ... in display order,
// one per reader, a positive refresh period and concrete refresh times;
// normalising it again changes nothing, and the cached JSON reads back as
// the same board.
#include "fuzz_support.h"
#include "services/reader_journey_service.h"
#include "utils/app_context.h"

#include <QSet>

#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {
// Drops Qt's log output, which would otherwise be printed for input after input.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

// libFuzzer calls this once before the first input, so both settings hold for the whole process.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Fixes the local time zone before any time is read, so a body gives the same result on every
  // machine.
  setenv("TZ", "UTC", 1);
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  // The body is cut to 300 characters after decoding, so invalid bytes appear as replacement
  // characters, not as they came.
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));
  std::optional<ReaderLeaderboard> board;
  try {
    board = ReaderJourneyService::readLeaderboardAnswer(body);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", error.what() + shown);
  }
  const std::optional<Json> decoded = ReaderJourneyService::decodeJsonBody(body);
  // Tested both ways: even an empty object has to give a board, and an array or a bare number must
  // not.
  FUZZ_CHECK(board.has_value() == (decoded && decoded->is_object()),
             "a board without an object, or none with one" + shown);
  if (!board) return 0;

  // Only the upper bound is tested; a board without rows passes and skips the loop below.
  FUZZ_CHECK(board->top.size() <= ReaderJourneyService::kLeaderboardTake, "more than seven rows" + shown);
  FUZZ_CHECK(board->refreshEveryHours > 0, "a refresh period of " + std::to_string(board->refreshEveryHours) + shown);
  // Zero milliseconds, the start of 1970, counts as no time at all.
  FUZZ_CHECK(board->refreshedAtUtc.millisSinceEpoch() > 0 && board->nextRefreshAtUtc.millisSinceEpoch() > 0,
             "a board without concrete times" + shown);
  QSet<QString> readers;
  for (qsizetype i = 0; i < board->top.size(); ++i) {
    const ReaderLeaderboardItem& row = board->top[i];
    // Ranks follow the position without gaps or shared places: the third row, i = 2, must have
    // rank 3.
    FUZZ_CHECK(row.rank == i + 1, "row " + std::to_string(i) + " ranked " + std::to_string(row.rank) + shown);
    FUZZ_CHECK(!row.identity().isEmpty() && !readers.contains(row.identity()), "a row nobody or twice" + shown);
    readers.insert(row.identity());
    // Comparing neighbours is enough for the whole order, and a result of 0 lets equal rows stand
    // either way round.
    if (i > 0)
      FUZZ_CHECK(ReaderLeaderboard::compareItemsForDisplay(board->top[i - 1], row) <= 0, "rows out of order" + shown);
  }
  // Uses the same row limit as the check above, so a difference means the answer's board was not
  // yet fully cut, ranked or ordered.
  FUZZ_CHECK(board->normalizedForDisplay(ReaderJourneyService::kLeaderboardTake) == *board,
             "normalising again changed the board" + shown);
  const QByteArray written = dumpJson(board->toJson());
  const std::optional<Json> back = ReaderJourneyService::decodeJsonBody(written);
  FUZZ_CHECK(back && back->is_object(),
             "the cached board does not decode\nwritten " + show(QString::fromUtf8(written)));
  FUZZ_CHECK(ReaderLeaderboard::fromJson(*back) == *board,
             "the cached board read back changed\nwritten " + show(QString::fromUtf8(written), 2000));
  return 0;
}
