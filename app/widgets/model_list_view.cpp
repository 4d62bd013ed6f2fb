/*
 * Lays out a model's rows in one column, scrolls them, paints those in the exposed area and turns
 * keys, presses and wheel turns into row moves, taps and pulls. Row places come from tops_,
 * running sums of row heights, which lookups, hit tests and the scroll range are worked out from.
 * A new model, delegate, spacing or header goes through relayout(), which measures, sets the
 * range, then places the header and pictures; each step reads what the one before wrote. While
 * hidden, the list holds placeholder heights. After remeasure(), a timer works off the stale rows
 * in slices.
 */
#include "widgets/model_list_view.h"

#include "theme/app_theme.h"
#include "theme/focus_tokens.h"
#include "theme/list_tokens.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace maralen {

namespace {

// The share of a turn given to measuring rows again after a new look.
constexpr qint64 kRemeasureSliceNs = 4'000'000;

}  // namespace

int ListRowDelegate::hitRegion(const QModelIndex&, const Context&, const QPoint&) const {
  return 0;
}

bool ListRowDelegate::scrollInside(const QModelIndex&, const Context&, const QPoint&, int) const {
  return false;
}

// The empty key makes syncChildren() skip the row, so a delegate without pictures need not
// override the other picture methods.
QString ListRowDelegate::pictureKey(const QModelIndex&) const {
  return {};
}

QWidget* ListRowDelegate::createPicture(const QModelIndex&, QWidget*) const {
  return nullptr;
}

void ListRowDelegate::updatePicture(QWidget*, const QModelIndex&) const {}

QRect ListRowDelegate::pictureRect(const QModelIndex&, const Context&) const {
  return {};
}

int ListRowDelegate::keyRegion(const QModelIndex&) const {
  return 0;
}

int ListRowDelegate::rowRadius() const {
  return FocusTokens::kDefaultRadius;
}

QRect ListRowDelegate::changedRect(const QModelIndex&, const Context& context, const QList<int>&) const {
  return context.rect;
}

// tops_ starts with a single 0 because rowCount() is its size less one; an empty vector would
// count as -1 rows.
ModelListView::ModelListView(QWidget* parent)
    : QAbstractScrollArea(parent),
      tops_{0},
      remeasureTimer_(new QTimer(this)),
      pull_(new PullToRefreshGesture(this, PullToRefreshGesture::Feed::FromOwner)) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAttribute(Qt::WA_TranslucentBackground);
  verticalScrollBar()->setSingleStep(40);
  verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  // Reached by Tab and by a click; the list draws its own ring, around the
  // current row rather than around itself.
  setFocusPolicy(Qt::StrongFocus);
  setProperty(FocusTokens::kOwnRingProperty, true);
  connect(pull_, &PullToRefreshGesture::refreshPulled, this, &ModelListView::refreshPulled);
  // Single shot with no delay: one slice runs per turn of the event loop, and remeasureSlice()
  // starts the timer again while stale rows are left.
  remeasureTimer_->setSingleShot(true);
  remeasureTimer_->setInterval(0);
  connect(remeasureTimer_, &QTimer::timeout, this, &ModelListView::remeasureSlice);
}

// Cutting the model's signals first keeps them from reaching relayout() while the members are
// being torn down.
ModelListView::~ModelListView() {
  for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
}

// The old connections go first, or the former model would go on causing layouts here. Insertions
// and data changes have handlers that try to do less; the other signals measure the whole list. A
// null model leaves a list of no rows.
void ModelListView::setModel(QAbstractItemModel* model) {
  for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
  modelConnections_.clear();
  model_ = model;
  if (model) {
    const auto whole = [this] { relayout(); };
    modelConnections_ << connect(model, &QAbstractItemModel::modelReset, this, whole)
                      << connect(model, &QAbstractItemModel::rowsInserted, this, &ModelListView::onRowsInserted)
                      << connect(model, &QAbstractItemModel::rowsRemoved, this, whole)
                      << connect(model, &QAbstractItemModel::rowsMoved, this, whole)
                      << connect(model, &QAbstractItemModel::layoutChanged, this, whole)
                      << connect(model, &QAbstractItemModel::dataChanged, this, &ModelListView::onDataChanged);
  }
  relayout();
}

