#include "widgets/model_list_view.h"

#include "theme/app_theme.h"
#include "theme/focus_tokens.h"
#include "theme/list_tokens.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace maralen {

int ListRowDelegate::hitRegion(const QModelIndex&, const Context&, const QPoint&) const {
  return 0;
}

bool ListRowDelegate::scrollInside(const QModelIndex&, const Context&, const QPoint&, int) const {
  return false;
}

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

// The round refresh indicator: while pulled, an arc that grows with the
// pull; while the refresh runs, an arc that turns.
class ModelListView::RefreshIndicator final : public QWidget {
 public:
  static constexpr int kSide = 40;

  explicit RefreshIndicator(QWidget* parent) : QWidget(parent), spin_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("ListRefreshIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(kSide + 8, kSide + 8);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(900);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    hide();
  }
  void setColor(const QColor& color) {
    color_ = color;
    update();
  }
  void setState(double fraction, bool spinning) {
    fraction_ = qBound(0.0, fraction, 1.0);
    if (spinning && spin_->state() != QAbstractAnimation::Running) spin_->start();
    if (!spinning) spin_->stop();
    spinning_ = spinning;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(4, 3, kSide, kSide);
    for (int i = 3; i >= 1; --i) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(ListTokens::indicatorShadow());
      painter.drawEllipse(disc.adjusted(-i, -i + 1.5, i, i + 1.5));
    }
    painter.setBrush(ListTokens::indicatorDisc());
    painter.drawEllipse(disc);
    const QRectF ring = disc.adjusted(10, 10, -10, -10);
    QColor ink = color_;
    if (!spinning_) ink.setAlphaF(0.45 + 0.55 * fraction_);
    painter.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    if (spinning_) {
      const double angle = spin_->currentValue().toDouble();
      painter.drawArc(ring, int(std::lround((90 - angle) * 16)), -270 * 16);
    } else {
      painter.drawArc(ring, 90 * 16, -int(std::lround(fraction_ * 300 * 16)));
    }
  }

 private:
  QVariantAnimation* spin_;
  QColor color_ = ListTokens::indicatorArc();
  double fraction_ = 0;
  bool spinning_ = false;
};

ModelListView::ModelListView(QWidget* parent)
    : QAbstractScrollArea(parent), tops_{0}, indicator_(new RefreshIndicator(viewport())) {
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
}

ModelListView::~ModelListView() {
  for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
}

void ModelListView::setModel(QAbstractItemModel* model) {
  for (const QMetaObject::Connection& connection : modelConnections_) disconnect(connection);
  modelConnections_.clear();
  model_ = model;
  if (model) {
    const auto whole = [this] { relayout(); };
    modelConnections_ << connect(model, &QAbstractItemModel::modelReset, this, whole)
                      << connect(model, &QAbstractItemModel::rowsInserted, this, whole)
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
  if (header_ && header_ != header) header_->deleteLater();
  header_ = header;
  if (header) {
    header->setParent(viewport());
    header->show();
  }
  relayout();
}

void ModelListView::setIndicatorColor(const QColor& color) {
  indicator_->setColor(color);
}

int ModelListView::rowCount() const {
  return int(tops_.size()) - 1;
}

int ModelListView::headerHeight() const {
  return header_ ? header_->sizeHint().height() + spacing_.belowHeader : spacing_.top;
}

void ModelListView::relayout() {
  measureRows();
  if (currentRow_ >= rowCount()) currentRow_ = rowCount() - 1;
  updateScrollRange();
  syncChildren();
  viewport()->update();
}

void ModelListView::measureRows() {
  const int rows = model_ && delegate_ ? model_->rowCount() : 0;
  const int width = std::max(spacing_.minRowWidth, viewport()->width() - 2 * spacing_.side);
  tops_.resize(rows + 1);
  int y = 0;
  for (int row = 0; row < rows; ++row) {
    tops_[row] = y;
    y += delegate_->rowHeight(model_->index(row, 0), width) + spacing_.between;
  }
  tops_[rows] = y;
}

int ModelListView::contentHeight() const {
  const int rows = rowCount();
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

void ModelListView::updateScrollRange() {
  const int viewportHeight = viewport()->height();
  verticalScrollBar()->setPageStep(viewportHeight);
  verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewportHeight));
}

