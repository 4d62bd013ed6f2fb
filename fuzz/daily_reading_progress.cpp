// The reader of a stored day of reading on any text: it never raises, it
// keeps only sessions of today with a non-empty trimmed key, once each, and
// seconds from 0 to 21,600, and what it gives is written and read back as
// the same sessions in the same order.
#include "fuzz_support.h"
#include "services/daily_reading_goal_service.h"
#include "utils/bounded_json.h"

#include <QSet>
#include <QtGlobal>

#include <cstdlib>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const QString kToday = QStringLiteral("2026-03-07");

DailyReadingRecord decode(const QString& text) {
  try {
    return DailyReadingRecord::read(text, kToday);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", std::string(error.what()) + "\ninput " + show(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  const DailyReadingRecord read = decode(text);
  FUZZ_CHECK(read.date == kToday, "the record is not today's\ninput " + show(text));
  QSet<QString> keys;
  for (const auto& [key, seconds] : read.sessions) {
    FUZZ_CHECK(!key.isEmpty() && key == key.trimmed(),
               "a blank or untrimmed key " + show(key) + "\ninput " + show(text));
    FUZZ_CHECK(!keys.contains(key), "a key twice " + show(key) + "\ninput " + show(text));
    keys.insert(key);
    FUZZ_CHECK(seconds >= 0 && seconds <= DailyReadingGoalService::kMaxSessionSeconds,
               "seconds " + std::to_string(seconds) + "\ninput " + show(text));
  }
  const QString written = QString::fromUtf8(dumpJson(read.toJson()));
  const DailyReadingRecord back = decode(written);
  FUZZ_CHECK(back.sessions == read.sessions,
             "the sessions changed on the way back\ninput " + show(text) + "\nwritten " + show(written));
  // Another day's record counts for nothing.
  FUZZ_CHECK(DailyReadingRecord::read(written, QStringLiteral("2026-03-08")).sessions.empty(),
             "yesterday's sessions were read as today's\nwritten " + show(written));
  return 0;
}