void ModelListView::setDelegate(const ListRowDelegate* delegate) {
  delegate_ = delegate;
  relayout();
}

void ModelListView::setSpacing(const Spacing& spacing) {
  spacing_ = spacing;
  relayout();
}

void ModelListView::setHeader(QWidget* header) {
  // Setting the same header again must not delete it, so only a different one is let go.
  if (header_ && header_ != header) header_->deleteLater();
  header_ = header;
  if (header) {
    // setParent() hides a widget, which is why show() follows it.
    header->setParent(viewport());
    header->show();
  }
  relayout();
}

void ModelListView::setBackdrop(const QColor& color) {
  // Only full opacity counts: a colour with alpha 254 is stored as an invalid one, the same as no
  // backdrop.
  const QColor backdrop = color.isValid() && color.alpha() == 255 ? color : QColor();
  if (backdrop == backdrop_) return;
  backdrop_ = backdrop;
  // This attribute promises Qt that each paint covers its whole area. paintEvent() keeps that
  // promise by filling with the backdrop, so the two must depend on the same test.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, backdrop_.isValid());
  viewport()->update();
}

void ModelListView::setIndicatorColor(const QColor& color) {
  pull_->indicator()->setColor(color);
}

void ModelListView::setIndicatorStroke(double width) {
  pull_->indicator()->setStroke(width);
}

// Counts the rows laid out, not the model's: between a change in the model and its handling here
// the two can differ, which onRowsInserted() and remeasure() check for.
int ModelListView::rowCount() const {
  return int(tops_.size()) - 1;
}

bool ModelListView::viewportEvent(QEvent* event) {
  // A header whose height follows its content (a row of authors that has
  // loaded) asks for a new layout of the rows below it.
  if (event->type() == QEvent::LayoutRequest && header_) relayout();
  return QAbstractScrollArea::viewportEvent(event);
}

// The place where the first row starts. With the default spacing a header of height 100 gives 112,
// and no header gives 8; spacing_.top is not added when there is a header.
int ModelListView::headerHeight() const {
  return header_ ? header_->sizeHint().height() + spacing_.belowHeader : spacing_.top;
}

void ModelListView::relayout() {
  if (!isVisible()) {
    // Measured when shown, at the width the list has then; until then its
    // rows are known by number alone, and the range it scrolls is kept.
    forgetStale();
    const int rows = model_ && delegate_ ? model_->rowCount() : 0;
    // Each row gets its spacing and no height of its own: three rows with a spacing of 12 give
    // tops 0, 12, 24, 36. The count is right, but the places are not, so measureDue_ tells other
    // methods not to rely on them.
    setTops(QVector<int>(rows, spacing_.between));
    measureDue_ = true;
    // With no rows left this becomes -1, the value for no current row.
    if (currentRow_ >= rowCount()) currentRow_ = rowCount() - 1;
    return;
  }
  measureRows();
  if (currentRow_ >= rowCount()) currentRow_ = rowCount() - 1;
  updateScrollRange();
  syncChildren();
  viewport()->update();
}

// Asks the delegate for the height of each row, so the cost grows with the whole model. Rows of 50
// and 70 with a spacing of 12 give tops 0, 62, 144. The sums start at 0, without the header, which
// rowRect() adds; a header can thus change its height without touching them.
void ModelListView::measureRows() {
  forgetStale();
  measureDue_ = false;
  const int rows = model_ && delegate_ ? model_->rowCount() : 0;
  const int width = rowWidth();
  tops_.resize(rows + 1);
  int y = 0;
  for (int row = 0; row < rows; ++row) {
    tops_[row] = y;
    y += measuredHeight(row, width);
  }
  tops_[rows] = y;
}

