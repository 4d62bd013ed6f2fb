#pragma once

#include <QColor>
#include <QSizeF>

class QPainter;

namespace maralen {

// The outline of a callout card: a rounded rectangle over the whole area,
// strong along the top edge and fading away down the sides.
class FadingBorderPainter {
 public:
  explicit FadingBorderPainter(QColor color, qreal radius = 16, qreal strokeWidth = 1)
      : color_(color), radius_(radius), strokeWidth_(strokeWidth) {}

  QColor color() const { return color_; }
  qreal radius() const { return radius_; }
  qreal strokeWidth() const { return strokeWidth_; }

  // Stops of the top-to-bottom gradient: the colour, the colour at a tenth
  // of its alpha, then transparent.
  static constexpr qreal kStops[3] = {0.0, 0.1, 1.0};

  void paint(QPainter& painter, const QSizeF& size) const;
  bool shouldRepaint(const FadingBorderPainter& old) const { return old.color_ != color_; }

 private:
  QColor color_;
  qreal radius_;
  qreal strokeWidth_;
};

}  // namespace maralen
