// Callout cards, table cards and table segments on screen: what each view
// lays out where, in both directions, and offscreen pages of every callout
// kind and a table in both scripts on the light and the dark reading
// background. The pictures go where MARALEN_SCREENSHOT_DIR points (else
// into the test's temporary folder) to be looked at; the test checks what
// can be measured.
#include "widgets/segments/callout_card_view.h"
#include "widgets/segments/callout_icon.h"
#include "widgets/segments/rich_text_segment.h"
#include "widgets/segments/table_card_view.h"
#include "widgets/segments/table_grid.h"
#include "widgets/segments/table_segment.h"

#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/virtual_clock.h"
#include "theme/app_theme.h"
#include "widgets/segments/indented_rich_text.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QRawFont>

#include <gtest/gtest.h>

using maralen::CalloutCardView;
using maralen::Json;
using maralen::RichTextSegment;
using maralen::Segment;
using maralen::SettingsController;
using maralen::TableCardView;
using maralen::TableSegment;
using maralen::testing::runTask;

namespace {

// An unset variable and one set to an empty string both read as empty here, so either one selects
// the "screenshots" folder under the temporary path. Whichever path is chosen goes through
// AppPaths::ensure, and its result is what callers use.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return maralen::AppPaths::ensure(named.isEmpty() ? QDir(maralen::AppPaths::temporary()).filePath("screenshots")
                                                   : named);
}

// The lambda captures nothing, so the returned function can be stored in several Inputs and
// outlive this call. It passes true itself instead of asking the settings, so a test can build
// tote views whatever the current script setting is.
std::function<QString(const QString&)> toteTransform() {
  return [](const QString& text) { return maralen::ToteTextTransformer::convertForScript(text, true); };
}

// Pixels of `picture` inside `band` that differ from the page colour.
int inkIn(const QImage& picture, const QRect& band, QRgb page) {
  // Both sides of the comparison are masked to their lower 24 bits, so a difference in alpha alone
  // does not count as ink.
  int ink = 0;
  // Clipping keeps pixel() within the picture. A band that lies wholly outside leaves an empty
  // rectangle, the loops do not run and the count is 0.
  const QRect area = band.intersected(picture.rect());
  // QRect's bottom() and right() name the last row and column inside the rectangle, hence the <=.
  // A band at top 0 with height 40 has bottom() 39.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((picture.pixel(x, y) & 0xFFFFFF) != (page & 0xFFFFFF)) ++ink;
  return ink;
}

// Each test gets a fresh memory store and settings controller from SetUp, so a script or dark mode
// set by one test is not carried into the next through them. The two helper methods turn segment
// JSON into widget inputs tied to that controller.
class CalloutsTest : public ::testing::Test {
 protected:
  // The order matters: the memory store is installed before the controller is constructed, so
  // whatever the controller reads through the factory comes from there. The controller becomes the
  // shared instance only once it has finished loading.
  void SetUp() override {
    maralen::AppTheme::registerBundledFonts(maralen::AppTheme::bundledFontFolder());
    // A fatal failure here makes the test framework skip the test body, so no test runs with
    // settings_ still null or measures icons drawn in a substitute font.
    ASSERT_TRUE(QFontDatabase::families().contains(maralen::callout_faces::icons()))
        << "the icon face is missing: install fonts-material-design-icons-iconfont";
    maralen::StoreFactory::useStoreForTests(std::make_shared<maralen::MemoryStore>());
    auto controller =
        std::make_unique<SettingsController>(std::make_shared<maralen::SignedOutSettingsAccount>(), nullptr);
    // Both conditions are needed: the tests change and read settings straight away, and a load
    // still under way could overlap with that.
    ASSERT_TRUE(maralen::testing::waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }));
    // The raw pointer must be taken before the move below, which leaves the local unique_ptr
    // empty.
    settings_ = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
  }

  // Call this only after SetUp, since it copies settings_ into the inputs. Malformed JSON is not
  // handled here, so the literals in the tests have to parse.
  RichTextSegment::Inputs textInputs(const std::string& json, bool tote = false) const {
    RichTextSegment::Inputs inputs;
    inputs.segment = Segment::fromJson(Json::parse(json));
    inputs.settingsController = settings_;
    // The transform and the direction are set together because tote text is both converted and
    // read from the right. Without tote, both keep the defaults of Inputs.
    if (tote) {
      inputs.textTransform = toteTransform();
      inputs.textDirection = Qt::RightToLeft;
    }
    return inputs;
  }

  // Follows the same steps as textInputs, but fills the separate Inputs type of TableSegment.
  TableSegment::Inputs tableInputs(const std::string& json, bool tote = false) const {
    TableSegment::Inputs inputs;
    inputs.segment = Segment::fromJson(Json::parse(json));
    inputs.settingsController = settings_;
    if (tote) {
      inputs.textTransform = toteTransform();
      inputs.textDirection = Qt::RightToLeft;
    }
    return inputs;
  }

  // As a member it is constructed before SetUp runs, so it already exists while the controller
  // loads, and it is destroyed after TearDown.
  maralen::testing::ScopedVirtualClock clock_;
  // Not owned: the controller belongs to the instance handed to useInstanceForTests. Null until
  // SetUp has got that far.
  SettingsController* settings_ = nullptr;
};

