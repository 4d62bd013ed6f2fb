// The profile's sheets opened over a 1280 x 900 window holding the
// profile's own cards, with the program's faces, theme (palette, font and
// style sheet) and focus ring installed, in both scripts: the liked
// articles sheet with 200 entries, the reading bookshelf with 2,000
// downloaded books (each with a cover file of its own) and the saved items
// with the same books. An opening is the work on the UI thread from making
// the sheet's model from the profile's list to the end of the first frame
// that shows the sheet (the rows in sight and their covers' places); the
// goal is under 16 ms.
//
// FirstOpen: cold, as a user meets it: every sample is a fresh process of
// its own whose first sheet this is, over the profile's cards drawn once
// (the sheet's own sizes of the faces, its widgets' style, the conversion
// of its texts and the covers all meet the sheet for the first time). The
// tap comes a second after the profile showed, or at once (idle_ms 0).
// Reports the mean and the worst over the samples and the UI thread's own
// processor time (its work, without the waits for a processor on a loaded
// machine): the mean and that of the worst sample; and the most processor
// time of one turn of the UI loop in the half second after the first frame
// (the covers decoding and arriving).
// LaterOpen: the same opening again in one process, fresh widgets each time.
//
// The gauge of the reader activity card is measured per frame of its fill
// animation, at device pixel ratios 1 and 2; a frame at 60 per second has
// 16.7 ms.
#include "controllers/profile/profile_screen_state.h"
#include "controllers/profile/profile_sheet_list_model.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "services/book_cover_rules.h"
#include "services/cover_image_cache.h"
#include "support/stall_monitor.h"
#include "theme/app_theme.h"
#include "theme/list_tokens.h"
#include "theme/profile_colors.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "widgets/keyboard_focus_ring.h"
#include "widgets/model_list_view.h"
#include "widgets/profile/app_version_card.h"
#include "widgets/profile/profile_header_card.h"
#include "widgets/profile/profile_menu_section.h"
#include "widgets/profile/profile_sheet.h"
#include "widgets/profile/profile_stats_section.h"
#include "widgets/profile/reader_activity_card.h"
#include "widgets/profile/reader_percentile_gauge.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <time.h>

namespace {

using maralen::ProfileSheet;
using maralen::ProfileSheetListModel;
using Sheet = ProfileSheetListModel::Sheet;

constexpr int kBooks = 2'000;
constexpr int kLiked = 200;
constexpr int kCoverWidth = 180;
constexpr int kCoverHeight = 270;
constexpr const char* kChildFlag = "--first-sheet-open";

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QList<maralen::LikedArticleEntry> manyLiked(int count) {
  QList<maralen::LikedArticleEntry> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    maralen::LikedArticleEntry e;
    e.articleId = QStringLiteral("a%1").arg(i);
    e.articleTitle = QStringLiteral("Абайдың қара сөздері туралы ой толғау, %1-бөлім").arg(i);
    e.likedAtUtc = maralen::RecordDateTime{1'710'000'000'000'000LL + i * 60'000'000LL, true};
    if (i % 2) e.readPercent = i % 100;
    out << e;
  }
  return out;
}

// Downloaded books, each with a cover file of its own in `covers`.
QList<maralen::BookModel> manyBooks(int count, const QString& covers) {
  QList<maralen::BookModel> books;
  books.reserve(count);
  for (int i = 0; i < count; ++i) {
    maralen::BookModel book;
    book.id = QStringLiteral("book-%1").arg(i);
    book.title = QStringLiteral("Абай жолы, %1-кітап").arg(i);
    if (i % 4) book.author = QStringLiteral("Мұхтар Әуезов");
    book.isDownloaded = true;
    book.readingProgress = (i % 100) / 100.0;
    if (!covers.isEmpty()) book.localCoverPath = QDir(covers).filePath(book.id + QStringLiteral(".jpg"));
    books << book;
  }
  return books;
}

// Cover pictures of the books, as the shelf keeps them: a JPEG each.
void writeCovers(const QString& folder, int count) {
  QDir().mkpath(folder);
  QImage cover(kCoverWidth, kCoverHeight, QImage::Format_RGB32);
  for (int i = 0; i < count; ++i) {
    const QString path = QDir(folder).filePath(QStringLiteral("book-%1.jpg").arg(i));
    if (QFileInfo::exists(path)) continue;
    QPainter painter(&cover);
    QLinearGradient shade(0, 0, kCoverWidth, kCoverHeight);
    shade.setColorAt(0, QColor::fromHsv((i * 37) % 360, 140, 200));
    shade.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 180, 90));
    painter.fillRect(cover.rect(), shade);
    painter.end();
    cover.save(path, "JPG", 85);
  }
}

