// Tables written in text: pipe and tab tables with captions, wrapped rows,
// the target column count and merged last cells; and the card built over
// a segment's model.
#include "documents/text_table_parser.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using maralen::ParsedTable;
using maralen::RichTextSegmentModel;
using maralen::RichTextSettings;
using maralen::TableRows;
namespace parser = maralen::text_table_parser;

namespace {

// Rows written as "a,b;c,d" (cells by commas, rows by semicolons).
TableRows rowsOf(const QString& written) {
  TableRows rows;
  // Splitting an empty string would give one row with one empty cell, but here it has to mean no
  // rows.
  if (written.isEmpty()) return rows;
  for (const QString& row : written.split(QLatin1Char(';'))) rows.push_back(row.split(QLatin1Char(',')));
  return rows;
}

RichTextSegmentModel modelOf(const std::string& json, bool dark = false) {
  // Only the mode and the two colours are set; everything else, the font size included, keeps its
  // default, which the size checks on the card rely on.
  RichTextSettings settings;
  settings.isDarkMode = dark;
  settings.backgroundColor = dark ? 0xFF111827 : 0xFFFFFFFF;
  settings.textColor = dark ? 0xFFFFFFFF : 0xFF000000;
  return RichTextSegmentModel(maralen::Segment::fromJson(maralen::Json::parse(json)), settings);
}

}  // namespace