// One segment of each callout kind, a table card and a table segment.
const std::vector<std::string>& calloutSegments() {
  // Built once on the first call, so the returned reference stays valid for the whole run. In
  // these raw strings \n is still a backslash and an n; the JSON parser turns it into the line
  // break that separates verse lines and table rows.
  static const std::vector<std::string> segments = {
      R"({"type":"paragraph [!TIP]","text":"Күн сайын жиырма бет оқыңыз: бір айда бір кітап бітеді."})",
      R"({"type":"paragraph [!WARNING]","text":"Кітапты күн көзінде қалдырмаңыз, беттері сарғаяды."})",
      R"({"type":"paragraph [!DANGER]","text":"Бұл әрекетті кері қайтару мүмкін емес."})",
      R"({"type":"paragraph [!IMPORTANT]","text":"Емтихан 15 мамырда басталады."})",
      R"({"type":"paragraph [!INFO]","text":"Кітапхана сағат 9:00-де ашылады."})",
      R"({"type":"paragraph [!SUCCESS]","text":"Тапсырма сәтті орындалды."})",
      R"({"type":"paragraph [!DEFINITION]","text":"Өлең — ырғақты, ұйқасты сөз."})",
      R"({"type":"paragraph [!EXAMPLE]","text":"Мысалы: «Қара сөздер» — Абайдың прозасы."})",
      R"({"type":"paragraph [!FACT]","text":"Абай 45 қара сөз жазған."})",
      R"({"type":"paragraph [!FAQ]","text":"Кітапты қалай жүктеймін? Мұқабаны басыңыз."})",
      R"({"type":"paragraph [!SPOILER]","text":"Соңында бас кейіпкер ауылына оралады."})",
      R"({"type":"paragraph [!VIDEO]","text":"Бейнебаян: ақынның өмірі."})",
      R"({"type":"paragraph [!LIST_STEPS]","text":"Алдымен кітапты ашыңыз, содан кейін бетті таңдаңыз."})",
      R"({"type":"paragraph [!TEXT]","text":"Жай сұр мәтін қорабы, белгішесіз."})",
      R"({"type":"paragraph [!TITLE]","text":"Өз жолы жоқ белгі: сұр қорап."})",
      R"({"type":"paragraph [!QUOTE]","text":"Адам бол! Талап, еңбек, терең ой, қанағат, рақым — ойлап қой."})",
      R"({"type":"paragraph [!SUBHEADING]","text":"Бөлімнің тақырыпшасы"})",
      R"({"type":"paragraph [!LEAD]","text":"Бұл мақала оқу әдеттері туралы қысқаша кіріспе."})",
      R"({"type":"paragraph [!CONCLUSION]","text":"Қорытындылай келе, күнделікті оқу ойлауды дамытады."})",
      R"({"type":"paragraph [!CODE]","text":"for (int i = 0; i < 10; ++i) print(i);"})",
      R"({"type":"paragraph [!POEM]","text":"Жаз жайлауда жасыл шөп,\nЖапырағы жайқалған."})",
      R"({"type":"paragraph [!DIALOGUE]","text":"— Қайда барасың? — Кітапханаға."})",
      R"({"type":"paragraph [!TASK]","text":"Үш тарауды оқып, қысқаша мазмұнын жазыңыз."})",
      R"({"type":"paragraph [!STORY]","text":"Ертеде бір ақын өмір сүрген, ол жиырма өлең жазған."})",
      R"({"type":"paragraph [!HUMOR]","text":"Кітап оқыған мысық та ақылды болады."})",
      R"({"type":"paragraph [!MOTIVATION]","text":"Әр бет — жаңа қадам. Тоқтамаңыз!"})",
      R"({"type":"paragraph","text":"Мәтін ішінде [NOTE]кірістірілген ескертпе, ол мәтінмен бірге ағады[/NOTE] және жалғасы."})",
      R"({"type":"paragraph [!TABLE]","text":"Оқу кестесі\n| Күн | Бет | Уақыт |\n|---|---|---|\n| Дүйсенбі | 20 | 30 мин |\n| Сейсенбі | 25 | 40 мин |\n| Сәрсенбі | 15 | 20 мин |"})",
  };
  return segments;
}

