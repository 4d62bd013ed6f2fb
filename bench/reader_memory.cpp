// The reader's memory over a long sitting, optimised build, offscreen,
// against the fake service, as the reader meets it: a window whose page
// stack holds the bookshelf, with a book of 3,000 segments on it. The book
// is downloaded from its card; then it is opened from the card (a click, the
// application's routes push the reader), read and closed by the reader's
// back button, the shelf back in front, again and again. Each sitting opens
// in scroll mode, scrolls a few screens by the wheel, goes to book mode by
// the mode button, turns pages by the keys delivered to the focused widget
// (with the page curl, each turn let finish and the page read for a moment),
// goes back by the same button and closes. The fake service runs as a
// program of its own.
//
// BM_OpenCloseAndTurn/30: 30 sittings, 200 turns in all. Reported:
// - "rss_first_close_mb" and "rss_last_close_mb": the resident size after
//   the first and after the last close, and "rss_growth_mb" between them
//   (the goal: at most 20 MB). The reader hands the allocator's free pages
//   back once it is gone, on a worker; the sizes are read after that;
// - "live_widgets_growth": widgets alive after the last close less those
//   after the first (a view kept after close shows here);
// - "rss_open_peak_mb": the largest resident size read while a book was
//   open (after each sitting's last turn);
// - "heap_in_use_growth_mb": the growth of what the allocator has handed out
//   and not had back, between the same two moments (memory still held, as
//   against pages the allocator keeps), and the resident growth split into
//   pages of no file ("rss_anon_growth_mb": heap, stacks) and of mapped
//   files ("rss_file_growth_mb": code and fonts first used);
// - "turns": the page turns made, "curled_turns" those whose curl was seen
//   drawn;
// - "turn_longest_ms": the UI thread's longest turn of the event loop while
//   pages turned, and its own processor time in its longest one
//   ("turn_longest_cpu_ms").
// BM_OpenCloseAndTurn/1: one sitting of 200 turns, the book left open all
// along. "rss_open_growth_mb": the resident size after the last turn less the
// one after the tenth (what a long sitting holds on to), and the same for
// the heap in use ("heap_in_use_open_growth_mb") and the widgets alive
// ("live_widgets_open_growth").
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/book_pagination.h"
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "platform/heap_release.h"
#include "platform/reduced_motion.h"
#include "screens/bookshelf/bookshelf_screen.h"
#include "screens/reader/word_viewer_screen.h"
#include "screens/root/app_routes.h"
#include "services/reader_position_write_queue.h"
#include "support/event_loop.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"
#include "utils/json.h"
#include "widgets/app_navigator.h"
#include "widgets/reader/book_mode_view.h"
#include "widgets/reader/book_page_turn_view.h"
#include "widgets/shelf/bookshelf_list_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using maralen::bench::runFor;
using maralen::bench::runUntil;
using maralen::bench::signedOutSettings;

using namespace maralen;

constexpr int kSegments = 3000;
constexpr int kTurns = 200;
// A moment on each page after its curl ended.
constexpr int kReadMs = 60;
const QString kBookId = QStringLiteral("memory-book");

