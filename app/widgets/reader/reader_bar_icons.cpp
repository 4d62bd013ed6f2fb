/*
 * Draws the reader's icons as strokes and fills on a 24-unit grid and packs them into QIcons.
 * readerIcon goes through the icon memo, passing a function that renders the icon into two pixmaps
 * by way of paintReaderIcon. paintReaderIcon maps the grid onto the caller's box and guards the
 * caller's painter state, and drawOnGrid holds the shapes. Coordinates, pen width and font size in
 * the shapes are therefore grid units, not pixels.
 */
#include "widgets/reader/reader_bar_icons.h"

#include "widgets/drawn_icon_memo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace maralen {
namespace {

// Drawn on a 24-unit grid, scaled to the box.
void drawOnGrid(QPainter& p, ReaderIcon icon, const QColor& color) {
  // The pen scales with the painter: 1.8 units is 1.8 pixels in a 24-pixel box and 3.6 in a
  // 48-pixel one.
  QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (icon) {
    case ReaderIcon::BookmarkAdd: {
      QPainterPath mark;
      // The outline stays open at its upper right: the top edge stops at x 14 and the right side
      // starts at y 12. That gap leaves room for the plus centred on (18, 6). The second moveTo
      // starts a new stroke from the same corner.
      mark.moveTo(6, 3.5);
      mark.lineTo(14, 3.5);
      mark.moveTo(6, 3.5);
      mark.lineTo(6, 20.5);
      mark.lineTo(11.5, 16.5);
      mark.lineTo(17, 20.5);
      mark.lineTo(17, 12);
      p.drawPath(mark);
      p.drawLine(QPointF(18, 3), QPointF(18, 9));
      p.drawLine(QPointF(15, 6), QPointF(21, 6));
      break;
    }
    case ReaderIcon::Bookmarks: {
      QPainterPath back;
      back.moveTo(9, 3.5);
      back.lineTo(19, 3.5);
      back.lineTo(19, 18);
      p.drawPath(back);
      QPainterPath front;
      front.moveTo(5, 6.5);
      front.lineTo(15, 6.5);
      front.lineTo(15, 21);
      front.lineTo(10, 17.5);
      front.lineTo(5, 21);
      front.closeSubpath();
      p.drawPath(front);
      break;
    }
    case ReaderIcon::Search:
      p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
      p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
      break;
    case ReaderIcon::Share:
      p.setBrush(color);
      p.drawEllipse(QPointF(18, 5.5), 2.4, 2.4);
      p.drawEllipse(QPointF(6, 12), 2.4, 2.4);
      p.drawEllipse(QPointF(18, 18.5), 2.4, 2.4);
      p.drawLine(QPointF(8, 11), QPointF(16, 6.5));
      p.drawLine(QPointF(8, 13), QPointF(16, 17.5));
      break;
    case ReaderIcon::WordDocument:
    case ReaderIcon::PdfDocument: {
      QPainterPath sheet;
      sheet.moveTo(6, 3);
      sheet.lineTo(14, 3);
      sheet.lineTo(19, 8);
      sheet.lineTo(19, 21);
      sheet.lineTo(6, 21);
      sheet.closeSubpath();
      sheet.moveTo(14, 3);
      sheet.lineTo(14, 8);
      sheet.lineTo(19, 8);
      p.drawPath(sheet);
      // Seven is in grid units too, so the letters grow with the box. The changed font lasts until
      // paintReaderIcon restores the painter.
      QFont font = p.font();
      font.setPixelSize(7);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRectF(5, 11, 15, 9), Qt::AlignCenter,
                 icon == ReaderIcon::WordDocument ? QStringLiteral("W") : QStringLiteral("PDF"));
      break;
    }
    case ReaderIcon::Contents:
      for (const double y : {6.0, 12.0, 18.0}) {
        // The round cap turns a single point into a dot as wide as the pen.
        p.drawPoint(QPointF(4.5, y));
        p.drawLine(QPointF(8.5, y), QPointF(20, y));
      }
      break;
    case ReaderIcon::OpenBook: {
      QPainterPath book;
      book.moveTo(12, 7);
      book.cubicTo(9, 5, 6, 4.5, 3, 5.5);
      book.lineTo(3, 19);
      book.cubicTo(6, 18, 9, 18.5, 12, 20);
      book.cubicTo(15, 18.5, 18, 18, 21, 19);
      book.lineTo(21, 5.5);
      book.cubicTo(18, 4.5, 15, 5, 12, 7);
      book.lineTo(12, 20);
      p.drawPath(book);
      break;
    }
    case ReaderIcon::PageStack:
      p.drawRoundedRect(QRectF(7, 3, 13, 15), 1.5, 1.5);
      p.drawLine(QPointF(4, 7), QPointF(4, 21));
      p.drawLine(QPointF(4, 21), QPointF(16, 21));
      p.drawLine(QPointF(10, 8), QPointF(17, 8));
      p.drawLine(QPointF(10, 11.5), QPointF(17, 11.5));
      p.drawLine(QPointF(10, 15), QPointF(15, 15));
      break;
    case ReaderIcon::Settings: {
      QPainterPath gear;
      const int teeth = 8;
      // Sixteen corners, 22.5 degrees apart, alternate between radius 9 and 7. Corner 0 lies at
      // (21, 12), and corner 1 at about (18.5, 14.7), so each even corner is a tooth's tip and
      // each odd one a notch.
      for (int i = 0; i < teeth * 2; ++i) {
        const double angle = M_PI * i / teeth;
        const double r = (i % 2 == 0) ? 9.0 : 7.0;
        const QPointF point(12 + r * std::cos(angle), 12 + r * std::sin(angle));
        if (i == 0)
          gear.moveTo(point);
        else
          gear.lineTo(point);
      }
      gear.closeSubpath();
      p.drawPath(gear);
      p.drawEllipse(QPointF(12, 12), 3, 3);
      break;
    }
    case ReaderIcon::Play: {
      QPainterPath play;
      play.moveTo(8, 5);
      play.lineTo(19, 12);
      play.lineTo(8, 19);
      play.closeSubpath();
      p.setBrush(color);
      p.drawPath(play);
      break;
    }
    case ReaderIcon::Pause:
      p.setBrush(color);
      p.drawRoundedRect(QRectF(7, 5, 3.5, 14), 1, 1);
      p.drawRoundedRect(QRectF(13.5, 5, 3.5, 14), 1, 1);
      break;
  }
}

}  // namespace