// A header row and two body rows of three columns. It is kept apart from the list above because it
// is shown by a TableSegment, not by a RichTextSegment.
const char* const kTableSegment =
    R"({"type":"table","data":[["Шығарма","Жылы","Беті"],["Қара сөздер","1890","120"],["Өлеңдер жинағы","1909","340"]]})";

}  // namespace

// Goes through four arrangements in turn: the flowing card in both directions, a card combined
// with a list bullet, the flat layout and the dialogue. Widgets are found by type among the
// children, so the expected counts also catch a chip or card that is created twice.
TEST_F(CalloutsTest, TagCalloutsFrameTheirContent) {
  const int width = 480;
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "cyrillic");
    // A flowing card: the chip on the side the text reads from, the text
    // beside it in the callout's smaller muted style.
    RichTextSegment tip(textInputs(R"({"type":"paragraph [!TIP]","text":"Күн сайын оқыңыз."})", tote));
    // The height is asked for first and the widget given exactly that size. The grab that follows
    // makes Qt carry out pending layout, without which the child positions read below would not be
    // settled.
    tip.resize(width, tip.heightForWidth(width));
    tip.grab();
    const auto cards = tip.findChildren<CalloutCardView*>();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->card().layout, maralen::CalloutLayout::Flowing);
    const auto chips = tip.findChildren<maralen::CalloutChipView*>();
    ASSERT_EQ(chips.size(), 1);
    // The chip sits inside nested widgets, so its own origin is mapped into the segment's
    // coordinates. The text rectangle is built the same way, which makes the two comparable.
    const QRect chip(chips[0]->mapTo(&tip, QPoint()), chips[0]->size());
    EXPECT_EQ(chip.size(), QSize(34, 34));
    const auto texts = tip.findChildren<maralen::IndentedRichText*>();
    ASSERT_EQ(texts.size(), 1);
    const QRect text(texts[0]->mapTo(&tip, QPoint()), texts[0]->size());
    if (tote) {
      EXPECT_GT(chip.left(), text.right());
      // right() is the last column inside the chip, so the extra 1 is needed to get the free gap.
      // A chip 34 wide starting at 432 ends at 465, and 480 - 465 - 1 = 14.
      EXPECT_EQ(width - chip.right() - 1, 14);  // the card's inner spacing
    } else {
      EXPECT_LT(chip.right(), text.left());
      EXPECT_EQ(chip.left(), 14);
    }
    EXPECT_EQ(chip.top(), 12 + 12);  // outer space and inner spacing
    // The callout text scales with the reader's font size: a setting of 16 gives 16 x 0.8125 = 13.
    EXPECT_EQ(texts[0]->inputs().style->fontSize, settings_->fontSize() * 0.8125);
    EXPECT_EQ(texts[0]->inputs().style->color, 0xFF4B5563u);
  }

  // A LIST_DOT and TIP segment keeps its bullet row inside the card.
  RichTextSegment dotted(textInputs(R"({"type":"paragraph [!LIST_DOT] [!TIP]","text":"Тізім"})"));
  // No resize or grab is needed here, because only the existence of children and their text are
  // checked, not their positions.
  EXPECT_EQ(dotted.findChildren<CalloutCardView*>().size(), 1);
  bool bullet = false;
  for (auto* label : dotted.findChildren<maralen::ToteText*>()) bullet = bullet || label->text() == "\u2022";
  EXPECT_TRUE(bullet);

  // The flat layout: no card, no chip, the text with 12 above and below.
  RichTextSegment::Inputs flatInputs = textInputs(R"({"type":"paragraph [!WARNING]","text":"Абай"})");
  flatInputs.flatLayout = true;
  RichTextSegment flat(flatInputs);
  ASSERT_EQ(flat.findChildren<CalloutCardView*>().size(), 1);
  // The card view still exists in the flat layout, so the absence of a frame has to be read from
  // its card data and not from the number of children.
  EXPECT_FALSE(flat.findChildren<CalloutCardView*>()[0]->card().hasCard);
  EXPECT_TRUE(flat.findChildren<maralen::CalloutChipView*>().isEmpty());
  // The text is measured at the full width because the flat layout has no chip or inner spacing to
  // take from it. The 24 added below is 12 above plus 12 under the text.
  const int textHeight = flat.findChildren<maralen::IndentedRichText*>()[0]->heightForWidth(width);
  EXPECT_EQ(flat.heightForWidth(width), textHeight + 24);

  // A dialogue shows its icon above the text.
  RichTextSegment dialogue(textInputs(R"({"type":"paragraph [!DIALOGUE]","text":"— Сәлем!"})"));
  dialogue.resize(width, dialogue.heightForWidth(width));
  dialogue.grab();
  const auto icons = dialogue.findChildren<maralen::CalloutIconView*>();
  ASSERT_EQ(icons.size(), 1);
  const auto* line = dialogue.findChildren<maralen::IndentedRichText*>()[0];
  // The icon's y plus its height is the first row below it, so the text may start exactly there
  // but no higher.
  EXPECT_LE(icons[0]->mapTo(&dialogue, QPoint()).y() + icons[0]->height(), line->mapTo(&dialogue, QPoint()).y());
}

