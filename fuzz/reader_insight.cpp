// The insight answer for any body: it never raises; only a JSON object gives
// an insight; its flag says exactly whether the answer held a readable
// percentile, a percentile without the flag is 0, and the cached JSON reads
// back as the same insight, flag included.
#include "fuzz_support.h"
#include "models/record_values.h"
#include "services/reader_journey_service.h"
#include "utils/app_context.h"

#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Whether the answer's percentile reads as a number, told apart from the
// record's own reader.
bool hasReadablePercentile(const Json& answer) {
  const auto inner = answer.find("insight");
  const Json& object = inner != answer.end() && inner->is_object() ? *inner : answer;
  const Json* value = record_values::member(object, "percentileMoreThanReaders");
  if (!value) value = record_values::member(object, "PercentileMoreThanReaders");
  if (!value) return false;
  if (value->is_number()) return true;
  return value->is_string() && record_values::parseReal(fromStd(value->get<std::string>())).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QByteArray body = fuzz::bytesOf(data, size);
  const std::string shown = "\nbody " + show(QString::fromUtf8(body).left(300));
  std::optional<ReaderInsight> insight;
  try {
    insight = ReaderJourneyService::readInsightAnswer(body);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", error.what() + shown);
  }
  const std::optional<Json> decoded = ReaderJourneyService::decodeJsonBody(body);
  FUZZ_CHECK(insight.has_value() == (decoded && decoded->is_object()), "an insight without an object, or none" + shown);
  if (!insight) return 0;
  FUZZ_CHECK(insight->hasPercentileMoreThanReaders == hasReadablePercentile(*decoded), "the percentile flag" + shown);
  FUZZ_CHECK(insight->hasPercentileMoreThanReaders || insight->percentileMoreThanReaders == 0,
             "a percentile without its flag" + shown);
  const QByteArray written = dumpJson(insight->toJson());
  const std::optional<Json> back = ReaderJourneyService::decodeJsonBody(written);
  FUZZ_CHECK(back && back->is_object(),
             "the cached insight does not decode\nwritten " + show(QString::fromUtf8(written)));
  FUZZ_CHECK(ReaderInsight::fromStoredJson(*back) == *insight,
             "the cached insight read back changed\nwritten " + show(QString::fromUtf8(written)));
  return 0;
}
