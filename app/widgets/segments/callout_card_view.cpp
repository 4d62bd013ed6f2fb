/*
 * Lays out and paints one callout from a CalloutCard value. The constructor builds the leading
 * widget and takes it and the content as children. heightForWidth, sizeHint and resizeEvent then
 * share innerWidth, besideWidth and aboveHeight, so the height asked for and the geometry handed
 * out come from the same sums. paintEvent draws the decoration behind the children, which paint
 * themselves.
 */
#include "widgets/segments/callout_card_view.h"

#include "widgets/fading_border_painter.h"
#include "widgets/segments/callout_icon.h"
#include "widgets/segments/segment_box.h"
#include "widgets/text_span_layout.h"
#include "widgets/tote_text.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace maralen {

namespace {

// The 1e-6 absorbs floating-point noise: 48.0000001 gives 48 rather than 49, while 48.2 still
// gives 49.
int ceilOf(double value) {
  return int(std::ceil(value - 1e-6));
}

// The widget comes back without a parent, so the constructor must adopt it. Null means there is no
// leading part, which is also the answer for a bullet card that carries no bullet.
QWidget* leadingOf(const CalloutCard& card, SettingsController* settings) {
  switch (card.leading) {
    case CalloutCard::Leading::None: return nullptr;
    case CalloutCard::Leading::Chip: return new CalloutChipView(card.chip);
    case CalloutCard::Leading::IconBeside:
    case CalloutCard::Leading::IconAbove: return new CalloutIconView(card.icon, card.iconSize, card.iconColor);
    case CalloutCard::Leading::Bullet: {
      if (!card.bullet) return nullptr;
      auto* bullet = new ToteText(card.bullet->text);
      bullet->setSettings(settings);
      bullet->setTextStyle(card.bullet->style);
      // Kept on one line, because besideWidth reserves exactly the hinted width for it.
      bullet->setSoftWrap(false);
      return bullet;
    }
  }
  return nullptr;
}

// Each layer has a fifth of the colour's alpha, and the layers overlap most in the middle. With a
// blur of 8 the spreads run 4, 3.5 and so on down to 0.5. For an alpha of 0.1 the eight layers
// build up to about 0.15 under the card and thin out towards the edge.
void paintShadow(QPainter& painter, const QRectF& box, double radius, QColor color, double offsetY, double blur) {
  if (color.alpha() == 0) return;
  // Rounded layers that widen and fade: close to a blurred box.
  constexpr int kLayers = 8;
  const QRectF base = box.translated(0, offsetY);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < kLayers; ++i) {
    const double spread = blur / 2 * (1.0 - double(i) / kLayers);
    QColor layer = color;
    layer.setAlphaF(color.alphaF() / kLayers * 1.6);
    painter.setBrush(layer);
    painter.drawRoundedRect(base.adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
  }
}

// The line starts at the top left in every case. Without a horizontal or diagonal axis it ends at
// the bottom left, so the colours run downwards.
QLinearGradient gradientOf(const CalloutGradient& gradient, const QRectF& box) {
  QPointF end = box.bottomLeft();
  if (gradient.axis == CalloutGradient::Axis::Horizontal) end = box.topRight();
  if (gradient.axis == CalloutGradient::Axis::Diagonal) end = box.bottomRight();
  QLinearGradient out(box.topLeft(), end);
  for (const auto& [at, color] : gradient.stops) out.setColorAt(at, QColor::fromRgba(color));
  return out;
}

}  // namespace

CalloutCardView::CalloutCardView(CalloutCard card, QWidget* content, SettingsController* settings, QWidget* parent)
    : QWidget(parent), card_(std::move(card)), content_(content) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes layouts ask heightForWidth, since wrapped content grows taller as the card gets
  // narrower.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setLayoutDirection(card_.direction);
  // Reads the member, because the parameter has already been moved from.
  leading_ = leadingOf(card_, settings);
  if (leading_) leading_->setParent(this);
  if (content_) content_->setParent(this);
}

// Left and right margins are physical sides here and are not swapped for right-to-left text.
QRectF CalloutCardView::boxRect() const {
  const EdgeInsets& m = card_.margin;
  return QRectF(rect()).adjusted(m.left, m.top, -m.right, -m.bottom);
}

double CalloutCardView::innerWidth(int width) const {
  const EdgeInsets& m = card_.margin;
  const EdgeInsets& p = card_.padding;
  return std::max(0.0, width - m.left - m.right - p.left - p.right);
}

// Zero also tells heightForWidth that nothing stands beside the content. A 20 px icon with a gap
// of 8 reserves 28, while a bullet adds no gap of its own.
double CalloutCardView::besideWidth() const {
  if (!leading_) return 0;
  switch (card_.leading) {
    case CalloutCard::Leading::Chip: return CalloutChip::kSize + CalloutChip::kGap;
    case CalloutCard::Leading::IconBeside: return leading_->sizeHint().width() + card_.iconGap;
    case CalloutCard::Leading::Bullet: return leading_->sizeHint().width();
    default: return 0;
  }
}

double CalloutCardView::aboveHeight() const {
  if (!leading_ || card_.leading != CalloutCard::Leading::IconAbove) return 0;
  return leading_->sizeHint().height() + card_.iconGap;
}