// The text of a table card is split into a caption, taken from the line before the table, and a
// grid built from the piped lines.
TEST_F(CalloutsTest, TableCardsShowTheirTextsTableOrNothing) {
  const int width = 520;
  RichTextSegment card(
      textInputs(R"({"type":"paragraph [!TABLE]","text":"Атауы\n| А | Б |\n|---|---|\n| 1 | 2 |\n| 3 | 4 | 5 |"})"));
  card.resize(width, card.heightForWidth(width));
  card.grab();
  const auto views = card.findChildren<TableCardView*>();
  ASSERT_EQ(views.size(), 1);
  // The caption is a pointer that the next line dereferences, so its absence has to end the test
  // here.
  ASSERT_TRUE(views[0]->caption());
  EXPECT_EQ(views[0]->caption()->text(), QStringLiteral("Атауы"));
  const maralen::TableGrid* grid = views[0]->table()->grid();
  // The header and two body rows count; the caption line and the dashed separator do not.
  EXPECT_EQ(grid->rowHeights().size(), 3u);
  EXPECT_EQ(grid->columnWidths().size(), 2u);
  // Rows and columns count from 0, so this is the last body row. It has three cells for two
  // columns, and the surplus 5 is joined to the 4 with a space instead of adding a column.
  EXPECT_EQ(grid->shownText(2, 1), QStringLiteral("4 5"));                 // the long row merged into its last cell
  EXPECT_TRUE(card.findChildren<maralen::IndentedRichText*>().isEmpty());  // the text itself is not shown

  // No table in the text, or a blank one: nothing, no space.
  for (const char* json :
       {R"({"type":"paragraph [!TABLE]","text":"жай мәтін"})", R"({"type":"paragraph [!TABLE]","text":"| | |\n||"})"}) {
    RichTextSegment empty(textInputs(json));
    EXPECT_EQ(empty.heightForWidth(width), 0) << json;
  }
}

