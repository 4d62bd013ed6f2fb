#include "widgets/reader/stamped_row_delegate.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QLayout>
#include <QPainter>

namespace maralen {

StampedRowDelegate::StampedRowDelegate() : stamp_(std::make_unique<QWidget>()) {
  // Shown, so its children are laid out and rendered as in a real row, but
  // never on screen.
  stamp_->setAttribute(Qt::WA_DontShowOnScreen);
  stamp_->setAttribute(Qt::WA_TranslucentBackground);
  stamp_->setAutoFillBackground(false);
  stamp_->show();
}

StampedRowDelegate::~StampedRowDelegate() = default;

void StampedRowDelegate::takeLookOf(const QWidget* list) {
  font_ = list->font();
  palette_ = list->palette();
}

int StampedRowDelegate::dividerHeight(const QModelIndex&) const {
  return 0;
}

void StampedRowDelegate::paintDivider(QPainter&, const QRect&) const {}

void StampedRowDelegate::placed(QWidget*, const QModelIndex&) const {}

QWidget* StampedRowDelegate::stampFor(const QModelIndex& index, int width) const {
  QWidget* stamp = stamp_.get();
  stamp->setLayoutDirection(direction_);
  stamp->setFont(font_);
  stamp->setPalette(palette_);
  fill(stamp, index);
  // Children put on a shown widget wait for a queued show: shown now, so
  // this row renders whole.
  for (QWidget* child : stamp->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
  const int height =
      stamp->hasHeightForWidth() ? stamp->heightForWidth(width) : stamp->layout()->totalSizeHint().height();
  stamp->resize(width, std::max(0, height));
  if (stamp->layout()) stamp->layout()->activate();
  // A scroll area inside the row was first measured at a passing size:
  // its bars are worked out again at the row's own.
  for (QAbstractScrollArea* area : stamp->findChildren<QAbstractScrollArea*>()) {
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded) continue;
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  placed(stamp, index);
  return stamp;
}

QWidget* StampedRowDelegate::rowView(const QModelIndex& index, int width) const {
  return stampFor(index, width);
}

int StampedRowDelegate::rowHeight(const QModelIndex& index, int width) const {
  return dividerHeight(index) + stampFor(index, width)->height();
}

QRect StampedRowDelegate::contentRect(const QModelIndex& index, const Context& context) const {
  return context.rect.adjusted(0, dividerHeight(index), 0, 0);
}

void StampedRowDelegate::paint(QPainter& painter, const QModelIndex& index, const Context& context) const {
  const int divider = dividerHeight(index);
  if (divider > 0) paintDivider(painter, QRect(context.rect.topLeft(), QSize(context.rect.width(), divider)));
  const QRect box = contentRect(index, context);
  QWidget* stamp = stampFor(index, box.width());
  // Drawn through a picture of its own: rendering the stamp straight into
  // a painter that is itself rendering (a grab) draws nothing.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QImage picture(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  stamp->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  painter.drawImage(box.topLeft(), picture);
}

}  // namespace maralen
