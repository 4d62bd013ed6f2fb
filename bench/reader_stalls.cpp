// The reader screen as a reader meets it, offscreen at 1280 x 800 against
// the fake service, on a downloaded book of 3,000 paragraphs of varied
// prose, each round on a screen opened afresh:
// - BookModeSwitch: the switch from the scroll column to book mode, with
//   the column read down to a third of the book first (argument 1) or at
//   its top (argument 0);
// - BackFromBookMode: the switch back to the scroll column from book mode
//   at a page a third into the book;
// - ScriptSwitch: the switch of the script with the book open in scroll
//   mode, read down to a third of the book, into tote and back;
// - EndKey: the End key at the top of the book in scroll mode, until the
//   page stands at the end;
// - SearchKeystrokes: the first two keystrokes in the search panel just
//   opened, in either script, until their results are complete;
// - ScriptSwitchWithSearch: the switch of the script with the search panel
//   open on a few hundred results.
// Each reports the UI thread's longest turn from the switch until the
// screen has settled ("longest_turn_ms", with the UI thread's own processor
// time in it, "longest_turn_cpu_ms"; the goal: none over 16 ms), and the
// time the switch's own call takes ("switch_ms"), until the switch's first
// frame is drawn ("first_frame_ms") and until
// the page stands again with the views around the place made
// ("settled_ms"). The turns over 16 ms go to standard error with what ran in
// them.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/book_pagination.h"
#include "controllers/book_search.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_controller.h"
#include "models/book_model.h"
#include "platform/app_paths.h"
#include "screens/reader/word_viewer_panels.h"
#include "screens/reader/word_viewer_screen.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/event_loop.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/memory_token_vault.h"
#include "support/screen_walk.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "utils/json.h"
#include "widgets/frame_clock.h"
#include "widgets/reader/book_search_panel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>

#include <unistd.h>

