#include "text/search_text_matcher.h"
#include "support/stall_monitor.h"
#include "text/kz2tote_service.h"
#include "text/search_text_index.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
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

// A catalogue as a shop holds it: 10,000 titles of words made from Kazakh
// syllables (so that hardly two titles share all their words), some with
// numbers or a loanword, a tenth written in tote; an author of a first name
// and a family name; one of a few dozen categories.
std::vector<Fields> variedCatalogue(int count, int round = 0) {
  static const char16_t* const kSyllables[] = {
      u"ба",  u"қа", u"ты", u"жол", u"ай",  u"көк", u"сөз", u"тау", u"дала", u"өр",  u"ән", u"ұл",
      u"қыз", u"мұ", u"ра", u"бек", u"тан", u"нұр", u"шы",  u"ғы",  u"лық",  u"дің", u"ер", u"ке",
      u"мен", u"сы", u"ді", u"құс", u"жыр", u"ар",  u"әл",  u"ін",  u"те",   u"рі",  u"зы", u"ң",
      u"ша",  u"үй", u"ел", u"ми",  u"ту",  u"ол",  u"ақ",  u"бі",  u"лім",
  };
  static const char16_t* const kLoanwords[] = {u"роман",    u"поэзия", u"тарих", u"философия", u"компьютер",
                                               u"интернет", u"ХХІ",    u"театр", u"музыка",    u"география"};
  static const char16_t* const kFirstNames[] = {u"Мұхтар", u"Ілияс",    u"Сәбит", u"Мағжан",  u"Абай",  u"Жамбыл",
                                                u"Ахмет",  u"Бейімбет", u"Ғабит", u"Шәкәрім", u"Төлен", u"Оралхан"};
  std::mt19937 random(2026 + round);
  auto word = [&] {
    QString w;
    for (int k = 0, n = 1 + int(random() % 3); k < n; ++k)
      w.append(QString::fromUtf16(kSyllables[random() % std::size(kSyllables)]));
    return w;
  };
  std::vector<Fields> items;
  items.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    QString title;
    for (int w = 0, words = 1 + int(random() % 5); w < words; ++w) {
      if (w) title.append(u' ');
      const int kind = int(random() % 12);
      if (kind == 0) {
        title.append(QString::number(random() % 2000));
      } else if (kind == 1) {
        title.append(QString::fromUtf16(kLoanwords[random() % std::size(kLoanwords)]));
      } else {
        QString made = word();
        if (w == 0) made[0] = made[0].toUpper();
        title.append(made);
      }
    }
    if (i % 10 == 9) title = maralen::Kz2ToteService::kz2tote(title);
    QString family = word();
    family[0] = family[0].toUpper();
    const QString author =
        QString::fromUtf16(kFirstNames[random() % std::size(kFirstNames)]) + u' ' + family + QStringLiteral("ов");
    const QString category = QStringLiteral("Бөлім ") + word();
    items.push_back({title, author, category});
  }
  return items;
}

// Queries typed one key at a time, in Cyrillic and in tote.
const QStringList& variedKeystrokes() {
  static const QStringList queries = [] {
    QStringList list;
    for (const QString& typed : {QStringLiteral("жолдың"), QStringLiteral("мұра бек"), QStringLiteral("көктау")})
      for (qsizetype n = 1; n <= typed.size(); ++n) list << typed.left(n);
    const QString tote = maralen::Kz2ToteService::kz2tote(QStringLiteral("сөзді"));
    for (qsizetype n = 1; n <= tote.size(); ++n) list << tote.left(n);
    return list;
  }();
  return queries;
}

// CPU time of the calling thread, the figure to read on a loaded machine.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The catalogue's list built on workers: "max_ui_turn_ms" is the longest
// the calling (UI) thread went without serving a 1 ms timer while it built,
// over all iterations (wall time, an upper bound on a loaded machine, where
// the workers compete with it for the cores); "ui_cpu_ms" is that thread's
// CPU time per build, its event loop and the timer included.
void BM_CatalogueIndexBuiltOnWorkers(benchmark::State& state) {
  const int count = int(state.range(0));
  maralen::bench::StallMonitor monitor;
  double longest = 0;
  double uiCpu = 0;
  int round = 1;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<maralen::SearchTextIndex::Item> items = indexItems(variedCatalogue(count, round++));
    state.ResumeTiming();
    const double cpuBefore = threadCpuMs();
    monitor.start();
    auto building = maralen::SearchTextIndex::build(std::move(items));
    std::shared_ptr<maralen::SearchTextIndex> index = maralen::bench::drive(building);
    longest = std::max(longest, monitor.stop());
    uiCpu += threadCpuMs() - cpuBefore;
    if (index->size() != count) state.SkipWithError("not every item was indexed");
  }
  state.counters["max_ui_turn_ms"] = longest;
  state.counters["ui_cpu_ms"] = uiCpu / double(state.iterations());
}
BENCHMARK(BM_CatalogueIndexBuiltOnWorkers)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first keystroke once the list has been built: a fresh list each time,
// with the query typed first in Cyrillic or in tote.
void BM_CatalogueFirstKeystrokeAfterBuild(benchmark::State& state) {
  const int count = int(state.range(0));
  int round = 1;
  std::size_t keystroke = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto building = maralen::SearchTextIndex::build(indexItems(variedCatalogue(count, round++)));
    std::shared_ptr<maralen::SearchTextIndex> index = maralen::bench::drive(building);
    const QString& query = variedKeystrokes()[keystroke++ % std::size_t(variedKeystrokes().size())];
    state.ResumeTiming();
    benchmark::DoNotOptimize(index->filter(query).size());
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CatalogueFirstKeystrokeAfterBuild)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every keystroke after the first, on the varied catalogue.
void BM_CatalogueRepeatedKeystrokes(benchmark::State& state) {
  auto building = maralen::SearchTextIndex::build(indexItems(variedCatalogue(int(state.range(0)))));
  std::shared_ptr<maralen::SearchTextIndex> index = maralen::bench::drive(building);
  index->filter(variedKeystrokes().front());
  std::size_t keystroke = 0;
  std::size_t matches = 0;
  for (auto _ : state) {
    matches += index->filter(variedKeystrokes()[keystroke++ % std::size_t(variedKeystrokes().size())]).size();
  }
  state.counters["matches_per_keystroke"] = double(matches) / double(state.iterations());
}
BENCHMARK(BM_CatalogueRepeatedKeystrokes)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same keystrokes on an index prepared by its first search on the
// calling thread, as before the list was built on workers.
void BM_CatalogueFirstKeystrokePreparingInPlace(benchmark::State& state) {
  const int count = int(state.range(0));
  int round = 1;
  std::size_t keystroke = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<maralen::SearchTextIndex>(indexItems(variedCatalogue(count, round++)));
    const QString& query = variedKeystrokes()[keystroke++ % std::size_t(variedKeystrokes().size())];
    state.ResumeTiming();
    benchmark::DoNotOptimize(index->filter(query).size());
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CatalogueFirstKeystrokePreparingInPlace)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatalogueRepeatedKeystrokesPreparedInPlace(benchmark::State& state) {
  maralen::SearchTextIndex index(indexItems(variedCatalogue(int(state.range(0)))));
  index.filter(variedKeystrokes().front());
  std::size_t keystroke = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        index.filter(variedKeystrokes()[keystroke++ % std::size_t(variedKeystrokes().size())]).size());
  }
}
BENCHMARK(BM_CatalogueRepeatedKeystrokesPreparedInPlace)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
