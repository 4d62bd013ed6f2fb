// The in-book search over a book of 20,000 segments, with the tote setting
// off and on. FirstKeystroke: the first keystroke right after the book is
// opened (nothing converted or folded yet; the search prepares its texts on
// workers from the moment the book is shown), timed on the UI thread's CPU
// clock, with the longest UI-thread turn and the UI thread's whole time until
// its results are complete, and the wall time until then. SearchKeystroke:
// the keystrokes after it, timed the same way (a search longer than a turn
// goes on in the turns after it).
#include "controllers/book_search.h"

#include "text/reader_tote_conversion.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <ctime>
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

// Words made of Kazakh syllables, so that hardly two paragraphs are alike,
// with numbers, guillemets and inline markers as books hold them.
QList<maralen::Segment> variedBook(int count) {
  static const char16_t* const kSyllables[] = {
      u"қа", u"за", u"ақ", u"ба", u"лы", u"ға",  u"ры",  u"өз",  u"ең",  u"бе", u"ті",  u"мұ",  u"ра",  u"жы",
      u"ау", u"ыл", u"шы", u"үй", u"сө", u"зі",  u"ту",  u"ра",  u"кі",  u"та", u"ап",  u"ұл",  u"ни",  u"ет",
      u"Ә",  u"Ш",  u"Қ",  u"Ұ",  u"ді", u"мен", u"нің", u"дар", u"лер", u"ғы", u"ңыз", u"хан", u"бек",
  };
  std::mt19937 random(11);
  QList<maralen::Segment> segments;
  segments.reserve(count);
  for (int i = 0; i < count; ++i) {
    QString text;
    const int words = 12 + int(random() % 40);
    for (int w = 0; w < words; ++w) {
      if (w) text.append(u' ');
      const int syllables = 1 + int(random() % 4);
      for (int y = 0; y < syllables; ++y) text.append(QString::fromUtf16(kSyllables[random() % std::size(kSyllables)]));
      switch (random() % 23) {
        case 0: text.append(QStringLiteral(" %1").arg(random() % 3000)); break;
        case 1: text.prepend(u'«'), text.append(u'»'); break;
        case 2: text.append(QStringLiteral(" [B]") + QString::number(i) + QStringLiteral("[/B]")); break;
        case 3: text.append(u','); break;
        default: break;
      }
    }
    text.append(u'.');
    maralen::Segment segment;
    segment.type = i % 50 == 0 ? QStringLiteral("heading[TITLE]") : QStringLiteral("paragraph");
    segment.index = i;
    segment.text = text;
    segments.append(segment);
  }
  return segments;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The UI thread's turns from a keystroke whose own turn took `keystrokeMs`
// until its results are complete: the longest and their sum.
struct Turns {
  double longestMs = 0;
  double totalMs = 0;
};
Turns untilComplete(const maralen::BookSearch& search, double keystrokeMs) {
  Turns turns{keystrokeMs, keystrokeMs};
  while (!search.resultsComplete()) {
    const double turnStart = threadCpuMs();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double turn = threadCpuMs() - turnStart;
    turns.longestMs = std::max(turns.longestMs, turn);
    turns.totalMs += turn;
  }
  return turns;
}

// Args: segments, tote, and whether the user types at once after the book
// opened (0) or once its background preparation is over (1).
void BM_FirstKeystroke(benchmark::State& state) {
  const bool tote = state.range(1) != 0;
  const bool afterPreparation = state.range(2) != 0;
  const QList<maralen::Segment> segments = variedBook(int(state.range(0)));
  double longestTurnMs = 0;
  double uiTotalMs = 0;
  double completeMs = 0;
  qsizetype found = 0;
  for (auto _ : state) {
    // A reader just opened: nothing of the book converted or folded yet.
    maralen::ReaderToteConversion conversion;
    maralen::BookSearch search([&]() -> const QList<maralen::Segment>& { return segments; },
                               [&] { return conversion.activeTextTransform(tote); });
    search.prepareInBackground();
    while (afterPreparation && !search.isPrepared()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QElapsedTimer wall;
    wall.start();
    const double before = threadCpuMs();
    search.performBookSearch(QStringLiteral("қа"));
    const double keystrokeMs = threadCpuMs() - before;
    // The rest of the results come in later turns of the loop.
    const Turns turns = untilComplete(search, keystrokeMs);
    completeMs += double(wall.nsecsElapsed()) / 1e6;
    uiTotalMs += turns.totalMs;
    longestTurnMs = std::max(longestTurnMs, turns.longestMs);
    found += search.results().size();
    state.SetIterationTime(keystrokeMs / 1e3);
  }
  const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["longest_ui_turn_ms"] = longestTurnMs;
  state.counters["ui_until_complete_ms"] = uiTotalMs / n;
  state.counters["complete_wall_ms"] = completeMs / n;
  state.counters["results"] = double(found) / n;
}
BENCHMARK(BM_FirstKeystroke)
    ->ArgNames({"segments", "tote", "after_preparation"})
    ->Args({20'000, 0, 0})
    ->Args({20'000, 1, 0})
    ->Args({20'000, 0, 1})
    ->Args({20'000, 1, 1})
    // Each run opens the book anew and waits for the preparation: a few
    // are enough, and the keystroke alone is too short to fill a time goal.
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
  while (!search.resultsComplete()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  std::size_t i = 0;
  qsizetype found = 0;
  double longestTurnMs = 0;
  double uiTotalMs = 0;
  for (auto _ : state) {
    // The keystroke's own turn is timed; a search longer than a turn goes
    // on in the turns after it, counted in the UI thread's whole time.
    const double before = threadCpuMs();
    search.performBookSearch(keystrokes()[qsizetype(i++ % std::size_t(keystrokes().size()))]);
    const double keystrokeMs = threadCpuMs() - before;
    const Turns turns = untilComplete(search, keystrokeMs);
    longestTurnMs = std::max(longestTurnMs, turns.longestMs);
    uiTotalMs += turns.totalMs;
    found += search.results().size();
    state.SetIterationTime(keystrokeMs / 1e3);
  }
  const double n = double(std::max<std::size_t>(i, 1));
  state.counters["results/keystroke"] = double(found) / n;
  state.counters["longest_ui_turn_ms"] = longestTurnMs;
  state.counters["ui_until_complete_ms"] = uiTotalMs / n;
}
BENCHMARK(BM_SearchKeystroke)->Args({20'000, 0})->Args({20'000, 1})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
