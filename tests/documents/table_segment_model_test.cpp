// Table segments: rows rebuilt from data, HTML and markdown (flattened,
// one-cell and separator forms included), the scores that choose among
// them, and the grid's dark rule and colours.
#include "documents/table_segment_model.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using maralen::Json;
using maralen::Segment;
using maralen::TableRows;
using maralen::TableSettings;
namespace table = maralen::table_segment_model;

namespace {

// Rows are separated by semicolons and cells by commas, so neither can occur inside an expected
// cell. Empty cells are kept: "d,," is a row of three.
TableRows rowsOf(const QString& written) {
  TableRows rows;
  // Splitting an empty string would give one row with one empty cell, whereas the cases use it to
  // mean no rows at all.
  if (written.isEmpty()) return rows;
  for (const QString& row : written.split(QLatin1Char(';'))) rows.push_back(row.split(QLatin1Char(',')));
  return rows;
}

Segment segmentOf(const std::string& json) {
  return Segment::fromJson(Json::parse(json));
}

}  // namespace

// Each case goes through resolveRows, which picks among the candidates built from data, HTML and
// markdown. An expected empty string means that no candidate had a filled cell.
TEST(TableSegmentModel, ResolvesRowsFromEveryForm) {
  struct Case {
    const char* name;
    std::string json;
    QString rows;
  };
  // In the flattened forms the column count is worked out from the cells. Two dividers in a row
  // mean two columns, so A, B, 1, 2 fold into two rows. Without dividers the blank after a, b, c
  // gives three columns, and the six filled cells make two full rows once the blank is dropped.
  // Where data and HTML are both full two-by-two grids they tie, and data is kept. Within an HTML
  // cell, <br> adds no space, so "2<br>3" reads as 23.
  const std::vector<Case> cases = {
      {"data: a header and two body rows", R"({"type":"table","data":[["Аты","Жасы"],["Абай","59"],["Шәкәрім","73"]]})",
       QStringLiteral("Аты,Жасы;Абай,59;Шәкәрім,73")},
      {"ragged data is padded; an all-blank row disappears",
       R"({"type":"table","data":[["a","b","c"],[" ",""],["d"]]})", QStringLiteral("a,b,c;d,,")},
      {"markdown with a separator of hyphens and colons",
       R"({"type":"table","text":"| A | B |\n| :-- | --: |\n| 1 | 2 |"})", QStringLiteral("A,B;1,2")},
      {"markdown flattened onto one line: the separators give two columns",
       R"({"type":"table","text":"| A | B | --- | --- | 1 | 2 |"})", QStringLiteral("A,B;1,2")},
      {"one line without separators, a blank cell after three", R"({"type":"table","text":"a | b | c | | d | e | f"})",
       QStringLiteral("a,b,c;d,e,f")},
      {"data and an equal HTML table: data wins",
       R"({"type":"table","data":[["x","y"],["1","2"]],"html":"<table><tr><td>p</td><td>q</td></tr><tr><td>3</td><td>4</td></tr></table>"})",
       QStringLiteral("x,y;1,2")},
      {"HTML beats a poorer data candidate",
       R"({"type":"table","data":[["solo"]],"html":"<table><tr><th>A</th><th>B</th></tr><tr><td> 1 </td><td>2<br>3</td></tr></table>"})",
       QStringLiteral("A,B;1,23")},
      {"one cell holding a pipe table is read again",
       R"({"type":"table","data":[["| a | b |\n|---|---|\n| 1 | 2 |"]]})", QStringLiteral("a,b;1,2")},
      {"one data row of many cells is a flattened table",
       R"({"type":"table","data":[["h1","h2","---","---","v1","v2"]]})", QStringLiteral("h1,h2;v1,v2")},
      {"markdown in html when there is no text", R"({"type":"table","html":"| a | b |\n| 1 | 2 |"})",
       QStringLiteral("a,b;1,2")},
      {"HTML without a table and rows without cells give nothing",
       R"({"type":"table","html":"<p>жоқ</p><table><tr></tr></table>"})", QString()},
      {"every candidate empty", R"({"type":"table","text":"  ","data":[[""," "]]})", QString()},
      {"stray pipes", R"({"type":"table","text":"||||"})", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table::resolveRows(segmentOf(c.json)), rowsOf(c.rows));
  }
}

