#include "text/search_text_matcher.h"
#include "text/search_text_index.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

using Fields = QList<std::optional<QString>>;

// Catalogue-like items: a title of two to four words, an author and a
// category; round makes every text distinct from other rounds.
std::vector<Fields> catalogue(int count, int round = 0) {
  static const char16_t* const kWords[] = {
      u"Абай", u"жолы",      u"Қазақ",      u"әдебиеті", u"тарихы", u"дала",   u"өмір",  u"кітабы",
      u"ақын", u"махаббат",  u"ертегі",     u"сөздер",   u"ғасыр",  u"бала",   u"тұлға", u"жыр",
      u"мұра", u"таңдамалы", u"шығармалар", u"ой",       u"толғау", u"күндер", u"Алаш",  u"халық",
  };
  static const char16_t* const kAuthors[] = {u"Мұхтар Әуезов", u"Ілияс Есенберлин", u"Сәбит Мұқанов",
                                             u"Мағжан Жұмабаев", u"Абай Құнанбайұлы"};
  static const char16_t* const kCategories[] = {u"Роман", u"Поэзия", u"Тарих", u"Балалар", u"Ғылым"};
  std::mt19937 random(42);
  std::vector<Fields> items;
  items.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    QString title;
    const int words = 2 + int(random() % 3);
    for (int w = 0; w < words; ++w) {
      if (w) title.append(u' ');
      title.append(QString::fromUtf16(kWords[random() % std::size(kWords)]));
    }
    title.append(QStringLiteral(" %1").arg(round * count + i));
    items.push_back({title, QString::fromUtf16(kAuthors[random() % std::size(kAuthors)]),
                     QString::fromUtf16(kCategories[random() % std::size(kCategories)])});
  }
  return items;
}

// What a reader types, one keystroke at a time.
const QStringList& keystrokes() {
  static const QStringList queries = {QStringLiteral("қ"),        QStringLiteral("қа"),       QStringLiteral("қаз"),
                                      QStringLiteral("қаза"),     QStringLiteral("қазақ"),    QStringLiteral("қазақ ә"),
                                      QStringLiteral("қазақ әд"), QStringLiteral("қазақ әде")};
  return queries;
}

int filter(const QString& query, const std::vector<Fields>& items) {
  int matches = 0;
  for (const Fields& fields : items) matches += maralen::SearchTextMatcher::matchesQuery(query, fields) ? 1 : 0;
  return matches;
}

// Every text met for the first time: each item's tote form is computed.
void BM_MatchesQueryColdCache(benchmark::State& state) {
  const int count = int(state.range(0));
  int round = 1;
  std::size_t keystroke = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<Fields> items = catalogue(count, round++);
    state.ResumeTiming();
    benchmark::DoNotOptimize(filter(keystrokes()[keystroke++ % keystrokes().size()], items));
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MatchesQueryColdCache)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same list filtered again at each keystroke. With more items than the
// variant cache holds, the cache is emptied during every pass, so this stays
// close to the cold case; 3,000 items fit and show the warm cost.
void BM_MatchesQueryRepeatedKeystrokes(benchmark::State& state) {
  const std::vector<Fields> items = catalogue(int(state.range(0)));
  for (const QString& query : keystrokes()) filter(query, items);
  std::size_t keystroke = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter(keystrokes()[keystroke++ % keystrokes().size()], items));
  }
  state.SetItemsProcessed(state.iterations() * qsizetype(items.size()));
}
BENCHMARK(BM_MatchesQueryRepeatedKeystrokes)->Arg(10000)->Arg(3000)->Unit(benchmark::kMillisecond);

std::vector<maralen::SearchTextIndex::Item> indexItems(const std::vector<Fields>& items) {
  std::vector<maralen::SearchTextIndex::Item> indexed;
  indexed.reserve(items.size());
  for (const Fields& fields : items) indexed.push_back({*fields.front(), fields.mid(1)});
  return indexed;
}

// A list that keeps its items' variants, searched for the first time: every
// item's tote form is made during this keystroke.
void BM_SearchIndexFirstKeystroke(benchmark::State& state) {
  const int count = int(state.range(0));
  int round = 1;
  std::size_t keystroke = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<maralen::SearchTextIndex>(indexItems(catalogue(count, round++)));
    state.ResumeTiming();
    benchmark::DoNotOptimize(index->filter(keystrokes()[keystroke++ % keystrokes().size()]).size());
    state.PauseTiming();
    index.reset();  // the list goes away outside the keystroke
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SearchIndexFirstKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same list searched again at each keystroke.
void BM_SearchIndexRepeatedKeystrokes(benchmark::State& state) {
  maralen::SearchTextIndex index(indexItems(catalogue(int(state.range(0)))));
  for (const QString& query : keystrokes()) index.filter(query);
  std::size_t keystroke = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.filter(keystrokes()[keystroke++ % keystrokes().size()]).size());
  }
  state.SetItemsProcessed(state.iterations() * index.size());
}
BENCHMARK(BM_SearchIndexRepeatedKeystrokes)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
