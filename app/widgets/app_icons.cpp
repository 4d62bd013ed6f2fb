/*
 * Draws the icons as strokes and filled shapes in a fixed 24 by 24 coordinate system.
 * paintAppIcon() maps that grid onto the target box and paintOnGrid() sets the pen and draws the
 * chosen icon, using small helpers for shapes that several icons share. appIcon() runs the same
 * drawing into pixmaps of two densities and goes through DrawnIconMemo with a key of icon, colour
 * and size.
 */
#include "widgets/app_icons.h"

#include "widgets/drawn_icon_memo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace maralen {
namespace {

// Every icon is drawn on a 24-unit grid.
void person(QPainter& p, QPointF head, qreal scale = 1) {
  p.drawEllipse(head, 4 * scale, 4 * scale);
  // The shoulders are an open curve, so no line closes them below. For a head at (12, 8) it runs
  // from (5, 21) to (19, 21) and peaks at y = 15.75, clear of the head, which ends at 12.
  QPainterPath body;
  body.moveTo(head.x() - 7 * scale, head.y() + 13 * scale);
  body.cubicTo(head.x() - 7 * scale, head.y() + 6 * scale, head.x() + 7 * scale, head.y() + 6 * scale,
               head.x() + 7 * scale, head.y() + 13 * scale);
  p.drawPath(body);
}

void lock(QPainter& p) {
  p.drawRoundedRect(QRectF(5, 10, 14, 11), 2, 2);
  QPainterPath shackle;
  shackle.moveTo(8, 10);
  shackle.lineTo(8, 7);
  // Qt counts angles counter-clockwise, so -180 from the left point (8, 7) goes over the top to
  // (16, 7), where the right leg begins.
  shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
  shackle.lineTo(16, 10);
  p.drawPath(shackle);
}

// `at` is the middle of the mark's extent, not its corner: at scale 1 it reaches 4.5 units to each
// side and 3 up and down.
void check(QPainter& p, QPointF at, qreal scale = 1) {
  QPainterPath mark;
  mark.moveTo(at.x() - 4.5 * scale, at.y());
  mark.lineTo(at.x() - 1.5 * scale, at.y() + 3 * scale);
  mark.lineTo(at.x() + 4.5 * scale, at.y() - 3 * scale);
  p.drawPath(mark);
}

void eye(QPainter& p) {
  QPainterPath lid;
  lid.moveTo(2, 12);
  // A quadratic curve goes only halfway to its control point: the lids reach y = 7 and y = 17,
  // leaving room for the pupil between 9 and 15.
  lid.quadTo(12, 2, 22, 12);
  lid.quadTo(12, 22, 2, 12);
  p.drawPath(lid);
  p.drawEllipse(QPointF(12, 12), 3, 3);
}

void paintOnGrid(QPainter& p, AppIcon icon, const QColor& color) {
  // The width is in grid units and grows with the icon: 2 pixels at size 24, 4 at size 48. The
  // round cap also turns drawPoint into a dot 2 units wide.
  QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // There is no default label, so compilers that check enum switches can point out an icon added
  // without a drawing; at run time such an icon would stay blank.
  switch (icon) {
    case AppIcon::Close:
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
    case AppIcon::ArrowBack:
      p.drawLine(QPointF(20, 12), QPointF(4, 12));
      p.drawLine(QPointF(4, 12), QPointF(10, 6));
      p.drawLine(QPointF(4, 12), QPointF(10, 18));
      break;
    case AppIcon::Login:
      p.drawPolyline(QPolygonF({QPointF(13, 3), QPointF(20, 3), QPointF(20, 21), QPointF(13, 21)}));
      p.drawLine(QPointF(3, 12), QPointF(15, 12));
      p.drawPolyline(QPolygonF({QPointF(10, 7), QPointF(15, 12), QPointF(10, 17)}));
      break;
    case AppIcon::PersonAdd:
      // Moved 2 units left of the plain person, so that the head ends at x = 14 and the plus can
      // start at 15.
      person(p, QPointF(10, 8));
      p.drawLine(QPointF(19, 7), QPointF(19, 15));
      p.drawLine(QPointF(15, 11), QPointF(23, 11));
      break;
    case AppIcon::Person: person(p, QPointF(12, 8)); break;
    case AppIcon::Shield:
    case AppIcon::VerifiedUser: {
      QPainterPath shield;
      shield.moveTo(12, 2);
      shield.lineTo(20, 5);
      shield.lineTo(20, 11);
      shield.cubicTo(20, 16, 16.5, 20, 12, 22);
      shield.cubicTo(7.5, 20, 4, 16, 4, 11);
      shield.lineTo(4, 5);
      shield.closeSubpath();
      p.drawPath(shield);
      // At scale 0.8 the mark spans x from 8.4 to 15.6, inside the shield's 4 to 20.
      if (icon == AppIcon::VerifiedUser) check(p, QPointF(12, 12), 0.8);
      break;
    }
    case AppIcon::Hub:
      p.drawEllipse(QPointF(12, 12), 3, 3);
      for (const QPointF& end : {QPointF(12, 3), QPointF(4, 18), QPointF(20, 18)}) {
        p.drawLine(QPointF(12, 12), end);
        p.drawEllipse(end, 2, 2);
      }
      break;
    case AppIcon::Bolt: {
      // The pen still strokes the outline, so a filled shape reaches one unit beyond its points.
      p.setBrush(color);
      p.drawPolygon(QPolygonF(
          {QPointF(13, 2), QPointF(5, 14), QPointF(11, 14), QPointF(10, 22), QPointF(19, 9), QPointF(13, 9)}));
      break;
    }
    case AppIcon::Lock: lock(p); break;
    case AppIcon::LockPerson:
      lock(p);
      p.drawEllipse(QPointF(12, 14.5), 1.6, 1.6);
      p.drawLine(QPointF(9.5, 19), QPointF(14.5, 19));
      break;
    case AppIcon::Eye: eye(p); break;
    case AppIcon::EyeOff:
      eye(p);
      p.drawLine(QPointF(4, 4), QPointF(20, 20));
      break;
    case AppIcon::Explore:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      // Set after the circle is drawn, so that the ring stays hollow and only the needle is
      // filled.
      p.setBrush(color);
      p.drawPolygon(QPolygonF({QPointF(16, 8), QPointF(13.5, 13.5), QPointF(8, 16), QPointF(10.5, 10.5)}));
      break;
    case AppIcon::AlternateEmail: {
      p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
      QPainterPath ring;
      ring.moveTo(15.5, 9);
      ring.lineTo(15.5, 14);
      ring.cubicTo(15.5, 17, 20, 17, 20, 13);
      ring.lineTo(20, 12);
      // Starts at angle 0, the point (20, 12) where the line ended, and sweeps 300 degrees
      // counter-clockwise to about (16, 18.9), leaving the ring open at the lower right.
      ring.arcTo(QRectF(4, 4, 16, 16), 0, 300);
      p.drawPath(ring);
      break;
    }
    case AppIcon::Google: {
      QFont font(QStringLiteral("Noto Sans"));
      // Counted in grid units like the rest, so the letter scales with the painter. This icon
      // alone depends on a font; Qt substitutes another family if this one is not installed.
      font.setPixelSize(20);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("G"));
      break;
    }
    case AppIcon::Apple: {
      p.setBrush(color);
      QPainterPath apple;
      apple.moveTo(12, 8);
      apple.cubicTo(8, 5, 3, 8, 4, 13);
      apple.cubicTo(5, 18, 8, 22, 10, 21);
      apple.cubicTo(11, 20.5, 13, 20.5, 14, 21);
      apple.cubicTo(16, 22, 19, 18, 20, 15);
      // Both control points lie at x = 17, left of the ends, which pulls the edge inwards to about
      // x = 17.7 and forms the bite.
      apple.cubicTo(17, 13.5, 17, 9.5, 19.5, 8.5);
      apple.cubicTo(17.5, 6, 14, 6.5, 12, 8);
      p.drawPath(apple);
      p.drawEllipse(QRectF(12.5, 2.5, 3, 4));
      break;
    }
    case AppIcon::ErrorOutline:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 7), QPointF(12, 13));
      p.drawPoint(QPointF(12, 16.5));
      break;
    case AppIcon::InfoOutline:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 11), QPointF(12, 17));
      p.drawPoint(QPointF(12, 7.5));
      break;
    case AppIcon::CheckCircle:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      check(p, QPointF(12, 12.5));
      break;
    case AppIcon::Check: check(p, QPointF(12, 12), 1.4); break;
    case AppIcon::CloudDone: {
      QPainterPath cloud;
      cloud.moveTo(7, 19);
      cloud.cubicTo(2, 19, 2, 12, 7, 12);
      cloud.cubicTo(8, 6, 16, 6, 17, 11);
      cloud.cubicTo(22, 11, 22, 19, 17, 19);
      cloud.closeSubpath();
      p.drawPath(cloud);
      // Centred below the grid's middle because the cloud's body lies low, with its base at y =
      // 19.
      check(p, QPointF(12, 15), 0.7);
      break;
    }
    case AppIcon::Premium:
      p.drawPolygon(QPolygonF({QPointF(4, 8), QPointF(8, 12), QPointF(12, 5), QPointF(16, 12), QPointF(20, 8),
                               QPointF(18, 18), QPointF(6, 18)}));
      p.drawLine(QPointF(6, 21), QPointF(18, 21));
      break;
  }
}

}  // namespace

void paintAppIcon(QPainter& painter, AppIcon icon, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(box.width(), box.height());
  // Centres the largest square in the box: a box of 48 by 96 gives side 48, a shift of 24 down and
  // a scale of 2. The shift must come before the scale, or it would be multiplied by it.
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / 24, side / 24);
  paintOnGrid(painter, icon, color);
  painter.restore();
}

QIcon appIcon(AppIcon icon, const QColor& color, int size) {
  // The key has to name everything the drawing depends on; a new parameter that changes the
  // picture must join it, or icons that differ would share one entry.
  return DrawnIconMemo::get(DrawnIconMemo::Family::App, int(icon), color, size, [&] {
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
      QPixmap pixmap(QSize(size, size) * ratio);
      // Set before the painter is made, so that both passes draw in the same logical coordinates:
      // size 24 gives pixmaps of 24 and 48 pixels, each painted as a 24-unit box.
      pixmap.setDevicePixelRatio(ratio);
      // A new QPixmap has undefined content, so it must be cleared before drawing.
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      paintAppIcon(painter, icon, QRectF(0, 0, size, size), color);
      painter.end();
      result.addPixmap(pixmap);
    }
    return result;
  });
}

}  // namespace maralen
