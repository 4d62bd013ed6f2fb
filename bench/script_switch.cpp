// A switch of the script with 500 texts on one screen, drawn to its next
// frame. Around the texts sit views that follow other settings: a header
// and a footer that follow the theme (one of them a glass frame), a page
// preview that follows the reading look, and a plain bar that follows
// nothing. With a font size chosen, a switch of the script rebuilds the
// texts alone; the counters give what the other views did per switch: their
// rebuilds, layouts (resizes, moves and layout requests) and paints, all
// expected to be 0. A view laid out counts once per change, however many
// events its new geometry brings (Qt sends a move with every new geometry,
// moved or not): each text is laid out once per switch
// (text_layouts_per_switch: 500), and its text is laid out once
// (text_layout_passes_per_switch, per text; more for a text cut short with
// an ellipsis). A column of reading paragraphs (rich text
// segments) stands beside them: their texts follow the script by themselves, so the segments are built again only for a
// change of the reading look (segment_builds_per_switch: 0). A switch of dark mode and of the page-turn sound leave the
// texts alone.
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "utils/app_context.h"
#include "utils/json.h"
#include "widgets/discovery_glass.h"
#include "widgets/segments/rich_text_segment.h"
#include "widgets/text_span_layout.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kTexts = 500;
constexpr int kColumns = 20;
constexpr int kParagraphs = 8;

const char16_t* const kWords[] = {u"Кітап",  u"оқу",     u"Басты бет", u"Іздеу",   u"Параметрлер", u"Жүктеу",
                                  u"Мақала", u"Ақын",    u"Тыңдау",    u"Бөлісу",  u"Сақтау",      u"Жабу",
                                  u"Тарих",  u"Өлеңдер", u"Жаңалық",   u"Курстар", u"Әндер",       u"Профиль"};

// Numbers the changes, so that a view laid out counts once per change.
int change = 0;

// What the views around the texts did.
struct Tally {
  int rebuilds = 0;
  int layouts = 0;
  int paints = 0;
};

// Counts what reaches a view that shows no text.
class Counting : public QObject {
 public:
  Counting(QWidget* view, Tally& tally) : QObject(view), tally_(tally) { view->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Paint: ++tally_.paints; break;
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::LayoutRequest:
        if (laidOutIn_ != change) ++tally_.layouts;
        laidOutIn_ = change;
        break;
      default: break;
    }
    return false;
  }

 private:
  Tally& tally_;
  int laidOutIn_ = -1;
};

