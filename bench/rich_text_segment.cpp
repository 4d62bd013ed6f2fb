// A page of 60 text segments of mixed kinds (headings, HTML, sentences,
// markers, inline callouts, class boxes, list dots): the run model alone,
// building and laying out the page's views at a reading width, and the
// rebuild after a settings change, in Cyrillic and in the tote script. The
// counter per_segment is the time for one segment.
#include "widgets/segments/rich_text_segment.h"

#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "utils/app_context.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Five rounds of the twelve templates below. A count that is not a multiple of twelve would give
// some kinds more weight than others in the per-segment time.
constexpr int kSegments = 60;
constexpr int kWidth = 620;

// Raw strings, so a \" reaches the JSON parser as an escaped quote. pageSegments() fills %1 and %2
// before parsing, so each entry must be valid JSON once they are replaced.
const char* const kTemplates[] = {
    R"({"type":"heading","level":%2,"text":"Тарау %1: Абай жолы"})",
    R"({"type":"paragraph","text":"Абай %1 жылы 10 тамызда дүниеге келген. Ол [B]ақын[/B], [TERM]ағартушы[/TERM] және *ойшыл* болған. Кітапханада 25 000 кітап бар. Ол \"Қара сөздер\" деген шығарма жазған, онда адамгершілік, білім және еңбек туралы ой толғайды."})",
    R"({"type":"paragraph","html":"<p style=\"text-align:justify\">Бүгін ауа райы <b>жылы</b>: күндіз %1°C, түнде <i>12°C</i> болады.<br>Кітапхана сағат 9:00-де <span style=\"color:#2a6\">ашылады</span>.</p><ul><li>Бірінші тарау</li><li>Екінші <strong>тарау</strong></li></ul>"})",
    R"({"type":"paragraph","sentences":[{"text":"Бірінші сөйлем %1."},{"text":"Екінші сөйлем [B]қалың[/B] сөзбен."},{"text":"Үшінші сөйлем, ол сәл ұзынырақ жазылды."}]})",
    R"({"type":"paragraph [!LIST_DOT]","text":"Тізімнің %1-жолы, ол екі жолға созылуы мүмкін, сондықтан ұзынырақ жазылды."})",
    R"({"type":"paragraph","class":"note","text":"Ескертпе %1: бұл мәтін көк қорапта тұр, **маңызды** сөздерімен."})",
    R"({"type":"paragraph","text":"Мәтін басы %1. [TIP]Күн сайын жиырма бет оқыңыз.[/TIP] Мәтін соңы «дәйексөзбен»."})",
    R"({"type":"paragraph","text":"### Бөлім %1"})",
    R"({"type":"paragraph [!POEM]","style":{"alignment":"right"},"text":"— Абай, %1"})",
    R"({"type":"sentence","text":"Жеке сөйлем %1 <em>курсивпен</em> және <u>сызықпен</u>."})",
    R"({"type":"paragraph","class":"qa-section","text":"Сұрақ %1: кітапты қалай оқу керек? Жауап: асықпай."})",
    R"({"type":"paragraph [!WARNING]","text":"[!WARNING] Абайлаңыз %1: [I]бұл[/I] бөлімде өзгерістер бар."})",
};

std::vector<maralen::Segment> pageSegments() {
  std::vector<maralen::Segment> segments;
  for (int i = 0; i < kSegments; ++i) {
    // The number runs from 1800 to 1859, so segments of the same template still differ in text: i
    // = 1 and i = 13 both take the second template, with 1801 and 1813.
    const QString json = QString::fromUtf8(kTemplates[i % std::size(kTemplates)])
                             .replace(QLatin1String("%1"), QString::number(1800 + i))
                             .replace(QLatin1String("%2"), QString::number(1 + i % 3));
    maralen::Segment segment = maralen::Segment::fromJson(maralen::Json::parse(json.toStdString()));
    // The templates carry no index, so the position on the page is set here.
    segment.index = i;
    segments.push_back(std::move(segment));
  }
  return segments;
}

