/*
 * Stacks items in one column and moves just those whose rectangle has changed. Each item has a
 * record in placed_ at the same index as in items_, so insertWidget, addItem and takeAt must
 * change both lists together. heightForWidth and setGeometry both take heights from itemHeight,
 * which keeps the promised and the used height in agreement. invalidate drops the totals for the
 * whole column but leaves the records of the items, which the next setGeometry compares against.
 */
#include "widgets/reader/reader_column_layout.h"

#include <QLayoutItem>
#include <QWidget>

#include <algorithm>

namespace maralen {

ReaderColumnLayout::ReaderColumnLayout(QWidget* parent) : QLayout(parent) {}

ReaderColumnLayout::~ReaderColumnLayout() {
  while (!items_.isEmpty()) delete items_.takeLast();
}

void ReaderColumnLayout::insertWidget(int index, QWidget* widget) {
  addChildWidget(widget);
  // An index out of range becomes the end: with five items, both -1 and 9 give 5. This has to come
  // before placed_ is indexed.
  if (index < 0 || index > items_.size()) index = int(items_.size());
  items_.insert(index, new QWidgetItemV2(widget));
  // The new record is not valid, so its item is sure to be placed. The records after it keep their
  // old rectangles and are found changed when the targets shift.
  placed_.insert(placed_.begin() + index, Placed{});
  invalidate();
}

void ReaderColumnLayout::addItem(QLayoutItem* item) {
  items_.append(item);
  placed_.push_back(Placed{});
  invalidate();
}

QLayoutItem* ReaderColumnLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* ReaderColumnLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  // The item now belongs to the caller; the destructor deletes those still in the list.
  QLayoutItem* item = items_.takeAt(index);
  placed_.erase(placed_.begin() + index);
  // The items below move up.
  for (std::size_t i = std::size_t(index); i < placed_.size(); ++i) placed_[i].valid = false;
  invalidate();
  return item;
}

int ReaderColumnLayout::count() const {
  return int(items_.size());
}

void ReaderColumnLayout::takeMeasures(qsizetype index) const {
  Placed& placed = placed_[std::size_t(index)];
  if (placed.measured) return;
  QLayoutItem* item = items_.at(index);
  // An empty item leaves its record unmeasured, so a hidden view is tried again on later passes.
  // Once taken, the measures outlast invalidate().
  if (item->isEmpty()) return;
  placed.measured = true;
  placed.forWidth = item->hasHeightForWidth();
  placed.minimumWidth = item->minimumSize().width();
  placed.hintWidth = item->sizeHint().width();
}

int ReaderColumnLayout::itemHeight(qsizetype index, int width) const {
  takeMeasures(index);
  const Placed& placed = placed_[std::size_t(index)];
  if (!placed.measured) return 0;
  QLayoutItem* item = items_.at(index);
  // A widget item answers none when it is empty, and keeps its answers for
  // each width until its view changes.
  if (placed.forWidth) return std::max(0, item->heightForWidth(width));
  return item->isEmpty() ? 0 : std::max(0, item->sizeHint().height());
}

void ReaderColumnLayout::measureWidths() const {
  int minimumWidth = 0;
  int hintWidth = 0;
  for (qsizetype i = 0; i < items_.size(); ++i) {
    takeMeasures(i);
    const Placed& placed = placed_[std::size_t(i)];
    // A view measured earlier may be hidden now, so the record alone does not settle whether it
    // counts.
    if (!placed.measured || items_.at(i)->isEmpty()) continue;
    minimumWidth = std::max(minimumWidth, placed.minimumWidth);
    hintWidth = std::max(hintWidth, placed.hintWidth);
  }
  const QMargins margins = contentsMargins();
  // As narrow as its widest view allows; its height follows its width.
  minimum_ = QSize(minimumWidth + margins.left() + margins.right(), margins.top() + margins.bottom());
  hintWidth_ = hintWidth + margins.left() + margins.right();
}

QSize ReaderColumnLayout::sizeHint() const {
  if (hintWidth_ < 0) measureWidths();
  const QMargins margins = contentsMargins();
  // This is the height at the last width asked for, or -1 when none was asked for since the last
  // invalidation.
  int height = hfwHeight_;
  if (height < 0) {
    // Not measured at a width yet: the views' own hints.
    height = margins.top() + margins.bottom();
    for (QLayoutItem* item : items_)
      if (!item->isEmpty()) height += item->sizeHint().height();
  }
  return QSize(hintWidth_, height);
}

QSize ReaderColumnLayout::minimumSize() const {
  if (!minimum_.isValid()) measureWidths();
  return minimum_;
}

Qt::Orientations ReaderColumnLayout::expandingDirections() const {
  return Qt::Vertical;
}

bool ReaderColumnLayout::hasHeightForWidth() const {
  return true;
}

int ReaderColumnLayout::heightForWidth(int width) const {
  // One width is remembered. Any other width sums all the items again and replaces it.
  if (width == hfwWidth_ && hfwHeight_ >= 0) return hfwHeight_;
  const QMargins margins = contentsMargins();
  const int inner = std::max(0, width - margins.left() - margins.right());
  int height = margins.top() + margins.bottom();
  for (qsizetype i = 0; i < items_.size(); ++i) height += itemHeight(i, inner);
  hfwWidth_ = width;
  hfwHeight_ = height;
  return height;
}

void ReaderColumnLayout::setGeometry(const QRect& rect) {
  // This stores the rectangle that contentsRect() reads on the next line, so it has to run first.
  QLayout::setGeometry(rect);
  const QRect inner = contentsRect();
  int y = inner.top();
  for (qsizetype i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_.at(i);
    const int height = itemHeight(i, inner.width());
    Placed& placed = placed_[std::size_t(i)];
    // A height of 0 is not enough to skip: a visible item of no height is still given its
    // rectangle.
    if (height == 0 && item->isEmpty()) {
      // Placed again once it shows.
      placed.valid = false;
      continue;
    }
    const QRect target(inner.left(), y, inner.width(), height);
    y += height;
    // y has already moved on, so an unchanged item still takes its room. If item 3 grows from 100
    // to 120, items 0 to 2 match and are skipped, item 3 is resized, and the later ones move down
    // by 20.
    if (placed.valid && placed.rect == target) continue;
    item->setGeometry(target);
    placed.rect = target;
    placed.valid = true;
    ++placements_;
  }
}

// The -1 values and the invalid size mean "not known" and make the next query measure again.
void ReaderColumnLayout::invalidate() {
  hfwWidth_ = -1;
  hfwHeight_ = -1;
  hintWidth_ = -1;
  minimum_ = QSize();
  QLayout::invalidate();
}

}  // namespace maralen
