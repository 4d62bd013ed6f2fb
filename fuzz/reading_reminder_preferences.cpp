// The reader of a reader's stored reminder preferences on any text: it
// never raises, anything unreadable is the default record, what it gives
// keeps its minutes within the day and its habit starts in UTC, and it is
// written and read back as the same record.
#include "fuzz_support.h"
#include "models/reading_reminder.h"
#include "utils/bounded_json.h"

#include <QtGlobal>

#include <cstdlib>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

ReadingReminderPreferences decode(const QString& text) {
  try {
    return ReadingReminderPreferences::fromText(text);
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
  const ReadingReminderPreferences read = decode(text);
  FUZZ_CHECK(!read.manualMinute || (*read.manualMinute >= 0 && *read.manualMinute <= kLastMinuteOfDay),
             "a manual minute outside the day\ninput " + show(text));
  for (const ReadingHabit& habit : read.habits) {
    FUZZ_CHECK(habit.minute >= 0 && habit.minute <= kLastMinuteOfDay,
               "a habit minute outside the day\ninput " + show(text));
    FUZZ_CHECK(habit.at.isValid() && habit.at.offsetFromUtc() == 0, "a habit start not in UTC\ninput " + show(text));
  }
  const QString written = QString::fromUtf8(dumpJson(read.toJson()));
  ReadingReminderPreferences back;
  try {
    back = ReadingReminderPreferences::fromJson(parseJsonBounded(written));
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a written record reads back",
               std::string(error.what()) + "\nwritten " + show(written));
  }
  FUZZ_CHECK(back == read, "the record changed on the way back\ninput " + show(text) + "\nwritten " + show(written));
  FUZZ_CHECK(QString::fromUtf8(dumpJson(back.toJson())) == written,
             "a second round wrote another text\nwritten " + show(written));
  return 0;
}
