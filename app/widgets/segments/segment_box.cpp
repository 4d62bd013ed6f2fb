/*
 * Measures, places and paints one child inside a margin, a box and inner spacing. heightForWidth
 * takes the insets off the width, asks the child for its height through heightOf and adds the
 * vertical insets back; resizeEvent repeats the measurement on the real geometry to place the
 * child. paintEvent starts from the same boxRect, and only the shadow spreads beyond it. Measuring
 * and placing count the insets separately, so a change to one has to be matched in the other.
 */
#include "widgets/segments/segment_box.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace maralen {

namespace {

// The small tolerance absorbs floating-point noise: 24.0000001 stays 24, while 24.2 becomes 25.
int ceilOf(double value) {
  return int(std::ceil(value - 1e-6));
}

QRectF shrink(const QRectF& rect, const EdgeInsets& insets) {
  return rect.adjusted(insets.left, insets.top, -insets.right, -insets.bottom);
}

// A soft shadow drawn as rounded layers that widen and fade: close to a
// blurred box at a fraction of the cost.
void paintShadow(QPainter& painter, const QRectF& box, double radius, const BoxShadow& shadow) {
  if (shadow.color.alpha() == 0) return;
  constexpr int kLayers = 8;
  const QRectF base = box.translated(shadow.offset);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < kLayers; ++i) {
    // With a blur radius of 16 the layers reach 8, 7, 6 and so on down to 1 pixel beyond the box.
    // Their faint alphas build up where they overlap, so the shadow is darkest close to the box.
    const double spread = shadow.blurRadius / 2 * (1.0 - double(i) / kLayers);
    QColor color = shadow.color;
    color.setAlphaF(shadow.color.alphaF() / kLayers * 1.6);
    painter.setBrush(color);
    painter.drawRoundedRect(base.adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
  }
}

}  // namespace

SegmentBox::SegmentBox(Look look, QWidget* content, QWidget* parent)
    : QWidget(parent), look_(std::move(look)), content_(content) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (content_) content_->setParent(this);
}

int SegmentBox::heightOf(const QWidget* widget, int width) {
  if (!widget) return 0;
  if (widget->hasHeightForWidth()) return widget->heightForWidth(width);
  return widget->sizeHint().height();
}

QRectF SegmentBox::boxRect() const {
  return shrink(QRectF(rect()), look_.margin);
}

int SegmentBox::heightForWidth(int width) const {
  const EdgeInsets& m = look_.margin;
  const EdgeInsets& p = look_.padding;
  // Insets of 40.5 in a width of 300 leave 259, the same width resizeEvent gets by rounding 259.5
  // down.
  const int inner = std::max(0, width - ceilOf(m.left + m.right + p.left + p.right));
  const double box = std::max(look_.minHeight, p.top + p.bottom + heightOf(content_, inner));
  return ceilOf(m.top + m.bottom + box);
}

QSize SegmentBox::sizeHint() const {
  const EdgeInsets& m = look_.margin;
  const EdgeInsets& p = look_.padding;
  const int width = ceilOf(m.left + m.right + p.left + p.right) + (content_ ? content_->sizeHint().width() : 0);
  return {width, heightForWidth(width)};
}

// Lets a layout squeeze the box below its child's preferred size.
QSize SegmentBox::minimumSizeHint() const {
  return {0, 0};
}

void SegmentBox::resizeEvent(QResizeEvent*) {
  if (!content_) return;
  const QRectF inner = shrink(boxRect(), look_.padding);
  const int width = std::max(0, int(std::floor(inner.width())));
  const int height = std::max(0, heightOf(content_, width));
  // A box taller than its child (a minimum height) centres it.
  const double top = inner.top() + std::max(0.0, (inner.height() - height) / 2);
  content_->setGeometry(int(std::round(inner.left())), int(std::round(top)), width, height);
}

void SegmentBox::paintEvent(QPaintEvent*) {
  if (!look_.box && !look_.shadow && !look_.paintOver) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = boxRect();
  if (box.isEmpty()) return;
  // Without a box style, a default one still gives the shape that the shadow and paintOver need.
  const BoxStyle style = look_.box.value_or(BoxStyle{});
  // Half the shorter side is the limit: a radius of 20 on a box 24 high becomes 12.
  const double radius = std::min({style.radius, box.width() / 2, box.height() / 2});
  if (look_.shadow) paintShadow(painter, box, radius, *look_.shadow);

  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  if (style.fill) painter.fillPath(shape, QColor::fromRgba(*style.fill));
  if (look_.paintOver) {
    painter.save();
    painter.setClipPath(shape);
    look_.paintOver(painter, box);
    painter.restore();
  }
  if (style.borderColor && style.borderWidth > 0) {
    const QColor color = QColor::fromRgba(*style.borderColor);
    if (style.borderSides == BoxStyle::BorderSides::Left) {
      painter.save();
      // The clip trims the straight bar to the rounded corners.
      painter.setClipPath(shape);
      painter.fillRect(QRectF(box.left(), box.top(), style.borderWidth, box.height()), color);
      painter.restore();
    } else {
      // A pen is centred on its path, so moving the path in by half the width keeps the stroke
      // inside the box: a width of 2 and a radius of 12 give an inset of 1 and a radius of 11.
      const double half = style.borderWidth / 2;
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(color, style.borderWidth));
      painter.drawRoundedRect(box.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                              std::max(0.0, radius - half));
    }
  }
}

}  // namespace maralen
