// The reader converts every visible text on every build and the search every
// segment on every keystroke: after the first conversion of a text, asking
// again must cost a map look-up, not a conversion. The first and the second
// conversion of the same paragraphs are measured side by side; the counter
// "converted" shows that the second pass converts nothing.
#include "text/reader_tote_conversion.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// A chapter's worth of distinct paragraphs with numbers, guillemets and
// inline markers, as book documents hold them.
QStringList paragraphs(int count) {
  static const char16_t* const kSentences[] = {
      u"Абай Құнанбайұлы 1845 жылы 10 тамызда Шыңғыстау бөктерінде дүниеге келген.",
      u"«Қара сөздер» деп аталатын еңбегінде ол [b]адамгершілік[/b], білім және еңбек туралы толғанады.",
      u"Кітапханада 25 000-нан астам кітап бар, олардың [term]әр-түрлі[/term] тілдердегі нұсқалары да бар.",
      u"Қалалық кітапхана жұмысын сағат 9:00-де бастап, 18:30-да аяқтайды.",
      u"Мұғалім сабақта оқушыларға сұрақ қойды: неліктен ақын осы сөздерді таңдады?",
  };
  QStringList out;
  for (int i = 0; i < count; ++i) {
    QString text;
    for (int j = 0; j < 4; ++j) text += QString::fromUtf16(kSentences[(i + j) % std::size(kSentences)]) + u' ';
    text += QString::number(i);  // every paragraph distinct
    out << text;
  }
  return out;
}

constexpr int kParagraphs = 200;

void BM_FirstConversionOfAChapter(benchmark::State& state) {
  const QStringList texts = paragraphs(kParagraphs);
  maralen::ReaderToteConversion::convertToTote(QStringLiteral("бір"));  // tables built outside the timing
  std::uint64_t converted = 0;
  for (auto _ : state) {
    maralen::ReaderToteConversion conversion;
    for (const QString& text : texts) benchmark::DoNotOptimize(conversion.convertToToteCached(text).constData());
    converted += conversion.conversions();
  }
  state.counters["converted"] = benchmark::Counter(double(converted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstConversionOfAChapter)->Unit(benchmark::kMicrosecond);

void BM_SecondConversionOfAChapter(benchmark::State& state) {
  const QStringList texts = paragraphs(kParagraphs);
  maralen::ReaderToteConversion conversion;
  for (const QString& text : texts) conversion.convertToToteCached(text);
  const std::uint64_t before = conversion.conversions();
  for (auto _ : state)
    for (const QString& text : texts) benchmark::DoNotOptimize(conversion.convertToToteCached(text).constData());
  state.counters["converted"] =
      benchmark::Counter(double(conversion.conversions() - before), benchmark::Counter::kAvgIterations);
  if (conversion.conversions() != before) state.SkipWithError("the second pass converted texts again");
}
BENCHMARK(BM_SecondConversionOfAChapter)->Unit(benchmark::kMicrosecond);

}  // namespace
