/*
 * Turns plain text into a table and then into the styled card that shows it. parseTableFromText
 * cleans the lines and hands them to parsePipeTable or parseTabTable; both end in
 * finalizeParsedRows, which joins the caption and brings the rows to one width. tableCardOf runs
 * that parser on a segment's text, then applies the model's text transform, colours and layout
 * choice. The parsing functions keep no state between calls.
 */
#include "documents/text_table_parser.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace maralen {

namespace text_table_parser {

namespace {

bool isBlank(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// A line with "|" whose text between the bars is not empty opens a row.
bool startsRow(const QString& line) {
  if (!line.startsWith(QLatin1Char('|'))) return false;
  QString rest = line;
  // Lines of bars and spaces alone, such as "| |", give false, and parsePipeTable then appends
  // them to the row before.
  rest.remove(QLatin1Char('|'));
  return !rest.trimmed().isEmpty();
}

}  // namespace

QString normalizeTableLine(const QString& line) {
  QString out = line;
  for (QChar& c : out) {
    // The bar tests and the split below know only the ASCII bar, so these look-alikes are replaced
    // before either runs.
    if (c == QChar(0x2502) || c == QChar(0x2223) || c == QChar(0x00A6)) c = QLatin1Char('|');
  }
  return out.trimmed();
}

QString normalizeTableCellText(const QString& text) {
  return text.simplified();
}

// At most one blank part is dropped at each end, the one an outer bar creates, so empty cells
// survive: "| a | | b |" splits into five parts and gives three cells, the middle one empty. "a |
// b" has no outer bars and loses nothing.
QStringList splitTableRowPreserveEmpty(const QString& row) {
  QStringList parts = row.split(QLatin1Char('|'));
  if (!parts.isEmpty() && isBlank(parts.first())) parts.removeFirst();
  if (!parts.isEmpty() && isBlank(parts.last())) parts.removeLast();
  for (QString& part : parts) part = normalizeTableCellText(part);
  return parts;
}

QStringList splitTabRow(const QString& row) {
  QStringList parts = row.split(QLatin1Char('\t'));
  // Cells are normalised only after the split, because simplified() turns tabs into spaces and
  // would erase the cell borders.
  for (QString& part : parts) part = normalizeTableCellText(part);
  return parts;
}

bool isMarkdownAlignmentRow(const QString& row) {
  const QString text = row.trimmed();
  // The dash is required so that a row of bars and spaces alone is not taken for an alignment row.
  if (!text.contains(QLatin1Char('-'))) return false;
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
    return c == QLatin1Char('|') || c == QLatin1Char(':') || c == QLatin1Char('-') || c.isSpace();
  });
}

ParsedTable parseTableFromText(const QString& text) {
  if (text.trimmed().isEmpty()) return {};
  QString unified = text;
  unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines;
  for (const QString& raw : unified.split(QLatin1Char('\n'))) {
    QString line = normalizeTableLine(raw);
    if (!line.isEmpty()) lines.append(std::move(line));
  }
  if (lines.isEmpty()) return {};
  const bool anyBar =
      std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) { return l.contains(QLatin1Char('|')); });
  const bool anyTab =
      std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) { return l.contains(QLatin1Char('\t')); });
  // One bar anywhere decides for the pipe parser, and tabs then count as white space inside cells.
  // Text with neither also goes there and comes back as a title without rows.
  return anyBar || !anyTab ? parsePipeTable(lines) : parseTabTable(lines);
}

// The first line holding a bar opens the first row wherever the bar stands; after it only lines
// that startsRow accepts open one. `pending` gathers the current row until the next begins, so "|
// a | b" followed by "c |" is read as "| a | b c |".
ParsedTable parsePipeTable(const QStringList& lines) {
  QStringList caption;
  QStringList rowTexts;
  QString pending;
  bool inTable = false;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (!inTable) {
      if (!line.contains(QLatin1Char('|'))) {
        caption.append(line);
      } else {
        pending = line;
        inTable = true;
      }
    } else if (startsRow(line)) {
      rowTexts.append(pending);
      pending = line;
    } else {
      // A row wrapped onto the next line.
      pending += QLatin1Char(' ') + line;
    }
  }
  if (!pending.isEmpty()) rowTexts.append(pending);

  TableRows rows;
  for (const QString& rowText : rowTexts) {
    if (isMarkdownAlignmentRow(rowText)) continue;
    QStringList cells = splitTableRowPreserveEmpty(rowText);
    if (!cells.isEmpty()) rows.push_back(std::move(cells));
  }
  return finalizeParsedRows(caption, std::move(rows));
}

