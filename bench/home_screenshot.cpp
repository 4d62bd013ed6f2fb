// The full-length home screenshot, on a 1280 x 720 home at device pixel
// ratio 2, so every capture is 2560 x 1440 pixels.
//
// StitchedExport: the whole "Бетті сақтау" routine of the home on a feed 30
// screens long, from the tap to the file in Downloads: 30 captures, each
// after the routine's own 120 ms settle and two frame ends, stitched and
// written as PNG. The feed's sections are filled from real-sized lists
// (5,000 books, 60 articles, 20 stories); as the real feed ends after a few
// screens, it goes on to 30 screens with rows of book cards like the
// shelves' (a photo-like cover, a title, an author). The time is the whole
// routine, waits included; ui_work_s is the UI thread's own processor time
// in it (the stitching and encoding run on a worker); longest_turn_ms is the
// UI thread's longest turn. peak_heap_growth_MB is how far the heap in use
// rose above where it stood at the tap: it should stay near one capture and
// the rows it shares with the next (capture_MB, a few times over while one
// is drawn, laid and written), plus the compressed file (png_MB), which the
// gallery export takes whole; far below the whole picture held at once
// (picture_MB). peak_rss_growth_MB is the same for the resident memory,
// which also holds what the allocator keeps after a free.
//
// CaptureRender: drawing one capture (the feed's first screen, or a screen
// of shelf rows), the part of each capture that stays on the UI thread.
// PngWriterCapture: our PNG writer on one 2560 x 1440 capture of that home
// (the same two screens); bytes_per_second counts the picture's RGB bytes.
// QtPngYardstick: the same pictures through QImage::save, for comparison
// only.
#include "config/testing/test_hooks.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/root/home_page.h"
#include "services/gallery_export_service.h"
#include "services/navigation_sound_service.h"
#include "support/fake_service.h"
#include "support/home_page_state_test_access.h"
#include "utils/app_context.h"
#include "utils/png_writer.h"
#include "widgets/home_discovery_view.h"

#include "support/stall_monitor.h"

#include "support/home_feed_lists.h"
#include "support/loopback_servers.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include <malloc.h>
#include <time.h>

namespace {

using namespace maralen;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kScreens = 30;
constexpr double kMB = 1024.0 * 1024.0;

// --- Memory -----------------------------------------------------------------------------

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray wanted = QByteArray(key) + ':';
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith(wanted)) continue;
    return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble() * 1024.0;
  }
  return 0;
}

// Starts the resident peak afresh from the resident size now.
bool resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The heap in use now, in every arena, mapped blocks included.
double liveHeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks) + double(info.hblkhd);
}

// The highest heap in use, sampled every millisecond on the UI thread
// (which the export leaves free between its short turns).
class HeapPeak {
 public:
  HeapPeak() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { peak_ = std::max(peak_, liveHeapBytes()); });
  }
  void start() {
    peak_ = liveHeapBytes();
    timer_.start();
  }
  double stop() {
    timer_.stop();
    return std::max(peak_, liveHeapBytes());
  }

 private:
  QTimer timer_;
  double peak_ = 0;
};

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// --- The home ---------------------------------------------------------------------------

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