// Paragraphs of a few sentences under a heading every 25 segments.
Json bookSegments() {
  Json list = Json::array();
  const std::string sentence =
      "Абай Құнанбайұлы 1845 жылы Шыңғыстау бөктерінде дүниеге келген; «Қара сөздер» — оның ойлары. ";
  for (int i = 0; i < kSegments; ++i) {
    if (i % 25 == 0) {
      list.push_back(
          Json{{"index", i}, {"type", "heading"}, {"level", 2}, {"text", std::to_string(i / 25 + 1) + "-тарау"}});
      continue;
    }
    std::string text;
    for (int k = 0; k < 2 + i % 4; ++k) text += sentence;
    list.push_back(Json{{"index", i}, {"type", "paragraph"}, {"text", text}});
  }
  return list;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The service's catalogue: one category, the book, its protected document.
bool writeServiceData(const QString& data) {
  const QDir dir(data);
  const Json category = Json::array({Json{{"id", "c1"}, {"name", "Әдебиет"}}});
  const Json books = Json::array({Json{{"id", kBookId.toStdString()},
                                       {"title", "Қара сөздер"},
                                       {"categoryId", "c1"},
                                       {"author", "Абай Құнанбайұлы"},
                                       {"description", "Қазақ әдебиетінің інжу-маржаны."},
                                       {"createdAt", "2024-01-01T00:00:00Z"},
                                       {"updatedAt", 1000}}});
  const Json document{{"version", 2}, {"title", "Қара сөздер"}, {"segments", bookSegments()}};
  return writeFile(dir.filePath(QStringLiteral("health.json")), "\"ok\"") &&
         writeFile(dir.filePath(QStringLiteral("api/BookCategory.json")), dumpJson(category)) &&
         writeFile(dir.filePath(QStringLiteral("api/Books.json")), dumpJson(books)) &&
         writeFile(dir.filePath(QStringLiteral("api/Books/%1/protected-document.json").arg(kBookId)),
                   dumpJson(document));
}

// A line of /proc/self/status in megabytes: "VmRSS" (all resident pages),
// "RssAnon" (those of no file: the heap, stacks) or "RssFile" (mapped files:
// code, fonts).
double statusMb(const QByteArray& field = "VmRSS") {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray key = field + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

double residentMb() {
  return statusMb();
}

// The fake service as a program, serving `data`; its configuration lands in
// `config`.
std::unique_ptr<QProcess> startService(const QString& data, const QString& config) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
  process->start(QStringLiteral(MARALEN_FAKE_SERVICE_PROGRAM),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                  QStringLiteral("--config-out"), config});
  if (!process->waitForStarted(30'000)) return nullptr;
  for (int i = 0; i < 600 && !QFileInfo::exists(config); ++i) QThread::msleep(50);
  return QFileInfo::exists(config) ? std::move(process) : nullptr;
}

// The bytes the allocator has handed out and not had back: what the
// program holds, apart from what the allocator keeps free.
double heapInUseMb() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
  return 0;
#endif
}

int liveWidgets() {
  return int(QApplication::allWidgets().size());
}

// A click as the window system delivers it: press and release at `point`.
void click(QWidget* target, QPoint point) {
  const QPointF global = target->mapToGlobal(QPointF(point));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

void clickButton(QAbstractButton* button) {
  click(button, button->rect().center());
}

// A key as the window system delivers it: to the focused widget.
void press(QWidget* window, int key) {
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &up);
}

// Three notches of the wheel down, over the middle of `target`.
void wheelDown(QWidget* target) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
}

// The window: the page stack of the root, with the bookshelf pushed over a
// first page, as the home pushes it.
struct Window {
  QStackedWidget pages;
  std::unique_ptr<AppNavigator> navigator;
  QPointer<BookshelfScreen> shelf;
  std::optional<QCoro::Task<std::optional<QVariant>>> shelfOpen;
};

// The card's point whose tap is `hit`, in the list's viewport; none when the
// card is not on screen.
std::optional<QPoint> cardPoint(BookshelfListView* list, BookshelfListView::Hit hit) {
  const int index =
      int(std::find_if(list->books().begin(), list->books().end(), [](const BookModel& b) { return b.id == kBookId; }) -
          list->books().begin());
  if (index >= list->books().size()) return std::nullopt;
  const QRect card = list->cardRect(index).translated(0, -list->scrollOffset());
  for (int y = card.top() + 4; y < card.bottom(); y += 4)
    for (int x = card.left() + 4; x < card.right(); x += 4) {
      int at = -1;
      if (list->hitAt(QPoint(x, y), &at) == hit && at == index) return QPoint(x, y);
    }
  return std::nullopt;
}

bool shelfHasBook(const Window& window, bool downloaded) {
  if (!window.shelf) return false;
  for (const BookModel& book : window.shelf->state()->shelfBooks())
    if (book.id == kBookId) return !downloaded || book.isDownloaded;
  return false;
}

