/*
 * Strokes the profile's line icons straight with QPainter, one switch case per icon, with no image
 * files. The single entry point saves the painter, maps a 24-unit grid onto the caller's box,
 * optionally flips that grid, sets a round-ended pen and then draws in grid units. Because the
 * flip and the scale live in the painter's transform, the shapes themselves know nothing of size
 * or direction. The saved state is restored at the end, so a caller can go on painting in its own
 * coordinates.
 */
#include "widgets/profile/profile_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace maralen {
namespace {

// Icons are drawn on a 24-unit grid scaled into the box.
void onGrid(QPainter& painter, const QRectF& box) {
  // The shorter side sets the scale and the square is centred on the longer one, so icons are
  // never stretched. A 40 by 20 box at the origin gives side 20, an origin moved to (10, 0) and a
  // scale of 20/24.
  const qreal side = std::min(box.width(), box.height());
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / 24.0, side / 24.0);
}

}  // namespace

void paintProfileIcon(QPainter& painter, ProfileIcon icon, const QRectF& box, const QColor& color, bool mirrored) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  onGrid(painter, box);
  // Together the two calls map x to 24 - x, so the flipped icon stays inside the grid: the
  // chevron's tip at 16 lands at 8. Scaling by -1 alone would throw it out of the box to the left.
  if (mirrored) {
    painter.translate(24, 0);
    painter.scale(-1, 1);
  }
  // The width is in grid units and scales with the box: 2 units come to about 5.3 pixels in a
  // 64-pixel box.
  QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (icon) {
    case ProfileIcon::ShoppingBag: {
      painter.drawRoundedRect(QRectF(4, 8, 16, 13), 2, 2);
      QPainterPath handle;
      handle.moveTo(8.5, 10);
      handle.lineTo(8.5, 6.5);
      // Starts at the left end of the circle, (8.5, 6.5), where the line before it stopped; the
      // negative sweep runs clockwise over the top to (15.5, 6.5).
      handle.arcTo(QRectF(8.5, 3, 7, 7), 180, -180);
      handle.lineTo(15.5, 10);
      painter.drawPath(handle);
      break;
    }
    case ProfileIcon::Bookmark: {
      QPainterPath mark;
      mark.moveTo(6, 3);
      mark.lineTo(18, 3);
      mark.lineTo(18, 21);
      mark.lineTo(12, 16.5);
      mark.lineTo(6, 21);
      mark.closeSubpath();
      painter.drawPath(mark);
      break;
    }
    case ProfileIcon::Heart: {
      QPainterPath heart;
      heart.moveTo(12, 20.5);
      heart.cubicTo(4, 15, 2.5, 11, 3.2, 8);
      heart.cubicTo(4, 4.5, 9, 3.5, 12, 7.5);
      heart.cubicTo(15, 3.5, 20, 4.5, 20.8, 8);
      heart.cubicTo(21.5, 11, 20, 15, 12, 20.5);
      painter.drawPath(heart);
      break;
    }
    case ProfileIcon::Settings: {
      painter.drawEllipse(QPointF(12, 12), 3, 3);
      // Eight teeth 45 degrees apart, each from radius 6.5, the ring drawn below, out to 9. The
      // first runs from (18.5, 12) to (21, 12).
      for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        painter.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)),
                         QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
      }
      painter.drawEllipse(QPointF(12, 12), 6.5, 6.5);
      break;
    }
    case ProfileIcon::DeleteForever: {
      painter.drawLine(QPointF(4, 6), QPointF(20, 6));
      painter.drawLine(QPointF(9, 6), QPointF(10, 3));
      painter.drawLine(QPointF(10, 3), QPointF(14, 3));
      painter.drawLine(QPointF(14, 3), QPointF(15, 6));
      painter.drawRoundedRect(QRectF(6, 6, 12, 15), 2, 2);
      painter.drawLine(QPointF(9.5, 11), QPointF(14.5, 16));
      painter.drawLine(QPointF(14.5, 11), QPointF(9.5, 16));
      break;
    }
    case ProfileIcon::Logout: {
      QPainterPath door;
      door.moveTo(10, 4);
      door.lineTo(5, 4);
      door.lineTo(5, 20);
      door.lineTo(10, 20);
      painter.drawPath(door);
      painter.drawLine(QPointF(10, 12), QPointF(20, 12));
      painter.drawLine(QPointF(16, 8), QPointF(20, 12));
      painter.drawLine(QPointF(16, 16), QPointF(20, 12));
      break;
    }
    case ProfileIcon::Fingerprint: {
      pen.setWidthF(1.6);
      painter.setPen(pen);
      // Radii are 2.5, 4.9, 7.3 and 9.7 around (12, 13). drawArc counts in sixteenths of a degree,
      // hence the factor 16. The inner arc goes clockwise from 200 to -20 degrees and the outer
      // from 185 to -5, so all stay open at the bottom. The thinner pen keeps the rings, 2.4 units
      // apart, from running together.
      for (int ring = 0; ring < 4; ++ring) {
        const qreal r = 2.5 + ring * 2.4;
        painter.drawArc(QRectF(12 - r, 13 - r, 2 * r, 2 * r), (200 - ring * 5) * 16, (-220 + ring * 10) * 16);
      }
      painter.drawLine(QPointF(12, 13), QPointF(12, 19));
      break;
    }
    case ProfileIcon::Copy: {
      painter.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
      QPainterPath back;
      back.moveTo(5, 16);
      back.lineTo(5, 5);
      back.quadTo(5, 3, 7, 3);
      back.lineTo(15, 3);
      painter.drawPath(back);
      break;
    }
    case ProfileIcon::Edit: {
      QPainterPath pencil;
      pencil.moveTo(4, 20);
      pencil.lineTo(5, 15.5);
      pencil.lineTo(15.5, 5);
      pencil.lineTo(19, 8.5);
      pencil.lineTo(8.5, 19);
      pencil.closeSubpath();
      painter.drawPath(pencil);
      painter.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
      break;
    }
    case ProfileIcon::ChevronRight: {
      painter.drawLine(QPointF(9, 5), QPointF(16, 12));
      painter.drawLine(QPointF(16, 12), QPointF(9, 19));
      break;
    }
    case ProfileIcon::Login: {
      QPainterPath door;
      door.moveTo(14, 4);
      door.lineTo(19, 4);
      door.lineTo(19, 20);
      door.lineTo(14, 20);
      painter.drawPath(door);
      painter.drawLine(QPointF(4, 12), QPointF(14, 12));
      painter.drawLine(QPointF(10, 8), QPointF(14, 12));
      painter.drawLine(QPointF(10, 16), QPointF(14, 12));
      break;
    }
  }
  painter.restore();
}

}  // namespace maralen