QRect ModelListView::rowRect(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const int top = headerHeight() + tops_.at(row);
  const int height = tops_.at(row + 1) - tops_.at(row) - spacing_.between;
  return QRect(spacing_.side, top, std::max(spacing_.minRowWidth, viewport()->width() - 2 * spacing_.side), height);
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
  const auto it = std::upper_bound(tops_.begin() + 1, tops_.end(), y);
  return int(it - tops_.begin()) - 1;
}

std::pair<int, int> ModelListView::rowsInSight() const {
  const int rows = rowCount();
  if (rows == 0) return {0, -1};
  const int offset = scrollOffset();
  const int first = std::clamp(firstRowAtOrBelow(offset), 0, rows);
  int last = std::clamp(firstRowAtOrBelow(offset + viewport()->height()), 0, rows - 1);
  if (first >= rows) return {rows, rows - 1};
  return {first, std::max(first, last)};
}

int ModelListView::rowAt(const QPoint& viewportPoint, int* region) const {
  if (region) *region = 0;
  const int y = viewportPoint.y() + scrollOffset();
  const int row = firstRowAtOrBelow(y);
  if (row < 0 || row >= rowCount()) return -1;
  const ListRowDelegate::Context context = contextFor(row);
  if (!context.rect.contains(viewportPoint)) return -1;
  if (region) *region = delegate_->hitRegion(model_->index(row, 0), context, viewportPoint);
  return row;
}

void ModelListView::syncChildren() {
  const int offset = scrollOffset();
  if (header_) {
    const int h = header_->sizeHint().height();
    header_->setGeometry(0, -offset, viewport()->width(), h);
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
        pictures_.remove(key);
        continue;
      }
      picture->setAttribute(Qt::WA_TransparentForMouseEvents);
      picture->show();
    }
    picture->setGeometry(delegate_->pictureRect(index, contextFor(row)));
    delegate_->updatePicture(picture, index);
  }
  // The indicator stays above the header and the pictures.
  if (indicator_->isVisible()) indicator_->raise();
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
    shownRows_ = sight;
    if (sight.first <= sight.second) emit rowsShown(sight.first, sight.second);
  }
}

void ModelListView::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  if (!model_ || !delegate_) return;
  const int first = std::max(0, topLeft.row());
  const int last = std::min(rowCount() - 1, bottomRight.row());
  // A row that changed its height moves the rows below it.
  const int width = std::max(spacing_.minRowWidth, viewport()->width() - 2 * spacing_.side);
  for (int row = first; row <= last; ++row) {
    const int height = delegate_->rowHeight(model_->index(row, 0), width);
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
  measureRows();
  updateScrollRange();
  syncChildren();
  placeIndicator();
}

void ModelListView::scrollContentsBy(int, int) {
  syncChildren();
  viewport()->update();
}

void ModelListView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) {
    syncChildren();
    viewport()->update();
  }
}

void ModelListView::paintEvent(QPaintEvent* event) {
  if (!model_ || !delegate_ || rowCount() == 0) return;
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect area = event->rect();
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
    painter.save();
    delegate_->paint(painter, model_->index(row, 0), context);
    painter.restore();
    ++rowPaints_;
  }
  if (showsKeyboardFocus()) {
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
  updateRing();
  currentRow_ = next;
  updateRing();
}

bool ModelListView::showsKeyboardFocus() const {
  return keyboardFocus_ && hasFocus() && currentRow_ >= 0 && currentRow_ < rowCount();
}

QRect ModelListView::focusRingRect() const {
  if (currentRow_ < 0 || currentRow_ >= rowCount()) return {};
  const int out = FocusTokens::kGap + int(std::ceil(FocusTokens::kWidth));
  return rowRect(currentRow_).translated(0, -scrollOffset()).adjusted(-out, -out, out, out);
}

void ModelListView::updateRing() {
  if (currentRow_ >= 0) viewport()->update(focusRingRect().adjusted(-1, -1, 1, 1));
}

