#pragma once

#include "documents/rich_text_segment_model.h"
#include "documents/text_style.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace maralen {

using TableRows = std::vector<QStringList>;

// A table written in plain text: its caption (the lines before it) and its
// rows, the first being the header. Every row has the target column count.
struct ParsedTable {
  std::optional<QString> title;
  TableRows rows;
  bool operator==(const ParsedTable&) const = default;
};

// Reads tables written with vertical bars (markdown tables too) or with
// tabs, as pasted from a spreadsheet. Rows that wrapped onto further lines
// are joined back; a row longer than the most common length keeps the rest
// in its last cell.
namespace text_table_parser {

ParsedTable parseTableFromText(const QString& text);
ParsedTable parsePipeTable(const QStringList& lines);
ParsedTable parseTabTable(const QStringList& lines);

// Box-drawing bars become "|"; trimmed.
QString normalizeTableLine(const QString& line);
// Every run of white space one space, trimmed.
QString normalizeTableCellText(const QString& text);
QStringList splitTableRowPreserveEmpty(const QString& row);
QStringList splitTabRow(const QString& row);
bool isMarkdownAlignmentRow(const QString& row);
ParsedTable finalizeParsedRows(const QStringList& captionLines, TableRows rows);
// The most common cell count; the first seen among equals.
int resolveTargetColumnCount(const TableRows& rows);
TableRows normalizeTableRows(TableRows rows, int columns);

}  // namespace text_table_parser

// The card a TABLE-tagged text segment shows in place of a callout.
struct TableCard {
  ParsedTable table;  // texts transformed
  TextStyle captionStyle;
  TextStyle headerStyle;
  TextStyle bodyStyle;
  QRgb gridColor = 0;
  std::optional<QRgb> fill;
  QRgb border = 0;
  std::optional<QRgb> headerFill;
  std::optional<QRgb> stripeFill;  // the first, third, ... body rows
  double radius = 16;
  EdgeInsets margin{0, 12, 0, 12};
  EdgeInsets captionPadding{14, 12, 14, 8};
  EdgeInsets tablePadding{8, 0, 8, 8};
  double cellPadding = 10;
  Qt::LayoutDirection direction = Qt::LeftToRight;

  bool isEmpty() const { return table.rows.empty(); }
};

// The table card of the segment's text; empty (drawn as nothing) when the
// text holds no table rows.
TableCard tableCardOf(const RichTextSegmentModel& model, const TextStyle& segmentStyle, bool flatLayout);

}  // namespace maralen
