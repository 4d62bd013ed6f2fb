// Tables from documents: text tables (pipe and tab) and table segments
// (structured rows, HTML, markdown). Neither reader throws, both give the
// same result twice, rows come out rectangular with clean cells, a text
// table's cells hold no bar, tab or line break, a table segment keeps no
// empty row, and no reader shows more text than it was given.
//
// Input: one byte choosing the road, the rest the text (for structured
// rows, lines of tab-separated cells).
#include "documents/table_segment_model.h"
#include "documents/text_table_parser.h"
#include "fuzz_support.h"

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

qsizetype visibleLength(const QString& text) {
  qsizetype n = 0;
  for (QChar c : text)
    if (!c.isSpace()) ++n;
  return n;
}

std::string showRows(const TableRows& rows) {
  std::string out;
  for (const QStringList& row : rows) out += fuzz::show(row) + "\n";
  return out;
}

// Every row as wide as the first, every cell as the cleaning leaves it.
void checkRows(const TableRows& rows, const QString& input) {
  qsizetype shown = 0;
  for (const QStringList& row : rows) {
    FUZZ_CHECK(row.size() == rows.front().size() && !row.isEmpty(),
               "ragged rows\n" + showRows(rows) + "for " + show(input));
    for (const QString& cell : row) {
      FUZZ_CHECK(cell == cell.simplified(), "an uncleaned cell " + show(cell) + "\nfor " + show(input));
      shown += visibleLength(cell);
    }
  }
  FUZZ_CHECK(shown <= visibleLength(input), "shows " + std::to_string(shown) + " characters of " +
                                                std::to_string(visibleLength(input)) + "\n" + showRows(rows) + "for " +
                                                show(input));
}

void checkTextTable(const QString& text) {
  ParsedTable first;
  ParsedTable second;
  try {
    first = text_table_parser::parseTableFromText(text);
    second = text_table_parser::parseTableFromText(text);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the text table reader never throws", std::string(error.what()) + "\n" + show(text));
  }
  FUZZ_CHECK(first == second, "two reads differ\n" + show(text));
  checkRows(first.rows, text);
  if (!first.rows.empty())
    FUZZ_CHECK(text_table_parser::resolveTargetColumnCount(first.rows) == first.rows.front().size(),
               "rows not at the target count\n" + showRows(first.rows));
  for (const QStringList& row : first.rows)
    for (const QString& cell : row)
      for (QChar c : {QChar(u'|'), QChar(u'\t'), QChar(u'\n'), QChar(0x2502), QChar(0x2223), QChar(0x00A6)})
        FUZZ_CHECK(!cell.contains(c), "a cell holds a separator " + show(cell) + "\nfor " + show(text));
  if (first.title) {
    FUZZ_CHECK(!first.title->isEmpty() && *first.title == first.title->simplified(), "caption " + show(*first.title));
    FUZZ_CHECK(visibleLength(*first.title) <= visibleLength(text), "caption " + show(*first.title));
  }
}

void checkTableSegment(uint8_t road, const QString& text) {
  Segment segment;
  segment.type = QStringLiteral("table");
  switch (road % 3) {
    case 0: segment.text = text; break;
    case 1: segment.html = text; break;
    default: {
      QList<QStringList> data;
      for (const QString& line : text.split(QLatin1Char('\n'))) data.append(line.split(QLatin1Char('\t')));
      segment.data = data;
      break;
    }
  }
  TableRows first;
  TableRows second;
  try {
    first = table_segment_model::resolveRows(segment);
    second = table_segment_model::resolveRows(segment);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the table rows never throw", std::string(error.what()) + "\n" + show(text));
  }
  FUZZ_CHECK(first == second, "two resolutions differ\n" + show(text));
  checkRows(first, text);
  for (const QStringList& row : first) {
    bool filled = false;
    for (const QString& cell : row) filled = filled || !cell.isEmpty();
    FUZZ_CHECK(filled, "an empty row\n" + showRows(first) + "for " + show(text));
  }
  FUZZ_CHECK(first.empty() == (table_segment_model::scoreRows(first) == -100000), "score of " + showRows(first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const uint8_t road = size ? data[0] : 0;
  const QString text = fuzz::textOf(data + std::min<size_t>(size, 1), size - std::min<size_t>(size, 1));
  if (road & 0x80)
    checkTableSegment(road, text);
  else
    checkTextTable(text);
  return 0;
}