void ModelListView::moveCurrent(int row) {
  if (rowCount() == 0) return;
  setCurrentRow(std::clamp(row, 0, rowCount() - 1));
  // The row and its ring in sight, the list's own spacing kept at an end.
  const QRect box = rowRect(currentRow_);
  const int out = FocusTokens::kGap + int(std::ceil(FocusTokens::kWidth));
  const int top = currentRow_ == 0 ? 0 : box.top() - out;
  const int bottom = currentRow_ == rowCount() - 1 ? contentHeight() : box.bottom() + 1 + out;
  if (top < scrollOffset())
    jumpTo(top);
  else if (bottom > scrollOffset() + viewport()->height())
    jumpTo(bottom - viewport()->height());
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
    return next == row ? row + direction : next;
  };
  const int at = currentRow_;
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
  updateRing();
  keyboardFocus_ = false;
}

QWidget* ModelListView::refreshIndicator() const {
  return indicator_;
}

void ModelListView::setRefreshing(bool refreshing) {
  if (refreshing_ == refreshing) return;
  refreshing_ = refreshing;
  placeIndicator();
}

void ModelListView::setPull(double distance) {
  pull_ = qBound(0.0, distance, double(kMaxPull));
  placeIndicator();
}

void ModelListView::placeIndicator() {
  const bool shown = refreshing_ || pull_ > 0;
  indicator_->setVisible(shown);
  if (!shown) {
    indicator_->setState(0, false);
    return;
  }
  // It slides in from above the list and rests 16 px below its top.
  const double travel = refreshing_ ? kPullThreshold : std::min(pull_, double(kPullThreshold));
  const int side = indicator_->width();
  const int top = int(std::lround(-side + travel * (side + 16) / kPullThreshold));
  indicator_->move((viewport()->width() - side) / 2, top);
  indicator_->setState(pull_ / kPullThreshold, refreshing_);
  indicator_->raise();
}

void ModelListView::mousePressEvent(QMouseEvent* event) {
  // A click leaves no ring; the keyboard goes on from the row pressed.
  updateRing();
  keyboardFocus_ = false;
  if (const int row = rowAt(event->position().toPoint()); row >= 0) currentRow_ = row;
  dragging_ = false;
  pressAt_.reset();
  if (event->button() == Qt::LeftButton && scrollOffset() == 0) pressAt_ = event->position().toPoint();
  QAbstractScrollArea::mousePressEvent(event);
  // The list answers left presses itself: taps and pulls.
  if (event->button() == Qt::LeftButton) event->accept();
}

void ModelListView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  const int dy = event->position().toPoint().y() - pressAt_->y();
  if (!dragging_ && std::abs(dy) < QApplication::startDragDistance()) return;
  dragging_ = true;
  // The pull lags behind the pointer, as a stretched list would.
  setPull(dy > 0 ? dy * 0.6 : 0);
  event->accept();
}

void ModelListView::wheelEvent(QWheelEvent* event) {
  const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 3.0;
  const bool atTop = scrollOffset() == 0;
  if (pull_ == 0 && delta != 0 && delegate_ && model_) {
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    if (row >= 0 && delegate_->scrollInside(model_->index(row, 0), contextFor(row), at, int(std::lround(delta)))) {
      viewport()->update(contextFor(row).rect);
      event->accept();
      return;
    }
  }
  if (!atTop || delta < 0 || (delta == 0 && pull_ == 0 && !wheelSpent_)) {
    if (pull_ > 0) setPull(0);
    wheelSpent_ = false;
    wheelSettle_.cancel();
    return QAbstractScrollArea::wheelEvent(event);
  }
  event->accept();
  const QPointer<ModelListView> self(this);
  wheelSettle_.start(kWheelPullSettleMs, [self] {
    if (!self) return;
    self->wheelSpent_ = false;
    self->setPull(0);
  });
  if (event->phase() == Qt::ScrollEnd) {
    wheelSpent_ = false;
    wheelSettle_.cancel();
    setPull(0);
    return;
  }
  if (wheelSpent_) return;
  setPull(pull_ + delta * 0.6);
  if (pull_ >= kPullThreshold) {
    wheelSpent_ = true;
    setPull(0);
    emit refreshPulled();
  }
}

void ModelListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_.reset();
  if (std::exchange(dragging_, false)) {
    // A drag is a pull, never a tap.
    const bool far = pull_ >= kPullThreshold;
    setPull(0);
    if (far) emit refreshPulled();
    return;
  }
  int region = 0;
  const int row = rowAt(event->position().toPoint(), &region);
  if (row >= 0) emit rowTapped(row, region);
}

}  // namespace maralen
