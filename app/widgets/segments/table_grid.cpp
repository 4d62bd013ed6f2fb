/*
 * Measures, lays out and paints a grid of text cells, and wraps it in an area that scrolls
 * sideways. layOut() turns the rows into cells with natural sizes; setAvailableWidth() derives
 * column widths, row heights and the total size from them and resizes the widget; paintEvent()
 * draws from those stored results. A settings signal or a font change runs layOut() again for the
 * last available width. sizeFor() answers for a trial width without touching the stored sizes,
 * which is how TableGridScroller finds its height before it is resized.
 */
#include "widgets/segments/table_grid.h"

#include "controllers/settings_controller.h"
#include "widgets/text_span_layout.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <memory>

namespace maralen {

// A cell is measured with its font's metrics; a text layout is made only
// for a cell that wraps, or when the cell is first painted: a long table
// then costs a shaping pass per cell and no layout objects.
struct TableGrid::Cell {
  QString shown;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  std::optional<TextStyle> style;
  QSizeF natural;  // on one line
  // The height at the current column width, stored by setAvailableWidth() so that paintEvent() can
  // centre the text without measuring it again.
  double textHeight = 0;
  std::unique_ptr<TextSpanLayout> layout;

  // Content, font and direction are set on the first call only, and a different `base` later has
  // no effect. A font change therefore has to go through layOut(), which discards the cells and
  // their layouts.
  TextSpanLayout& layoutFor(const QFont& base) {
    if (!layout) {
      layout = std::make_unique<TextSpanLayout>();
      layout->setContent(TextSpan::plain(shown, style), base);
      TextLayoutOptions options;
      options.alignment = Qt::AlignLeading;
      layout->setOptions(options);
      layout->setDirection(direction);
    }
    return *layout;
  }
  // A cell that fits on one line keeps its natural height.
  double heightAt(double width, const QFont& base) {
    // The half pixel forgives rounding: at a width of 100, a natural width of 100.4 still counts
    // as one line, while 100.6 goes to a layout.
    if (width + 0.5 >= natural.width()) return std::ceil(natural.height());
    return std::ceil(layoutFor(base).sizeForWidth(width).height());
  }
};

TableGrid::TableGrid(Look look, SettingsController* settings, QWidget* parent)
    : QWidget(parent), look_(std::move(look)), settings_(settings) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  attachSettings();
  layOut();
}

// Defined here because destroying cells_ needs the full Cell, which the header only declares.
TableGrid::~TableGrid() = default;

void TableGrid::setSettings(SettingsController* settings) {
  settings_ = settings;
  attachSettings();
  layOut();
}

void TableGrid::attachSettings() {
  // Without dropping the old connections, a replaced controller would go on triggering layouts,
  // and attaching the same one twice would lay out twice per signal.
  if (settingsConnection_) disconnect(settingsConnection_);
  if (lookConnection_) disconnect(lookConnection_);
  SettingsController* controller = settings_ ? settings_.data() : SettingsController::existing();
  if (!controller) return;
  // The cells' texts follow the script, their measures the reading look.
  settingsConnection_ = connect(controller, &SettingsController::scriptChanged, this, [this] { layOut(); });
  lookConnection_ = connect(controller, &SettingsController::readingLookChanged, this, [this] { layOut(); });
}

QString TableGrid::shownText(int row, int column) const {
  if (row < 0 || size_t(row) >= cells_.size() || column < 0 || size_t(column) >= cells_[size_t(row)].size()) return {};
  return cells_[size_t(row)][size_t(column)].shown;
}

