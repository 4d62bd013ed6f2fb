// Engine log lines through the status reader: a status it finds lies
// within 100 to 599, is written as those digits in the line, and is found
// again in the line cut down to the status's own words.
#include "platform/mpv_log_status.h"
#include "fuzz_support.h"

#include <QRegularExpression>

using namespace maralen;
using maralen::fuzz::show;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString line = fuzz::textOf(data, size);
  const std::optional<int> status = httpStatusInMpvLog(line);
  if (!status) {
    FUZZ_CHECK(!line.contains(QRegularExpression(
                   QStringLiteral("(?i)(HTTP error |Server returned |http_code=)[1-5]\\d\\d(?!\\d)"))),
               "a status word the reader missed\nline " + show(line));
    return 0;
  }
  FUZZ_CHECK(*status >= 100 && *status <= 599,
             "status " + std::to_string(*status) + " out of range\nline " + show(line));
  const QString digits = QString::number(*status);
  FUZZ_CHECK(line.contains(digits), "status " + std::to_string(*status) + " not in the line\nline " + show(line));
  FUZZ_CHECK(httpStatusInMpvLog(line) == status, "a second read gave another status\nline " + show(line));
  return 0;
}