ParsedTable parseTabTable(const QStringList& lines) {
  QStringList caption;
  TableRows rows;
  for (const QString& line : lines) {
    if (line.trimmed().isEmpty()) continue;
    if (line.contains(QLatin1Char('\t'))) {
      rows.push_back(splitTabRow(line));
    } else if (rows.empty()) {
      caption.append(line);
    } else {
      // A cell wrapped onto the next line.
      QStringList& last = rows.back();
      if (last.isEmpty()) last.append(QString());
      last.last() = last.last() + QLatin1Char(' ') + line.simplified();
    }
  }
  return finalizeParsedRows(caption, std::move(rows));
}

ParsedTable finalizeParsedRows(const QStringList& captionLines, TableRows rows) {
  ParsedTable table;
  const QString caption = normalizeTableCellText(captionLines.join(QLatin1Char(' ')));
  if (!caption.isEmpty()) table.title = caption;
  if (rows.empty()) return table;
  // parseTabTable leaves a leading space when wrapped text joins an empty cell; this second pass
  // removes it.
  for (QStringList& row : rows)
    for (QString& cell : row) cell = normalizeTableCellText(cell);
  const int columns = resolveTargetColumnCount(rows);
  table.rows = normalizeTableRows(std::move(rows), columns);
  return table;
}

int resolveTargetColumnCount(const TableRows& rows) {
  if (rows.empty()) return 0;
  QHash<int, int> counts;
  // QHash has no fixed iteration order, so counts are compared in the order the lengths were first
  // seen. For row lengths 3, 2, 2, 3 both counts are 2 and the strict comparison keeps 3.
  std::vector<int> order;
  for (const QStringList& row : rows) {
    const int n = int(row.size());
    if (!counts.contains(n)) order.push_back(n);
    ++counts[n];
  }
  int best = order.front();
  for (int n : order)
    if (counts.value(n) > counts.value(best)) best = n;
  return best;
}

TableRows normalizeTableRows(TableRows rows, int columns) {
  if (columns <= 0) return rows;
  for (QStringList& row : rows) {
    if (row.size() > columns) {
      // With 3 columns, a row of a, b, c, d keeps a and b and joins the rest into "c d".
      QStringList rest = row.mid(columns - 1);
      row = row.mid(0, columns - 1);
      // Empty cells among the rest leave no runs of spaces behind.
      row.append(normalizeTableCellText(rest.join(QLatin1Char(' '))));
    }
    while (row.size() < columns) row.append(QString());
  }
  return rows;
}

}  // namespace text_table_parser

TableCard tableCardOf(const RichTextSegmentModel& model, const TextStyle& segmentStyle, bool flatLayout) {
  TableCard card;
  card.direction = model.resolveTextDirection();
  ParsedTable table = text_table_parser::parseTableFromText(model.segment().text.value_or(QString()));
  // A grid of nothing but empty cells says nothing: no card at all.
  const bool anyText = std::any_of(table.rows.cbegin(), table.rows.cend(), [](const QStringList& row) {
    return std::any_of(row.cbegin(), row.cend(), [](const QString& cell) { return !cell.isEmpty(); });
  });
  // The card goes back with its table still empty, so isEmpty() is true even when a caption was
  // read.
  if (!anyText) return card;
  if (table.title) table.title = model.applyTextTransform(*table.title);
  for (QStringList& row : table.rows)
    for (QString& cell : row) cell = model.applyTextTransform(cell);
  card.table = std::move(table);

  // At the fallback size of 16 the caption is 13.6 and header and body are 13.
  const double fs = segmentStyle.fontSize.value_or(16);
  card.captionStyle = segmentStyle;
  card.captionStyle.fontSize = fs * 0.85;
  card.captionStyle.fontWeight = 600;
  card.captionStyle.color = model.primaryInk();
  card.headerStyle = segmentStyle;
  card.headerStyle.fontSize = fs * 0.8125;
  card.headerStyle.fontWeight = 700;
  card.headerStyle.color = model.primaryInk();
  card.bodyStyle = segmentStyle;
  card.bodyStyle.fontSize = fs * 0.8125;
  card.bodyStyle.color = model.bodyInk();

  const bool dark = model.settings().isDarkMode;
  card.gridColor = dark ? RichTextSegmentModel::withOpacity(0xFFFFFFFF, 0.14) : 0x1A111827;
  if (flatLayout) {
    card.border = 0x1A111827;
  } else {
    card.fill = model.adaptCalloutBg(0xFFFFFFFF);
    card.border = card.gridColor;
    card.headerFill = dark ? RichTextSegmentModel::withOpacity(0xFFFFFFFF, 0.05) : 0x08111827;
    card.stripeFill = dark ? RichTextSegmentModel::withOpacity(0xFFFFFFFF, 0.02) : 0x03F3F4F6;
  }
  return card;
}

}  // namespace maralen
