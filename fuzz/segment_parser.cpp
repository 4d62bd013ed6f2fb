// The article editor's content parser on any text: it never throws, reports
// an error exactly when it finds no segment, and the JSON it gives to store
// reads back as the same segments.
#include "documents/segment_parser.h"
#include "fuzz_support.h"
#include "segment_description.h"

#include <exception>

using namespace maralen;
using maralen::fuzz::describeSegments;
using maralen::fuzz::show;

namespace {

// Runs the parser for both the raw input and the stored JSON, turning anything thrown into a
// failure report that quotes the text. Neither handler returns a result, so fuzz::fail must not
// return.
SegmentParseResult parseOrAbort(const QString& input) {
  try {
    return parseSegmentsFromJson(input);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "parseSegmentsFromJson never throws",
               std::string("threw: ") + error.what() + "\ninput " + show(input));
  } catch (...) {
    // Reached for thrown values not derived from std::exception, which have no what() to print.
    fuzz::fail(__FILE__, __LINE__, "parseSegmentsFromJson never throws", "threw a non-exception\ninput " + show(input));
  }
}

// The first two checks together leave two outcomes: segments with normalized JSON and no error, or
// an error with neither segments nor JSON.
void checkShape(const SegmentParseResult& result, const QString& input) {
  FUZZ_CHECK(result.error.has_value() == result.segments.isEmpty(),
             "error " + show(result.error.value_or(QStringLiteral("<none>"))) + " with " +
                 std::to_string(result.segments.size()) + " segments\ninput " + show(input));
  FUZZ_CHECK(result.normalizedJson.has_value() != result.error.has_value(),
             "normalized JSON present: " + std::to_string(result.normalizedJson.has_value()) +
                 ", error present: " + std::to_string(result.error.has_value()) + "\ninput " + show(input));
  // An error holding an empty string still counts as present above, so its text needs a check of
  // its own.
  if (result.error) FUZZ_CHECK(!result.error->isEmpty(), "an empty error message\ninput " + show(input));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  const QString input = fuzz::textOf(data, size);
  const SegmentParseResult first = parseOrAbort(input);
  checkShape(first, input);
  // After checkShape, absent JSON means the input was refused with an error, so there is nothing
  // to read back. This also guards the dereference below.
  if (!first.normalizedJson) return 0;

  const QString& stored = *first.normalizedJson;
  const SegmentParseResult again = parseOrAbort(stored);
  checkShape(again, stored);
  // checkShape accepts a well-formed refusal, so a refusal of the stored text has to be ruled out
  // separately.
  FUZZ_CHECK(!again.error, "the stored JSON is refused: " + show(again.error.value_or(QString())) + "\nstored " +
                               show(stored) + "\ninput " + show(input));
  // Both sides are compared as descriptions, which lets a failure print them.
  const QStringList expected = describeSegments(first.segments);
  const QStringList reread = describeSegments(again.segments);
  FUZZ_CHECK(expected == reread, "the stored JSON reads back differently\nfirst  " + show(expected) + "\nreread " +
                                     show(reread) + "\nstored " + show(stored) + "\ninput " + show(input));
  // Storing what was read back changes nothing more.
  FUZZ_CHECK(again.normalizedJson == first.normalizedJson, "the stored JSON is not stable\nfirst  " + show(stored) +
                                                               "\nsecond " +
                                                               show(again.normalizedJson.value_or(QString())));
  return 0;
}