// The content width is floored just as in resizeEvent, so text wraps the same way when measured
// and when placed. A part standing beside the content only sets a minimum: content of 40 next to a
// 24 px chip lowered by 2 stays 40, but content of 20 becomes 26.
int CalloutCardView::heightForWidth(int width) const {
  const EdgeInsets& m = card_.margin;
  const EdgeInsets& p = card_.padding;
  const int contentWidth = std::max(0, int(std::floor(innerWidth(width) - besideWidth())));
  double body = SegmentBox::heightOf(content_, contentWidth);
  if (besideWidth() > 0) body = std::max<double>(body, card_.leadingTop + leading_->sizeHint().height());
  body += aboveHeight();
  return ceilOf(m.top + m.bottom + p.top + p.bottom + body);
}

QSize CalloutCardView::sizeHint() const {
  const EdgeInsets& m = card_.margin;
  const EdgeInsets& p = card_.padding;
  const int natural = content_ ? content_->sizeHint().width() : 0;
  // The fixed parts are rounded up before the natural width is added, so the content still gets
  // all of it after flooring: 33.5 becomes 34, and 134 - 33.5 floors to 100.
  const int width = ceilOf(m.left + m.right + p.left + p.right + besideWidth()) + natural;
  return {width, heightForWidth(width)};
}

QSize CalloutCardView::minimumSizeHint() const {
  return {0, 0};
}

void CalloutCardView::resizeEvent(QResizeEvent*) {
  const EdgeInsets& p = card_.padding;
  const QRectF box = boxRect();
  const double inner = innerWidth(width());
  const bool rtl = card_.direction == Qt::RightToLeft;
  // Start and end sides of the inner area.
  const double startX = rtl ? box.right() - p.right : box.left() + p.left;
  double top = box.top() + p.top;
  // The offset counts from the start side. With startX 16, offset 28 and width 200, x is 44;
  // mirrored with startX 300 it is 300 - 28 - 200 = 72. Widths round down to stay within their
  // share, heights round up so that the last line is not cut.
  auto place = [&](QWidget* widget, double offset, double w, double y, double h) {
    const double x = rtl ? startX - offset - w : startX + offset;
    widget->setGeometry(int(std::round(x)), int(std::round(y)), int(std::floor(w)), int(std::ceil(h)));
  };
  if (leading_) {
    const QSize hint = leading_->sizeHint();
    place(leading_, 0, hint.width(), top + card_.leadingTop, hint.height());
  }
  // Done after the leading part is placed, so an icon above keeps the top and only the content
  // moves down.
  top += aboveHeight();
  if (content_) {
    const double beside = besideWidth();
    const double w = std::max(0.0, std::floor(inner - beside));
    place(content_, beside, w, top, SegmentBox::heightOf(content_, int(w)));
  }
}

void CalloutCardView::paintEvent(QPaintEvent*) {
  if (!card_.hasCard) return;
  const QRectF box = boxRect();
  if (box.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Keeps the corners from overlapping on a small box: a radius of 16 on a box 20 high becomes 10.
  const double radius = std::min({card_.radius, box.width() / 2, box.height() / 2});
  if (card_.shadowColor)
    paintShadow(painter, box, radius, QColor::fromRgba(*card_.shadowColor), card_.shadowOffsetY, card_.shadowBlur);

  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  // The fill and the gradient are independent; when both are set, the gradient lies over the fill.
  if (card_.fill) painter.fillPath(shape, QColor::fromRgba(*card_.fill));
  if (card_.gradient) painter.fillPath(shape, gradientOf(*card_.gradient, box));

  const bool rtl = card_.direction == Qt::RightToLeft;
  if (card_.cornerMark) {
    const CalloutMark& mark = *card_.cornerMark;
    QColor color = QColor::fromRgba(mark.style.color.value_or(0xFF000000));
    // The mark's opacity multiplies the colour's own alpha: 0.5 with an opacity of 0.2 gives 0.1.
    color.setAlphaF(color.alphaF() * mark.opacity);
    const QFont font = TextSpanLayout::fontFor(mark.style, QFont());
    const QFontMetricsF metrics(font);
    const double size = mark.style.fontSize.value_or(16) * mark.style.lineHeight.value_or(1);
    const double w = metrics.horizontalAdvance(mark.text);
    const double x = rtl ? box.right() - card_.cornerMarkStart - w : box.left() + card_.cornerMarkStart;
    painter.save();
    // Cuts the mark off at the rounded corners, as it may reach past them.
    painter.setClipPath(shape);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(x, box.top() + card_.cornerMarkTop, w + 2, size), Qt::AlignLeft | Qt::AlignVCenter,
                     mark.text);
    painter.restore();
  }

  if (!card_.border || card_.borderWidth <= 0) return;
  const QColor border = QColor::fromRgba(*card_.border);
  if (card_.fadingBorder) {
    painter.save();
    // The border painter is given a size but no position, so the origin moves to the box's corner
    // first.
    painter.translate(box.topLeft());
    FadingBorderPainter(border, radius, card_.borderWidth).paint(painter, box.size());
    painter.restore();
  } else if (card_.borderOnStartSideOnly) {
    painter.save();
    // The strip is a plain rectangle; the clip gives it the card's rounded corners.
    painter.setClipPath(shape);
    const double x = rtl ? box.right() - card_.borderWidth : box.left();
    painter.fillRect(QRectF(x, box.top(), card_.borderWidth, box.height()), border);
    painter.restore();
  } else {
    // A pen is centred on its line, so the line moves in by half its width to keep the border
    // inside the box. With a width of 2 and a radius of 12, the line runs at radius 11 and its
    // outer edge still curves at 12.
    const double half = card_.borderWidth / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, card_.borderWidth));
    painter.drawRoundedRect(box.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                            std::max(0.0, radius - half));
  }
}

}  // namespace maralen