// A view of one colour that rebuilds on a settings signal.
class Swatch final : public QWidget {
 public:
  Swatch(QColor colour, Tally& tally, QWidget* parent = nullptr) : QWidget(parent), colour_(colour), tally_(tally) {
    new Counting(this, tally);
  }
  void rebuild(QColor colour) {
    ++tally_.rebuilds;
    colour_ = colour;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

 private:
  QColor colour_;
  Tally& tally_;
};

void settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void finish(QCoro::Task<void>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Screen {
  Screen() {
    auto controller =
        std::make_unique<maralen::SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
    settings = controller.get();
    while (!settings->isLoaded() || settings->isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    maralen::SettingsController::useInstanceForTests(std::move(controller));

    window.resize(1600, 900);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new Swatch(Qt::white, others, &window);
    header->setFixedHeight(64);
    QObject::connect(settings, &maralen::SettingsController::themeChanged, header,
                     [header](bool dark) { header->rebuild(dark ? Qt::black : Qt::white); });
    column->addWidget(header);

    auto* panel = new QWidget(&window);
    auto* grid = new QGridLayout(panel);
    grid->setSpacing(4);
    for (int i = 0; i < kTexts; ++i) {
      auto* text = new maralen::ToteText(
          QStringLiteral("%1 %2").arg(QString::fromUtf16(kWords[i % std::size(kWords)]), QString::number(i)), panel);
      text->setMaxLines(1);
      text->setOverflow(maralen::TextOverflow::Ellipsis);
      new Counting(text, texts);
      grid->addWidget(text, i / kColumns, i % kColumns);
    }
    column->addWidget(panel, 1);

    auto* page = new QWidget(&window);
    auto* paragraphs = new QHBoxLayout(page);
    for (int i = 0; i < kParagraphs; ++i) {
      maralen::RichTextSegment::Inputs in;
      in.segment = maralen::Segment::fromJson(maralen::Json{
          {"type", "paragraph"}, {"text", "Дала кең, жол ұзақ, ел алыс. Кітаптың бұл бөлімі оқушыға жол көрсетеді."}});
      in.segment.index = i;
      in.settingsController = settings;
      auto* segment = new maralen::RichTextSegment(std::move(in), page);
      segments.push_back(segment);
      paragraphs->addWidget(segment);
    }
    column->addWidget(page);

    auto* preview = new Swatch(QColor::fromRgba(settings->backgroundColor()), others, &window);
    preview->setFixedHeight(80);
    QObject::connect(settings, &maralen::SettingsController::readingLookChanged, preview,
                     [this, preview] { preview->rebuild(QColor::fromRgba(settings->backgroundColor())); });
    column->addWidget(preview);

    auto* bar = new Swatch(Qt::gray, others, &window);
    bar->setFixedHeight(24);
    column->addWidget(bar);

    auto* glassContent = new Swatch(Qt::transparent, others);
    glassContent->setFixedHeight(40);
    auto* footer = new maralen::DiscoveryGlass(glassContent, QMargins(12, 8, 12, 8));
    new Counting(footer, others);
    column->addWidget(footer);

    window.show();
    settle();
    // A size the reader chose: without one the tote script takes a size of
    // its own, and the reading look would rightly change with the script.
    auto size = settings->setFontSize(22);
    finish(size);
    settle();
  }
  ~Screen() {
    // The upload the changes scheduled is not waited for.
    settings->dispose();
  }

  // Switches and draws the next frame; the preference write goes on outside
  // the timing (none while warming up).
  void switchScript(benchmark::State* timing, bool tote) {
    ++change;
    auto switched = settings->setUseToteScript(tote);
    settle();
    if (timing) timing->PauseTiming();
    finish(switched);
    settle();
    if (timing) timing->ResumeTiming();
  }

  int segmentBuilds() const {
    int builds = 0;
    for (const maralen::RichTextSegment* segment : segments) builds += segment->buildCount();
    return builds;
  }

  maralen::SettingsController* settings = nullptr;
  std::vector<maralen::RichTextSegment*> segments;
  QWidget window;
  Tally texts;
  Tally others;
};

void BM_ScriptSwitchWith500Texts(benchmark::State& state) {
  Screen screen;
  // Both scripts once, so that the conversions are cached as on a screen
  // that was switched before.
  screen.switchScript(nullptr, true);
  screen.switchScript(nullptr, false);
  screen.texts = {};
  screen.others = {};
  const int builds = screen.segmentBuilds();
  const quint64 passes = maralen::TextSpanLayout::layoutPasses();
  bool tote = true;
  for (auto _ : state) {
    screen.switchScript(&state, tote);
    tote = !tote;
  }
  const double switches = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["segment_builds_per_switch"] = (screen.segmentBuilds() - builds) / switches;
  state.SetItemsProcessed(state.iterations() * kTexts);
  state.counters["text_paints_per_switch"] = screen.texts.paints / switches;
  state.counters["text_layouts_per_switch"] = screen.texts.layouts / switches;
  state.counters["text_layout_passes_per_switch"] =
      double(maralen::TextSpanLayout::layoutPasses() - passes) / switches / kTexts;
  state.counters["other_rebuilds_per_switch"] = screen.others.rebuilds / switches;
  state.counters["other_layouts_per_switch"] = screen.others.layouts / switches;
  state.counters["other_paints_per_switch"] = screen.others.paints / switches;
}
BENCHMARK(BM_ScriptSwitchWith500Texts)->Unit(benchmark::kMillisecond);

// The same screen when the reading look changes: the texts stay as they are.
void BM_FontSizeChangeWith500Texts(benchmark::State& state) {
  Screen screen;
  double size = maralen::SettingsController::kDefaultFontSize;
  screen.texts = {};
  for (auto _ : state) {
    size = size == 30 ? 24 : 30;
    ++change;
    auto changed = screen.settings->setFontSize(size);
    settle();
    state.PauseTiming();
    finish(changed);
    settle();
    state.ResumeTiming();
  }
  const double changes = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["text_paints_per_change"] = screen.texts.paints / changes;
  state.counters["text_layouts_per_change"] = screen.texts.layouts / changes;
}
BENCHMARK(BM_FontSizeChangeWith500Texts)->Unit(benchmark::kMillisecond);

// Dark mode and the page-turn sound on the same screen: the texts, whose
// colours their styles give, neither lay out nor paint again, and the
// paragraphs are built again only for dark mode, which is part of the
// reading look.
void BM_OtherSettingsWith500Texts(benchmark::State& state) {
  Screen screen;
  const bool dark = state.range(0) == 0;
  screen.texts = {};
  const int builds = screen.segmentBuilds();
  bool on = true;
  for (auto _ : state) {
    ++change;
    auto changed = dark ? screen.settings->setDarkMode(on) : screen.settings->setNavigationSoundEnabled(!on);
    settle();
    state.PauseTiming();
    finish(changed);
    settle();
    state.ResumeTiming();
    on = !on;
  }
  const double changes = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.SetLabel(dark ? "dark mode" : "page-turn sound");
  state.counters["text_paints_per_change"] = screen.texts.paints / changes;
  state.counters["text_layouts_per_change"] = screen.texts.layouts / changes;
  state.counters["segment_builds_per_change"] = (screen.segmentBuilds() - builds) / changes;
}
BENCHMARK(BM_OtherSettingsWith500Texts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  maralen::AppContext context;
  // The settings keep their preferences in memory and their folders in a
  // temporary root.
  QTemporaryDir root;
  maralen::AppPaths::setRoot(root.path());
  maralen::StoreFactory::useStoreForTests(std::make_shared<maralen::MemoryStore>());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
