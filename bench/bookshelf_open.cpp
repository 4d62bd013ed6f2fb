// Opening the bookshelf at 1280 x 720 offscreen against the fake service,
// with 12 categories in its filter row and 40 books on it: the screen made,
// shown and drawn, then settled. Reported: the UI thread's longest turn from
// the moment the shelf is made ("longest_turn_ms", with the UI thread's own
// processor time in it, "longest_turn_cpu_ms"; the goal: none over 16 ms)
// and the time to its first frame ("first_frame_ms"); argument 1 is the
// first shelf of the process (cold), argument 0 one opened after it.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/bookshelf/bookshelf_screen.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/event_loop.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/memory_token_vault.h"
#include "support/stall_monitor.h"
#include "theme/app_theme.h"
#include "utils/app_context.h"
#include "widgets/frame_clock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using maralen::bench::runFor;
using maralen::bench::runUntil;
using maralen::bench::signedOutSettings;

using namespace maralen;
using maralen::testing::FakeService;

QList<BookCategory> categories() {
  const QStringList names = {"Проза", "Поэзия", "Тарих",    "Балалар", "Ғылым",  "Өнер",
                             "Дін",   "Саяхат", "Өмірбаян", "Драма",   "Ертегі", "Публицистика"};
  QList<BookCategory> out;
  for (int i = 0; i < names.size(); ++i) {
    BookCategory category;
    category.id = QStringLiteral("c%1").arg(i);
    category.name = names[i];
    out << category;
  }
  return out;
}

QList<BookModel> books() {
  QList<BookModel> out;
  for (int i = 0; i < 40; ++i) {
    BookModel book;
    book.id = QStringLiteral("b%1").arg(i);
    book.title = QStringLiteral("Абай жолы, %1-кітап").arg(i);
    book.author = QStringLiteral("Мұхтар Әуезов");
    book.categoryId = QStringLiteral("c%1").arg(i % 12);
    book.isDownloaded = i % 3 == 0;
    book.readingProgress = (i % 10) / 10.0;
    out << book;
  }
  return out;
}

bool firstDone = false;

void BM_OpenShelf(benchmark::State& state) {
  const bool cold = state.range(0) == 1;
  double longest = 0;
  double longestCpu = 0;
  double firstFrame = 0;
  for (auto _ : state) {
    if (cold && firstDone) {
      state.SkipWithError("the cold shelf is the first of the process: run it alone or first");
      break;
    }
    bench::StallMonitor monitor;
    QElapsedTimer clock;
    monitor.start();
    clock.start();
    BookshelfParams params;
    params.initialCategories = categories();
    BookshelfSeams seams;
    seams.watchRepository = false;
    auto screen = std::make_unique<BookshelfScreen>(std::move(params), seams, &signedOutSettings());
    screen->state()->onBooks(books());
    screen->resize(1280, 720);
    screen->show();
    auto frame = FrameClock::endOfFrame(screen.get());
    while (!frame.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    firstFrame = std::max(firstFrame, double(clock.nsecsElapsed()) / 1e6);
    runFor(500);
    longest = std::max(longest, monitor.stop());
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
    firstDone = true;
    state.PauseTiming();
    screen.reset();
    runFor(200);
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
  state.counters["first_frame_ms"] = firstFrame;
}
BENCHMARK(BM_OpenShelf)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenShelf)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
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
    AppTheme::registerBundledFonts(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/data/assets/fonts")));
    AppTheme::light().applyTo(*qApp);
    signedOutSettings();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    signedOutSettings().dispose();
    testing_hooks::resetServerSettings();
  }
  return status;
}