TEST(TextTableParser, ReadsPipeAndTabTables) {
  struct Case {
    const char* name;
    QString text;
    std::optional<QString> title;
    QString rows;
  };
  // When one line starts with a bar, it begins a row and lines that do not are added to it. That
  // is why "a | b", "c | d", "e | f" become one row of four: the end of each line joins the start
  // of the next, giving "b c" and "d e". The target width is the commonest cell count, and on a
  // tie the one seen first. With rows of 2, 3 and 5 cells it is 2, so the surplus is joined into
  // the last cell: f, g, two blanks and h give "f" and "g h".
  const std::vector<Case> cases = {
      {"caption, header, alignment row, body", QStringLiteral("Кесте атауы\n| a | b |\n|---|:---:|\n| 1 | 2 |"),
       QStringLiteral("Кесте атауы"), QStringLiteral("a,b;1,2")},
      {"rows without a leading bar continue the first", QStringLiteral("a | b\nc | d\ne | f"), std::nullopt,
       QStringLiteral("a,b c,d e,f")},
      {"a line of words continues the row, merged into its last cell",
       QStringLiteral("| h1 | h2 |\n| 1 | 2 |\nсөздер жалғасы"), std::nullopt,
       QStringLiteral("h1,h2;1,2 сөздер жалғасы")},
      {"an empty cell between two bars stays", QStringLiteral("| a || c |"), std::nullopt, QStringLiteral("a,,c")},
      {"3, 3 and 4 cells: target 3, the last two joined", QStringLiteral("|a|b|c|\n|d|e|f|\n|g|h|i|j|"), std::nullopt,
       QStringLiteral("a,b,c;d,e,f;g,h,i j")},
      {"empty cells merged into the last leave single spaces", QStringLiteral("|a|b|\n|c|d|e|\n|f|g| | |h|"),
       std::nullopt, QStringLiteral("a,b;c,d e;f,g h")},
      {"2 then 3 cells: the count seen first", QStringLiteral("|a|b|\n|c|d|e|"), std::nullopt,
       QStringLiteral("a,b;c,d e")},
      {"a shorter row is filled up", QStringLiteral("|a|b|c|\n|d|e|f|\n|g|"), std::nullopt,
       QStringLiteral("a,b,c;d,e,f;g,,")},
      {"tab table with caption and a continued last cell", QStringLiteral("Атау\nA\tB\n1\t2\nтағы  сөз"),
       QStringLiteral("Атау"), QStringLiteral("A,B;1,2 тағы сөз")},
      {"tabs and one bar anywhere: a pipe table, tabs become spaces", QStringLiteral("| x\ty | z |\n| 1 | 2 |"),
       std::nullopt, QStringLiteral("x y,z;1,2")},
      {"box-drawing bars are bars", QStringLiteral("│ a │ b │\n¦ 1 ∣ 2 ¦"), std::nullopt, QStringLiteral("a,b;1,2")},
      {"CR LF and lone CR split lines", QStringLiteral("|a|b|\r\n|1|2|\r|3|4|"), std::nullopt,
       QStringLiteral("a,b;1,2;3,4")},
      {"no bar and no tab: a caption only", QStringLiteral("жай мәтін\nекінші жол"),
       QStringLiteral("жай мәтін екінші жол"), QString()},
      {"blank text", QStringLiteral(" \n\t "), std::nullopt, QString()},
      {"only an alignment row", QStringLiteral("|---|---|"), std::nullopt, QString()},
      {"stray bars: one row of empty cells", QStringLiteral("|\n||\n| |"), std::nullopt, QStringLiteral(",,,")},
      {"empty cells between tabs stay; a line's ends are trimmed", QStringLiteral("\ta\t\n1\t\t3"), QStringLiteral("a"),
       QStringLiteral("1,,3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedTable table = parser::parseTableFromText(c.text);
    // The title is optional, so a table without a caption must give nullopt and not an empty
    // string. Text with neither bar nor tab gives the reverse: a title and no rows.
    EXPECT_EQ(table.title, c.title);
    EXPECT_EQ(table.rows, rowsOf(c.rows));
  }
}

TEST(TextTableParser, HelpersFollowTheirRules) {
  // The outer bars only frame the row and give no cells; the blank between two inner bars does.
  // Spaces inside a cell shrink to one.
  EXPECT_EQ(parser::splitTableRowPreserveEmpty(QStringLiteral("| a |  | b  c |")),
            (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b c")}));
  // Outer tabs do separate cells here, unlike outer bars. In parseTableFromText the line's ends
  // are trimmed first, which is why a tabbed "a" could become a caption above.
  EXPECT_EQ(parser::splitTabRow(QStringLiteral("\tx\t")), (QStringList{QString(), QStringLiteral("x"), QString()}));
  EXPECT_TRUE(parser::isMarkdownAlignmentRow(QStringLiteral("| :--- | ---: |")));
  // An alignment cell needs a hyphen, and a single cell with other text makes the whole line an
  // ordinary row.
  EXPECT_FALSE(parser::isMarkdownAlignmentRow(QStringLiteral("| : | : |")));
  EXPECT_FALSE(parser::isMarkdownAlignmentRow(QStringLiteral("| - | x |")));
  EXPECT_EQ(parser::resolveTargetColumnCount({}), 0);
  // The widths are 1, 2, 2, 2, so 2 is the commonest. Below they are 1, 2, 2, 1, a tie that goes
  // to the 1 seen first.
  EXPECT_EQ(parser::resolveTargetColumnCount(rowsOf(QStringLiteral("a;b,c;d,e;f,g"))), 2);
  EXPECT_EQ(parser::resolveTargetColumnCount(rowsOf(QStringLiteral("a;b,c;d,e;f"))), 1);  // the first of equals
  // A target of 0 means no target and leaves the rows alone, while 1 joins a whole row into a
  // single cell.
  EXPECT_EQ(parser::normalizeTableRows(rowsOf(QStringLiteral("a,b,c")), 0), rowsOf(QStringLiteral("a,b,c")));
  EXPECT_EQ(parser::normalizeTableRows(rowsOf(QStringLiteral("a,b,c")), 1), rowsOf(QStringLiteral("a b c")));
  // Caption lines that are all blank leave no title, so nothing downstream has to tell an empty
  // caption from none.
  EXPECT_EQ(parser::finalizeParsedRows({QStringLiteral("  "), QString()}, {}).title, std::nullopt);
}

TEST(TextTableParser, TheCardTakesItsColoursFromTheTheme) {
  // In the raw string "\n" stays as two characters, and the JSON parser turns it into the line
  // break. A real line break inside a JSON string would not parse.
  const std::string json = R"({"type":"paragraph [!TABLE]","text":"Атау\n| А | Б |\n| 1 | 2 |\n| 3 | 4 |"})";
  struct Case {
    bool dark;
    bool flat;
    std::optional<QRgb> headerFill;
    std::optional<QRgb> stripeFill;
    QRgb border;
    QRgb grid;
  };
  // The colours are written alpha first: 0x1A111827 is a dark tone at 26/255, about 10 percent.
  // Flat drops the header and stripe fills but keeps the lines. Border and grid agree except when
  // the card is both dark and flat, where the grid turns white and the border keeps the light
  // theme's colour.
  const std::vector<Case> cases = {
      {false, false, 0x08111827, 0x03F3F4F6, 0x1A111827, 0x1A111827},
      {true, false, 0x0DFFFFFF, 0x05FFFFFF, 0x24FFFFFF, 0x24FFFFFF},
      {false, true, std::nullopt, std::nullopt, 0x1A111827, 0x1A111827},
      {true, true, std::nullopt, std::nullopt, 0x1A111827, 0x24FFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dark " << c.dark << " flat " << c.flat);
    const RichTextSegmentModel model = modelOf(json, c.dark);
    const maralen::TableCard card = maralen::tableCardOf(model, model.baseTextStyle(), c.flat);
    // This stops the test at once if there is no card, before the optional sizes further down are
    // read.
    ASSERT_FALSE(card.isEmpty());
    EXPECT_EQ(card.table.title, QStringLiteral("Атау"));
    // The caption line is taken out as the title, and the header counts as a row beside the two
    // body rows.
    EXPECT_EQ(card.table.rows.size(), 3u);
    EXPECT_EQ(card.headerFill, c.headerFill);
    EXPECT_EQ(card.stripeFill, c.stripeFill);
    EXPECT_EQ(card.border, c.border);
    EXPECT_EQ(card.gridColor, c.grid);
    EXPECT_EQ(card.fill.has_value(), !c.flat);
    EXPECT_EQ(card.headerStyle.fontWeight, 700);
    // The 20 is the font size that modelOf leaves at its default. The cells come to 16.25 and the
    // caption to 17, so a new default would break these two lines.
    EXPECT_DOUBLE_EQ(*card.headerStyle.fontSize, 20 * 0.8125);
    EXPECT_DOUBLE_EQ(*card.captionStyle.fontSize, 20 * 0.85);
    EXPECT_EQ(card.captionStyle.fontWeight, 600);
    // The light card has its own near-black, although modelOf sets the text colour to pure black.
    EXPECT_EQ(card.bodyStyle.color, c.dark ? 0xFFFFFFFFu : 0xFF111827u);
  }
  // The light card's white fill sinks toward the page; the dark one's
  // toward the dark page.
  EXPECT_EQ(*maralen::tableCardOf(modelOf(json), {}, false).fill, 0xFFFFFFFFu);
  EXPECT_EQ(*maralen::tableCardOf(modelOf(json, true), {}, false).fill,
            RichTextSegmentModel::mixColors(0xFF111827, 0xFFFFFFFF, 0.14));

  // No bar or tab lines, or nothing but empty cells: nothing to draw.
  for (const char* text : {"жай мәтін", "| | |\\n| | |", ""}) {
    // The text is pasted between the quotes of a JSON string, so the bars case writes a doubled
    // backslash to leave "\n" for the JSON parser.
    const RichTextSegmentModel model =
        modelOf(std::string(R"({"type":"paragraph [!TABLE]","text":")") + text + R"("})");
    // A caption alone is not enough for a card, and neither are rows in which no cell holds
    // anything.
    EXPECT_TRUE(maralen::tableCardOf(model, model.baseTextStyle(), false).isEmpty()) << text;
  }

  // Cells and caption pass through the segment's transform.
  maralen::RichTextOptions options;
  // The transform is handed over when the model is built, and tableCardOf takes it from the model:
  // the caption "Атау" has to come out in capitals.
  options.textTransform = [](const QString& text) { return text.toUpper(); };
  const RichTextSegmentModel upper(maralen::Segment::fromJson(maralen::Json::parse(json)), RichTextSettings{}, options);
  const maralen::TableCard card = maralen::tableCardOf(upper, upper.baseTextStyle(), false);
  EXPECT_EQ(card.table.title, QStringLiteral("АТАУ"));
  EXPECT_EQ(card.table.rows[0], (QStringList{QStringLiteral("А"), QStringLiteral("Б")}));
}