// The light checks come first because the dark mode switched on at the end changes the shared
// settings. The first table is kept alive until then, so the change has to reach a widget that
// already exists.
TEST_F(CalloutsTest, TableSegmentsDrawTheBestRows) {
  const int width = 520;
  TableSegment table(tableInputs(kTableSegment));
  EXPECT_EQ(table.look().rows.size(), 3u);
  EXPECT_EQ(table.look().headerStyle.fontWeight, 700);
  table.resize(width, table.heightForWidth(width));
  const QImage picture = table.grab().toImage();
  const maralen::TableGrid* grid = table.findChild<maralen::TableGrid*>();
  ASSERT_TRUE(grid);
  // Starts with the one-pixel lines between rows, one fewer than there are rows, and then adds the
  // row heights. Three rows of 30 would give 2 + 90 = 92.
  double gridHeight = grid->rowHeights().size() - 1;
  for (double h : grid->rowHeights()) gridHeight += h;
  // From top to bottom: outer space, border, grid, border, outer space. A grid height of 92 makes
  // 118; a fractional one is rounded up so that the last row is not cut.
  EXPECT_EQ(table.heightForWidth(width), 12 + 1 + int(std::ceil(gridHeight)) + 1 + 12);
  // The header row's fill shows; the border runs along the box.
  const QRgb header = *table.look().headerFill;
  // The box starts at y 12 and its border takes one pixel, so y 18 lies a few pixels inside the
  // header row. Picture and widget coordinates agree only at a device pixel ratio of 1.
  EXPECT_EQ(picture.pixel(10, 12 + 6) & 0xFFFFFF, header & 0xFFFFFF);
  // A grid narrower than the box widens to fill it.
  EXPECT_EQ(grid->width(), width - 2);
  EXPECT_NE(picture.pixel(width / 2, 12) & 0xFFFFFF, 0xFFFFFFu);

  // Right to left: the first column on the right.
  TableSegment rtl(tableInputs(kTableSegment, true));
  rtl.resize(width, rtl.heightForWidth(width));
  rtl.grab();
  const maralen::TableGrid* rtlGrid = rtl.findChild<maralen::TableGrid*>();
  ASSERT_TRUE(rtlGrid);
  EXPECT_TRUE(maralen::ToteTextTransformer::containsToteScript(rtlGrid->shownText(0, 0)));
  const QPoint at = rtlGrid->mapTo(&rtl, QPoint());
  EXPECT_GE(at.x() + rtlGrid->width(), width - 2);

  // Nothing usable: no size at all.
  for (const char* json : {R"({"type":"table"})", R"({"type":"table","data":[["",""]],"text":"|||"})",
                           R"({"type":"table","html":"<table><tr></tr></table>"})"}) {
    // The three inputs are empty in different ways: no content at all, blank cells together with a
    // text of bare pipes, and HTML with a row but no cells. The size hint is checked too, since a
    // layout may use it instead of the height.
    TableSegment empty(tableInputs(json));
    EXPECT_EQ(empty.heightForWidth(width), 0) << json;
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0)) << json;
  }

  // A table wider than the space scrolls sideways inside its box.
  TableSegment wide(tableInputs(
      R"({"type":"table","data":[["Бірінші баған","Екінші баған","Үшінші баған","Төртінші баған"],["мәтін мәтін мәтін","мәтін мәтін мәтін","мәтін мәтін","мәтін"]]})"));
  wide.resize(240, wide.heightForWidth(240));
  const maralen::TableGrid* wideGrid = wide.findChild<maralen::TableGrid*>();
  // The grid keeps the width its columns need and is not squeezed into the 240 available, which is
  // what leaves something to scroll.
  EXPECT_GT(wideGrid->width(), 240);
  EXPECT_GT(wide.heightForWidth(240), wide.heightForWidth(4000));  // the scroll bar's room

  // The settings' dark mode reaches the grid.
  runTask(settings_->setDarkMode(true));
  // The table was built in light mode and is not rebuilt here, so this passes only if its look
  // follows the settings.
  EXPECT_TRUE(table.look().dark);
  EXPECT_EQ(table.look().border, maralen::RichTextSegmentModel::withOpacity(0xFFFFFFFF, 0.16));
}

