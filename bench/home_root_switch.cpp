// The root screen's tab switch at 1000 x 720 over a home of 200 covers.
// TabSwitchFrames: one iteration is one whole switch between the home and
// the profile tab, frame by frame at 16 ms steps of the 220 ms switch; the
// time reported is the slowest frame of the switch (the goal: no frame over
// 16 ms), the counter start_ms the switch's own start (the two snapshots).
// FirstVisit: building the AI or the profile tab on its first visit and
// drawing that frame.
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/root/home_page.h"
#include "screens/root/home_tab_transition.h"
#include "services/navigation_sound_service.h"
#include "utils/app_context.h"
#include "widgets/discovery_glass.h"
#include "widgets/home_discovery_view.h"
#include "widgets/home_root_navigation_bar.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace maralen;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

HomePageParts quietParts() {
  HomePageParts parts;
  // No audio device in a benchmark; the sound is not what is measured.
  parts.sound = [] { return std::make_unique<NavigationSoundService>(nullptr, QString()); };
  return parts;
}

// The home with a grid of covers in its feed, under the header.
void addCovers(HomePage& page, int count) {
  QImage cover(96, 144, QImage::Format_RGB32);
  auto* grid = new QWidget;
  auto* layout = new QGridLayout(grid);
  layout->setSpacing(12);
  for (int i = 0; i < count; ++i) {
    cover.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
    QPainter(&cover).drawText(cover.rect(), Qt::AlignCenter, QStringLiteral("Кітап %1").arg(i));
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(cover));
    layout->addWidget(label, i / 8, i % 8);
  }
  qobject_cast<QVBoxLayout*>(page.homeScroll()->widget()->layout())->insertWidget(1, grid);
}

// One frame as the window paints it: through its backing store, so views
// hidden under opaque ones are not painted.
void render(QWidget& window) {
  window.repaint();
}

void BM_TabSwitchFrames(benchmark::State& state) {
  qputenv("MARALEN_REDUCE_MOTION", "0");
  HomePage page(&settings(), quietParts());
  page.resize(1000, 720);
  addCovers(page, 200);
  page.show();
  QApplication::processEvents();
  render(page);
  double startMs = 0;
  for (auto _ : state) {
    const HomeRootTab next = page.currentTab() == HomeRootTab::home ? HomeRootTab::profile : HomeRootTab::home;
    const auto started = Clock::now();
    page.selectTab(next);
    page.tabAnimation()->pause();
    render(page);
    startMs = std::max(startMs, msSince(started));
    double slowest = 0;
    for (int t = 16; t <= 224; t += 16) {
      const auto frameStart = Clock::now();
      page.tabAnimation()->setCurrentTime(std::min(t, 220));
      render(page);
      slowest = std::max(slowest, msSince(frameStart));
    }
    state.SetIterationTime(slowest / 1000.0);
  }
  state.counters["start_ms"] = startMs;
  // How often the bar's frosted glass made its blur anew.
  state.counters["blurs"] = page.navigationBar()->card()->blurComputations();
}
BENCHMARK(BM_TabSwitchFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FirstVisit(benchmark::State& state) {
  // Without the switch animation: the build and its frame alone.
  qputenv("MARALEN_REDUCE_MOTION", "1");
  const HomeRootTab tab = state.range(0) == 0 ? HomeRootTab::ai : HomeRootTab::profile;
  for (auto _ : state) {
    state.PauseTiming();
    auto page = std::make_unique<HomePage>(&settings(), quietParts());
    page->resize(1000, 720);
    page->show();
    QApplication::processEvents();
    state.ResumeTiming();
    page->selectTab(tab);
    render(*page);
    state.PauseTiming();
    page.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  qunsetenv("MARALEN_REDUCE_MOTION");
}
BENCHMARK(BM_FirstVisit)->Arg(0)->Arg(1)->ArgName("profile")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    AppContext context;
    AppPaths::setRoot(root.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    AppPaths::setRoot(QString());
  }
  return status;
}