// At a viewport width of 400 and sides of 16 a row is 368 wide. Below the minimum the row keeps
// minRowWidth and is cut off by the viewport rather than squeezed.
int ModelListView::rowWidth() const {
  return std::max(spacing_.minRowWidth, viewport()->width() - 2 * spacing_.side);
}

// The spacing below the row is part of this height, as it is in tops_; rowRect() and
// onDataChanged() take it off again.
int ModelListView::measuredHeight(int row, int width) const {
  return delegate_->rowHeight(model_->index(row, 0), width) + spacing_.between;
}

// The reverse of setTops(): tops 0, 62, 144 give 62 and 82, spacing included.
QVector<int> ModelListView::heights() const {
  QVector<int> heights(rowCount());
  for (int row = 0; row < heights.size(); ++row) heights[row] = tops_.at(row + 1) - tops_.at(row);
  return heights;
}

void ModelListView::setTops(const QVector<int>& heights) {
  tops_.resize(heights.size() + 1);
  int y = 0;
  for (int row = 0; row < heights.size(); ++row) {
    tops_[row] = y;
    y += heights.at(row);
  }
  tops_[heights.size()] = y;
}

void ModelListView::onRowsInserted(const QModelIndex& parent, int first, int last) {
  const int known = rowCount();
  const int rows = model_ && delegate_ ? model_->rowCount() : 0;
  // Rows added at the end (the next batch of a long list) are measured
  // alone; the rows before them keep their places.
  if (parent.isValid() || measureDue_ || !isVisible() || first != known || last - first + 1 != rows - known)
    return relayout();
  const int width = rowWidth();
  tops_.resize(rows + 1);
  int y = tops_.at(known);
  for (int row = first; row <= last; ++row) {
    tops_[row] = y;
    y += measuredHeight(row, width);
  }
  tops_[rows] = y;
  // New rows are measured in the present look, so they are not stale. stale_ has to stay as long
  // as the row list, as it is indexed by row.
  if (!stale_.isEmpty()) stale_.resize(rows, 0);
  updateScrollRange();
  syncChildren();
  viewport()->update();
}

void ModelListView::remeasure() {
  const int rows = model_ && delegate_ ? model_->rowCount() : 0;
  // Without a complete layout that matches the model there is nothing to keep in place, so
  // everything is measured at once, or put off until the list is shown.
  if (measureDue_ || !isVisible() || rows != rowCount() || rows == 0) return relayout();
  stale_ = QVector<char>(rows, 1);
  staleLeft_ = rows;
  // The rows in sight come before the range and the pictures, which are worked out from their new
  // heights.
  freshenInSight();
  updateScrollRange();
  syncChildren();
  viewport()->update();
  if (staleLeft_ > 0) remeasureTimer_->start();
}

// Works on a copy of the heights and rebuilds tops_ once at the end. The loop goes on by the new
// heights, so when rows shrink and others move up into the viewport, those are measured in the
// same pass.
void ModelListView::freshenInSight() {
  if (staleLeft_ == 0) return;
  const int offset = scrollOffset();
  const int bottom = offset + viewport()->height();
  const int width = rowWidth();
  QVector<int> rowHeights = heights();
  bool changed = false;
  // From the first row in sight down: a row measured anew moves only those
  // below it.
  int row = std::max(0, firstRowAtOrBelow(offset));
  for (int y = headerHeight() + tops_.value(row); row < rowHeights.size() && y < bottom; ++row) {
    if (stale_.at(row)) {
      stale_[row] = 0;
      --staleLeft_;
      const int height = measuredHeight(row, width);
      changed = changed || height != rowHeights.at(row);
      rowHeights[row] = height;
    }
    y += rowHeights.at(row);
  }
  if (changed) setTops(rowHeights);
  if (staleLeft_ == 0) forgetStale();
}

