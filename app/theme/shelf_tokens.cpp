/*
 * Fills the bookshelf's style sheet templates and picks the colours of the page that waits for a
 * download. Each call returns a fresh value built from its arguments and the fixed colours, with
 * no state kept between calls. A widget therefore keeps its old look until its caller asks again
 * and applies the result.
 */
#include "theme/shelf_tokens.h"

#include "theme/app_colors.h"

namespace maralen {

QString ShelfTokens::textButton(const QColor& color) {
  // name() writes #RRGGBB, so an alpha in the given colour is dropped.
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: none; padding: 6px 10px; font-weight: 600; }"
             " QPushButton:disabled { color: #9AA3B2; }")
      .arg(color.name());
}

QString ShelfTokens::backButton(const QColor& ink) {
  return QStringLiteral("QToolButton { font-size: 26px; padding: 0 8px; color: %1; }").arg(ink.name());
}

QString ShelfTokens::categoryChip() {
  // One arg() call replaces each %1, so the checked fill and border get the same green.
  return QStringLiteral(
             "QPushButton { background: rgba(255,255,255,0.75); color: #27324A; border: 1px solid #D5DBE5;"
             " border-radius: %2px; padding: 6px 14px; } QPushButton:checked { background: %1; color: white;"
             " border-color: %1; } QPushButton:disabled { color: #9AA3B2; }")
      .arg(green().name())
      .arg(kChipRadius);
}

QString ShelfTokens::jobBanner(const QColor& color) {
  // The id selector matches only a widget with this object name, so the banner's children don't
  // get the fill.
  return QStringLiteral("#BookshelfJobBanner { background: %1; border-radius: 14px; }").arg(color.name());
}

QString ShelfTokens::bulkCard() {
  // HexArgb keeps the panel colour's alpha, which the plain name() would drop.
  return QStringLiteral("#BookshelfBulkCard { background: %1; border-radius: 18px; }")
      .arg(AppColors::panelBackground().name(QColor::HexArgb));
}

ShelfTokens::Waiting ShelfTokens::waiting(bool dark, bool failed) {
  Waiting w;
  // Failure changes the accent alone, and the red is the same in both themes; the other colours
  // depend only on dark.
  w.accent = failed ? red() : (dark ? QColor(0x66, 0xD1, 0x8A) : QColor(0x1E, 0x9E, 0x5A));
  w.ink = dark ? QColor(0xF1, 0xF4, 0xF8) : QColor(0x17, 0x20, 0x30);
  w.muted = dark ? QColor(0xB4, 0xBD, 0xCC) : QColor(0x55, 0x61, 0x73);
  w.card = dark ? QColor(0x1B, 0x22, 0x31, 200) : QColor(255, 255, 255, 190);
  w.bookStart = dark ? QColor(0x2A, 0x34, 0x48, 235) : QColor(255, 255, 255, 245);
  w.bookEnd = dark ? QColor(0x1F, 0x27, 0x38, 220) : QColor(0xEE, 0xF3, 0xF8, 235);
  w.bookShadow = QColor(0, 0, 0, dark ? 70 : 28);
  w.badgeRim = dark ? QColor(0x1B, 0x22, 0x31) : QColor(Qt::white);
  w.chip = dark ? QColor(255, 255, 255, 16) : QColor(255, 255, 255, 170);
  return w;
}

QString ShelfTokens::waitingBackButton() {
  // The outline adds to the size, so the padding is slightly smaller than the retry button's and
  // the two come out nearly equal.
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: 1.5px solid %1; border-radius: 20px;"
             " padding: 9px 22px; font-weight: 600; }")
      .arg(red().name());
}

QString ShelfTokens::waitingRetryButton() {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: none; border-radius: 20px; padding: 10px 24px;"
             " font-weight: 600; }")
      .arg(red().name(), onColor().name());
}

QString ShelfTokens::clearScrollArea() {
  return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
}

}  // namespace maralen