void TableGrid::layOut() {
  const SettingsController* controller = settings_ ? settings_.data() : SettingsController::existing();
  const bool toteOn = controller && controller->useToteScript();
  const double pad = look_.cellPadding;
  size_t columns = 0;
  // The longest row sets the column count, and shorter rows are filled up with empty cells: rows
  // of 3, 2 and 4 texts give 4 columns.
  for (const QStringList& row : look_.rows) columns = std::max(columns, size_t(row.size()));

  cells_.clear();
  cells_.resize(look_.rows.size());
  // Padding alone is the least a column can have, so with a padding of 8 a column of empty cells
  // is still 16 wide.
  columnWidths_.assign(columns, 2 * pad);
  // One line's height and the metrics per style and script.
  struct Measure {
    QFontMetricsF metrics;
    double lineHeight;
    // Tables repeat their values (units, dates, yes and no): each text is
    // shaped once.
    QHash<QString, double> widths;
  };
  // Indexed by header and tote script. The resolved style follows from these same two choices, so
  // one slot can serve all the cells that share them.
  std::optional<Measure> measures[2][2];
  const QFont base = font();
  auto measureOf = [&](bool header, bool tote, const std::optional<TextStyle>& style) -> Measure& {
    std::optional<Measure>& slot = measures[header][tote];
    if (!slot) {
      TextSpanLayout sample;
      sample.setContent(TextSpan::plain(tote ? QStringLiteral("ا") : QStringLiteral("A"), style), base);
      slot.emplace(Measure{QFontMetricsF(TextSpanLayout::fontFor(style.value_or(TextStyle{}), base)),
                           sample.naturalSize().height(),
                           {}});
    }
    return *slot;
  };
  for (size_t r = 0; r < look_.rows.size(); ++r) {
    const TextStyle& style = r == 0 ? look_.headerStyle : look_.bodyStyle;
    std::vector<Cell>& cells = cells_[r];
    cells.resize(columns);
    for (size_t c = 0; c < columns; ++c) {
      Cell& cell = cells[c];
      const QString text = c < size_t(look_.rows[r].size()) ? look_.rows[r][qsizetype(c)] : QString();
      cell.shown = ToteText::transformText(text, toteOn);
      // Tested on the converted text, since that is what gets drawn: the answer picks the cell's
      // direction, style and measure slot.
      const bool tote = ToteTextTransformer::containsToteScript(cell.shown);
      cell.direction = tote ? Qt::RightToLeft : look_.direction;
      cell.style = ToteText::resolveTextStyle(style, tote);
      Measure& measure = measureOf(r == 0, tote, cell.style);
      // horizontalAdvance() treats its text as a single line, so a cell with line breaks needs a
      // layout to find its widest line and full height.
      if (cell.shown.contains(QLatin1Char('\n'))) {
        cell.natural = cell.layoutFor(base).naturalSize();
      } else {
        auto known = measure.widths.constFind(cell.shown);
        if (known == measure.widths.constEnd())
          known = measure.widths.insert(cell.shown, measure.metrics.horizontalAdvance(cell.shown));
        cell.natural = QSizeF(*known, measure.lineHeight);
      }
      const double natural = std::ceil(cell.natural.width());
      // With a padding of 8, a text 99.3 wide is rounded up to 100 and asks for 116. One 500 wide
      // asks for 516, is held at 420 and wraps in the remaining 404.
      columnWidths_[c] = std::max(columnWidths_[c], std::min(kMaxColumnWidth, natural + 2 * pad));
    }
  }
  // Kept apart from columnWidths_, which setAvailableWidth() overwrites with widened values.
  // Widening starts from these each time, so the columns can shrink back when the space does.
  naturalWidths_ = columnWidths_;
  const double available = available_;
  // Without this reset, the early return in setAvailableWidth() would keep row heights and a size
  // that belong to the old cells.
  available_ = -1;  // lays out again
  setAvailableWidth(available);
}

std::vector<double> TableGrid::columnWidths(double available) const {
  std::vector<double> widths = naturalWidths_;
  if (widths.empty()) return widths;
  const QSize natural = sizeOf(widths, {});
  const double extra = available - natural.width();
  // Each column gets the same whole number of pixels. Three columns of 100 with outer lines take
  // 304; given 309, the extra 5 adds 1 to each, and the last 2 pixels stay unused. With too little
  // space the natural widths stand and the scroller takes over.
  if (extra > 0)
    for (double& w : widths) w += std::floor(extra / double(widths.size()));
  return widths;
}

std::vector<double> TableGrid::rowHeights(const std::vector<double>& columns) const {
  const double pad = look_.cellPadding;
  std::vector<double> heights(cells_.size(), 2 * pad);
  for (size_t r = 0; r < cells_.size(); ++r) {
    for (size_t c = 0; c < columns.size() && c < cells_[r].size(); ++c) {
      // This can create a cell's layout even though the method is const, which is why cells_ is
      // mutable.
      const double text = cells_[r][c].heightAt(columns[c] - 2 * pad, font());
      heights[r] = std::max(heights[r], text + 2 * pad);
    }
  }
  return heights;
}

QSize TableGrid::sizeOf(const std::vector<double>& columns, const std::vector<double>& rows) const {
  const double lines = look_.outerLines ? 1.0 : 0.0;
  // The empty case is split off because size() - 1 is unsigned and would wrap to a huge number.
  // Otherwise n columns have n - 1 lines between them, plus two outer ones if wanted.
  double width = columns.empty() ? 0 : lines * 2 + double(columns.size() - 1);
  for (double w : columns) width += w;
  double height = rows.empty() ? 0 : lines * 2 + double(rows.size() - 1);
  for (double h : rows) height += h;
  return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void TableGrid::setAvailableWidth(double width) {
  if (width == available_) return;
  available_ = width;
  columnWidths_ = columnWidths(available_);
  rowHeights_ = rowHeights(columnWidths_);
  size_ = sizeOf(columnWidths_, rowHeights_);
  for (size_t r = 0; r < cells_.size(); ++r)
    for (size_t c = 0; c < columnWidths_.size(); ++c)
      cells_[r][c].textHeight = cells_[r][c].heightAt(columnWidths_[c] - 2 * look_.cellPadding, font());
  updateGeometry();
  // The scroll area is told not to size its widget, so the grid has to take on its new size
  // itself.
  resize(size_);
  update();
}

QSize TableGrid::sizeFor(double width) const {
  const std::vector<double> columns = columnWidths(width);
  return sizeOf(columns, rowHeights(columns));
}

QSize TableGrid::sizeHint() const {
  return size_;
}

QSize TableGrid::minimumSizeHint() const {
  return size_;
}

void TableGrid::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) layOut();
  QWidget::changeEvent(event);
}

