/*
 * Rebuilds a table's rows from a segment that may hold them as structured data, HTML or markdown,
 * and picks the grid's colours and text styles. resolveRows reads each form and passes it through
 * normalizeRows, which undoes flattening and squares the rows, then keeps the candidate that
 * scoreRows rates highest. lookOf transforms the winning texts and adds the look derived from the
 * settings. The functions share no state, and a form without readable rows yields an empty list,
 * so the other forms still count.
 */
#include "documents/table_segment_model.h"

#include "documents/html_fragment.h"
#include "documents/rich_text_segment_model.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace maralen {

namespace table_segment_model {

namespace {

bool isBlank(const QString& text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

QString withoutWhitespace(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text)
    if (!c.isSpace()) out.append(c);
  return out;
}

bool hasNonBlankCell(const QStringList& row) {
  return std::any_of(row.cbegin(), row.cend(), [](const QString& cell) { return !isBlank(cell); });
}

// Searches depth first, so an outer table is found before one nested in it. The pointer refers
// into nodes and is valid only while they live.
const HtmlNode* firstElement(const std::vector<HtmlNode>& nodes, QStringView tag) {
  for (const HtmlNode& node : nodes) {
    if (!node.isElement()) continue;
    if (node.tag == tag) return &node;
    if (const HtmlNode* found = firstElement(node.children, tag)) return found;
  }
  return nullptr;
}

void collectRows(const std::vector<HtmlNode>& nodes, TableRows& rows) {
  for (const HtmlNode& node : nodes) {
    if (!node.isElement()) continue;
    if (node.tag == QLatin1String("tr")) {
      QStringList cells;
      for (const HtmlNode& cell : node.children) {
        if (cell.isElement() && (cell.tag == QLatin1String("td") || cell.tag == QLatin1String("th")))
          cells.append(sanitizeCell(htmlTextContent(cell.children)));
      }
      // A tr without cells adds nothing. Rows may still differ in width here; normalizeRows pads
      // them.
      if (!cells.isEmpty()) rows.push_back(std::move(cells));
    }
    // Rows of a table inside a cell follow in document order.
    collectRows(node.children, rows);
  }
}

}  // namespace

QString sanitizeCell(const QString& cell) {
  return cell.simplified();
}

// ":?-+:?" once the white space is gone, as a markdown separator cell.
bool isDividerCell(const QString& cell) {
  const QString compact = withoutWhitespace(cell);
  qsizetype from = 0;
  qsizetype to = compact.size();
  if (from < to && compact.at(from) == QLatin1Char(':')) ++from;
  // Testing to > from keeps a lone ":" from being counted at both ends. ":--:" leaves "--" and
  // passes, while ":" and "::" leave nothing and fail.
  if (to > from && compact.at(to - 1) == QLatin1Char(':')) --to;
  if (from >= to) return false;
  for (qsizetype i = from; i < to; ++i)
    if (compact.at(i) != QLatin1Char('-')) return false;
  return true;
}

bool isDividerRow(const QStringList& row) {
  return !row.isEmpty() && std::all_of(row.cbegin(), row.cend(), isDividerCell);
}

// A flattened table shows its width in its separator: A, B, blank, ---, ---, blank, 1, 2 has a run
// of two dividers, so two columns. Without such a run the cells before the first blank are
// counted, so A, B, blank, 1, 2 also gives two. A result of 0 or 1 tells the caller that no usable
// width was found.
int inferColumnCountFromCells(const QStringList& cells) {
  int run = 0;
  int longest = 0;
  for (const QString& cell : cells) {
    if (withoutWhitespace(cell).isEmpty()) continue;  // a blank cell keeps the run
    if (isDividerCell(cell)) {
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  if (longest >= 2) return longest;
  const auto firstBlank =
      std::find_if(cells.cbegin(), cells.cend(), [](const QString& cell) { return withoutWhitespace(cell).isEmpty(); });
  if (firstBlank != cells.cend() && firstBlank - cells.cbegin() > 1) return int(firstBlank - cells.cbegin());
  return longest;
}

TableRows recoverFlattenedRowsFromCells(const QStringList& input) {
  if (input.isEmpty()) return {};
  QStringList cells;
  cells.reserve(input.size());
  for (const QString& cell : input) cells.append(sanitizeCell(cell));
  if (!cells.isEmpty() && cells.first().isEmpty()) cells.removeFirst();
  if (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
  const int columns = inferColumnCountFromCells(cells);
  if (columns <= 1) return {};
  // Dividers can go only now, since the column count is read from them.
  cells.erase(std::remove_if(cells.begin(), cells.end(), isDividerCell), cells.end());
  if (cells.isEmpty()) return {};
  QStringList filled;
  for (const QString& cell : cells)
    if (!isBlank(cell)) filled.append(cell);
  // Blanks left between the joined rows are dropped if the remaining cells fill whole rows: A, B,
  // blank, blank, 1, 2 becomes four cells, two rows of two. With A, B, blank, blank, 1 the three
  // filled cells don't divide by two, so the blanks stay to hold positions and the last row is
  // padded.
  const QStringList& used = filled.size() % columns == 0 ? filled : cells;
  if (used.size() < columns) return {};
  TableRows rows;
  for (qsizetype at = 0; at < used.size(); at += columns) {
    QStringList row = used.mid(at, columns);
    while (row.size() < columns) row.append(QString());
    rows.push_back(std::move(row));
  }
  return rows;
}

TableRows parseMarkdownTable(const QString& text) {
  if (isBlank(text)) return {};
  QStringList lines;
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (!line.isEmpty() && line.contains(QLatin1Char('|'))) lines.append(line);
  }
  if (lines.size() < 2) {
    // The whole table on one line: its cells one after the other.
    QStringList cells = text.trimmed().split(QLatin1Char('|'));
    for (QString& cell : cells) cell = sanitizeCell(cell);
    if (!cells.isEmpty() && cells.first().isEmpty()) cells.removeFirst();
    if (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
    return recoverFlattenedRowsFromCells(cells);
  }
  TableRows rows;
  for (const QString& line : lines) {
    QString body = line.trimmed();
    // Only one bar goes from each end, so an empty outer cell survives: "||5|" gives a blank cell
    // and 5.
    if (body.startsWith(QLatin1Char('|'))) body.remove(0, 1);
    if (body.endsWith(QLatin1Char('|'))) body.chop(1);
    QStringList cells = body.split(QLatin1Char('|'));
    for (QString& cell : cells) cell = sanitizeCell(cell);
    if (isDividerRow(cells)) continue;
    rows.push_back(std::move(cells));
  }
  return rows;
}

TableRows parseHtmlTable(const QString& html) {
  if (isBlank(html)) return {};
  // A parser failure counts as no rows, which lets resolveRows fall back on the data or the text.
  try {
    const std::optional<std::vector<HtmlNode>> nodes = parseHtmlFragment(html);
    if (!nodes) return {};
    const HtmlNode* table = firstElement(*nodes, u"table");
    if (!table) return {};
    TableRows rows;
    collectRows(table->children, rows);
    return rows;
  } catch (const std::exception&) {
    return {};
  }
}

TableRows normalizeRows(const TableRows& input) {
  // Blank rows go first; otherwise they would hide a table squeezed into one row from the size
  // checks below.
  TableRows rows;
  for (const QStringList& row : input)
    if (hasNonBlankCell(row)) rows.push_back(row);
  if (rows.empty()) return {};
  // Rereading has to come before sanitizeCell, which would turn the line breaks inside the cell
  // into spaces. If nothing can be rebuilt, the row stays as it is.
  if (rows.size() == 1 && rows.front().size() == 1 && rows.front().front().contains(QLatin1Char('|'))) {
    TableRows reread = parseMarkdownTable(rows.front().front());
    if (!reread.empty()) rows = std::move(reread);
  } else if (rows.size() == 1 && rows.front().size() > 1) {
    TableRows rebuilt = recoverFlattenedRowsFromCells(rows.front());
    if (!rebuilt.empty()) rows = std::move(rebuilt);
  }
  TableRows clean;
  qsizetype widest = 0;
  for (QStringList& row : rows) {
    for (QString& cell : row) cell = sanitizeCell(cell);
    // Rebuilding can bring in blank rows, so they are filtered again, before widest is measured.
    if (!std::any_of(row.cbegin(), row.cend(), [](const QString& cell) { return !cell.isEmpty(); })) continue;
    widest = std::max(widest, row.size());
    clean.push_back(std::move(row));
  }
  for (QStringList& row : clean)
    while (row.size() < widest) row.append(QString());
  return clean;
}

int scoreRows(const TableRows& rows) {
  if (rows.empty()) return -100000;
  const int r = int(rows.size());
  int c = 0;
  int filled = 0;
  int dividers = 0;
  int bars = 0;
  for (const QStringList& row : rows) {
    c = std::max(c, int(row.size()));
    for (const QString& cell : row) {
      if (!isBlank(cell)) ++filled;
      if (isDividerCell(cell)) ++dividers;
      if (cell.contains(QLatin1Char('|'))) ++bars;
    }
  }
  // A filled 2 by 2 table scores 60 + 24 + 180 + 80 + 4 = 348; the same cells left in one row
  // score 30 + 48 + 0 + 80 + 4 = 162. A leftover divider row of two cells gains 30 for the row and
  // 2 as filled cells but loses 140.
  return 30 * r + 12 * c + (r >= 2 ? 180 : 0) + (c >= 2 ? 80 : 0) + filled - 70 * dividers - 25 * bars;
}

TableRows resolveRows(const Segment& segment) {
  std::vector<TableRows> candidates;
  auto add = [&candidates](TableRows rows) {
    rows = normalizeRows(rows);
    if (!rows.empty()) candidates.push_back(std::move(rows));
  };
  if (segment.data) add(TableRows(segment.data->cbegin(), segment.data->cend()));
  const QString html = segment.html.value_or(QString());
  add(parseHtmlTable(html));
  const QString text = segment.text.value_or(QString());
  // Without text, the HTML field is read as markdown too, in case it holds bars rather than tags.
  add(parseMarkdownTable(text.isEmpty() ? html : text));
  if (candidates.empty()) return {};
  size_t best = 0;
  int bestScore = scoreRows(candidates.front());
  for (size_t i = 1; i < candidates.size(); ++i) {
    const int score = scoreRows(candidates[i]);
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  // An element of a vector is not moved implicitly on return, so without std::move the rows would
  // be copied.
  return std::move(candidates[best]);
}

bool isDarkTable(const TableSettings& settings) {
  return settings.isDarkMode || RichTextSegmentModel::relativeLuminance(settings.backgroundColor) < 0.25;
}

TableGridLook lookOf(const Segment& segment, const TableSettings& settings,
                     const std::function<QString(const QString&)>& textTransform, bool flatLayout,
                     Qt::LayoutDirection direction) {
  TableGridLook look;
  look.direction = direction;
  // The transform below runs after the choice, so it cannot change which form wins.
  look.rows = resolveRows(segment);
  if (textTransform)
    for (QStringList& row : look.rows)
      for (QString& cell : row)
        if (!cell.isEmpty()) cell = textTransform(cell);
  look.dark = isDarkTable(settings);
  const QRgb page = settings.backgroundColor;
  look.border = look.dark ? RichTextSegmentModel::withOpacity(0xFFFFFFFF, 0.16)
                          : RichTextSegmentModel::mixColors(page, 0xFF9CA3AF, 0.35);
  // In a flat layout headerFill stays unset, which differs from a transparent colour.
  if (!flatLayout)
    look.headerFill = look.dark ? RichTextSegmentModel::withOpacity(0xFFFFFFFF, 0.08)
                                : RichTextSegmentModel::mixColors(page, 0xFF000000, 0.05);
  TextStyle body;
  body.color = settings.textColor;
  body.fontSize = settings.fontSize * 0.9;
  body.lineHeight = settings.lineHeight;
  body.fontFamily = settings.textFontFamily.isEmpty() ? rich_text_faces::fallback() : settings.textFontFamily;
  body.fontWeight = 400;
  look.bodyStyle = body;
  // Copied once body is complete, so the header differs in weight alone.
  look.headerStyle = body;
  look.headerStyle.fontWeight = 700;
  return look;
}

}  // namespace table_segment_model

}  // namespace maralen
