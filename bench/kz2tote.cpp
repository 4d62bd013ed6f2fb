#include "text/kz2tote_service.h"

#include <QStringList>

#include <algorithm>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// About a megabyte of ordinary Kazakh prose: dates, centuries, quotations,
// hyphenated words, numbers and loanwords in the usual proportions.
QString kazakhProse(qsizetype units) {
  static const char16_t* const kSentences[] = {
      u"Абай Құнанбайұлы 1845 жылы 10 тамызда Шыңғыстау бөктерінде дүниеге келген.",
      u"Ол XIX ғасырдағы қазақ әдебиетінің негізін қалаушы, ақын, ағартушы және ойшыл.",
      u"«Қара сөздер» деп аталатын еңбегінде ол адамгершілік, білім және еңбек туралы толғанады.",
      u"Кітапханада 25 000-нан астам кітап бар, олардың әр-түрлі тілдердегі нұсқалары да кездеседі.",
      u"Мектеп оқушылары \"Абай жолы\" романын оқып, өз ойларын жазып шықты.",
      u"Бүгін ауа райы жылы: күндіз 25°C, түнде 12°C болады деп күтілуде.",
      u"Биотехнология мен ақпараттық технологиялар саласындағы жаңа жобалар қолға алынды.",
      u"Сонымен қатар, 2024 жылы 15 қаңтарда жаңа оқу бағдарламасы бекітілді.",
      u"Ғалымдардың айтуынша, XXI ғасыр — білім мен ғылымның ғасыры.",
      u"Әкем маған: «Еңбек етсең, ерінбей тояды қарның» деп жиі айтатын.",
      u"Қазақстан Республикасының тәуелсіздігі 1991 жылы 16 желтоқсанда жарияланды.",
      u"Бұл мәселені шешу үшін 3-4 ай уақыт қажет болады, бірақ нәтижесі көп күттірмейді.",
      u"Студенттер өмір, махаббат, достық және отан туралы өлеңдер оқыды!",
      u"Қалалық кітапхана жұмысын сағат 9:00-де бастап, 18:30-да аяқтайды.",
      u"Мұғалім сабақта оқушыларға сұрақ қойды: неліктен ақын осы сөздерді таңдады?",
  };
  QString text;
  text.reserve(units + 256);
  std::size_t i = 0;
  while (text.size() < units) {
    text.append(QString::fromUtf16(kSentences[i % std::size(kSentences)]));
    text.append(i % 7 == 6 ? u'\n' : u' ');
    ++i;
  }
  return text;
}

// Page faults the process has taken so far. A pass that hands a fresh large
// buffer back to the kernel at its end makes the next one fault every page
// in again, which costs more than the conversion itself.
long minorPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_Kz2ToteOneMegabyteOfProse(benchmark::State& state) {
  const QString text = kazakhProse(qsizetype(1) << 20);
  maralen::Kz2ToteService::kz2tote(QStringLiteral("бір"));  // tables built outside the timing
  const long faultsBefore = minorPageFaults();
  for (auto _ : state) {
    const QString converted = maralen::Kz2ToteService::kz2tote(text);
    benchmark::DoNotOptimize(converted.constData());
  }
  const long faults = minorPageFaults() - faultsBefore;
  state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(char16_t)));
  state.counters["code_units"] = double(text.size());
  state.counters["page_faults_per_conversion"] =
      double(faults) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_Kz2ToteOneMegabyteOfProse)->Unit(benchmark::kMillisecond);

// One screenful of short interface texts, each converted on its own.
void BM_Kz2ToteShortTexts(benchmark::State& state) {
  const QString prose = kazakhProse(20000);
  QStringList texts;
  for (qsizetype at = 0; at + 40 <= prose.size(); at += 40) texts.append(prose.mid(at, 40));
  for (auto _ : state) {
    for (const QString& text : texts) benchmark::DoNotOptimize(maralen::Kz2ToteService::kz2tote(text).constData());
  }
  state.SetItemsProcessed(state.iterations() * texts.size());
}
BENCHMARK(BM_Kz2ToteShortTexts)->Unit(benchmark::kMicrosecond);

void BM_Kz2ToteKazakhOnlyOneMegabyte(benchmark::State& state) {
  QString text = kazakhProse(qsizetype(1) << 19);
  text.append(QStringLiteral(" Это русский текст, который остаётся как есть. "));
  while (text.size() < (qsizetype(1) << 20)) text.append(text.left(4096));
  for (auto _ : state) benchmark::DoNotOptimize(maralen::Kz2ToteService::kz2toteKazakhOnly(text).constData());
}
BENCHMARK(BM_Kz2ToteKazakhOnlyOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