QString coverFolder() {
  return QDir(maralen::AppPaths::applicationSupport()).filePath(QString::fromLatin1(maralen::book_covers::kFolderName));
}

// The settings the program reads the script and the theme from.
maralen::SettingsController& settings() {
  static maralen::SettingsController* controller = [] {
    auto made =
        std::make_unique<maralen::SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
    maralen::SettingsController* raw = made.get();
    while (!raw->isLoaded() || raw->isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    maralen::SettingsController::useInstanceForTests(std::move(made));
    return raw;
  }();
  return *controller;
}

// The program's look, as its start-up installs it, in `script`.
void installLook(bool tote) {
  static const bool installed = [] {
    // The build keeps the faces beside the program, in bin/.
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString& folder :
         {maralen::AppTheme::bundledFontFolder(), here.filePath(QStringLiteral("../bin/data/assets/fonts"))})
      maralen::AppTheme::registerBundledFonts(folder);
    if (!QFontDatabase::families().contains(maralen::AppTheme::kazakhTextFontFamily())) {
      std::fprintf(stderr, "the program's faces are missing: build the app target first\n");
      std::exit(2);
    }
    maralen::AppTheme::light().applyTo(*qApp);
    maralen::KeyboardFocusRing::install();
    return true;
  }();
  (void)installed;
  auto change = settings().setUseToteScript(tote);
  maralen::bench::drive(change);
}

// The window behind the sheet: the profile's own cards (the header, the
// statistics tiles, the activity card, the menu and the version card) in a
// column, drawn once, as the profile screen was before the tap that opens a
// sheet: the faces and sizes they use are warm, the sheet's own are not.
std::unique_ptr<QWidget> profileWindow() {
  auto window = std::make_unique<QWidget>();
  window->setFixedSize(1280, 900);
  auto* scroll = new QScrollArea(window.get());
  scroll->setGeometry(window->rect());
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->verticalScrollBar()->setStyleSheet(maralen::ListTokens::slimScrollBarStyle());
  auto* cards = new QWidget;
  auto* column = new QVBoxLayout(cards);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  column->addWidget(new maralen::ProfileHeaderCard(cards));
  auto* stats = new maralen::ProfileStatsSection(cards);
  for (int i = 0; i < stats->tiles().size(); ++i) stats->tile(i)->setCount(12 + i, false);
  column->addWidget(stats);
  column->addWidget(new maralen::ReaderActivityCard(cards));
  auto* menu = new maralen::ProfileMenuSection(cards);
  for (const maralen::ProfileScreenState::MenuRow& row : maralen::ProfileScreenState::menuRows())
    menu->addItem(maralen::ProfileIcon::Bookmark, row.title, row.subtitle,
                  QColor::fromRgb(maralen::profile_colors::kDarkGreen));
  column->addWidget(menu);
  column->addWidget(new maralen::AppVersionCard(cards));
  column->addStretch(1);
  scroll->setWidget(cards);
  window->show();
  // The profile screen readies the sheets' faces a while after it shows.
  maralen::ProfileSheet::prepareFacesSoon(window.get());
  window->repaint();
  QCoreApplication::processEvents();
  return window;
}

