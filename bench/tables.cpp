// A pasted 200-row table: read from tab-separated text alone, and resolved
// and laid out at a reading width as a TABLE-tagged text's card and as a
// table segment (markdown), in Cyrillic and in the tote script.
#include "documents/text_table_parser.h"
#include "widgets/segments/rich_text_segment.h"
#include "widgets/segments/table_segment.h"

#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "theme/app_theme.h"
#include "utils/app_context.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 200;
constexpr int kWidth = 620;

// Rows of a reading log as a spreadsheet gives them: tabs between cells.
// Its values repeat as a log's do; `distinct` makes every cell its own.
QString pastedTable(QChar separator, bool markdown, bool distinct = false) {
  // The opening line has no separator in either form, so the parser and the segments meet a line
  // of one cell before the four-column header.
  QString text = QStringLiteral("Оқу журналы\n");
  // With `markdown` set, the cells are joined by pipes and `separator` is ignored; otherwise
  // `separator` alone stands between cells.
  auto row = [&](const QStringList& cells) {
    if (markdown) text += QStringLiteral("| ");
    text += cells.join(markdown ? QStringLiteral(" | ") : QString(separator));
    if (markdown) text += QStringLiteral(" |");
    text += QLatin1Char('\n');
  };
  row({QStringLiteral("Күні"), QStringLiteral("Кітап"), QStringLiteral("Беттер"), QStringLiteral("Ескерту")});
  if (markdown) text += QStringLiteral("|---|---|---|---|\n");
  // In the repeating form, row 30 gives the date 2026-03-03, volume 3 and 20 pages, with one note
  // for all rows. In the `distinct` form the same row gives "2026-03-03 30", volume 30, page value
  // 1030 and a note holding 30, so no body cell matches another and repeated text can't be reused.
  for (int i = 0; i < kRows; ++i)
    row({QStringLiteral("2026-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')) +
             (distinct ? QStringLiteral(" %1").arg(i) : QString()),
         QStringLiteral("Абай жолы, %1-том").arg(distinct ? i : 1 + i % 4),
         QString::number(distinct ? 1000 + i : 10 + i % 40),
         distinct ? QStringLiteral("кешке %1 бет оқылды").arg(i) : QStringLiteral("кешке оқылды")});
  return text;
}

// Plain script gets an empty function rather than one that returns its text unchanged. The lambda
// captures nothing, so the copies kept in the inputs depend on no local.
std::function<QString(const QString&)> transformFor(bool tote) {
  if (!tote) return {};
  return [](const QString& text) { return maralen::ToteTextTransformer::convertForScript(text, true); };
}

// Spins the event loop until the settings are loaded and idle, so loading stays outside the timed
// loops. The segments hold a raw pointer to `settings`; each benchmark declares its Reader first,
// so that it is destroyed after them.
struct Reader {
  Reader() : settings(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr) {
    while (!settings.isLoaded() || settings.isLoading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  maralen::SettingsController settings;
};

void BM_ReadPastedTable(benchmark::State& state) {
  const QString text = pastedTable(QLatin1Char('\t'), false);
  // The text is built once outside the loop, so an iteration holds only the parse and the release
  // of its result.
  for (auto _ : state) {
    maralen::ParsedTable table = maralen::text_table_parser::parseTableFromText(text);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_ReadPastedTable)->Unit(benchmark::kMillisecond);

void BM_TableCardResolvedAndLaidOut(benchmark::State& state) {
  const bool tote = state.range(0) != 0;
  Reader reader;
  maralen::RichTextSegment::Inputs inputs;
  inputs.segment.type = QStringLiteral("paragraph [!TABLE]");
  inputs.segment.text = pastedTable(QLatin1Char('\t'), false);
  inputs.settingsController = &reader.settings;
  inputs.textTransform = transformFor(tote);
  if (tote) inputs.textDirection = Qt::RightToLeft;
  // A table already on the page keeps its faces loaded, as when a reader
  // turns pages.
  maralen::RichTextSegment before(inputs);
  before.resize(kWidth, before.heightForWidth(kWidth));
  for (auto _ : state) {
    // A new view each time: the iteration covers construction, measuring, resizing and
    // destruction. The height has to be asked for before the resize, since it depends on the
    // width.
    maralen::RichTextSegment view(inputs);
    const int height = view.heightForWidth(kWidth);
    view.resize(kWidth, height);
    benchmark::DoNotOptimize(height);
  }
}
BENCHMARK(BM_TableCardResolvedAndLaidOut)->ArgName("tote")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TableSegmentResolvedAndLaidOut(benchmark::State& state) {
  const bool tote = state.range(0) != 0;
  const bool distinct = state.range(1) != 0;
  Reader reader;
  maralen::TableSegment::Inputs inputs;
  inputs.segment.type = QStringLiteral("table");
  // The '|' passed here has no effect, as the markdown form writes its own pipes.
  inputs.segment.text = pastedTable(QLatin1Char('|'), true, distinct);
  inputs.settingsController = &reader.settings;
  inputs.textTransform = transformFor(tote);
  if (tote) inputs.textDirection = Qt::RightToLeft;
  maralen::TableSegment before(inputs);
  before.resize(kWidth, before.heightForWidth(kWidth));
  for (auto _ : state) {
    maralen::TableSegment view(inputs);
    const int height = view.heightForWidth(kWidth);
    view.resize(kWidth, height);
    benchmark::DoNotOptimize(height);
  }
}
// Three of the four combinations run; distinct cells are measured in the plain script only.
BENCHMARK(BM_TableSegmentResolvedAndLaidOut)
    ->ArgNames({"tote", "distinct"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to precede QApplication, which picks its platform plugin while it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  maralen::AppContext context;
  QTemporaryDir root;
  // Set before the benchmarks run, because each Reader creates its settings controller inside
  // them. The temporary folder lasts until main returns.
  maralen::AppPaths::setRoot(root.path());
  // Fonts need the application object to exist, and must be registered before any text is
  // measured.
  maralen::AppTheme::registerBundledFonts(maralen::AppTheme::bundledFontFolder());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