namespace {

using maralen::bench::runFor;
using maralen::bench::runUntil;

using namespace maralen;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeService;

constexpr int kSegments = 3000;
const QString kBookId = QStringLiteral("bench-book");

// Paragraphs of Kazakh syllables, hardly two alike, with a heading every
// fifty.
QByteArray document() {
  static const char* const kSyllables[] = {"қа", "за", "ақ", "ба", "лы", "ға", "ры",  "өз",  "ең",  "бе", "ті",
                                           "мұ", "ра", "жы", "ау", "ыл", "шы", "үй",  "сө",  "зі",  "ту", "кі",
                                           "та", "ап", "ұл", "ни", "ет", "ді", "мен", "нің", "дар", "лер"};
  std::mt19937 random(5);
  Json segments = Json::array();
  for (int i = 0; i < kSegments; ++i) {
    std::string text;
    const int words = i % 50 == 0 ? 4 : 30 + int(random() % 50);
    for (int w = 0; w < words; ++w) {
      if (w) text.append(w % 11 == 0 ? ", " : " ");
      const int syllables = 1 + int(random() % 4);
      for (int s = 0; s < syllables; ++s) text.append(kSyllables[random() % std::size(kSyllables)]);
    }
    text.append(" ").append(std::to_string(i)).append(".");
    segments.push_back(
        Json{{"index", i}, {"type", i % 50 == 0 ? "heading [!SUBHEADING]" : "paragraph"}, {"text", text}});
  }
  return dumpJson(Json{{"version", 2}, {"title", "Бенчмарк"}, {"segments", segments}});
}

SettingsController& settings() {
  static SettingsController* controller = [] {
    auto made = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    SettingsController* raw = made.get();
    SettingsController::useInstanceForTests(std::move(made));
    while (!raw->isLoaded() || raw->isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return raw;
  }();
  return *controller;
}

template <typename T>
void finish(QCoro::Task<T>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The book's document where a download leaves it.
void storeDocument() {
  const QString path = QDir(AppPaths::applicationSupport())
                           .filePath(QStringLiteral("books/%1/segments/book_segments.json").arg(kBookId));
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document()) < 0) std::abort();
}

// A reader opened on the book in scroll mode, loaded and placed, read down
// to `share` of the book.
std::unique_ptr<WordViewerScreen> openReader(double share) {
  // Nothing read yet: no saved mode or place.
  StoreFactory::useStoreForTests(std::make_shared<MemoryStore>());
  auto book = std::make_shared<BookModel>();
  book->id = kBookId;
  book->title = QStringLiteral("Бенчмарк кітабы");
  book->isDownloaded = true;
  auto screen = std::make_unique<WordViewerScreen>(book, &settings());
  screen->resize(1280, 800);
  screen->show();
  const auto state = screen->state();
  if (!runUntil([&] {
        return !state->isLoading() && state->contentLoaded() && state->currentUserLoaded() &&
               state->historyOwnerLoaded();
      })) {
    std::fprintf(stderr, "the reader did not load\n");
    std::abort();
  }
  runFor(200);
  // Read down as a reader scrolls: a viewport at a time.
  QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
  const int step = std::max(1, screen->scrollArea()->viewport()->height());
  while (share > 0 && screen->builtSegments() < int(share * kSegments)) {
    bar->setValue(bar->value() + step);
    runFor(4);
  }
  runFor(300);
  return screen;
}

// Runs events until the screen has drawn a frame after the switch and then
// settled; the longest turn over all of it.
struct Measured {
  double longestMs = 0;
  double longestCpuMs = 0;
  double firstFrameMs = 0;
  // The switch's own call, the first turn's work.
  double switchMs = 0;
  // Until the page stands again, all of it made.
  double settledMs = 0;
};

template <typename Switch, typename Done>
Measured measure(WordViewerScreen& screen, Switch&& doSwitch, Done&& done) {
  bench::StallMonitor monitor;
  // What ran in each turn over 16 ms, as the program's stall report says it.
  const QString reportPath = QDir::temp().filePath(QStringLiteral("maralen-reader-stalls-%1.jsonl").arg(getpid()));
  const auto removeReport = qScopeGuard([&] { QFile::remove(reportPath); });
  bench::WatchedTurns watched(reportPath, nullptr);
  Measured out;
  QElapsedTimer clock;
  // The switch runs in an event of its own, as a click or a key's does:
  // called from outside any event, each event it sends (a hide for every
  // view set aside) would count as a turn of its own, with the watch's own
  // cost for each.
  std::optional<QCoro::Task<bool>> frame;
  monitor.start();
  clock.start();
  QMetaObject::invokeMethod(
      &screen,
      [&] {
        doSwitch();
        out.switchMs = double(clock.nsecsElapsed()) / 1e6;
        frame.emplace(FrameClock::endOfFrame(&screen));
      },
      Qt::QueuedConnection);
  if (!runUntil([&] { return frame.has_value(); })) std::abort();
  finish(*frame);
  out.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
  if (!runUntil(done)) std::abort();
  out.settledMs = double(clock.nsecsElapsed()) / 1e6;
  runFor(600);
  out.longestMs = monitor.stop();
  out.longestCpuMs = monitor.longestCpuMs();
  return out;
}

// Closes the round's reader, outside the timing.
void closeReader(benchmark::State& state, std::unique_ptr<WordViewerScreen>& screen) {
  state.PauseTiming();
  screen.reset();
  runFor(300);
  state.ResumeTiming();
}

void report(benchmark::State& state, const std::vector<Measured>& rounds) {
  Measured worst;
  for (const Measured& m : rounds) {
    worst.longestMs = std::max(worst.longestMs, m.longestMs);
    worst.longestCpuMs = std::max(worst.longestCpuMs, m.longestCpuMs);
    worst.firstFrameMs = std::max(worst.firstFrameMs, m.firstFrameMs);
    worst.switchMs = std::max(worst.switchMs, m.switchMs);
    worst.settledMs = std::max(worst.settledMs, m.settledMs);
  }
  state.counters["longest_turn_ms"] = worst.longestMs;
  state.counters["longest_turn_cpu_ms"] = worst.longestCpuMs;
  state.counters["first_frame_ms"] = worst.firstFrameMs;
  state.counters["switch_ms"] = worst.switchMs;
  state.counters["settled_ms"] = worst.settledMs;
}

void BM_BookModeSwitch(benchmark::State& state) {
  std::vector<Measured> rounds;
  for (auto _ : state) {
    state.PauseTiming();
    auto screen = openReader(state.range(0) ? 1.0 / 3 : 0);
    const auto reader = screen->state();
    state.ResumeTiming();
    rounds.push_back(measure(
        *screen, [&] { screen->toggleBookPageTurnMode(); },
        [&] { return reader->isBookPageTurnMode() && reader->pagination().bookPageRestored(); }));
    state.PauseTiming();
    state.counters["pages"] = double(reader->pagination().pageCount());
    screen.reset();
    runFor(300);
    state.ResumeTiming();
  }
  report(state, rounds);
}
BENCHMARK(BM_BookModeSwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BackFromBookMode(benchmark::State& state) {
  std::vector<Measured> rounds;
  for (auto _ : state) {
    state.PauseTiming();
    auto screen = openReader(1.0 / 3);
    const auto reader = screen->state();
    screen->toggleBookPageTurnMode();
    if (!runUntil([&] { return reader->pagination().bookPageRestored(); })) std::abort();
    runFor(600);
    state.ResumeTiming();
    rounds.push_back(measure(
        *screen, [&] { screen->toggleBookPageTurnMode(); },
        [&] {
          return !reader->isBookPageTurnMode() && !reader->scrollRestorePending() && !screen->isPreparingPage() &&
                 !screen->isBuildingAhead();
        }));
    state.PauseTiming();
    state.counters["views_built"] = double(screen->builtSegments());
    screen.reset();
    runFor(300);
    state.ResumeTiming();
  }
  report(state, rounds);
}
BENCHMARK(BM_BackFromBookMode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The switch into tote and back, each until the page stands again.
void switchScriptBothWays(WordViewerScreen& screen, std::vector<Measured>& rounds) {
  for (const bool tote : {true, false}) {
    std::optional<QCoro::Task<void>> change;
    rounds.push_back(measure(
        screen, [&] { change.emplace(settings().setUseToteScript(tote)); },
        [&] { return change && change->isReady() && !screen.isPreparingPage() && !screen.isBuildingAhead(); }));
  }
}

void BM_ScriptSwitch(benchmark::State& state) {
  std::vector<Measured> rounds;
  for (auto _ : state) {
    state.PauseTiming();
    auto screen = openReader(1.0 / 3);
    state.ResumeTiming();
    switchScriptBothWays(*screen, rounds);
    closeReader(state, screen);
  }
  report(state, rounds);
}
BENCHMARK(BM_ScriptSwitch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The search panel opened on the reader, once the book's texts are
// prepared for the search.
BookSearchPanel* openSearch(WordViewerScreen& screen) {
  BookSearch* search = screen.panels()->search();
  search->toggleSearchPanel();
  if (!runUntil([&] { return screen.panels()->searchPanel() && search->isPrepared(); })) std::abort();
  runFor(200);
  return screen.panels()->searchPanel();
}

void typeInto(QLineEdit* field, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
  }
}

// The first two keystrokes in the search panel ("қ", then "а"), in Cyrillic
// (argument 0) or tote (1), right after the panel opened, the book's texts
// prepared: each until its results are complete and drawn.
void BM_SearchKeystrokes(benchmark::State& state) {
  const bool tote = state.range(0) != 0;
  std::vector<Measured> rounds;
  for (auto _ : state) {
    state.PauseTiming();
    auto script = settings().setUseToteScript(tote);
    finish(script);
    auto screen = openReader(1.0 / 3);
    BookSearchPanel* panel = openSearch(*screen);
    BookSearch* search = screen->panels()->search();
    state.ResumeTiming();
    for (const QString& key : {QStringLiteral("қ"), QStringLiteral("а")}) {
      rounds.push_back(measure(
          *screen, [&] { typeInto(panel->queryField(), key); },
          [&] { return search->resultsComplete() && !search->results().isEmpty(); }));
    }
    closeReader(state, screen);
  }
  report(state, rounds);
  auto back = settings().setUseToteScript(false);
  finish(back);
}
BENCHMARK(BM_SearchKeystrokes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The switch of the script, into tote and back, with the search panel open
// on the results of "қа" (the switch searches again in the new script).
void BM_ScriptSwitchWithSearch(benchmark::State& state) {
  std::vector<Measured> rounds;
  for (auto _ : state) {
    state.PauseTiming();
    auto screen = openReader(1.0 / 3);
    BookSearchPanel* panel = openSearch(*screen);
    typeInto(panel->queryField(), QStringLiteral("қа"));
    BookSearch* search = screen->panels()->search();
    if (!runUntil([&] { return search->resultsComplete(); })) std::abort();
    runFor(300);
    state.ResumeTiming();
    switchScriptBothWays(*screen, rounds);
    closeReader(state, screen);
  }
  report(state, rounds);
}
BENCHMARK(BM_ScriptSwitchWithSearch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EndKey(benchmark::State& state) {
  std::vector<Measured> rounds;
  for (auto _ : state) {
    state.PauseTiming();
    auto screen = openReader(0);
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    state.ResumeTiming();
    rounds.push_back(measure(
        *screen,
        [&] {
          QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
          QApplication::sendEvent(screen->scrollArea(), &end);
        },
        [&] {
          return !screen->isJumpWaiting() && !screen->isBuildingAhead() && !screen->scrollAnimationTarget() &&
                 bar->value() > 0 && bar->value() == bar->maximum();
        }));
    closeReader(state, screen);
  }
  report(state, rounds);
}
BENCHMARK(BM_EndKey)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  bench::WatchedApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    AppContext context;
    AppPaths::setRoot(root.path());
    StoreFactory::useStoreForTests(std::make_shared<MemoryStore>());
    FakeService service;
    maralen::installLoopbackServers(service);
    // Signed out, with nothing in the keyring: the keyring is not what is
    // measured.
    auto vault = std::make_shared<maralen::testing::MemoryTokenVault>();
    TokenStore::useInstanceForTests(std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>()));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/Books/%1/protected-document").arg(kBookId),
                  FakeAnswer::json(document()));
    storeDocument();
    settings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    settings().dispose();
    testing_hooks::resetServerSettings();
  }
  return status;
}
