/*
 * Strokes a rounded outline with a vertical gradient pen, starting at the painter's origin, and
 * restores the painter's state afterwards.
 */
#include "widgets/fading_border_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace maralen {

void FadingBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (size.isEmpty()) return;
  QColor faded = color_;
  faded.setAlphaF(color_.alphaF() * 0.1);
  QLinearGradient gradient(0, 0, 0, size.height());
  gradient.setColorAt(kStops[0], color_);
  gradient.setColorAt(kStops[1], faded);
  gradient.setColorAt(kStops[2], Qt::transparent);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QBrush(gradient), strokeWidth_));
  // Half the stroke lies inside the area, so the whole line shows.
  const qreal inset = strokeWidth_ / 2;
  // For a 100 by 40 area and a stroke of 2, the path runs from 1 to 99 across and from 1 to 39
  // down.
  painter.drawRoundedRect(QRectF(inset, inset, size.width() - strokeWidth_, size.height() - strokeWidth_), radius_,
                          radius_);
  painter.restore();
}

}  // namespace maralen