bool openShelfAndDownload(Window& window, const char** error) {
  window.navigator = std::make_unique<AppNavigator>(&window.pages);
  window.pages.addWidget(new QWidget);
  window.pages.resize(900, 700);
  window.pages.show();
  window.pages.activateWindow();
  auto* shelf = new BookshelfScreen(BookshelfParams{}, BookshelfSeams{}, &signedOutSettings());
  window.shelf = shelf;
  window.shelfOpen.emplace(window.navigator->push(shelf));
  if (!runUntil([&] { return shelfHasBook(window, false); })) {
    *error = "the shelf did not list the book";
    return false;
  }
  runFor(300);
  // A later case of the same process finds the book the first one
  // downloaded: its card opens it.
  if (shelfHasBook(window, true)) return true;
  BookshelfListView* list = shelf->list();
  const std::optional<QPoint> download = cardPoint(list, BookshelfListView::Hit::Download);
  if (!download) {
    *error = "the card's download button was not found";
    return false;
  }
  click(list->viewport(), *download);
  if (!runUntil([&] { return shelfHasBook(window, true) && !shelf->state()->isDownloading(kBookId); }, 120'000)) {
    *error = "the book did not download";
    return false;
  }
  runFor(500);
  return true;
}

struct SittingFigures {
  double openMb = 0;       // before the close
  double earlyOpenMb = 0;  // after the first 10 turns
  double openHeapMb = 0;
  double earlyOpenHeapMb = 0;
  int openWidgets = 0;
  int earlyOpenWidgets = 0;
  // Turns whose curl was seen drawn.
  int curled = 0;
  // The UI thread's longest turn of the event loop while pages turned, and
  // its own processor time in its longest one.
  double longestTurnMs = 0;
  double longestTurnCpuMs = 0;
};

// One sitting; false with `error` set when a step did not end.
bool sitting(Window& window, int turns, SittingFigures& figures, const char** error) {
  BookshelfListView* list = window.shelf->list();
  const std::optional<QPoint> card = cardPoint(list, BookshelfListView::Hit::Card);
  if (!card) {
    *error = "the book's card was not found";
    return false;
  }
  click(list->viewport(), *card);
  QPointer<WordViewerScreen> screen;
  if (!runUntil([&] {
        screen = qobject_cast<WordViewerScreen*>(window.navigator->top());
        return screen != nullptr;
      })) {
    *error = "the card did not open the reader";
    return false;
  }
  std::weak_ptr<WordViewerScreenState> held = screen->state();
  WordViewerScreenState& reader = *screen->state();
  if (!runUntil([&] {
        return !reader.isLoading() && reader.contentLoaded() && reader.currentUserLoaded() &&
               reader.historyOwnerLoaded() && !reader.scrollRestorePending();
      })) {
    *error = "the book did not open";
    return false;
  }
  runFor(100);
  if (reader.isBookPageTurnMode()) {
    *error = "the book opened in book mode";
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    wheelDown(screen->scrollArea()->viewport());
    runFor(40);
  }
  clickButton(screen->control(WordViewerScreen::Control::ModeSwitch));
  if (!runUntil([&] { return screen->bookModeView() && reader.pagination().bookPageRestored(); })) {
    *error = "book mode did not lay out its pages";
    return false;
  }
  runFor(100);
  const auto turnView = [&]() -> BookPageTurnView* {
    return screen && screen->bookModeView() ? screen->bookModeView()->findChild<BookPageTurnView*>() : nullptr;
  };
  for (int i = 0; i < turns; ++i) {
    BookPageTurnView* view = turnView();
    if (!view) {
      *error = "book mode has no page-turn view";
      return false;
    }
    const int before = view->currentIndex();
    bench::StallMonitor monitor;
    monitor.start();
    press(screen->window(), Qt::Key_Right);
    bool curled = false;
    const bool turned = runUntil([&] {
      BookPageTurnView* now = turnView();
      if (now && now->curl()) curled = true;
      return now && !now->isAnimating() && now->currentIndex() != before;
    });
    figures.longestTurnMs = std::max(figures.longestTurnMs, monitor.stop());
    figures.longestTurnCpuMs = std::max(figures.longestTurnCpuMs, monitor.longestCpuMs());
    if (curled) ++figures.curled;
    if (!turned) {
      *error = "a page did not turn";
      return false;
    }
    runFor(kReadMs);
    if (i + 1 == 10) {
      figures.earlyOpenMb = residentMb();
      figures.earlyOpenHeapMb = heapInUseMb();
      figures.earlyOpenWidgets = liveWidgets();
    }
  }
  runFor(300);
  figures.openMb = residentMb();
  figures.openHeapMb = heapInUseMb();
  figures.openWidgets = liveWidgets();
  clickButton(screen->control(WordViewerScreen::Control::ModeSwitch));
  if (!runUntil([&] { return !reader.isBookPageTurnMode() && !reader.scrollRestorePending(); })) {
    *error = "scroll mode did not come back";
    return false;
  }
  runFor(100);
  const std::uint64_t released = HeapRelease::releasesDone();
  const QString scrollKey = ReaderPositionWriteQueue::bookKey(kBookId);
  clickButton(screen->backButton());
  if (!runUntil([&] {
        return !screen && held.expired() && window.navigator->top() == window.shelf &&
               !ReaderPositionWriteQueue::isPending(scrollKey) &&
               !ReaderPositionWriteQueue::isPending(WordViewerScreenState::documentWriteKey(kBookId)) &&
               !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookProgressKey(kBookId));
      })) {
    *error = "the closed reader's work did not end";
    return false;
  }
  if (!runUntil([&] { return HeapRelease::releasesDone() > released; })) {
    *error = "the closed reader's memory was not released";
    return false;
  }
  // The shelf drawn again, with the card's new progress.
  runFor(200);
  return true;
}