// Measures stale rows from the top of the list until the time is used up. The anchor is taken
// before tops_ changes, since it records where the row stood under the old heights.
void ModelListView::remeasureSlice() {
  if (staleLeft_ == 0 || !model_ || !delegate_) return;
  // The first row in sight stays where it stands as the rows above it take
  // their new heights.
  const Anchor anchor = anchorInSight();
  QVector<int> rowHeights = heights();
  const int width = rowWidth();
  QElapsedTimer clock;
  clock.start();
  for (int row = 0; row < rowHeights.size() && staleLeft_ > 0; ++row) {
    if (!stale_.at(row)) continue;
    stale_[row] = 0;
    --staleLeft_;
    rowHeights[row] = measuredHeight(row, width);
    // Checked after a row is measured, so each slice gets at least one row done even if that row
    // alone takes longer than the limit.
    if (clock.nsecsElapsed() >= kRemeasureSliceNs) break;
  }
  setTops(rowHeights);
  if (staleLeft_ == 0) forgetStale();
  // The range has to follow the new heights before keep() runs, because the scroll bar clamps the
  // value it is given to its range.
  updateScrollRange();
  // At an end of the range the rows in sight may have moved after all.
  const bool kept = keep(anchor);
  syncChildren();
  // When the anchor held, the rows in sight look as they did and need no paint from here. If the
  // scroll value changed, scrollContentsBy() has already asked for one.
  if (!kept) viewport()->update();
  if (staleLeft_ > 0) remeasureTimer_->start();
}

ModelListView::Anchor ModelListView::anchorInSight() const {
  // Placeholder tops are no measure of where a row stands, so a list still due for measuring has
  // no anchor.
  const std::pair<int, int> sight = measureDue_ ? std::pair(0, -1) : rowsInSight();
  if (sight.first > sight.second) return {};
  return {sight.first, rowRect(sight.first).top() - scrollOffset()};
}

// A row whose top was 1000 at offset 1005 has an anchor at -5. If the rows above it grow by 200,
// its top is 1200 and the offset becomes 1205, which leaves it at -5.
bool ModelListView::keep(const Anchor& anchor) {
  if (anchor.row < 0) return false;
  verticalScrollBar()->setValue(rowRect(anchor.row).top() - anchor.at);
  return rowRect(anchor.row).top() - scrollOffset() == anchor.at;
}

// An empty stale_ stands for no stale rows: onDataChanged() and onRowsInserted() test for that
// before they use it.
void ModelListView::forgetStale() {
  stale_.clear();
  staleLeft_ = 0;
  remeasureTimer_->stop();
}

int ModelListView::contentHeight() const {
  const int rows = rowCount();
  // The last row's spacing is dropped in favour of the bottom margin. Tops 0, 62, 144 with the
  // default spacing and no header give 8 + 132 + 16 = 156.
  const int body = rows > 0 ? tops_.at(rows) - spacing_.between : 0;
  return headerHeight() + body + spacing_.bottom;
}

int ModelListView::maximumScrollExtent() const {
  return verticalScrollBar()->maximum();
}

int ModelListView::scrollOffset() const {
  return verticalScrollBar()->value();
}

void ModelListView::jumpTo(int offset) {
  verticalScrollBar()->setValue(qBound(0, offset, maximumScrollExtent()));
}

// A content height of 156 in a viewport of 100 gives a range of 0 to 56. A shorter range can clamp
// the scroll value, which then calls scrollContentsBy() from within setRange().
void ModelListView::updateScrollRange() {
  const int viewportHeight = viewport()->height();
  verticalScrollBar()->setPageStep(viewportHeight);
  verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewportHeight));
}

// In content coordinates, with the spacing left out of the height: for tops 0, 62, 144 and no
// header, row 1 starts at 70 and is 70 high. A row out of range gives a null rectangle.
QRect ModelListView::rowRect(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const int top = headerHeight() + tops_.at(row);
  const int height = tops_.at(row + 1) - tops_.at(row) - spacing_.between;
  return QRect(spacing_.side, top, rowWidth(), height);
}

