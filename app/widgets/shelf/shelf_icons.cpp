/*
 * Draws the shelf's icons as vector strokes in a single colour, so they scale to whatever box they
 * are given. Shapes are written in grid units, and a small helper turns them into painter
 * coordinates. The same drawing serves direct painting and the making of a QIcon, which goes
 * through a pixmap of double resolution.
 */
#include "widgets/shelf/shelf_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace maralen {
namespace {

// Icons are drawn on a 24-unit grid scaled into the box.
struct Grid {
  // A reference, so a Grid must not outlive the painter it was made with.
  QPainter& p;
  QRectF box;
  // The shorter side sets the scale, which keeps icons undistorted in a box that isn't square.
  qreal unit() const { return std::min(box.width(), box.height()) / 24.0; }
  QPointF at(qreal x, qreal y) const {
    const qreal u = unit();
    // Centres the grid along the longer side: in a 48 by 24 box at (0, 0) the unit is 1 and the
    // grid starts at (12, 0).
    const QPointF origin = box.center() - QPointF(12 * u, 12 * u);
    return origin + QPointF(x * u, y * u);
  }
  QRectF rect(qreal x, qreal y, qreal w, qreal h) const { return QRectF(at(x, y), at(x + w, y + h)); }
  void line(qreal x1, qreal y1, qreal x2, qreal y2) const { p.drawLine(at(x1, y1), at(x2, y2)); }
  // The head's two strokes reach 4 units out and 4 up from the tip, so they slope at 45 degrees.
  void arrowDown(qreal x, qreal top, qreal bottom) const {
    line(x, top, x, bottom);
    line(x - 4, bottom - 4, x, bottom);
    line(x + 4, bottom - 4, x, bottom);
  }
};

}  // namespace

