#pragma once

#include <QColor>
#include <QString>

namespace maralen {

// The bookshelf's colours and the style sheets built from them. The four
// named colours are the ones the product fixes: green for downloads, the
// reading chip and good news, red for deletion and failures, orange for a
// book without content and jobs that need a look, blue for links and the
// running job.
struct ShelfTokens {
  static QColor green() { return QColor(0x2E, 0x7D, 0x32); }
  static QColor red() { return QColor(0xC6, 0x28, 0x28); }
  static QColor orange() { return QColor(0xEF, 0x6C, 0x00); }
  static QColor blue() { return QColor(0x15, 0x65, 0xC0); }

  // Text on the glass backdrop, and its quieter lines.
  static QColor ink(bool dark) { return dark ? QColor(0xEE, 0xF1, 0xF6) : QColor(0x1B, 0x23, 0x33); }
  static QColor muted(bool dark) { return dark ? QColor(0xA9, 0xB3, 0xC4) : QColor(0x5F, 0x6B, 0x7D); }
  // A book card's fill over the backdrop.
  static QColor cardFill(bool dark) { return dark ? QColor(0x1E, 0x26, 0x36, 230) : QColor(255, 255, 255, 235); }
  // A dialog's heading and body text (dialogs are light).
  static QColor dialogHeading() { return ink(false); }
  static QColor dialogBody() { return QColor(0x3A, 0x44, 0x55); }
  static QColor onColor() { return Qt::white; }

  // Buttons: a filled pill, a bare text button, an outlined pill.
  static QString filledButton(const QColor& color);
  static QString textButton(const QColor& color);
  static QString outlinedButton(const QColor& color);
  // The app bar's back arrow.
  static QString backButton(const QColor& ink);
  // A category chip, green when chosen.
  static QString categoryChip();
  // The job banner in `color`, and the bulk card on the glass panel colour.
  static QString jobBanner(const QColor& color);
  static QString bulkCard();
  // A scroll area that lets the backdrop show through.
  static QString clearScrollArea();
};

}  // namespace maralen
