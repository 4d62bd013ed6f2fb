// The tote conversions on any text: no failure inside (so no "Error: "
// text), empty stays empty, the result stays within a small multiple of the
// input, and the same text always converts the same way.
#include "fuzz_support.h"
#include "text/kazakh_only_conversion.h"
#include "text/kz2tote_service.h"

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// Every code unit becomes at most a few (a letter and its hamza, a split
// word's space); markup and other text are copied.
constexpr qsizetype kGrowth = 4;
constexpr qsizetype kSlack = 16;

template <typename Convert>
QString convertOrAbort(const char* what, const QString& text, Convert convert) {
  try {
    return convert(text);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, what, std::string("raised: ") + error.what() + "\ninput " + show(text));
  } catch (...) {
    fuzz::fail(__FILE__, __LINE__, what, "raised a non-exception\ninput " + show(text));
  }
}

void checkResult(const char* what, const QString& input, const QString& output) {
  if (input.isEmpty()) FUZZ_CHECK(output.isEmpty(), std::string(what) + " of an empty text gave " + show(output));
  if (!input.contains(QLatin1String("Error")))
    FUZZ_CHECK(!output.startsWith(QLatin1String("Error: ")),
               std::string(what) + " failed: " + show(output) + "\ninput " + show(input));
  FUZZ_CHECK(output.size() <= kGrowth * input.size() + kSlack,
             std::string(what) + " grew " + std::to_string(input.size()) + " units into " +
                 std::to_string(output.size()) + "\ninput " + show(input) + "\noutput " + show(output));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  const QString text = fuzz::textOf(data, size);

  const QString full = convertOrAbort("the conversion pipeline raises nothing", text, Kz2ToteService::convert);
  const QString tote = Kz2ToteService::kz2tote(text);
  FUZZ_CHECK(tote == full, "kz2tote " + show(tote) + "\nis not its pipeline's " + show(full));
  checkResult("kz2tote", text, tote);
  FUZZ_CHECK(Kz2ToteService::kz2tote(text) == tote, "kz2tote gave another result the second time\ninput " + show(text));

  const QString kazakhOnly =
      convertOrAbort("the Kazakh-only conversion raises nothing", text, tote::convertKazakhSentencesOnly);
  FUZZ_CHECK(Kz2ToteService::kz2toteKazakhOnly(text) == kazakhOnly,
             "kz2toteKazakhOnly is not its conversion's " + show(kazakhOnly));
  checkResult("kz2toteKazakhOnly", text, kazakhOnly);
  return 0;
}
