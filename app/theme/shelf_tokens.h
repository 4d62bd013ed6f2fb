#pragma once

#include "theme/fixed_colors.h"

#include <QColor>
#include <QString>

namespace maralen {

// The bookshelf's colours and the style sheets built from them. The four
// named colours are the ones the product fixes: green for downloads, the
// reading chip and good news, red for deletion and failures, orange for a
// book without content and jobs that need a look, blue for links and the
// running job.
struct ShelfTokens {
  static QColor green() { return QColor::fromRgba(fixed_colors::kShelfGreen); }
  static QColor red() { return QColor::fromRgba(fixed_colors::kShelfRed); }
  static QColor orange() { return QColor::fromRgba(fixed_colors::kShelfOrange); }
  static QColor blue() { return QColor::fromRgba(fixed_colors::kShelfBlue); }

  // Text on the glass backdrop, and its quieter lines.
  static QColor ink(bool dark) {
    return QColor::fromRgba(dark ? fixed_colors::kShelfInkDark : fixed_colors::kShelfInkLight);
  }
  static QColor muted(bool dark) {
    return QColor::fromRgba(dark ? fixed_colors::kShelfMutedDark : fixed_colors::kShelfMutedLight);
  }
  // A book card's fill over the backdrop.
  static QColor cardFill(bool dark) { return dark ? QColor(0x1E, 0x26, 0x36, 230) : QColor(255, 255, 255, 235); }
  // A dialog's heading and body text (dialogs are light).
  static QColor dialogHeading() { return ink(false); }
  static QColor dialogBody() { return QColor(0x3A, 0x44, 0x55); }
  static QColor onColor() { return Qt::white; }

  // A bare text button in a colour of its own (white on the job banner);
  // the shelf's other buttons take the theme's kinds.
  static QString textButton(const QColor& color);
  // The app bar's back arrow.
  static QString backButton(const QColor& ink);
  // A category chip, green when chosen: a pill, and the focus ring follows
  // the same corners.
  static constexpr int kChipRadius = 16;
  static QString categoryChip();
  // The job banner in `color`, and the bulk card on the glass panel colour.
  static QString jobBanner(const QColor& color);
  static QString bulkCard();
  // A scroll area that lets the backdrop show through.
  static QString clearScrollArea();
};

}  // namespace maralen