ListRowDelegate::Context ModelListView::contextFor(int row) const {
  ListRowDelegate::Context context;
  context.rect = rowRect(row).translated(0, -scrollOffset());
  context.rightToLeft = layoutDirection() == Qt::RightToLeft;
  context.view = this;
  return context;
}

int ModelListView::firstRowAtOrBelow(int contentY) const {
  // The first row whose bottom edge (with its spacing) lies below y.
  const int y = contentY - headerHeight();
  // Searches the bottom edges, tops_[1] onwards, for the first one greater than y. With tops 0,
  // 62, 144, y 61 finds row 0 and y 62 finds row 1. A y above the rows gives row 0, and one past
  // them gives rowCount(), so callers must check the result.
  const auto it = std::upper_bound(tops_.begin() + 1, tops_.end(), y);
  return int(it - tops_.begin()) - 1;
}

std::pair<int, int> ModelListView::rowsInSight() const {
  const int rows = rowCount();
  if (rows == 0) return {0, -1};
  const int offset = scrollOffset();
  const int first = std::clamp(firstRowAtOrBelow(offset), 0, rows);
  int last = std::clamp(firstRowAtOrBelow(offset + viewport()->height()), 0, rows - 1);
  // Scrolled past the last row, the pair has last before first, so loops over it do nothing.
  if (first >= rows) return {rows, rows - 1};
  return {first, std::max(first, last)};
}

int ModelListView::rowAt(const QPoint& viewportPoint, int* region) const {
  if (region) *region = 0;
  const int y = viewportPoint.y() + scrollOffset();
  const int row = firstRowAtOrBelow(y);
  if (row < 0 || row >= rowCount()) return -1;
  const ListRowDelegate::Context context = contextFor(row);
  // The search also answers for the header, the side margins and the gaps between rows; this test
  // turns those points away.
  if (!context.rect.contains(viewportPoint)) return -1;
  if (region) *region = delegate_->hitRegion(model_->index(row, 0), context, viewportPoint);
  return row;
}

// Brings the header, the picture widgets and the rowsShown signal in line with the scroll offset.
// Pictures are kept by the delegate's key and not by row number, so a row that moves in the model
// keeps its widget and only has it placed anew.
void ModelListView::syncChildren() {
  // Nothing in sight of a list not yet measured.
  if (measureDue_) return;
  const int offset = scrollOffset();
  if (header_) {
    const int h = header_->sizeHint().height();
    header_->setGeometry(0, -offset, viewport()->width(), h);
    // A header of height 100 is hidden from offset 100 on, when its last pixel has left the
    // viewport.
    header_->setVisible(h - offset > 0);
  }
  // Pictures for the rows in sight only.
  const std::pair<int, int> sight = rowsInSight();
  QSet<QString> wanted;
  for (int row = sight.first; row <= sight.second; ++row) {
    const QModelIndex index = model_->index(row, 0);
    const QString key = delegate_->pictureKey(index);
    if (key.isEmpty()) continue;
    wanted.insert(key);
    QWidget*& picture = pictures_[key];
    if (!picture) {
      picture = delegate_->createPicture(index, viewport());
      if (!picture) {
        // The lookup above has inserted a null entry. Left there, it would be used by the hide()
        // call below once its key goes out of sight.
        pictures_.remove(key);
        continue;
      }
      // Presses on the picture go through to the list, which works out the row and region itself.
      picture->setAttribute(Qt::WA_TransparentForMouseEvents);
      picture->show();
    }
    picture->setGeometry(delegate_->pictureRect(index, contextFor(row)));
    delegate_->updatePicture(picture, index);
  }
  // The indicator stays above the header and the pictures.
  if (pull_->indicator()->isVisible()) pull_->indicator()->raise();
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (wanted.contains(it.key())) {
      ++it;
      continue;
    }
    // Out of sight at once: it is deleted later, after this event.
    it.value()->hide();
    it.value()->deleteLater();
    it = pictures_.erase(it);
  }
  if (sight != shownRows_) {
    // Stored before the signal goes out, so that a slot which changes the model and leads back
    // here does not get the same pair again. An empty pair is stored but not announced.
    shownRows_ = sight;
    if (sight.first <= sight.second) emit rowsShown(sight.first, sight.second);
  }
}

