// The reader's conversion of book texts on any text: the direction fix only
// adds isolates it closes and marks around guillemets, and leaves texts
// without digits or guillemets alone; protecting markers and restoring them
// gives canonical markers that protect the same way again, and the
// converter carries the stand of every marker through; number runs end
// after their start; the cache gives what the uncached conversion gives.
// A segment read from the input yields its plain text without failing.
//
// Input: a book text (UTF-8); when it is a JSON object, also a segment.
#include "text/reader_tote_conversion.h"
#include "documents/segment_plain_text.h"
#include "fuzz_support.h"
#include "text/kz2tote_service.h"
#include "utils/app_error.h"
#include "utils/json.h"

using namespace maralen;
using maralen::fuzz::show;

namespace {

using Conversion = ReaderToteConversion;

qsizetype countOf(const QString& text, char16_t unit) {
  return text.count(QChar(unit));
}

bool isCanonicalMarker(const QString& token) {
  static const QStringList kMarkers = {"[B]", "[/B]", "[TERM]", "[/TERM]", "[I]", "[/I]"};
  return kMarkers.contains(token);
}

void checkDirection(const QString& text) {
  const QString fixed = Conversion::fixRtlMarks(text);
  const std::string context = "\ninput " + show(text) + "\nfixed " + show(fixed);
  FUZZ_CHECK(Conversion::stripBidiControls(fixed) == Conversion::stripBidiControls(text),
             "the fix changed more than direction controls" + context);
  FUZZ_CHECK(countOf(fixed, Conversion::kLeftToRightIsolate) - countOf(text, Conversion::kLeftToRightIsolate) ==
                 countOf(fixed, Conversion::kPopDirectionalIsolate) - countOf(text, Conversion::kPopDirectionalIsolate),
             "an isolate the fix opened is not closed" + context);
  if (!text.contains(u'\u00AB') && !text.contains(u'\u00BB') && !Conversion::containsAsciiDigit(text))
    FUZZ_CHECK(fixed == text, "a text without digits or guillemets was changed" + context);
  FUZZ_CHECK(Conversion::fixRtlMarks(text) == fixed, "another fix the second time" + context);

  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text.at(i).unicode();
    if (u < u'0' || u > u'9') continue;
    const qsizetype end = Conversion::consumeNumber(text, i);
    FUZZ_CHECK(end > i && end <= text.size(), "a number run of no length or past the end" + context);
  }
}

void checkMarkers(const QString& text) {
  Conversion::InlineMarkers markers;
  const QString guarded = Conversion::protectInlineMarkers(text, markers);
  const std::string context =
      "\ninput " + show(text) + "\nguarded " + show(guarded) + "\ntokens " + show(markers.tokens);
  for (const QString& token : markers.tokens)
    FUZZ_CHECK(isCanonicalMarker(token), "a token that is no marker" + context);
  if (!text.contains(u'['))
    FUZZ_CHECK(guarded == text && markers.tokens.isEmpty(), "a text without \"[\" changed" + context);
  if (!markers.tokens.isEmpty()) {
    FUZZ_CHECK(markers.stand != 0 && !text.contains(QChar(markers.stand)), "the stand is a unit of the text" + context);
    FUZZ_CHECK(countOf(guarded, markers.stand) == markers.tokens.size(), "not one stand per marker" + context);
  }
  const QString restored = Conversion::restoreInlineMarkers(guarded, markers);
  FUZZ_CHECK(markers.stand == 0 || !restored.contains(QChar(markers.stand)), "a stand was left" + context);
  Conversion::InlineMarkers again;
  const QString reguarded = Conversion::protectInlineMarkers(restored, again);
  FUZZ_CHECK(again.tokens == markers.tokens && again.stand == markers.stand && reguarded == guarded,
             "restored markers protect differently: " + show(reguarded) + " " + show(again.tokens) + context);

  // The converter carries each stand through, so each marker comes back.
  if (markers.tokens.isEmpty()) return;
  const QString converted = Kz2ToteService::kz2tote(guarded);
  if (converted.startsWith(QStringLiteral("Error: "))) return;
  FUZZ_CHECK(countOf(converted, markers.stand) == markers.tokens.size(),
             "the converter lost or doubled a marker: " + show(converted) + context);
  FUZZ_CHECK(!Conversion::convertToTote(text).contains(QChar(markers.stand)),
             "a stand is left in the converted text" + context);
}

void checkCache(const QString& text) {
  Conversion conversion;
  const QString first = conversion.convertToToteCached(text);
  const QString second = conversion.convertToToteCached(text);
  const std::string context = "\ninput " + show(text) + "\nconverted " + show(first);
  FUZZ_CHECK(first == second && first == Conversion::convertToTote(text), "the cache changed the result" + context);
  FUZZ_CHECK(conversion.conversions() == (text.isEmpty() ? 0u : 1u), "the text was converted twice" + context);
}

void checkSegment(const QByteArray& bytes) {
  const std::optional<Json> json = tryParseJson(bytes);
  if (!json || !json->is_object()) return;
  Segment segment;
  try {
    segment = Segment::fromJson(*json);
  } catch (const FormatError&) {
    return;
  }
  const QString plain = segmentPlainText(segment);
  const std::string context = "\nsegment " + show(QString::fromUtf8(bytes)) + "\nplain " + show(plain);
  if (segment.editedText && !segment.editedText->isEmpty())
    FUZZ_CHECK(plain == *segment.editedText, "the edited text does not win" + context);
  else if (!(segment.isParagraph() && segment.sentences && !segment.sentences->isEmpty()) && segment.text &&
           !segment.text->isEmpty())
    FUZZ_CHECK(plain == *segment.text, "the text does not come next" + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  checkDirection(text);
  checkMarkers(text);
  checkCache(text);
  checkSegment(fuzz::bytesOf(data, size));
  return 0;
}