// The reader looks at the page before tapping: the loop idles.
void idle(int ms) {
  QElapsedTimer idle;
  idle.start();
  while (idle.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

ProfileSheetListModel* makeModel(Sheet kind, const QList<maralen::LikedArticleEntry>& liked,
                                 const QList<maralen::BookModel>& books) {
  auto* model = new ProfileSheetListModel(kind);
  // The profile hands its lists over as the sheet's own copies.
  if (kind == Sheet::Liked) model->setLiked(liked);
  if (kind != Sheet::Liked) model->setBooks(books);
  return model;
}

struct Opening {
  double ms = 0;
  double cpuMs = 0;
  ProfileSheet* sheet = nullptr;
};

// Makes the model and the sheet, shows it and lets the loop draw its first
// frame; the time from the start to the end of that frame.
Opening open(QWidget& window, Sheet kind, const QList<maralen::LikedArticleEntry>& liked,
             const QList<maralen::BookModel>& books) {
  Opening out;
  QElapsedTimer spent;
  const double cpu = threadCpuMs();
  spent.start();
  ProfileSheetListModel* model = makeModel(kind, liked, books);
  const bool heart = kind == Sheet::Liked;
  out.sheet = new ProfileSheet(
      model, heart ? maralen::ProfileIcon::Heart : maralen::ProfileIcon::Bookmark,
      QColor::fromRgb(heart ? maralen::profile_colors::kHeartRed : maralen::profile_colors::kSavedGreen), &window);
  maralen::spawn(out.sheet->showAndWait(), QStringLiteral("bench sheet"));
  // The frame the window system asks for once the sheet is shown.
  const qint64 painted = out.sheet->list()->rowPaints();
  while (out.sheet->list()->rowPaints() == painted) QCoreApplication::processEvents();
  out.ms = double(spent.nsecsElapsed()) / 1e6;
  out.cpuMs = threadCpuMs() - cpu;
  return out;
}

// One cold opening in this fresh process; prints its figures.
int firstOpenChild(Sheet kind, bool tote, int idleMs, const QString& root) {
  maralen::AppPaths::setRoot(root);
  // Run by hand, the sample makes its covers first.
  if (!QFileInfo::exists(coverFolder())) writeCovers(coverFolder(), kBooks);
  installLook(tote);
  const QList<maralen::LikedArticleEntry> liked = manyLiked(kLiked);
  const QList<maralen::BookModel> books = manyBooks(kBooks, coverFolder());
  std::unique_ptr<QWidget> window = profileWindow();
  idle(idleMs);
  const Opening opening = open(*window, kind, liked, books);
  // What follows the first frame: the covers read and drawn.
  maralen::bench::StallMonitor stalls;
  stalls.start();
  idle(500);
  stalls.stop();
  std::printf("%.4f %.4f %.4f %d %d %d\n", opening.ms, opening.cpuMs, stalls.longestCpuMs(),
              opening.sheet->list()->pictureCount(), maralen::CoverImageCache::stats().decodes,
              maralen::CoverImageCache::stats().decodesOnUiThread);
  opening.sheet->dismiss();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  window.reset();
  maralen::AppPaths::setRoot(QString());
  return 0;
}

// The application's folders of every sample, with the books' covers in
// the folder the shelf caches them in.
QString sharedRoot() {
  static QTemporaryDir root;
  static const bool written = [] {
    maralen::AppPaths::setRoot(root.path());
    writeCovers(coverFolder(), kBooks);
    maralen::AppPaths::setRoot(QString());
    return true;
  }();
  (void)written;
  return root.path();
}

// A tap a second after the profile showed, or at once (`idle_ms` 0: the
// sheet's faces not readied yet either).
void BM_FirstOpen(benchmark::State& state) {
  const auto kind = Sheet(state.range(0));
  const bool tote = state.range(1) == 1;
  const int idleMs = int(state.range(2));
  const QString root = sharedRoot();
  double worst = 0, worstCpu = 0, cpuSum = 0, laterTurn = 0;
  int samples = 0, pictures = 0, onUi = 0, decodes = 0;
  for (auto _ : state) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChildFlag), QString::number(int(kind)), QString::number(tote ? 1 : 0),
                 QString::number(idleMs), root});
    if (!child.waitForFinished(60'000) || child.exitCode() != 0) {
      state.SkipWithError("the sampling process failed");
      return;
    }
    const QStringList figures = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ');
    if (figures.size() != 6) {
      state.SkipWithError("the sampling process reported nothing");
      return;
    }
    const double ms = figures[0].toDouble();
    if (ms > worst) {
      worst = ms;
      worstCpu = figures[1].toDouble();
    }
    cpuSum += figures[1].toDouble();
    ++samples;
    laterTurn = std::max(laterTurn, figures[2].toDouble());
    pictures = figures[3].toInt();
    decodes = std::max(decodes, figures[4].toInt());
    onUi = std::max(onUi, figures[5].toInt());
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["worst_ms"] = worst;
  state.counters["worst_cpu_ms"] = worstCpu;
  state.counters["mean_cpu_ms"] = samples ? cpuSum / samples : 0;
  state.counters["later_turn_cpu_ms"] = laterTurn;
  state.counters["covers_alive"] = pictures;
  state.counters["covers_decoded"] = decodes;
  state.counters["decoded_on_ui"] = onUi;
}
BENCHMARK(BM_FirstOpen)
    ->ArgNames({"sheet", "tote", "idle_ms"})
    ->ArgsProduct({{int(Sheet::Liked), int(Sheet::ReadingBooks), int(Sheet::Saved)}, {0, 1}, {1000}})
    ->Args({int(Sheet::Liked), 0, 0})
    ->Args({int(Sheet::ReadingBooks), 0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);

// The later openings: fresh widgets each time in a process that showed
// the sheet before.
void BM_LaterOpen(benchmark::State& state) {
  const auto kind = Sheet(state.range(0));
  maralen::AppPaths::setRoot(sharedRoot());
  installLook(state.range(1) == 1);
  const QList<maralen::LikedArticleEntry> liked = manyLiked(kLiked);
  const QList<maralen::BookModel> books = manyBooks(kBooks, coverFolder());
  std::unique_ptr<QWidget> window = profileWindow();
  idle(1000);
  double worst = 0;
  for (auto _ : state) {
    const Opening opening = open(*window, kind, liked, books);
    worst = std::max(worst, opening.ms);
    state.SetIterationTime(opening.ms / 1e3);
    state.counters["rows"] = opening.sheet->model()->rowCount();
    opening.sheet->dismiss();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["worst_ms"] = worst;
  window.reset();
  maralen::AppPaths::setRoot(QString());
}
BENCHMARK(BM_LaterOpen)
    ->ArgNames({"sheet", "tote"})
    ->ArgsProduct({{int(Sheet::Liked), int(Sheet::ReadingBooks), int(Sheet::Saved)}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// One frame of the gauge's fill at a ratio of device pixels.
void BM_GaugeFrame(benchmark::State& state) {
  const double ratio = double(state.range(0));
  maralen::ReaderPercentileGauge gauge;
  gauge.setValue(72.5);
  QImage frame(int(maralen::ReaderPercentileGauge::kSize * ratio), int(maralen::ReaderPercentileGauge::kSize * ratio),
               QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(ratio);
  int step = 0;
  for (auto _ : state) {
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    // Frames along the fill, as the animation draws them.
    gauge.paintFrame(painter, (step++ % 51) / 50.0 * 0.725);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GaugeFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  maralen::AppContext context;
  if (argc == 6 && qstrcmp(argv[1], kChildFlag) == 0)
    return firstOpenChild(Sheet(QByteArray(argv[2]).toInt()), QByteArray(argv[3]) == "1", QByteArray(argv[4]).toInt(),
                          QString::fromLocal8Bit(argv[5]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