void ModelListView::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  // A list due for measuring reads the model afresh when it is shown, so the change needs no work
  // now.
  if (!model_ || !delegate_ || measureDue_) return;
  const int first = std::max(0, topLeft.row());
  const int last = std::min(rowCount() - 1, bottomRight.row());
  // A row that changed its height moves the rows below it; one still to be
  // measured again takes its new height then.
  const int width = rowWidth();
  for (int row = first; row <= last; ++row) {
    if (!stale_.isEmpty() && stale_.at(row)) continue;
    const int height = delegate_->rowHeight(model_->index(row, 0), width);
    // The first height that differs ends the check, since relayout() measures and repaints
    // everything anyway. When the heights are unchanged, only the changed rows that are in sight
    // are repainted.
    if (height != tops_.at(row + 1) - tops_.at(row) - spacing_.between) return relayout();
  }
  const std::pair<int, int> sight = rowsInSight();
  const int from = std::max(first, sight.first);
  const int to = std::min(last, sight.second);
  for (int row = from; row <= to; ++row) {
    const QModelIndex index = model_->index(row, 0);
    const ListRowDelegate::Context context = contextFor(row);
    viewport()->update(delegate_->changedRect(index, context, roles));
    if (QWidget* picture = pictures_.value(delegate_->pictureKey(index))) delegate_->updatePicture(picture, index);
  }
}

void ModelListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Scrolled down, the first row in sight stays where it stands as the rows
  // take their heights at the new width.
  const Anchor anchor = scrollOffset() > 0 ? anchorInSight() : Anchor{};
  measureRows();
  updateScrollRange();
  keep(anchor);
  syncChildren();
  pull_->placeIndicator();
}

void ModelListView::scrollContentsBy(int, int) {
  // Rows coming into sight while a new look is worked off are measured before they are placed and
  // painted, so they do not appear at their former height.
  if (staleLeft_ > 0) {
    freshenInSight();
    updateScrollRange();
  }
  syncChildren();
  viewport()->update();
}

void ModelListView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Row heights do not depend on the direction here; only the contexts do, so pictures are placed
  // again and rows repainted without measuring.
  if (event->type() == QEvent::LayoutDirectionChange) {
    syncChildren();
    viewport()->update();
  }
}

void ModelListView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // The widget already counts as visible at this point, so relayout() takes its measuring path.
  if (measureDue_) relayout();
}