TEST_F(CalloutsTest, IconsComeFromTheIconFace) {
  const QRawFont face = QRawFont::fromFont(QFont(maralen::callout_faces::icons()));
  ASSERT_TRUE(face.isValid());
  // Qt may silently supply another font when a family is missing. Comparing the family name keeps
  // such a substitute from passing the glyph checks.
  ASSERT_EQ(face.familyName(), maralen::callout_faces::icons());
  // The loop casts consecutive numbers to icons and stops at Check, so an icon numbered after
  // Check would go untested until this bound is moved.
  for (int icon = 0; icon <= int(maralen::CalloutIcon::Check); ++icon) {
    const QChar glyph = maralen::callout_icons::glyphOf(maralen::CalloutIcon(icon));
    EXPECT_TRUE(face.supportsCharacter(glyph)) << icon;
  }
}

// Builds one tall panel for each of the four combinations of script and theme, saves it as a
// picture and then checks that no view came out collapsed or blank.
TEST_F(CalloutsTest, PagesOfEveryKindInBothScriptsAndThemes) {
  const int width = 620;
  for (const bool tote : {false, true}) {
    runTask(settings_->setUseToteScript(tote));
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << (tote ? "tote" : "cyrillic") << (dark ? " dark" : " light"));
      runTask(settings_->setDarkMode(dark));
      // The panel is the parent of the views created below and deletes them when it goes out of
      // scope at the end of each round. The vector of pointers owns nothing.
      QWidget panel;
      panel.setAutoFillBackground(true);
      QPalette palette = panel.palette();
      // Read after dark mode has been set, so it is this round's page colour. The panel is filled
      // with it and inkIn later treats it as blank.
      const QRgb page = settings_->backgroundColor();
      palette.setColor(QPalette::Window, QColor::fromRgba(page));
      panel.setPalette(palette);
      std::vector<QWidget*> views;
      for (const std::string& json : calloutSegments())
        views.push_back(new RichTextSegment(textInputs(json, tote), &panel));
      views.push_back(new TableSegment(tableInputs(kTableSegment, tote), &panel));
      int top = 0;
      std::vector<QRect> bands;
      for (QWidget* view : views) {
        // Each view gets the height it asks for at this width and starts where the previous one
        // ended. Heights of 100 and 60 give tops of 0 and 100 and a panel 160 high.
        const int height = view->heightForWidth(width);
        view->setGeometry(0, top, width, height);
        bands.emplace_back(0, top, width, height);
        top += height;
      }
      panel.resize(width, top);
      const QImage picture = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QString name =
          QStringLiteral("callouts_%1_%2.png").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      // Saved before the ink checks, so the picture is there to look at even when one of them
      // fails.
      ASSERT_TRUE(picture.save(QDir(screenshotFolder()).filePath(name))) << name.toStdString();
      // Every view has ink inside its own band.
      for (size_t i = 0; i < bands.size(); ++i) {
        // Low bounds on purpose: they catch a view that lost its height or drew next to nothing,
        // without tying the test to exact font metrics.
        EXPECT_GT(bands[i].height(), 20) << i;
        EXPECT_GT(inkIn(picture, bands[i], page), 50) << i;
      }
    }
  }
}