void paintShelfIcon(QPainter& painter, ShelfIcon icon, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const Grid g{painter, box};
  // The stroke is 2 grid units wide but never below 1.2: a box of 12 gives a unit of 0.5 and a
  // width of 1.0, which is raised to 1.2. The floor takes over for boxes under 14.4.
  QPen pen(color, std::max<qreal>(1.2, 2.0 * g.unit()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  // Shapes start as outlines; a case that needs solid dots sets the brush itself, after its
  // outlines are drawn.
  painter.setBrush(Qt::NoBrush);
  switch (icon) {
    case ShelfIcon::Share: {
      painter.setBrush(color);
      for (const QPointF c : {QPointF(18, 5), QPointF(6, 12), QPointF(18, 19)})
        painter.drawEllipse(g.at(c.x(), c.y()), 2.6 * g.unit(), 2.6 * g.unit());
      g.line(18, 5, 6, 12);
      g.line(6, 12, 18, 19);
      break;
    }
    case ShelfIcon::Storage:
      for (int i = 0; i < 3; ++i)
        painter.drawRoundedRect(g.rect(4, 3.5 + i * 6, 16, 5), 1.5 * g.unit(), 1.5 * g.unit());
      break;
    case ShelfIcon::Refresh: {
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This one
      // runs from 60 to 340 degrees, and the arrowhead sits in the 80 degree gap on the right.
      painter.drawArc(g.rect(4, 4, 16, 16), 60 * 16, 280 * 16);
      g.line(17, 2.5, 17.8, 6.8);
      g.line(17.8, 6.8, 13.5, 7.4);
      break;
    }
    case ShelfIcon::Download:
      g.arrowDown(12, 3, 15);
      g.line(5, 20, 19, 20);
      break;
    case ShelfIcon::CloudDownload: {
      QPainterPath cloud;
      cloud.moveTo(g.at(6.5, 18));
      cloud.cubicTo(g.at(2, 18), g.at(2, 11), g.at(6.5, 11));
      cloud.cubicTo(g.at(7, 5), g.at(16, 4.5), g.at(17, 10));
      // The path is left open along the bottom, from 17.5 back to 6.5, and the arrow comes down
      // through that opening.
      cloud.cubicTo(g.at(22, 10), g.at(22, 18), g.at(17.5, 18));
      painter.drawPath(cloud);
      g.arrowDown(12, 10, 19);
      break;
    }
    case ShelfIcon::Delete:
      g.line(4, 6, 20, 6);
      g.line(9, 6, 10, 3);
      g.line(10, 3, 14, 3);
      g.line(14, 3, 15, 6);
      painter.drawRoundedRect(g.rect(6, 6, 12, 15), 1.5 * g.unit(), 1.5 * g.unit());
      g.line(10, 10, 10, 17);
      g.line(14, 10, 14, 17);
      break;
    case ShelfIcon::Sweep:
      g.line(15, 3, 10, 12);
      painter.drawRoundedRect(g.rect(4, 12, 12, 5), 1.5 * g.unit(), 1.5 * g.unit());
      g.line(5, 17, 4, 21);
      g.line(10, 17, 10, 21);
      g.line(15, 17, 16, 21);
      g.line(18, 9, 21, 9);
      g.line(18, 13, 22, 13);
      break;
    case ShelfIcon::Check:
      g.line(5, 12.5, 10, 17.5);
      g.line(10, 17.5, 19.5, 7);
      break;
    case ShelfIcon::Warning: {
      QPainterPath t;
      t.moveTo(g.at(12, 3));
      t.lineTo(g.at(22, 20.5));
      t.lineTo(g.at(2, 20.5));
      t.closeSubpath();
      painter.drawPath(t);
      g.line(12, 9, 12, 14);
      // Set only after the triangle is drawn; any earlier, the triangle would be filled in the
      // same colour and hide the mark inside it.
      painter.setBrush(color);
      painter.drawEllipse(g.at(12, 17.3), 0.8 * g.unit(), 0.8 * g.unit());
      break;
    }
    case ShelfIcon::Upload:
      g.line(12, 16, 12, 4);
      // The head is spelled out here because arrowDown() puts it at the lower end.
      g.line(8, 8, 12, 4);
      g.line(16, 8, 12, 4);
      g.line(5, 20, 19, 20);
      break;
    case ShelfIcon::Book: {
      painter.drawRoundedRect(g.rect(5, 3, 14, 18), 2 * g.unit(), 2 * g.unit());
      g.line(8, 3, 8, 21);
      g.line(11, 8, 16, 8);
      g.line(11, 11.5, 16, 11.5);
      break;
    }
    case ShelfIcon::OpenInNew:
      painter.drawRoundedRect(g.rect(4, 6, 14, 14), 1.5 * g.unit(), 1.5 * g.unit());
      g.line(11, 13, 20, 4);
      g.line(14, 4, 20, 4);
      g.line(20, 4, 20, 10);
      break;
    case ShelfIcon::NetworkError: {
      // Both arcs share the centre (12, 15) and cover the top quarter, from 45 to 135 degrees.
      painter.drawArc(g.rect(2, 5, 20, 20), 45 * 16, 90 * 16);
      painter.drawArc(g.rect(6, 9, 12, 12), 45 * 16, 90 * 16);
      g.line(19, 13, 19, 17.5);
      painter.setBrush(color);
      painter.drawEllipse(g.at(19, 20.5), 0.9 * g.unit(), 0.9 * g.unit());
      painter.drawEllipse(g.at(12, 17), 1.4 * g.unit(), 1.4 * g.unit());
      break;
    }
    case ShelfIcon::Report: {
      painter.drawRoundedRect(g.rect(4, 4, 16, 16), 3 * g.unit(), 3 * g.unit());
      g.line(12, 8, 12, 13);
      painter.setBrush(color);
      painter.drawEllipse(g.at(12, 16.3), 0.9 * g.unit(), 0.9 * g.unit());
      break;
    }
    case ShelfIcon::Speed: {
      painter.drawArc(g.rect(3, 5, 18, 18), 0, 180 * 16);
      // The needle starts at (12, 14), the centre of the half circle above.
      g.line(12, 14, 16.5, 9);
      painter.setBrush(color);
      painter.drawEllipse(g.at(12, 14), 1.5 * g.unit(), 1.5 * g.unit());
      break;
    }
    case ShelfIcon::Document:
      painter.drawRoundedRect(g.rect(5, 3, 14, 18), 2 * g.unit(), 2 * g.unit());
      g.arrowDown(12, 7, 16);
      break;
    case ShelfIcon::ArrowDown: g.arrowDown(12, 4, 19); break;
    case ShelfIcon::Exclamation:
      g.line(12, 4, 12, 14);
      painter.setBrush(color);
      painter.drawEllipse(g.at(12, 19), 1.3 * g.unit(), 1.3 * g.unit());
      break;
  }
  // Every case leaves by `break`, so this matches the save() above and the caller gets its pen,
  // brush and hints back.
  painter.restore();
}

QIcon shelfIcon(ShelfIcon icon, const QColor& color, int size) {
  // With a size of 24 the pixmap is 48 by 48 pixels and, at ratio 2, still measures 24 in logical
  // units.
  QPixmap pixmap(size * 2, size * 2);
  // A new pixmap's content is undefined until it is filled.
  pixmap.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is changed and copied into the icon.
    QPainter painter(&pixmap);
    paintShelfIcon(painter, icon, QRectF(0, 0, size * 2, size * 2), color);
  }
  // Set after painting, because the box above is in raw pixels; with the ratio already set, it
  // would be twice as large as the pixmap.
  pixmap.setDevicePixelRatio(2);
  return QIcon(pixmap);
}

}  // namespace maralen
