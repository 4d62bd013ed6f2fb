// The reader's memory over a long sitting, optimised build, offscreen,
// against the fake service: a stored book of 3,000 segments is opened and
// closed 30 times at 900 x 700. Each sitting opens in scroll mode, scrolls
// a few screens, switches to book mode, turns pages with the keys (with the
// page curl; 200 turns over the 30 sittings), switches back and closes.
// The fake service runs as a program of its own. Reported:
// - "rss_first_close_mb" and "rss_last_close_mb": the resident size after
//   the first and after the last close, and "rss_growth_mb" between them
//   (the goal: at most 20 MB). The reader hands the allocator's free pages
//   back once it is gone, on a worker; the sizes are read after that;
// - "live_widgets_growth": widgets alive after the last close less those
//   after the first (a view kept after close shows here);
// - "turns": the page turns made.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/book_pagination.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "platform/heap_release.h"
#include "platform/reduced_motion.h"
#include "screens/reader/word_viewer_screen.h"
#include "services/reader_position_write_queue.h"
#include "utils/app_context.h"
#include "utils/json.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace maralen;

constexpr int kSegments = 3000;
constexpr int kSittings = 30;
constexpr int kTurns = 200;
const QString kBookId = QStringLiteral("memory-book");

SettingsController& settings() {
  static SettingsController* controller = [] {
    auto made = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    SettingsController* raw = made.get();
    SettingsController::useInstanceForTests(std::move(made));
    return raw;
  }();
  return *controller;
}

// Paragraphs of a few sentences under a heading every 25 segments.
QByteArray bookDocument() {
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
  return dumpJson(list);
}

bool storeBook() {
  const QString path = QDir(AppPaths::applicationSupport())
                           .filePath(QStringLiteral("books/%1/segments/book_segments.json").arg(kBookId));
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  const QByteArray bytes = bookDocument();
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool runUntil(const std::function<bool()>& done, int limitMs = 60'000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

void runFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}

// The fake service as a program, serving `data`; its configuration lands in
// `config`.
std::unique_ptr<QProcess> startService(const QString& data, const QString& config) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(QStringLiteral(MARALEN_FAKE_SERVICE_PROGRAM),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                  QStringLiteral("--config-out"), config});
  if (!process->waitForStarted(30'000)) return nullptr;
  for (int i = 0; i < 600 && !QFileInfo::exists(config); ++i) QThread::msleep(50);
  return QFileInfo::exists(config) ? std::move(process) : nullptr;
}

int liveWidgets() {
  return int(QApplication::allWidgets().size());
}

void press(QWidget* target, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &up);
}

// One sitting; false with `error` set when a step did not end.
bool sitting(int turns, const char** error) {
  auto book = std::make_shared<BookModel>();
  book->id = kBookId;
  book->title = QStringLiteral("Қара сөздер");
  auto screen = std::make_unique<WordViewerScreen>(book, &settings());
  screen->resize(900, 700);
  screen->show();
  std::weak_ptr<WordViewerScreenState> held = screen->state();
  WordViewerScreenState& reader = *screen->state();
  if (!runUntil([&] {
        return !reader.isLoading() && reader.contentLoaded() && reader.currentUserLoaded() &&
               reader.historyOwnerLoaded() && !reader.scrollRestorePending();
      })) {
    *error = "the book did not open";
    return false;
  }
  QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
  for (int i = 0; i < 6; ++i) {
    bar->setValue(bar->value() + screen->scrollArea()->viewport()->height());
    runFor(30);
  }
  screen->toggleBookPageTurnMode();
  if (!runUntil([&] { return screen->bookModeView() && reader.pagination().bookPageRestored(); })) {
    *error = "book mode did not lay out its pages";
    return false;
  }
  runFor(50);
  for (int i = 0; i < turns; ++i) {
    press(screen.get(), Qt::Key_Right);
    // A few frames of the curl; the next press ends the turn.
    runFor(120);
  }
  runFor(600);
  screen->toggleBookPageTurnMode();
  if (!runUntil([&] { return !reader.scrollRestorePending(); })) {
    *error = "scroll mode did not come back";
    return false;
  }
  const std::uint64_t released = HeapRelease::releasesDone();
  screen.reset();
  if (!runUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return held.expired() && !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookKey(kBookId)) &&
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
  return true;
}

void BM_OpenCloseAndTurn(benchmark::State& state) {
  settings();
  if (!storeBook()) {
    state.SkipWithError("the book could not be stored");
    return;
  }
  for (auto _ : state) {
    double firstMb = 0;
    int firstWidgets = 0;
    int turned = 0;
    for (int s = 0; s < kSittings; ++s) {
      // 200 turns over the sittings: 7 in the first 20, 6 in the last 10.
      const int turns = kTurns / kSittings + (s < kTurns % kSittings ? 1 : 0);
      const char* error = nullptr;
      if (!sitting(turns, &error)) {
        state.SkipWithError(error);
        return;
      }
      turned += turns;
      if (s == 0) {
        firstMb = residentMb();
        firstWidgets = liveWidgets();
      }
    }
    const double lastMb = residentMb();
    state.counters["rss_first_close_mb"] = firstMb;
    state.counters["rss_last_close_mb"] = lastMb;
    state.counters["rss_growth_mb"] = lastMb - firstMb;
    state.counters["live_widgets_growth"] = liveWidgets() - firstWidgets;
    state.counters["turns"] = turned;
  }
}
BENCHMARK(BM_OpenCloseAndTurn)->Unit(benchmark::kSecond)->Iterations(1);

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
    QDir().mkpath(data);
    const QString configPath = QDir(root.path()).filePath(QStringLiteral("fake.json"));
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
