#include "text/kz2tote_service.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <ctime>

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

// UTF-8 bytes of `text`, as a file or a download measures it.
qsizetype utf8Bytes(QStringView text) {
  qsizetype bytes = 0;
  for (QChar c : text) bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
  return bytes;
}

// Prose of `bytes` UTF-8 bytes whose sentences are made afresh from the words
// of the sentences above, with numbers, dates, quotations, hyphens and
// foreign words at random, so that no stretch repeats.
QString variedProse(qsizetype bytes) {
  const QString source = kazakhProse(8000);
  QStringList words = source.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  words << QStringLiteral("Москва") << QStringLiteral("интернет") << QStringLiteral("Wi-Fi") << QStringLiteral("XVIII")
        << QStringLiteral("компьютер") << QStringLiteral("т.б.") << QStringLiteral("ЮНЕСКО")
        << QStringLiteral("e-mail");
  std::mt19937 random(2026);
  QString text;
  text.reserve(bytes);
  qsizetype size = 0;
  while (size < bytes) {
    QString sentence;
    const int count = 4 + int(random() % 18);
    for (int w = 0; w < count; ++w) {
      if (w) sentence.append(u' ');
      switch (random() % 29) {
        case 0: sentence.append(QString::number(random() % 100000)); break;
        case 1: sentence.append(QStringLiteral("%1-%2").arg(random() % 30 + 1).arg(random() % 12 + 1)); break;
        case 2: sentence.append(u'«' + words[qsizetype(random() % std::size_t(words.size()))] + u'»'); break;
        default: sentence.append(words[qsizetype(random() % std::size_t(words.size()))]); break;
      }
    }
    sentence.append(random() % 9 == 0 ? QStringLiteral("?\n") : QStringLiteral(". "));
    size += utf8Bytes(sentence);
    text.append(sentence);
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

// Varied prose of 1, 4 and 16 MiB of UTF-8: the time per MiB stays the same
// when the conversion is linear in its input. The thread's buffers are
// warm after the first conversion, as in a reader converting one text
// after another.
void BM_Kz2ToteVariedProse(benchmark::State& state) {
  const QString text = variedProse(qsizetype(state.range(0)) << 20);
  maralen::Kz2ToteService::kz2tote(text);  // the buffers grown outside the timing
  const long faultsBefore = minorPageFaults();
  for (auto _ : state) {
    const QString converted = maralen::Kz2ToteService::kz2tote(text);
    benchmark::DoNotOptimize(converted.constData());
  }
  const long faults = minorPageFaults() - faultsBefore;
  state.SetBytesProcessed(state.iterations() * utf8Bytes(text));
  state.counters["utf8_mib"] = double(state.range(0));
  state.counters["ms_per_mib"] = benchmark::Counter(double(state.range(0)) * 1e-3 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["page_faults_per_conversion"] =
      double(faults) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_Kz2ToteVariedProse)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The same texts met cold: each conversion runs on a thread of its own,
// which has no buffers yet, as a one-off conversion of a whole text does.
// The time is that thread's CPU time, page faults included.
void BM_Kz2ToteVariedProseCold(benchmark::State& state) {
  const QString text = variedProse(qsizetype(state.range(0)) << 20);
  maralen::Kz2ToteService::kz2tote(QStringLiteral("бір"));  // tables built outside the timing
  for (auto _ : state) {
    double seconds = 0;
    std::thread converting([&] {
      timespec start{};
      timespec end{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
      const QString converted = maralen::Kz2ToteService::kz2tote(text);
      benchmark::DoNotOptimize(converted.constData());
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
      seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
    });
    converting.join();
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(state.iterations() * utf8Bytes(text));
  state.counters["utf8_mib"] = double(state.range(0));
}
BENCHMARK(BM_Kz2ToteVariedProseCold)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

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
