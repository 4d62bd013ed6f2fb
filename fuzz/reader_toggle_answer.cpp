// The answer of a like or save toggle for any body: it never raises, and it
// gives a state only when the body is a JSON object whose result key holds
// a boolean (that boolean) or the text true or false in any case with blanks
// around it.
//
// Input: one byte choosing the result key ("liked" when even, "saved" when
// odd), then the body.
#include "fuzz_support.h"
#include "services/reader_journey_service.h"
#include "utils/app_context.h"

#include <string>

using namespace maralen;
using maralen::fuzz::show;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  if (size < 1) return 0;
  const QString key = data[0] % 2 == 0 ? QStringLiteral("liked") : QStringLiteral("saved");
  const QByteArray body = fuzz::bytesOf(data + 1, size - 1);
  const std::string shown = "\nkey " + key.toStdString() + " body " + show(QString::fromUtf8(body).left(300));
  std::optional<bool> state;
  try {
    state = ReaderJourneyService::readToggleAnswer(body, key);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", error.what() + shown);
  }
  std::optional<bool> expected;
  const std::optional<Json> decoded = ReaderJourneyService::decodeJsonBody(body);
  if (decoded && decoded->is_object() && decoded->contains(toStd(key))) {
    const Json& value = decoded->at(toStd(key));
    if (value.is_boolean()) expected = value.get<bool>();
    if (value.is_string()) {
      const QString text = fromStd(value.get<std::string>()).trimmed();
      if (text.compare(u"true", Qt::CaseInsensitive) == 0) expected = true;
      if (text.compare(u"false", Qt::CaseInsensitive) == 0) expected = false;
    }
  }
  FUZZ_CHECK(state == expected, "the toggle state" + shown);
  return 0;
}
