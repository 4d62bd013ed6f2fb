#pragma once

#include "documents/segment_model.h"
#include "documents/text_style.h"
#include "documents/text_table_parser.h"

#include <QRgb>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <optional>

namespace maralen {

// The reading settings a table's look depends on.
struct TableSettings {
  double fontSize = 20;
  double lineHeight = 1.7;
  bool isDarkMode = false;
  QRgb backgroundColor = 0xFFFFFFFF;
  QRgb textColor = 0xFF000000;
  QString textFontFamily;
  bool operator==(const TableSettings&) const = default;
};

// What a table segment shows: the best of the rows found in its data, its
// HTML and its markdown text, and the grid's colours and styles.
struct TableGridLook {
  TableRows rows;  // the header first; texts transformed
  QRgb border = 0;
  std::optional<QRgb> headerFill;
  TextStyle headerStyle;
  TextStyle bodyStyle;
  double cellPadding = 8;
  double radius = 8;
  double verticalMargin = 12;
  bool dark = false;
  Qt::LayoutDirection direction = Qt::LeftToRight;

  bool isEmpty() const { return rows.empty(); }
};

// Table content arrives as structured rows, an HTML table or a markdown
// table, often damaged: flattened onto one line, or a whole table in one
// cell. Each form is rebuilt into rows, the candidates are scored, and the
// best one wins.
namespace table_segment_model {

// Candidates from data, HTML and text, each normalised, in that order; the
// highest score wins, the earlier on a tie. None: no rows.
TableRows resolveRows(const Segment& segment);
int scoreRows(const TableRows& rows);
TableRows normalizeRows(const TableRows& rows);
TableRows parseHtmlTable(const QString& html);
TableRows parseMarkdownTable(const QString& text);
TableRows recoverFlattenedRowsFromCells(const QStringList& cells);
int inferColumnCountFromCells(const QStringList& cells);
bool isDividerCell(const QString& cell);
bool isDividerRow(const QStringList& row);
QString sanitizeCell(const QString& cell);

// Dark when dark mode is on or the page is darker than luminance 0.25.
bool isDarkTable(const TableSettings& settings);
TableGridLook lookOf(const Segment& segment, const TableSettings& settings,
                     const std::function<QString(const QString&)>& textTransform, bool flatLayout,
                     Qt::LayoutDirection direction);

}  // namespace table_segment_model

}  // namespace maralen