void TableGrid::paintEvent(QPaintEvent* event) {
  if (cells_.empty() || columnWidths_.empty()) return;
  QPainter painter(this);
  const bool rtl = look_.direction == Qt::RightToLeft;
  const double line = 1;
  const double outer = look_.outerLines ? line : 0;
  const double total = size_.width();
  // Column c's left edge; columns run from the start side.
  std::vector<double> lefts(columnWidths_.size());
  double x = outer;
  for (size_t c = 0; c < columnWidths_.size(); ++c) {
    // With a total of 304 and three columns of 100, the left edges are 1, 102 and 203 from left to
    // right, and 203, 102 and 1 from right to left.
    lefts[c] = rtl ? total - x - columnWidths_[c] : x;
    x += columnWidths_[c] + line;
  }
  const QColor lineColor = QColor::fromRgba(look_.lineColor);
  double y = outer;
  for (size_t r = 0; r < cells_.size(); ++r) {
    const double h = rowHeights_[r];
    std::optional<QRgb> fill;
    // The header is row 0, so rows 1, 3 and 5 get the stripe and rows 2 and 4 keep the background.
    if (r == 0)
      fill = look_.headerFill;
    else if ((r - 1) % 2 == 0)
      fill = look_.stripeFill;
    if (fill) painter.fillRect(QRectF(0, y, total, h), QColor::fromRgba(*fill));
    // Rows out of sight are not laid out.
    const bool visible = QRectF(0, y, total, h).intersects(QRectF(event->rect()));
    // Only the texts are skipped for an unseen row; y still advances below, so the later rows keep
    // their places.
    for (size_t c = 0; visible && c < columnWidths_.size(); ++c) {
      Cell& cell = cells_[r][c];
      const double w = columnWidths_[c] - 2 * look_.cellPadding;
      const double top = y + (h - cell.textHeight) / 2;  // centred in the row
      cell.layoutFor(font()).paint(painter, QRectF(lefts[c] + look_.cellPadding, top, w, cell.textHeight),
                                   QColor::fromRgba(look_.bodyStyle.color.value_or(0xFF000000)));
    }
    y += h;
    if (r + 1 < cells_.size()) {
      painter.fillRect(QRectF(0, y, total, line), lineColor);
      y += line;
    }
  }
  // Drawn after all the rows, because their fills span the full width and would cover these lines.
  for (size_t c = 0; c + 1 < columnWidths_.size(); ++c) {
    const double edge = rtl ? lefts[c] - line : lefts[c] + columnWidths_[c];
    painter.fillRect(QRectF(edge, 0, line, size_.height()), lineColor);
  }
  if (look_.outerLines) {
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(0, 0, total, line), lineColor);
    painter.fillRect(QRectF(0, size_.height() - line, total, line), lineColor);
    painter.fillRect(QRectF(0, 0, line, size_.height()), lineColor);
    painter.fillRect(QRectF(total - line, 0, line, size_.height()), lineColor);
  }
}

}  // namespace maralen

namespace maralen {

TableGridScroller::TableGridScroller(TableGrid* grid, QWidget* parent) : QScrollArea(parent), grid_(grid) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // If the area could resize the grid, it would override the size that setAvailableWidth() works
  // out.
  setWidgetResizable(false);
  setWidget(grid_);
  // The page shows through: the grid paints only its fills and lines
  // (setWidget() has just turned filling on for it).
  grid_->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  // A right-to-left area starts its sideways scroll at the right edge, where such a grid has its
  // first column.
  setLayoutDirection(grid_->look().direction);
}

int TableGridScroller::heightForWidth(int width) const {
  const QSize grid = grid_->sizeFor(width);
  // A grid 500 wide and 200 high in a width of 320 needs a bar; if that is 14 high, the result is
  // 214.
  const int bar = grid.width() > width ? horizontalScrollBar()->sizeHint().height() : 0;
  return grid.height() + bar;
}

void TableGridScroller::resizeEvent(QResizeEvent* event) {
  // Done before the base class call, so that the scroll bars are worked out from the grid's new
  // size.
  grid_->setAvailableWidth(width());
  QScrollArea::resizeEvent(event);
}

QSize TableGridScroller::sizeHint() const {
  // A width of 0 leaves nothing to share out, so this gives the natural column widths.
  const QSize grid = grid_->sizeFor(0);
  return {grid.width(), grid.height()};
}

QSize TableGridScroller::minimumSizeHint() const {
  return {0, 0};
}

}  // namespace maralen