void paintReaderIcon(QPainter& painter, ReaderIcon icon, const QRectF& box, const QColor& color) {
  // The shapes change pen, brush, font and transform; saving first gives the caller its painter
  // back as it was.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  // The axes scale separately, so a box that is not square stretches the icon.
  painter.scale(box.width() / 24.0, box.height() / 24.0);
  drawOnGrid(painter, icon, color);
  painter.restore();
}

QIcon readerIcon(ReaderIcon icon, const QColor& color, int size) {
  // The drawing function captures the arguments by reference, so it must not be kept beyond this
  // call.
  return DrawnIconMemo::get(DrawnIconMemo::Family::Reader, int(icon), color, size, [&] {
    QIcon result;
    for (const int scale : {1, 2}) {
      QPixmap pixmap(size * scale, size * scale);
      // With the ratio set before painting starts, the painter works in logical units. For size 24
      // the second pixmap has 48 pixels a side, yet the same 24 by 24 box fills it.
      pixmap.setDevicePixelRatio(scale);
      // A new pixmap's pixels are undefined until filled, and the icon needs a clear ground.
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      paintReaderIcon(painter, icon, QRectF(0, 0, size, size), color);
      // Painting has to end before the pixmap is copied into the icon.
      painter.end();
      result.addPixmap(pixmap);
    }
    return result;
  });
}

}  // namespace maralen
