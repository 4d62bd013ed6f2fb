// The profile's percentile from a server insight answer, any leaderboard
// answer (the first byte says how long the insight's part is) and the
// message inside it: nothing raises; a resolved value is finite and in
// 0..100; the board's share is the rank's share exactly, never scaled; a
// value from the message needs a per-cent sign in it; and the shown text is
// the value with at most one decimal and "%".
#include "controllers/profile/profile_screen_state.h"
#include "fuzz_support.h"
#include "services/reader_journey_service.h"

#include <QtGlobal>

#include <cmath>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  if (size == 0) return 0;
  const size_t split = std::min<size_t>(size - 1, size_t(data[0]) * 4);
  const QByteArray insightBody = fuzz::bytesOf(data + 1, split);
  const QByteArray boardBody = fuzz::bytesOf(data + 1 + split, size - 1 - split);
  const std::string shown = "\ninsight " + show(QString::fromUtf8(insightBody).left(300)) + "\nboard " +
                            show(QString::fromUtf8(boardBody).left(300));
  std::optional<ReaderInsight> insight;
  std::optional<ReaderLeaderboard> board;
  std::optional<double> percent;
  std::optional<double> share;
  std::optional<double> fromMessage;
  try {
    insight = ReaderJourneyService::readInsightAnswer(insightBody);
    board = ReaderJourneyService::readLeaderboardAnswer(boardBody);
    percent = ProfileScreenState::resolveReaderPercentile(insight, board, qint64(data[0] % 3));
    if (board) share = ProfileScreenState::resolvePercentileFromLeaderboard(*board);
    if (insight) fromMessage = ProfileScreenState::extractPercentFromMessage(insight->motivationMessage);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "nothing raises", error.what() + shown);
  }
  if (percent) {
    FUZZ_CHECK(std::isfinite(*percent) && *percent >= 0 && *percent <= 100, "a value outside 0..100" + shown);
    const QString text = ProfileScreenState::formatPercentileValue(*percent);
    FUZZ_CHECK(text.endsWith(u'%'), "the shown value has no per-cent sign" + shown);
    bool ok = false;
    const double back = text.chopped(1).toDouble(&ok);
    FUZZ_CHECK(ok && std::abs(back - *percent) <= 0.05 + 1e-9, "the shown value is not the value" + shown);
  }
  if (share) {
    const ReaderLeaderboard& b = *board;
    FUZZ_CHECK(b.me && b.me->rank > 0 && b.totalParticipants > 0, "a share without a ranked own row" + shown);
    const double expected =
        b.totalParticipants == 1
            ? 100.0
            : double(std::max<qint64>(0, std::min(b.totalParticipants - b.me->rank, b.totalParticipants))) * 100.0 /
                  double(b.totalParticipants);
    FUZZ_CHECK(*share == expected, "the board's share was scaled" + shown);
    FUZZ_CHECK(percent == share, "the board is not the first source" + shown);
  }
  if (fromMessage) {
    FUZZ_CHECK(insight->motivationMessage.contains(u'%'), "a value from a message without a per-cent sign" + shown);
    FUZZ_CHECK(std::isfinite(*fromMessage) && *fromMessage >= 0, "a message value that is no number" + shown);
  }
  return 0;
}