void ModelListView::paintEvent(QPaintEvent* event) {
  const QRect area = event->rect();
  QPainter painter(viewport());
  // The fill comes before the early return: an empty list with a backdrop still has to cover its
  // area.
  if (backdrop_.isValid()) painter.fillRect(area, backdrop_);
  if (!model_ || !delegate_ || rowCount() == 0) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const QRegion region = event->region();
  const int offset = scrollOffset();
  const int first = std::max(0, firstRowAtOrBelow(offset + area.top()));
  const int last = std::min(rowCount() - 1, firstRowAtOrBelow(offset + area.bottom()));
  for (int row = first; row <= last; ++row) {
    ListRowDelegate::Context context = contextFor(row);
    if (!context.rect.intersects(area)) continue;
    // A paint that merged far-apart changes (a card's bar and a cover's
    // glow) exposes those parts, not the box around them.
    context.exposed = region & context.rect;
    // Whatever pen, clip or transform the delegate sets is undone before the next row is painted.
    painter.save();
    delegate_->paint(painter, model_->index(row, 0), context);
    painter.restore();
    ++rowPaints_;
  }
  if (showsKeyboardFocus()) {
    // A stroke is centred on its path, so the box is drawn in by half the pen's width to keep the
    // ring inside focusRingRect(). Being painted after the rows, it is not covered by a neighbour.
    const QRectF ring = QRectF(focusRingRect())
                            .adjusted(FocusTokens::kWidth / 2, FocusTokens::kWidth / 2, -FocusTokens::kWidth / 2,
                                      -FocusTokens::kWidth / 2);
    const qreal radius = delegate_->rowRadius() + FocusTokens::kGap + FocusTokens::kWidth;
    painter.setPen(QPen(FocusTokens::ring(AppTheme::isDarkNow()), FocusTokens::kWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, radius, radius);
  }
}

void ModelListView::setCurrentRow(int row) {
  const int next = rowCount() == 0 ? -1 : std::clamp(row, -1, rowCount() - 1);
  if (next == currentRow_) return;
  // The ring is updated on both sides of the assignment because updateRing() works from
  // currentRow_: first the place it leaves, then the place it goes to.
  updateRing();
  currentRow_ = next;
  updateRing();
}

bool ModelListView::showsKeyboardFocus() const {
  return keyboardFocus_ && hasFocus() && currentRow_ >= 0 && currentRow_ < rowCount();
}

QRect ModelListView::focusRingRect() const {
  if (currentRow_ < 0 || currentRow_ >= rowCount()) return {};
  // The ring lies outside the row's box. With a gap of 2 and a width of 1.5, for example, it
  // reaches 2 + 2 = 4 pixels out on each side.
  const int out = FocusTokens::kGap + int(std::ceil(FocusTokens::kWidth));
  return rowRect(currentRow_).translated(0, -scrollOffset()).adjusted(-out, -out, out, out);
}

void ModelListView::updateRing() {
  // One pixel more on each side takes in the soft edge of the antialiased stroke. The area is
  // marked whether or not the ring shows, so callers may change the focus flag before or after.
  if (currentRow_ >= 0) viewport()->update(focusRingRect().adjusted(-1, -1, 1, 1));
}

void ModelListView::moveCurrent(int row) {
  if (rowCount() == 0) return;
  setCurrentRow(std::clamp(row, 0, rowCount() - 1));
  // The row and its ring in sight, the list's own spacing kept at an end.
  const QRect box = rowRect(currentRow_);
  const int out = FocusTokens::kGap + int(std::ceil(FocusTokens::kWidth));
  // The first row scrolls up to 0, so the header shows too, and the last one down to the end of
  // the content. In between, a row from 500 to 570 with a ring reaching 4 out has its bottom at
  // 574, and a viewport of 300 at offset 0 jumps to 274.
  const int top = currentRow_ == 0 ? 0 : box.top() - out;
  const int bottom = currentRow_ == rowCount() - 1 ? contentHeight() : box.bottom() + 1 + out;
  if (top < scrollOffset())
    jumpTo(top);
  else if (bottom > scrollOffset() + viewport()->height())
    jumpTo(bottom - viewport()->height());
  // setCurrentRow() returns early when the row is unchanged, yet the ring may have just been
  // turned on and needs this paint.
  updateRing();
}

void ModelListView::keyPressEvent(QKeyEvent* event) {
  const int rows = rowCount();
  if (rows == 0 || !model_ || !delegate_ || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return QAbstractScrollArea::keyPressEvent(event);
  // A page of rows: as many as the viewport holds at the current one.
  const auto pageFrom = [this](int row, int direction) {
    const int height = viewport()->height();
    const int start = rowRect(std::max(row, 0)).top();
    int next = std::max(row, 0);
    while (next + direction >= 0 && next + direction < rowCount() &&
           std::abs(rowRect(next + direction).top() - start) < height)
      next += direction;
    // At least one row is moved, even where a single row is taller than the viewport. With rows 62
    // apart and a viewport of 300, a page from row 0 ends at row 4, as row 5 starts 310 below.
    return next == row ? row + direction : next;
  };
  const int at = currentRow_;
  // -2 marks a key the list does not handle. -1 cannot serve, since Up on row 0 yields it;
  // moveCurrent() clamps such targets to the first or last row.
  int target = -2;
  switch (event->key()) {
    case Qt::Key_Down: target = at < 0 ? rowsInSight().first : at + 1; break;
    case Qt::Key_Up: target = at < 0 ? rowsInSight().first : at - 1; break;
    case Qt::Key_PageDown: target = pageFrom(at, 1); break;
    case Qt::Key_PageUp: target = pageFrom(at, -1); break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = rows - 1; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (at < 0) break;
      keyboardFocus_ = true;
      updateRing();
      event->accept();
      emit rowTapped(at, delegate_->keyRegion(model_->index(at, 0)));
      return;
    default: break;
  }
  if (target == -2) return QAbstractScrollArea::keyPressEvent(event);
  keyboardFocus_ = true;
  moveCurrent(target);
  event->accept();
}

void ModelListView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  const Qt::FocusReason reason = event->reason();
  // Other reasons, such as a click or the window becoming active again, leave the ring off until a
  // handled key turns it on.
  keyboardFocus_ =
      reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  if (keyboardFocus_ && rowCount() > 0) {
    // Into the list from the keyboard: the row it was on, else the first
    // in sight.
    if (currentRow_ < 0) currentRow_ = std::clamp(rowsInSight().first, 0, rowCount() - 1);
    moveCurrent(currentRow_);
  }
  updateRing();
}

void ModelListView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // update() only schedules a paint, so by the time it runs the flag below is already cleared and
  // the ring is gone.
  updateRing();
  keyboardFocus_ = false;
}

