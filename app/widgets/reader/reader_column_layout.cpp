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
  if (index < 0 || index > items_.size()) index = int(items_.size());
  items_.insert(index, new QWidgetItemV2(widget));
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

int ReaderColumnLayout::itemHeight(QLayoutItem* item, int width) {
  if (item->isEmpty()) return 0;
  const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  return std::max(0, height);
}

QSize ReaderColumnLayout::sizeHint() const {
  if (hint_.isValid()) return hint_;
  int width = 0;
  int height = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize size = item->sizeHint();
    width = std::max(width, size.width());
    height += size.height();
  }
  const QMargins margins = contentsMargins();
  hint_ = QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
  return hint_;
}

QSize ReaderColumnLayout::minimumSize() const {
  // As narrow as its widest view allows; its height follows its width.
  if (minimum_.isValid()) return minimum_;
  int width = 0;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) width = std::max(width, item->minimumSize().width());
  const QMargins margins = contentsMargins();
  minimum_ = QSize(width + margins.left() + margins.right(), margins.top() + margins.bottom());
  return minimum_;
}

Qt::Orientations ReaderColumnLayout::expandingDirections() const {
  return Qt::Vertical;
}

bool ReaderColumnLayout::hasHeightForWidth() const {
  return true;
}

int ReaderColumnLayout::heightForWidth(int width) const {
  if (width == hfwWidth_ && hfwHeight_ >= 0) return hfwHeight_;
  const QMargins margins = contentsMargins();
  const int inner = std::max(0, width - margins.left() - margins.right());
  int height = margins.top() + margins.bottom();
  for (QLayoutItem* item : items_) height += itemHeight(item, inner);
  hfwWidth_ = width;
  hfwHeight_ = height;
  return height;
}

void ReaderColumnLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect inner = contentsRect();
  int y = inner.top();
  for (qsizetype i = 0; i < items_.size(); ++i) {
    QLayoutItem* item = items_.at(i);
    Placed& placed = placed_[std::size_t(i)];
    if (item->isEmpty()) {
      // Placed again once it shows.
      placed.valid = false;
      continue;
    }
    const int height = itemHeight(item, inner.width());
    const QRect target(inner.left(), y, inner.width(), height);
    y += height;
    if (placed.valid && placed.rect == target) continue;
    item->setGeometry(target);
    placed = Placed{target, true};
    ++placements_;
  }
}

void ReaderColumnLayout::invalidate() {
  hfwWidth_ = -1;
  hfwHeight_ = -1;
  hint_ = QSize();
  minimum_ = QSize();
  QLayout::invalidate();
}

}  // namespace maralen
