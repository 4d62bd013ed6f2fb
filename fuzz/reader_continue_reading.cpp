// The continue-reading answer for any body: it never raises, is none exactly
// when the body holds no list, gives at most
// ten entries, each with an id and a title, a percent from 0 to 100 and no
// article past 90 %; no more entries than the answer's list has objects;
// filtering again changes nothing, and every entry written as the cache
// writes it reads back the same.
#include "fuzz_support.h"
#include "services/reader_journey_service.h"
#include "utils/app_context.h"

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
  const QByteArray body = fuzz::bytesOf(data, size);
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));
  std::optional<QList<ContinueReadingItem>> answer;
  try {
    answer = ReaderJourneyService::readContinueReadingAnswer(body);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", error.what() + shown);
  }
  // No list in the answer: none, never an empty list that would replace
  // the cache.
  std::optional<Json> decoded;
  try {
    decoded = ReaderJourneyService::decodeJsonBody(body);
  } catch (const std::exception&) {
  }
  bool listed = decoded && decoded->is_array();
  if (decoded && decoded->is_object())
    for (const char* name : {"items", "data", "result", "list"})
      listed = listed || (decoded->contains(name) && (*decoded)[name].is_array());
  FUZZ_CHECK(answer.has_value() == listed, "an answer without a list was read as one, or the reverse" + shown);
  if (!answer) return 0;
  const QList<ContinueReadingItem>& items = *answer;
  FUZZ_CHECK(items.size() <= ReaderJourneyService::kContinueReadingTake, "more than ten entries" + shown);
  qsizetype objects = 0;
  for (const Json& entry : ReaderJourneyService::extractList(decoded)) objects += entry.is_object() ? 1 : 0;
  FUZZ_CHECK(items.size() <= objects, "more entries than objects in the answer" + shown);
  FUZZ_CHECK(ReaderJourneyService::filterContinueReadingItems(items) == items,
             "filtering again changed the list" + shown);
  for (const ContinueReadingItem& item : items) {
    FUZZ_CHECK(!item.id.trimmed().isEmpty() && !item.title.trimmed().isEmpty(), "an entry without id or title" + shown);
    FUZZ_CHECK(item.progressPercent >= 0 && item.progressPercent <= 100,
               "percent " + std::to_string(item.progressPercent) + shown);
    FUZZ_CHECK(item.isBook || item.progressPercent <= 90, "a finished article" + shown);
    const QString written = QString::fromUtf8(dumpJson(item.toJson()));
    const std::optional<Json> back = ReaderJourneyService::decodeJsonBody(written.toUtf8());
    FUZZ_CHECK(back && back->is_object(), "a cached entry does not decode\nwritten " + show(written));
    FUZZ_CHECK(ContinueReadingItem::fromJson(*back) == item,
               "a cached entry read back changed\nwritten " + show(written));
  }
  return 0;
}
