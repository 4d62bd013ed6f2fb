// One keystroke of the in-book search over a book of 20,000 segments, with
// the tote setting off and on (the reader's conversion cache warm, as it is
// after the first search).
#include "controllers/book_search.h"

#include "text/reader_tote_conversion.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

QList<maralen::Segment> book(int count) {
  static const char16_t* const kWords[] = {
      u"Абай",  u"жолы",   u"қазақ",  u"әдебиеті", u"тарихы", u"дала",     u"өмір",  u"кітабы",
      u"ақын",  u"ертегі", u"сөздер", u"ғасыр",    u"бала",   u"тұлға",    u"жыр",   u"мұра",
      u"халқы", u"күндер", u"ауыл",   u"адамдар",  u"туралы", u"әңгімесі", u"бірде", u"кейін",
  };
  std::mt19937 random(7);
  QList<maralen::Segment> segments;
  segments.reserve(count);
  for (int i = 0; i < count; ++i) {
    QString text;
    const int words = 20 + int(random() % 20);
    for (int w = 0; w < words; ++w) {
      if (w) text.append(u' ');
      text.append(QString::fromUtf16(kWords[random() % std::size(kWords)]));
    }
    text.append(QStringLiteral(" %1.").arg(i));
    maralen::Segment segment;
    segment.type = i % 50 == 0 ? QStringLiteral("heading[TITLE]") : QStringLiteral("paragraph");
    segment.index = i;
    segment.text = text;
    segments.append(segment);
  }
  return segments;
}

const QStringList& keystrokes() {
  static const QStringList queries = {QStringLiteral("қ"),     QStringLiteral("қа"),      QStringLiteral("қаз"),
                                      QStringLiteral("қаза"),  QStringLiteral("қазақ"),   QStringLiteral("қазақ ә"),
                                      QStringLiteral("әңгім"), QStringLiteral("жыр мұра")};
  return queries;
}

void BM_SearchKeystroke(benchmark::State& state) {
  const bool tote = state.range(1) != 0;
  const QList<maralen::Segment> segments = book(int(state.range(0)));
  maralen::ReaderToteConversion conversion;
  maralen::BookSearch search([&]() -> const QList<maralen::Segment>& { return segments; },
                             [&] { return conversion.activeTextTransform(tote); });
  // The first search converts every segment once; keystrokes after it are
  // what is measured.
  search.performBookSearch(QStringLiteral("а"));
  std::size_t i = 0;
  qsizetype found = 0;
  for (auto _ : state) {
    search.performBookSearch(keystrokes()[qsizetype(i++ % std::size_t(keystrokes().size()))]);
    found += search.results().size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["results/keystroke"] = double(found) / double(std::max<std::size_t>(i, 1));
}
BENCHMARK(BM_SearchKeystroke)->Args({20'000, 0})->Args({20'000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
