/*
 * Draws the pictograms from lines, arcs and filled shapes whose measures are fractions of the
 * box's width, so in a square box they keep their proportions at any size. The entry point saves
 * the painter, turns antialiasing on, picks the shape by glyph and restores the painter at the
 * end. The two helpers rely on that pair, since they use or change the pen, brush and font without
 * putting them back. The triangle serves both play glyphs in whatever brush is set, while the
 * ten-second arrows set their own pen.
 */
#include "widgets/media/media_glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace maralen {
namespace {

// The caller sets pen and brush first. In a box 20 wide r is 10, so the left edge stands 5.5 from
// the centre and is 15 tall, and the tip reaches 8 to the right.
void triangle(QPainter& painter, const QRectF& box) {
  const QPointF c = box.center();
  const qreal r = box.width() / 2;
  QPolygonF shape;
  shape << QPointF(c.x() - r * 0.55, c.y() - r * 0.75) << QPointF(c.x() - r * 0.55, c.y() + r * 0.75)
        << QPointF(c.x() + r * 0.8, c.y());
  painter.drawPolygon(shape);
}

// A round arrow with the figure 10 inside, turning back or forward.
void jump(QPainter& painter, const QRectF& box, const QColor& color, bool forward) {
  const qreal s = box.width();
  const QRectF ring = box.adjusted(s * 0.14, s * 0.14, -s * 0.14, -s * 0.14);
  QPen pen(color, qMax<qreal>(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. Forward
  // starts at 120 degrees and runs 300 clockwise; back starts at 60 and runs 300 the other way, so
  // the two are mirror images.
  painter.drawArc(ring, forward ? 120 * 16 : 60 * 16, forward ? -300 * 16 : 300 * 16);
  const QPointF tip = forward ? QPointF(ring.center().x() + ring.width() * 0.25, ring.top() + ring.height() * 0.07)
                              : QPointF(ring.center().x() - ring.width() * 0.25, ring.top() + ring.height() * 0.07);
  const qreal a = s * 0.12;
  const qreal dir = forward ? 1 : -1;
  // Both barbs run back from the tip against the direction of travel: to its left for forward, to
  // its right for back.
  painter.drawLine(tip, tip + QPointF(-dir * a, -a));
  painter.drawLine(tip, tip + QPointF(-dir * a, a));
  QFont font = painter.font();
  // A floor of 7 keeps the figure legible: a box of 20 would give 6 and gets 7, one of 40 gets 12.
  font.setPixelSize(int(qMax<qreal>(7, s * 0.3)));
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(ring, Qt::AlignCenter, QStringLiteral("10"));
}

}  // namespace

void paintMediaGlyph(QPainter& painter, MediaGlyph glyph, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = box.width();
  const QPointF c = box.center();
  // The stroke grows with the box but not below 1.5: a box of 18 would give 1.44 and gets 1.5, one
  // of 50 gets 4.
  QPen line(color, qMax<qreal>(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (glyph) {
    case MediaGlyph::Play:
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      triangle(painter, box.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1));
      break;
    case MediaGlyph::PlayOutlined:
      painter.setPen(line);
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(box.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      // The unequal side insets move the triangle's centre 0.03 of the width to the right within
      // the ring.
      triangle(painter, box.adjusted(s * 0.33, s * 0.3, -s * 0.27, -s * 0.3));
      break;
    case MediaGlyph::Pause:
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawRoundedRect(QRectF(c.x() - s * 0.28, c.y() - s * 0.34, s * 0.2, s * 0.68), s * 0.04, s * 0.04);
      painter.drawRoundedRect(QRectF(c.x() + s * 0.08, c.y() - s * 0.34, s * 0.2, s * 0.68), s * 0.04, s * 0.04);
      break;
    case MediaGlyph::Back10: jump(painter, box, color, false); break;
    case MediaGlyph::Forward10: jump(painter, box, color, true); break;
    case MediaGlyph::Headphones: {
      painter.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap));
      painter.setBrush(Qt::NoBrush);
      const QRectF band(box.left() + s * 0.14, box.top() + s * 0.14, s * 0.72, s * 0.72);
      // The upper half turn. In a square box its ends lie at 0.14 + 0.36 = 0.5 of the height,
      // where the two ear pads begin.
      painter.drawArc(band, 0, 180 * 16);
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      painter.drawRoundedRect(QRectF(box.left() + s * 0.1, c.y(), s * 0.2, s * 0.34), s * 0.06, s * 0.06);
      painter.drawRoundedRect(QRectF(box.right() - s * 0.3, c.y(), s * 0.2, s * 0.34), s * 0.06, s * 0.06);
      break;
    }
    case MediaGlyph::Article: {
      painter.setPen(line);
      painter.setBrush(Qt::NoBrush);
      const QRectF page = box.adjusted(s * 0.2, s * 0.12, -s * 0.2, -s * 0.12);
      painter.drawRoundedRect(page, s * 0.05, s * 0.05);
      for (int i = 1; i <= 3; ++i) {
        // Puts the lines at about 22, 44 and 67 percent of the page, leaving the larger space at
        // the bottom.
        const qreal y = page.top() + page.height() * i / 4.5;
        painter.drawLine(QPointF(page.left() + s * 0.1, y), QPointF(page.right() - s * 0.1, y));
      }
      break;
    }
    case MediaGlyph::Delete: {
      painter.setPen(line);
      painter.setBrush(Qt::NoBrush);
      painter.drawLine(QPointF(box.left() + s * 0.2, box.top() + s * 0.26),
                       QPointF(box.right() - s * 0.2, box.top() + s * 0.26));
      painter.drawLine(QPointF(c.x() - s * 0.1, box.top() + s * 0.16), QPointF(c.x() + s * 0.1, box.top() + s * 0.16));
      // Left open at the top: with no brush set, just the sides and the bottom are stroked, below
      // the separate lid.
      QPainterPath bin;
      bin.moveTo(box.left() + s * 0.28, box.top() + s * 0.32);
      bin.lineTo(box.left() + s * 0.33, box.bottom() - s * 0.14);
      bin.lineTo(box.right() - s * 0.33, box.bottom() - s * 0.14);
      bin.lineTo(box.right() - s * 0.28, box.top() + s * 0.32);
      painter.drawPath(bin);
      break;
    }
    case MediaGlyph::OpenOutside: {
      painter.setPen(line);
      painter.setBrush(Qt::NoBrush);
      QPainterPath frame;
      frame.moveTo(c.x() - s * 0.02, box.top() + s * 0.2);
      frame.lineTo(box.left() + s * 0.2, box.top() + s * 0.2);
      frame.lineTo(box.left() + s * 0.2, box.bottom() - s * 0.2);
      frame.lineTo(box.right() - s * 0.2, box.bottom() - s * 0.2);
      frame.lineTo(box.right() - s * 0.2, c.y() + s * 0.02);
      painter.drawPath(frame);
      const QPointF corner(box.right() - s * 0.14, box.top() + s * 0.14);
      painter.drawLine(QPointF(c.x() - s * 0.02, c.y() + s * 0.02), corner);
      painter.drawLine(corner, corner + QPointF(-s * 0.24, 0));
      painter.drawLine(corner, corner + QPointF(0, s * 0.24));
      break;
    }
    case MediaGlyph::ArrowBack:
      // Maps x to 2 * c.x() - x, a mirror about the box's centre: with the centre at 12, the tip
      // at 19.2 lands on 4.8. The forward arrow is then drawn through it, and the restore at the
      // end undoes it.
      painter.translate(2 * c.x(), 0);
      painter.scale(-1, 1);
      [[fallthrough]];
    case MediaGlyph::ArrowForward: {
      painter.setPen(line);
      painter.drawLine(QPointF(box.left() + s * 0.2, c.y()), QPointF(box.right() - s * 0.2, c.y()));
      painter.drawLine(QPointF(box.right() - s * 0.2, c.y()), QPointF(c.x() + s * 0.02, box.top() + s * 0.28));
      painter.drawLine(QPointF(box.right() - s * 0.2, c.y()), QPointF(c.x() + s * 0.02, box.bottom() - s * 0.28));
      break;
    }
  }
  painter.restore();
}

}  // namespace maralen
