// A book's files over loopback, from the fake service running as a program
// of its own (so that its copies of the answers do not count here):
// - a 45 MiB document: "peak_growth_x" is the growth of this process's peak
//   memory during the download, as a multiple of the document (goal: about
//   2 at most);
// - a 256 MiB audio file: "peak_growth_MiB" should stay a few MiB however
//   large the file is, since it goes to disk as it arrives;
// - the local state of 5,000 books from one listing of the books folder,
//   1,000 of them downloaded (goal: under 50 ms).
#include "config/api_config.h"
#include "config/testing/test_hooks.h"
#include "models/book_model.h"
#include "platform/app_paths.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "utils/app_context.h"
#include "utils/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using maralen::BookModel;
using maralen::BookService;
using maralen::DownloadManager;
using maralen::DownloadResult;

constexpr qint64 kMiB = 1'048'576;
constexpr qint64 kDocumentBytes = 45 * kMiB;
constexpr qint64 kAudioBytes = 256 * kMiB;
constexpr int kBooks = 5'000;
constexpr int kDownloaded = 1'000;

QString dataRoot;

// Runs this thread's event loop until the task is done, since the replies it waits for are
// delivered through that loop. By then waitFor has only the result to take out.
template <typename T>
T drive(QCoro::Task<T>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return QCoro::waitFor(task);
}

// Lets a caller pass the task straight from the call that made it. The temporary lives until the
// caller's full expression ends, so it outlasts the wait.
template <typename T>
T drive(QCoro::Task<T>&& task) {
  // The named parameter is an lvalue, so this picks the overload above and does not call itself.
  return drive(task);
}

// A line of /proc/self/status in MiB.
double statusMiB(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // The key must include its colon, because what follows it is read as the number. The kernel
    // gives these sizes in kB: "VmRSS: 204800 kB" becomes 200.0.
    if (!line.startsWith(key)) continue;
    return line.mid(qstrlen(key)).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  // A missing file or key reads as 0, not as an error.
  return 0;
}

// Starts a new peak at the current size; answers that size.
double resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  // Writing 5 makes the kernel lower the recorded peak, VmHWM, to the current resident size.
  // Without it a later iteration would still see the peak of an earlier one. If the file cannot be
  // opened, the old peak stands.
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
  return statusMiB("VmRSS:");
}

// Creates the missing parent folders and replaces an existing file. A failure ends the program, as
// a short file would make the download checks meaningless.
void writeFileOf(const QString& path, qint64 size) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  // Bytes that do not compress, so that they travel as they are.
  QByteArray chunk(kMiB, Qt::Uninitialized);
  // The fixed seed gives the same bytes in every run.
  quint32 seed = 12345;
  for (qint64 written = 0; written < size; written += chunk.size()) {
    // The state wraps at 32 bits by unsigned arithmetic. The top byte is taken because the low
    // bits of such a generator repeat after short periods.
    for (char& c : chunk) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    // qMin cuts the last chunk to what is left; both sizes used here are whole MiB, so 45 MiB is
    // 45 full chunks.
    if (file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written)) < 0) std::abort();
  }
}

void BM_DocumentOverLoopback(benchmark::State& state) {
  double growth = 0;
  for (auto _ : state) {
    // Emptied on each iteration so that no file from the one before is on disk when the download
    // starts. The removal falls within the measured time.
    QDir(QDir(maralen::AppPaths::applicationSupport()).filePath(QStringLiteral("books"))).removeRecursively();
    const double before = resetPeak();
    const DownloadResult result = drive(DownloadManager::instance().downloadBookSegments(QStringLiteral("bench")));
    // The resident size before the download is taken from the peak after it, and the largest
    // difference of all iterations is kept.
    growth = qMax(growth, statusMiB("VmHWM:") - before);
    // The path is read only after success has been checked. Comparing the size on disk catches a
    // download that reports success but is cut short.
    if (!result.success || QFileInfo(*result.filePath).size() != kDocumentBytes)
      state.SkipWithError("the document did not arrive whole");
  }
  state.SetBytesProcessed(state.iterations() * kDocumentBytes);
  state.counters["peak_growth_MiB"] = growth;
  // The divisor is 45, so a growth of 90 MiB is reported as 2.
  state.counters["peak_growth_x"] = growth / (double(kDocumentBytes) / kMiB);
}

void BM_AudioOverLoopback(benchmark::State& state) {
  double growth = 0;
  for (auto _ : state) {
    // As for the document, the folder is emptied first so that the whole file has to travel again.
    QDir(QDir(maralen::AppPaths::applicationSupport()).filePath(QStringLiteral("books"))).removeRecursively();
    const double before = resetPeak();
    const DownloadResult result = drive(DownloadManager::instance().downloadAudioFile(QStringLiteral("bench")));
    growth = qMax(growth, statusMiB("VmHWM:") - before);
    if (!result.success || QFileInfo(*result.filePath).size() != kAudioBytes)
      state.SkipWithError("the audio did not arrive whole");
  }
  state.SetBytesProcessed(state.iterations() * kAudioBytes);
  state.counters["peak_growth_MiB"] = growth;
  // Reported beside the growth for comparison: holding the whole file in memory would add about
  // 256 MiB.
  state.counters["file_MiB"] = double(kAudioBytes) / kMiB;
}