TEST(TableSegmentModel, ScoresAndRebuildsFlattenedCells) {
  struct Case {
    QString rows;
    int score;
  };
  // Each row is worth 30, each column 12 and each filled cell 1. The 80 appears once there are two
  // columns, even in a single row, and the 180 only with two rows. The penalties push down grids
  // whose cells still hold dividers or bars, meaning markup that has not been split. No rows at
  // all scores far below any real grid here, so an empty candidate cannot win against them.
  const std::vector<Case> cases = {
      {QString(), -100000},
      // 30 + 12 + 1 filled.
      {QStringLiteral("x"), 43},
      // 60 + 24 + 180 + 80 + 4.
      {QStringLiteral("a,b;c,d"), 348},
      // 60 + 24 + 180 + 80 + 4 filled - 140 dividers.
      {QStringLiteral("a,b;---,:-:"), 208},
      // 30 + 24 + 80 + 2 filled - 25 for the bar.
      {QStringLiteral("a|b,c"), 111},
  };
  for (const Case& c : cases) EXPECT_EQ(table::scoreRows(rowsOf(c.rows)), c.score) << c.rows.toStdString();

  struct Count {
    QString cells;
    int columns;
  };
  // Dividers are looked at first: a run of three gives three columns whatever precedes it. Without
  // them, the cells before the first blank count, but one cell alone is not taken as a row, and
  // the answer is 0 for unknown.
  const std::vector<Count> counts = {
      {QStringLiteral("a,b,---,---,---,c"), 3},  // the longest divider run
      {QStringLiteral("a,b,c, ,d"), 3},          // cells before the first blank
      {QStringLiteral("a, ,b"), 0},              // one cell before it: the run
      {QStringLiteral("---,a,b"), 1},
  };
  for (const Count& c : counts)
    EXPECT_EQ(table::inferColumnCountFromCells(c.cells.split(QLatin1Char(','))), c.columns) << c.cells.toStdString();

  // Blank cells left in when the filled ones do not fill whole rows.
  EXPECT_EQ(table::recoverFlattenedRowsFromCells(QStringLiteral("a,b,c, ,d,e").split(QLatin1Char(','))),
            rowsOf(QStringLiteral("a,b,c;,d,e")));
  // Four filled cells do not divide by three, so the blank keeps its place and the five cells are
  // cut as a, b, c and blank, d; the last row is then padded to three. Dropping the blank would
  // have moved "d" into the first column.
  EXPECT_EQ(table::recoverFlattenedRowsFromCells(QStringLiteral("a,b,c, ,d").split(QLatin1Char(','))),
            rowsOf(QStringLiteral("a,b,c;,d,")));
  EXPECT_TRUE(table::recoverFlattenedRowsFromCells({}).empty());
  EXPECT_TRUE(table::isDividerCell(QStringLiteral(" : -- : ")));
  // A divider needs at least one hyphen; colons alone are ordinary text.
  EXPECT_FALSE(table::isDividerCell(QStringLiteral("::")));
  EXPECT_FALSE(table::isDividerCell(QStringLiteral(" ")));
  EXPECT_EQ(table::sanitizeCell(QStringLiteral("  a \n\t b ")), QStringLiteral("a b"));
}

TEST(TableSegmentModel, DarkRuleColoursAndStyles) {
  const Segment segment = segmentOf(R"({"type":"table","data":[["А","Б"],["1","2"]]})");
  struct Case {
    const char* name;
    bool darkMode;
    QRgb background;
    bool flat;
    bool dark;
    QRgb border;
    std::optional<QRgb> header;
  };
  // The colours are written alpha first, so 0x29FFFFFF is white at 41/255, about 16 percent, and
  // 0x14FFFFFF at 20/255, about 8 percent. Dark tables thus let the page show through, while light
  // ones expect an opaque mix with the page colour. The third case is dark through its background
  // alone, with the mode switched off.
  const std::vector<Case> cases = {
      {"light page", false, 0xFFFFFFFF, false, false,
       maralen::RichTextSegmentModel::mixColors(0xFFFFFFFF, 0xFF9CA3AF, 0.35),
       maralen::RichTextSegmentModel::mixColors(0xFFFFFFFF, 0xFF000000, 0.05)},
      {"dark mode", true, 0xFF111827, false, true, 0x29FFFFFF, 0x14FFFFFF},
      {"a dark page without dark mode", false, 0xFF3A3A3A, false, true, 0x29FFFFFF, 0x14FFFFFF},
      {"flat: no header fill", false, 0xFFFFFFFF, true, false,
       maralen::RichTextSegmentModel::mixColors(0xFFFFFFFF, 0xFF9CA3AF, 0.35), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSettings settings;
    settings.isDarkMode = c.darkMode;
    settings.backgroundColor = c.background;
    settings.fontSize = 20;
    settings.lineHeight = 1.6;
    // The text colour follows the mode and not the background, so the dark page without dark mode
    // has black text here and isDarkTable must still say dark.
    settings.textColor = c.darkMode ? 0xFFFFFFFF : 0xFF000000;
    EXPECT_EQ(table::isDarkTable(settings), c.dark);
    const maralen::TableGridLook look = table::lookOf(segment, settings, {}, c.flat, Qt::LeftToRight);
    EXPECT_EQ(look.border, c.border);
    EXPECT_EQ(look.headerFill, c.header);
    // The header stays bold in the flat case too; flat takes away only its fill, and the border is
    // unchanged.
    EXPECT_EQ(look.headerStyle.fontWeight, 700);
    EXPECT_EQ(look.bodyStyle.fontWeight, 400);
    // A font size of 20 comes out as 18, so cells are set smaller than the page text, while the
    // line height passes through as it is.
    EXPECT_DOUBLE_EQ(*look.bodyStyle.fontSize, 18);
    EXPECT_DOUBLE_EQ(*look.bodyStyle.lineHeight, 1.6);
    EXPECT_EQ(look.bodyStyle.color, settings.textColor);
  }
  // The transform reaches every non-empty cell, and only those.
  int calls = 0;
  // The lambda counts by reference, so the total also shows a cell that is transformed twice.
  const auto transform = [&calls](const QString& text) {
    ++calls;
    return text + QStringLiteral("!");
  };
  const maralen::TableGridLook look = table::lookOf(segmentOf(R"({"type":"table","data":[["a",""],["b","c"]]})"), {},
                                                    transform, false, Qt::RightToLeft);
  // The empty cell has to stay empty: had it been passed to the transform, it would read "!".
  // Three of the four cells hold text, hence the three calls.
  EXPECT_EQ(look.rows, rowsOf(QStringLiteral("a!,;b!,c!")));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(look.direction, Qt::RightToLeft);
}
