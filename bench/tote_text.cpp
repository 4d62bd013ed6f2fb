// One frame after the reader flips the script with 2,000 labels on screen:
// every label takes the new script and the screen is drawn again. Cold: the
// labels' texts were never converted before; warm: they were.
#include "widgets/tote_text.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "utils/app_context.h"
#include "widgets/tote_cache.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// 2,000 labels in 20 columns make 100 rows, so the panel and its frame are 1920 x 2200 pixels.
// kLabels should stay a multiple of kColumns, or the division drops the last, partial row from
// both sizes.
constexpr int kLabels = 2000;
constexpr int kColumns = 20;
constexpr int kLabelWidth = 96;
constexpr int kLabelHeight = 22;

const char16_t* const kWords[] = {u"Кітап",  u"оқу",     u"Басты бет", u"Іздеу",   u"Параметрлер", u"Жүктеу",
                                  u"Мақала", u"Ақын",    u"Тыңдау",    u"Бөлісу",  u"Сақтау",      u"Жабу",
                                  u"Тарих",  u"Өлеңдер", u"Жаңалық",   u"Курстар", u"Әндер",       u"Профиль"};

// The 18 words give 324 pairs before they repeat, so the number is what keeps the texts apart:
// index 19 in round 1 takes the second word twice and 2019. As an index stays below kLabels, no
// two rounds share a number.
QString labelText(int index, int round) {
  return QStringLiteral("%1 %2 %3")
      .arg(QString::fromUtf16(kWords[index % std::size(kWords)]),
           QString::fromUtf16(kWords[(index / std::size(kWords)) % std::size(kWords)]))
      .arg(round * kLabels + index);
}

void finish(QCoro::Task<void>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Member order matters: the panel owns the labels, and being declared after `settings` it is
// destroyed first, so no label outlives the settings it points to. `labels` only borrows the
// pointers.
struct Screen {
  Screen() : settings(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr) {
    while (!settings.isLoaded() || settings.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    panel.resize(kColumns * kLabelWidth, (kLabels / kColumns) * kLabelHeight);
    for (int i = 0; i < kLabels; ++i) {
      auto* label = new maralen::ToteText(&panel);
      label->setSettings(&settings);
      // Label 21 lands in column 1 of row 1, at (96, 22).
      label->setGeometry((i % kColumns) * kLabelWidth, (i / kColumns) * kLabelHeight, kLabelWidth, kLabelHeight);
      label->setMaxLines(1);
      label->setOverflow(maralen::TextOverflow::Ellipsis);
      labels.push_back(label);
    }
  }
  void setTexts(int round) {
    for (int i = 0; i < kLabels; ++i) labels[std::size_t(i)]->setText(labelText(i, round));
  }
  void setScript(bool tote) {
    // The task is kept rather than awaited here, so that the frame is drawn before its write has
    // ended.
    auto change = settings.setUseToteScript(tote);
    // The labels have taken the script by now; the write goes on after.
    panel.render(&frame);
    benchmark::DoNotOptimize(frame.bits());
    // Waits for the write, so the next switch can't overlap this one. The wait is part of the
    // measured time wherever the caller's timer is running.
    finish(change);
  }

  maralen::SettingsController settings;
  QWidget panel;
  std::vector<maralen::ToteText*> labels;
  QImage frame{kColumns * kLabelWidth, (kLabels / kColumns) * kLabelHeight, QImage::Format_ARGB32_Premultiplied};
};

void BM_ToggleScriptColdCache(benchmark::State& state) {
  Screen screen;
  // Starts at 1 because the warm benchmark uses round 0. Being static, it also keeps counting when
  // the library calls this function again with another iteration count.
  static int round = 1;  // texts never seen before, also across repetitions
  const auto conversionsBefore = maralen::ToteCache::conversions();
  for (auto _ : state) {
    state.PauseTiming();
    // The script goes back first and the new texts follow, both untimed, so the texts arrive under
    // the plain script and the timed switch is the one that turns the tote script on.
    screen.setScript(false);
    screen.setTexts(round++);
    state.ResumeTiming();
    screen.setScript(true);
  }
  state.SetItemsProcessed(state.iterations() * kLabels);
  // The count spans the whole loop, since pausing the timer doesn't pause it. The lower bound of 1
  // avoids a division by zero.
  state.counters["conversions_per_frame"] = double(maralen::ToteCache::conversions() - conversionsBefore) /
                                            double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_ToggleScriptColdCache)->Unit(benchmark::kMillisecond);

void BM_ToggleScriptWarmCache(benchmark::State& state) {
  Screen screen;
  screen.setTexts(0);
  // One untimed switch there and back draws these texts in both scripts. It ends on the plain
  // script, so the first timed switch, to tote, is a real change.
  screen.setScript(true);
  screen.setScript(false);
  bool tote = true;
  for (auto _ : state) {
    // Iterations alternate between the two directions, so the reported time is a mean over both.
    screen.setScript(tote);
    tote = !tote;
  }
  state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_ToggleScriptWarmCache)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  maralen::AppContext context;
  // The settings keep their preferences in a folder of their own.
  QTemporaryDir root;
  // Must come before the first Screen, whose settings controller loads as it is constructed.
  maralen::AppPaths::setRoot(root.path());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