// Runs the event loop in slices of up to 5 ms until the task is done. It has no time limit, so the
// task must be one that the events of this thread can complete.
void finish(QCoro::Task<void>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One page with all it needs. The views are children of panel and point to settings, so settings
// is declared before panel: members are destroyed in reverse order, and the views go first.
struct Reader {
  // Loading ends here, before a benchmark starts its timed loop, so no round includes it.
  Reader() : settings(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr), segments(pageSegments()) {
    while (!settings.isLoaded() || settings.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    panel.resize(kWidth, 800);
    panel.show();
  }

  maralen::RichTextSegment::Inputs inputs(const maralen::Segment& segment, bool tote) {
    maralen::RichTextSegment::Inputs in;
    in.segment = segment;
    in.settingsController = &settings;
    if (tote) {
      in.textTransform = [](const QString& text) { return maralen::ToteTextTransformer::convertForScript(text, true); };
      in.textDirection = Qt::RightToLeft;
    }
    return in;
  }

  // Stacks the views from the top, each starting where the one before ends: heights of 40 and 100
  // put the third view at 140. It appends to views and starts again at 0, so a second call without
  // clear() lays one page over the other.
  void buildPage(bool tote) {
    int top = 0;
    for (const maralen::Segment& segment : segments) {
      auto* view = new maralen::RichTextSegment(inputs(segment, tote), &panel);
      const int height = view->heightForWidth(kWidth);
      view->setGeometry(0, top, kWidth, height);
      // A child added to a panel already on show stays hidden until it is shown itself.
      view->show();
      top += height;
      views.push_back(view);
    }
    benchmark::DoNotOptimize(top);
  }

  // The same stacking for views that already exist, so a settings change can be timed without
  // making new widgets.
  void layOut() {
    int top = 0;
    for (maralen::RichTextSegment* view : views) {
      const int height = view->heightForWidth(kWidth);
      view->setGeometry(0, top, kWidth, height);
      top += height;
    }
    benchmark::DoNotOptimize(top);
  }

  // A deleted child takes itself off the panel's list, so the panel will not delete it again.
  void clear() {
    for (maralen::RichTextSegment* view : views) delete view;
    views.clear();
  }

  maralen::SettingsController settings;
  std::vector<maralen::Segment> segments;
  QWidget panel;
  std::vector<maralen::RichTextSegment*> views;
};

// Call it after the timed loop, when the iteration count is final. The rate is inverted into
// seconds per segment: 10 rounds are 600 segments, and in 0.3 s that is 2000 a second, shown as
// 0.5 ms.
void perSegment(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kSegments);
  state.counters["per_segment"] = benchmark::Counter(double(state.iterations()) * kSegments,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunModelOfPage(benchmark::State& state) {
  const bool tote = state.range(0) != 0;
  Reader reader;
  const maralen::RichTextSettings settings = maralen::RichTextSegment::settingsOf(&reader.settings);
  maralen::RichTextOptions options;
  if (tote) {
    // No view is made here, so Reader::inputs() is not used; the transform and direction must
    // match the ones it sets for the tote figures to be comparable.
    options.textTransform = [](const QString& text) {
      return maralen::ToteTextTransformer::convertForScript(text, true);
    };
    options.textDirection = Qt::RightToLeft;
  }
  for (auto _ : state) {
    for (const maralen::Segment& segment : reader.segments) {
      maralen::RichTextBlock block = maralen::RichTextSegmentModel(segment, settings, options).build();
      benchmark::DoNotOptimize(block);
    }
  }
  perSegment(state);
}
BENCHMARK(BM_RunModelOfPage)->ArgName("tote")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BuildAndLayOutPage(benchmark::State& state) {
  const bool tote = state.range(0) != 0;
  Reader reader;
  // The page before stays while the next is built, as when a reader turns
  // pages: its faces are loaded and its conversions cached.
  reader.buildPage(tote);
  std::vector<maralen::RichTextSegment*> before = std::move(reader.views);
  // Leaves reader.views surely empty after the move, so that clear() in the loop deletes just the
  // page built in that round.
  reader.views.clear();
  for (auto _ : state) {
    reader.buildPage(tote);
    // Deleting the widgets is kept out of the measured time.
    state.PauseTiming();
    reader.clear();
    state.ResumeTiming();
  }
  for (maralen::RichTextSegment* view : before) delete view;
  perSegment(state);
}
BENCHMARK(BM_BuildAndLayOutPage)->ArgName("tote")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Dark mode on and off: every segment is built and laid out again.
void BM_DarkModeChange(benchmark::State& state) {
  Reader reader;
  reader.buildPage(false);
  bool dark = false;
  for (auto _ : state) {
    // Flipped each round, so every call brings a real change.
    dark = !dark;
    // The task starts running inside this call, so its work up to the first suspension is timed
    // along with the layout.
    auto change = reader.settings.setDarkMode(dark);
    reader.layOut();
    state.PauseTiming();
    // What remains of the change is waited for off the clock, and ends before the next round
    // starts another.
    finish(change);
    state.ResumeTiming();
  }
  perSegment(state);
}
BENCHMARK(BM_DarkModeChange)->Unit(benchmark::kMillisecond);

// A setting no segment shows: nothing is built again.
void BM_UnrelatedSettingsChange(benchmark::State& state) {
  Reader reader;
  reader.buildPage(false);
  bool sound = true;
  for (auto _ : state) {
    sound = !sound;
    auto change = reader.settings.setNavigationSoundEnabled(sound);
    // The same pass as in the dark mode benchmark, so the two results can be set side by side.
    reader.layOut();
    state.PauseTiming();
    finish(change);
    state.ResumeTiming();
  }
  perSegment(state);
}
BENCHMARK(BM_UnrelatedSettingsChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform plugin when constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  maralen::AppContext context;
  // The settings keep their preferences in a folder of their own.
  QTemporaryDir root;
  // Set before any benchmark runs, as each Reader creates its own settings controller.
  maralen::AppPaths::setRoot(root.path());
  // Takes its own flags out of argv, so whatever is left is unknown and ends the run with status
  // 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
