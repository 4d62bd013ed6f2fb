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

  // A cover's stand-in while the picture loads or when there is none: its
  // ground and the mark on it.
  static QColor coverPlaceholder() { return QColor(0xEC, 0xEE, 0xEC); }
  static QColor coverPlaceholderInk() { return QColor(0x9A, 0xA3, 0x9D); }
  // The veil over a cover while the book downloads.
  static QColor downloadingVeil() { return QColor(0, 0, 0, 191); }
  // The round badge of a book not downloaded: its soft shadow rings, the
  // disc and the cloud on it.
  static QColor badgeShadow() { return QColor(0, 0, 0, 18); }
  static QColor badgeDisc() { return Qt::white; }
  static QColor badgeInk() { return QColor(0x6E, 0x78, 0x72); }
  // The download animation over a cover: a faint blue square, the white
  // arrow, track and glow, the bar's blue-to-cyan fill and the percentage's
  // drop shadow.
  static QColor animationTint() {
    QColor tint(0x4F, 0xA3, 0xF7);
    tint.setAlphaF(0.10f);
    return tint;
  }
  static QColor animationInk() { return Qt::white; }
  static QColor animationTrack() { return QColor(255, 255, 255, 51); }
  static QColor animationBarStart() { return QColor(0x1E, 0x6F, 0xF2); }
  static QColor animationBarEnd() { return QColor(0x22, 0xD3, 0xEE); }
  static QColor animationTextShadow() { return QColor(0, 0, 0, 110); }

  // The page that waits for a book's download, light or dark: its accent
  // (red once failed), texts, frosted card, the floating book's gradient,
  // shadow and badge rim, the chips, and the two drifting blobs.
  struct Waiting {
    QColor accent;
    QColor ink;
    QColor muted;
    QColor card;
    QColor bookStart;
    QColor bookEnd;
    QColor bookShadow;
    QColor badgeRim;
    QColor chip;
  };
  static Waiting waiting(bool dark, bool failed);
  static QColor waitingChipIcon() { return QColor(0x1E, 0x9E, 0x5A); }
  static QColor waitingBlobGreen() { return QColor(0x3C, 0xC4, 0x7C); }
  static QColor waitingBlobViolet() { return QColor(0xA8, 0x8B, 0xF0); }
  // The failed page's buttons: back (red outline) and retry (red fill).
  static QString waitingBackButton();
  static QString waitingRetryButton();
};

}  // namespace maralen
