/*
 * Puts an optional caption and a sideways-scrolling grid on a painted rounded card. The
 * constructor hands parts of the card's data to a ToteText and a TableGridScroller, both children
 * of this widget. heightForWidth() adds up margins, paddings, caption and table for a width, and
 * resizeEvent() places the children by the same sums, so the two must change together. An empty
 * card gets no children, so the methods that use table_ check isEmpty() first.
 */
#include "widgets/segments/table_card_view.h"

#include "widgets/segments/segment_box.h"
#include "widgets/segments/table_grid.h"
#include "widgets/tote_text.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace maralen {

TableCardView::TableCardView(TableCard card, SettingsController* settings, QWidget* parent)
    : QWidget(parent), card_(std::move(card)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setLayoutDirection(card_.direction);
  if (card_.isEmpty()) return;
  if (card_.table.title) {
    caption_ = new ToteText(*card_.table.title, this);
    caption_->setSettings(settings);
    caption_->setTextStyle(card_.captionStyle);
    caption_->setTextAlignment(Qt::AlignLeading);
    caption_->setTextDirection(card_.direction);
  }
  TableGrid::Look look;
  look.rows = card_.table.rows;
  look.headerStyle = card_.headerStyle;
  look.bodyStyle = card_.bodyStyle;
  look.lineColor = card_.gridColor;
  look.headerFill = card_.headerFill;
  look.stripeFill = card_.stripeFill;
  look.cellPadding = card_.cellPadding;
  look.direction = card_.direction;
  // The grid starts without a parent: the scroller takes ownership of it through setWidget(), and
  // this card owns the scroller.
  auto* grid = new TableGrid(std::move(look), settings);
  table_ = new TableGridScroller(grid, this);
}

int TableCardView::captionHeight(int width) const {
  if (!caption_) return 0;
  const EdgeInsets& p = card_.captionPadding;
  // With margins of 16 and paddings of 12 on each side, a width of 300 leaves the caption 300 - 32
  // - 24 = 244. Widths under 56 are held at 0 instead of going negative.
  const int inner = std::max(0, int(width - card_.margin.left - card_.margin.right - p.left - p.right));
  return int(std::ceil(p.top + p.bottom)) + caption_->heightForWidth(inner);
}

int TableCardView::heightForWidth(int width) const {
  if (card_.isEmpty()) return 0;
  const EdgeInsets& t = card_.tablePadding;
  const int inner = std::max(0, int(width - card_.margin.left - card_.margin.right - t.left - t.right));
  // Without a caption the table keeps off the card's top edge as well.
  const double tableTop = caption_ ? t.top : t.bottom;
  return int(std::ceil(card_.margin.top + card_.margin.bottom + tableTop + t.bottom)) + captionHeight(width) +
         table_->heightForWidth(inner);
}

QSize TableCardView::sizeHint() const {
  if (card_.isEmpty()) return {0, 0};
  const int width = int(card_.tablePadding.left + card_.tablePadding.right) + table_->sizeHint().width();
  return {width, heightForWidth(width)};
}

QSize TableCardView::minimumSizeHint() const {
  return {0, 0};
}

void TableCardView::resizeEvent(QResizeEvent*) {
  if (card_.isEmpty()) return;
  const QRectF box =
      QRectF(rect()).adjusted(card_.margin.left, card_.margin.top, -card_.margin.right, -card_.margin.bottom);
  double top = box.top();
  if (caption_) {
    const EdgeInsets& p = card_.captionPadding;
    const int inner = std::max(0, int(box.width() - p.left - p.right));
    caption_->setGeometry(int(box.left() + p.left), int(top + p.top), inner, caption_->heightForWidth(inner));
    // Takes the widget's full width because captionHeight() subtracts the margins itself;
    // box.width() would lose them twice.
    top += captionHeight(width());
  }
  const EdgeInsets& t = card_.tablePadding;
  top += caption_ ? t.top : t.bottom;
  const int inner = std::max(0, int(box.width() - t.left - t.right));
  table_->setGeometry(int(box.left() + t.left), int(top), inner, table_->heightForWidth(inner));
}

void TableCardView::paintEvent(QPaintEvent*) {
  if (card_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The extra half pixel puts the middle of the one-pixel border on pixel centres, so with whole
  // margins its straight sides stay sharp instead of blending over two pixels.
  const QRectF box = QRectF(rect()).adjusted(card_.margin.left + 0.5, card_.margin.top + 0.5, -card_.margin.right - 0.5,
                                             -card_.margin.bottom - 0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, card_.radius, card_.radius);
  if (card_.fill) painter.fillPath(shape, QColor::fromRgba(*card_.fill));
  painter.setPen(QPen(QColor::fromRgba(card_.border), 1));
  painter.drawPath(shape);
}

}  // namespace maralen