// Covers as photos look to the encoder: soft colour fields with grain.
QList<QImage> covers() {
  QList<QImage> out;
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> grain(-3, 3);
  for (int n = 0; n < 12; ++n) {
    QImage cover(280, 400, QImage::Format_RGB32);
    const QColor a = QColor::fromHsv((n * 47) % 360, 120, 200);
    const QColor b = QColor::fromHsv((n * 47 + 140) % 360, 160, 90);
    for (int y = 0; y < cover.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(cover.scanLine(y));
      for (int x = 0; x < cover.width(); ++x) {
        const double t = (double(y) / cover.height() + 0.3 * std::sin(x * 0.02 + n)) / 1.3;
        const auto mix = [&](int p, int q) { return std::clamp(int(p + (q - p) * t) + grain(random), 0, 255); };
        line[x] = qRgb(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
      }
    }
    cover.setDevicePixelRatio(2);
    out << cover;
  }
  return out;
}

// Rows of book cards under the feed's own sections, to 30 screens.
class ShelfRows final : public QWidget {
 public:
  explicit ShelfRows(QWidget* parent) : QWidget(parent), covers_(covers()) { setAutoFillBackground(false); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(event->rect(), QColor(0xf6, 0xf3, 0xee));
    constexpr int kRow = 300;
    constexpr int kCard = 140;
    const int columns = std::max(1, (width() - 36) / (kCard + 24));
    const int first = std::max(0, event->rect().top() / kRow);
    const int last = event->rect().bottom() / kRow;
    QFont title = font();
    title.setPixelSize(14);
    title.setWeight(QFont::DemiBold);
    QFont author = font();
    author.setPixelSize(12);
    for (int row = first; row <= last; ++row) {
      for (int column = 0; column < columns; ++column) {
        const int n = row * columns + column;
        const QRect card(18 + column * (kCard + 24), row * kRow + 16, kCard, 200);
        QPainterPath rounded;
        rounded.addRoundedRect(card, 12, 12);
        painter.save();
        painter.setClipPath(rounded);
        painter.drawImage(card, covers_[n % covers_.size()]);
        painter.restore();
        painter.setPen(QColor(0x22, 0x22, 0x22));
        painter.setFont(title);
        painter.drawText(QRect(card.left(), card.bottom() + 8, kCard, 20), Qt::AlignLeft,
                         QStringLiteral("Кітап атауы %1").arg(n));
        painter.setPen(QColor(0x70, 0x70, 0x70));
        painter.setFont(author);
        painter.drawText(QRect(card.left(), card.bottom() + 30, kCard, 18), Qt::AlignLeft,
                         QStringLiteral("Автор %1").arg(n % 300));
      }
    }
  }

 private:
  QList<QImage> covers_;
};

struct Home {
  std::unique_ptr<HomePage> page;
  int screens = 0;
  double sectionScreens = 0;  // how long the feed's own sections are
};

Home& home() {
  static Home* made = [] {
    auto* out = new Home;
    HomePageParts parts;
    parts.sound = [] { return std::make_unique<NavigationSoundService>(nullptr, QString()); };
    out->page = std::make_unique<HomePage>(&settings(), std::move(parts));
    HomePage& page = *out->page;
    const QList<BookCategory> categories = bench::homeFeedCategories();
    const QList<BookModel> books = bench::homeFeedBooks(categories);
    QList<ArticleModel> articles, stories;
    for (int i = 0; i < 60; ++i) {
      ArticleModel article;
      article.id = QStringLiteral("article-%1").arg(i);
      article.title = QStringLiteral("Мақала %1: қазақ тілінің бүгіні мен ертеңі").arg(i);
      article.summary = QStringLiteral("Қысқаша мазмұны: тіл, мәдениет және оқу туралы ойлар.");
      articles << article;
    }
    stories = bench::homeFeedStories();
    HomePageStateTestAccess::setLists(*page.homeState(), books, categories, articles, stories);
    page.resize(kWidth, kHeight);
    page.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();

    // Every section built once, so the feed has its own length.
    QScrollArea* scroll = page.homeScroll();
    QScrollBar* bar = scroll->verticalScrollBar();
    for (int step = 0; step < 40 && bar->value() < bar->maximum(); ++step) {
      bar->setValue(bar->value() + scroll->viewport()->height());
      for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    bar->setValue(0);
    QApplication::processEvents();
    QWidget* column = scroll->widget();
    const int visible = scroll->viewport()->height();
    const int own = column->height();
    out->sectionScreens = double(own) / visible;
    auto* rows = new ShelfRows(column);
    column->setMinimumHeight(kScreens * visible);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    rows->setGeometry(0, own, column->width(), column->height() - own);
    rows->show();
    out->screens = int(std::ceil(double(bar->maximum() + visible) / visible));
    return out;
  }();
  return *made;
}

// One capture as the screenshot takes it: the boundary drawn at ratio 2 at
// the feed's offset `screen` screens down.
QImage captureAt(int screen) {
  HomePage& page = *home().page;
  QScrollBar* bar = page.homeScroll()->verticalScrollBar();
  bar->setValue(std::min(bar->maximum(), screen * page.homeScroll()->viewport()->height()));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QWidget* boundary = page.captureBoundary();
  QImage image(boundary->size() * 2, QImage::Format_RGB32);
  image.setDevicePixelRatio(2);
  image.fill(Qt::white);
  boundary->render(&image);
  return image;
}

// --- Benchmarks -------------------------------------------------------------------------

void BM_StitchedExport(benchmark::State& state) {
  Home& made = home();
  HomePage& page = *made.page;
  const double ratio = page.windowHandle() ? page.windowHandle()->devicePixelRatio() : 1;
  if (ratio != 2) {
    state.SkipWithError("the screen's device pixel ratio is not 2");
    return;
  }
  const int visible = page.homeScroll()->viewport()->height();
  const QSize capture = page.captureBoundary()->size() * 2;
  bench::StallMonitor stalls;
  HeapPeak heap;
  double growth = 0, live = 0, longest = 0, work = 0, png = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QApplication::processEvents();
    if (!resetPeak()) {
      state.SkipWithError("the resident peak cannot be reset");
      return;
    }
    const double base = statusBytes("VmRSS");
    const double heapBase = liveHeapBytes();
    state.ResumeTiming();
    const double cpu = threadCpuSeconds();
    stalls.start();
    heap.start();
    QCoro::Task<void> saving = page.saveHomeScreenshot();
    bench::drive(saving);
    live = std::max(live, heap.stop() - heapBase);
    longest = std::max(longest, stalls.stop());
    work += threadCpuSeconds() - cpu;
    state.PauseTiming();
    growth = std::max(growth, statusBytes("VmHWM") - base);
    const std::optional<QString> path = GalleryExportService::lastSavedPath();
    if (!path) {
      state.SkipWithError("the screenshot was not saved");
      return;
    }
    png = double(QFileInfo(*path).size());
    QFile::remove(*path);
    ++runs;
    state.ResumeTiming();
  }
  state.counters["screens"] = made.screens;
  state.counters["feed_sections_screens"] = made.sectionScreens;
  state.counters["peak_rss_growth_MB"] = growth / kMB;
  state.counters["peak_heap_growth_MB"] = live / kMB;
  state.counters["capture_MB"] = double(capture.width()) * capture.height() * 4 / kMB;
  state.counters["picture_MB"] = double(capture.width()) * std::ceil((made.screens * visible) * 2.0) * 4 / kMB;
  state.counters["png_MB"] = png / kMB;
  state.counters["ui_work_s"] = runs ? work / runs : 0;
  state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_StitchedExport)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(3);

// The feed's first screen (0) or a screen of shelf rows (10).
void BM_CaptureRender(benchmark::State& state) {
  HomePage& page = *home().page;
  QScrollBar* bar = page.homeScroll()->verticalScrollBar();
  bar->setValue(std::min(bar->maximum(), int(state.range(0)) * page.homeScroll()->viewport()->height()));
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QWidget* boundary = page.captureBoundary();
  for (auto _ : state) {
    QImage image(boundary->size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    boundary->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_CaptureRender)->Arg(0)->Arg(10)->ArgName("screen")->Unit(benchmark::kMillisecond);

void BM_PngWriterCapture(benchmark::State& state) {
  const QImage capture = captureAt(int(state.range(0)));
  qsizetype bytes = 0;
  for (auto _ : state) {
    const QByteArray png = PngWriter::encode(capture);
    benchmark::DoNotOptimize(png.constData());
    bytes = png.size();
  }
  state.SetBytesProcessed(state.iterations() * qint64(capture.width()) * capture.height() * 3);
  state.counters["width"] = capture.width();
  state.counters["height"] = capture.height();
  state.counters["png_MB"] = double(bytes) / kMB;
}
BENCHMARK(BM_PngWriterCapture)->Arg(0)->Arg(10)->ArgName("screen")->Unit(benchmark::kMillisecond);

void BM_QtPngYardstick(benchmark::State& state) {
  const QImage capture = captureAt(int(state.range(0))).convertToFormat(QImage::Format_RGB888);
  qsizetype bytes = 0;
  for (auto _ : state) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    capture.save(&buffer, "PNG");
    bytes = png.size();
  }
  state.SetBytesProcessed(state.iterations() * qint64(capture.width()) * capture.height() * 3);
  state.counters["png_MB"] = double(bytes) / kMB;
}
BENCHMARK(BM_QtPngYardstick)->Arg(0)->Arg(10)->ArgName("screen")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The screen's ratio the screenshot reads.
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    AppContext context;
    AppPaths::setRoot(root.path());
    // The book cards ask for their covers: the fake service on loopback
    // answers, with none.
    maralen::testing::FakeService service;
    maralen::installLoopbackServers(service);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    delete &home();
    testing_hooks::resetServerSettings();
    AppPaths::setRoot(QString());
  }
  return status;
}