// Lays out the books folder once, before the timing, then measures only the hydration of the same
// list. The list itself never says which books are on disk; that has to be found out from the
// folder.
void BM_HydrateFiveThousandBooks(benchmark::State& state) {
  const QString books = QDir(maralen::AppPaths::applicationSupport()).filePath(QStringLiteral("books"));
  QDir(books).removeRecursively();
  QList<BookModel> list;
  for (int i = 0; i < kBooks; ++i) {
    BookModel book;
    book.id = QStringLiteral("book-%1").arg(i, 5, 10, QLatin1Char('0'));
    book.title = QStringLiteral("Кітап %1").arg(i);
    list.append(book);
    // Book 5 gets book-00005/segments/book_segments.json and book 50 gets book-00050.json, which
    // makes 900 of the first form and 100 of the second, together kDownloaded.
    if (i % 5 == 0) {
      // Every fifth book downloaded, one in ten of those in the older form.
      const QString path = i % 50 == 0 ? QDir(books).filePath(book.id + QStringLiteral(".json"))
                                       : QDir(books).filePath(book.id + QStringLiteral("/segments/book_segments.json"));
      QDir().mkpath(QFileInfo(path).absolutePath());
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly) || file.write("[]") != 2) std::abort();
    } else if (i % 7 == 0) {
      QDir().mkpath(QDir(books).filePath(book.id + QStringLiteral("/images")));  // a folder without its document
    }
  }
  BookService service;
  int downloaded = 0;
  for (auto _ : state) {
    const QList<BookModel> hydrated = drive(service.hydrateBooksLocalState(list));
    // Reset on each pass, so the check after the loop sees the count of the last pass and not a
    // running sum.
    downloaded = 0;
    for (const BookModel& book : hydrated) downloaded += book.isDownloaded ? 1 : 0;
  }
  if (downloaded != kDownloaded) state.SkipWithError("not every downloaded book was found");
  state.SetItemsProcessed(state.iterations() * kBooks);
}

// The iterations are fixed because each one moves a whole large file; otherwise the library would
// choose the number itself.
BENCHMARK(BM_DocumentOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AudioOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HydrateFiveThousandBooks)->Unit(benchmark::kMillisecond);

// The fake service as a program, serving `data`; its configuration lands in
// `config`.
std::unique_ptr<QProcess> startService(const QString& data, const QString& config) {
  auto process = std::make_unique<QProcess>();
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(QStringLiteral(MARALEN_FAKE_SERVICE_PROGRAM),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                  QStringLiteral("--config-out"), config});
  // Waits up to 30 seconds for the program to start, then up to 600 x 50 ms, another 30 seconds,
  // for its configuration file. On a timeout the answer is null, and destroying the QProcess kills
  // the program if it is running.
  if (!process->waitForStarted(30'000)) return nullptr;
  for (int i = 0; i < 600 && !QFileInfo::exists(config); ++i) QThread::msleep(50);
  return QFileInfo::exists(config) ? std::move(process) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // Keeps a proxy set on the machine from coming between this process and the loopback service.
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root;
  maralen::AppContext context;
  maralen::AppPaths::setRoot(QDir(root.path()).filePath(QStringLiteral("app")));

  dataRoot = QDir(root.path()).filePath(QStringLiteral("data"));
  // Below the data folder the files lie under paths holding the id "bench", the one that both
  // download benchmarks ask for. They must exist in full before the benchmarks run.
  writeFileOf(QDir(dataRoot).filePath(QStringLiteral("api/Books/bench/protected-document")), kDocumentBytes);
  writeFileOf(QDir(dataRoot).filePath(QStringLiteral("uploads/bench/audio_book.mp3")), kAudioBytes);
  const QString configPath = QDir(root.path()).filePath(QStringLiteral("fake.json"));
  std::unique_ptr<QProcess> service = startService(dataRoot, configPath);
  if (!service) {
    std::fprintf(stderr, "book_files: the fake service did not start\n");
    return 1;
  }
  QFile configFile(configPath);
  if (!configFile.open(QIODevice::ReadOnly)) return 1;
  const maralen::Json config = maralen::parseJson(configFile.readAll());
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // The service's own certificate authority joins the default configuration, so that TLS
  // connections to it can be verified. This has to come before the first request.
  tls.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(config.at("caCertificate"))));
  QSslConfiguration::setDefaultConfiguration(tls);
  maralen::ServerSettings settings = maralen::ServerSettings::builtIn();
  settings.primaryBaseUrl = QString::fromStdString(config.at("primaryBaseUrl"));
  // The other addresses are cleared so that they cannot lead requests away from the fake service.
  settings.regionalReadBaseUrl.clear();
  settings.regionalReadHttpBaseUrl.clear();
  settings.geoServiceUrls.clear();
  maralen::testing_hooks::installServerSettings(settings);

  benchmark::Initialize(&argc, argv);
  int status = 0;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    status = 1;
  } else {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  maralen::testing_hooks::resetServerSettings();
  // Stopped before the temporary folder it serves is removed. If it outlasts the ten seconds, the
  // QProcess destructor kills it.
  service->terminate();
  service->waitForFinished(10'000);
  return status;
}