QWidget* ModelListView::refreshIndicator() const {
  return pull_->indicator();
}

void ModelListView::setRefreshing(bool refreshing) {
  pull_->setRefreshing(refreshing);
}

void ModelListView::mousePressEvent(QMouseEvent* event) {
  // A click leaves no ring; the keyboard goes on from the row pressed.
  updateRing();
  keyboardFocus_ = false;
  // A press outside the rows keeps the former current row, and the keyboard goes on from there.
  if (const int row = rowAt(event->position().toPoint()); row >= 0) currentRow_ = row;
  if (event->button() == Qt::LeftButton)
    pull_->press(event->globalPosition().toPoint());
  else
    pull_->forgetPress();
  // The base class ignores the event, so accepting it has to come after this call.
  QAbstractScrollArea::mousePressEvent(event);
  // The list answers left presses itself: taps and pulls.
  if (event->button() == Qt::LeftButton) event->accept();
}

void ModelListView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !pull_->move(event->globalPosition().toPoint()))
    return QAbstractScrollArea::mouseMoveEvent(event);
  event->accept();
}

void ModelListView::wheelEvent(QWheelEvent* event) {
  // A wheel notch of 120 angle units makes 40 pixels, the same as the scroll bar's single step.
  // Pixel deltas, where the device gives them, are used as they are.
  const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 3.0;
  // Three takers in order: the row under the pointer, the pull gesture, then the list's own
  // scrolling. Once a pull has begun, rows are not offered the turn, so the pull is not broken off
  // over a row that scrolls inside itself.
  if (pull_->pullDistance() == 0 && delta != 0 && delegate_ && model_) {
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    if (row >= 0 && delegate_->scrollInside(model_->index(row, 0), contextFor(row), at, int(std::lround(delta)))) {
      viewport()->update(contextFor(row).rect);
      event->accept();
      return;
    }
  }
  if (!pull_->wheel(event)) QAbstractScrollArea::wheelEvent(event);
}

void ModelListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A drag is a pull, never a tap.
  if (pull_->release()) return;
  int region = 0;
  const int row = rowAt(event->position().toPoint(), &region);
  if (row >= 0) emit rowTapped(row, region);
}

}  // namespace maralen