void BM_OpenCloseAndTurn(benchmark::State& state) {
  const int sittings = int(state.range(0));
  signedOutSettings();
  for (auto _ : state) {
    Window window;
    const char* error = nullptr;
    if (!openShelfAndDownload(window, &error)) {
      state.SkipWithError(error);
      return;
    }
    double firstMb = 0;
    double firstHeapMb = 0;
    double firstAnonMb = 0;
    double firstFileMb = 0;
    double peakOpenMb = 0;
    int firstWidgets = 0;
    int turned = 0;
    SittingFigures figures;
    for (int s = 0; s < sittings; ++s) {
      // kTurns over the sittings, the first ones one more.
      const int turns = kTurns / sittings + (s < kTurns % sittings ? 1 : 0);
      if (!sitting(window, turns, figures, &error)) {
        state.SkipWithError(error);
        return;
      }
      turned += turns;
      peakOpenMb = std::max(peakOpenMb, figures.openMb);
      if (s == 0) {
        firstMb = residentMb();
        firstHeapMb = heapInUseMb();
        firstAnonMb = statusMb("RssAnon");
        firstFileMb = statusMb("RssFile");
        firstWidgets = liveWidgets();
      }
    }
    const double lastMb = residentMb();
    state.counters["rss_first_close_mb"] = firstMb;
    state.counters["rss_last_close_mb"] = lastMb;
    state.counters["rss_growth_mb"] = lastMb - firstMb;
    state.counters["heap_in_use_growth_mb"] = heapInUseMb() - firstHeapMb;
    state.counters["rss_anon_growth_mb"] = statusMb("RssAnon") - firstAnonMb;
    state.counters["rss_file_growth_mb"] = statusMb("RssFile") - firstFileMb;
    state.counters["live_widgets_growth"] = liveWidgets() - firstWidgets;
    state.counters["rss_open_peak_mb"] = peakOpenMb;
    if (sittings == 1) {
      state.counters["rss_open_growth_mb"] = figures.openMb - figures.earlyOpenMb;
      state.counters["heap_in_use_open_growth_mb"] = figures.openHeapMb - figures.earlyOpenHeapMb;
      state.counters["live_widgets_open_growth"] = figures.openWidgets - figures.earlyOpenWidgets;
    }
    state.counters["turns"] = turned;
    state.counters["curled_turns"] = figures.curled;
    state.counters["turn_longest_ms"] = figures.longestTurnMs;
    state.counters["turn_longest_cpu_ms"] = figures.longestTurnCpuMs;
    window.pages.hide();
    if (window.shelf) AppNavigator::pop(window.shelf);
    runUntil([&] { return !window.shelf; });
    runFor(200);
  }
}
BENCHMARK(BM_OpenCloseAndTurn)->Arg(30)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // As the program does at its start.
  HeapRelease::limitArenas();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    AppContext context;
    AppPaths::setRoot(QDir(root.path()).filePath(QStringLiteral("app")));
    // The page curl runs, as it does for a reader who has not asked for
    // less motion.
    ReducedMotion::setForTests(false);
    // The service runs in a process of its own, so that its threads and
    // their memory do not count as the reader's.
    const QString data = QDir(root.path()).filePath(QStringLiteral("data"));
    const QString configPath = QDir(root.path()).filePath(QStringLiteral("fake.json"));
    if (!writeServiceData(data)) {
      std::fprintf(stderr, "reader_memory: the service's data could not be written\n");
      return 1;
    }
    std::unique_ptr<QProcess> service = startService(data, configPath);
    QFile configFile(configPath);
    if (!service || !configFile.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "reader_memory: the fake service did not start\n");
      return 1;
    }
    const Json config = parseJson(configFile.readAll());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(config.at("caCertificate"))));
    QSslConfiguration::setDefaultConfiguration(tls);
    ServerSettings serverSettings = ServerSettings::builtIn();
    serverSettings.primaryBaseUrl = QString::fromStdString(config.at("primaryBaseUrl"));
    serverSettings.regionalReadBaseUrl.clear();
    serverSettings.regionalReadHttpBaseUrl.clear();
    serverSettings.geoServiceUrls.clear();
    testing_hooks::installServerSettings(serverSettings);
    // The reader opens as the program opens it: through its routes.
    Routes::install(std::make_unique<AppRoutes>(&signedOutSettings()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    AppPaths::setRoot(QString());
    service->kill();
    service->waitForFinished();
  }
  return status;
}
