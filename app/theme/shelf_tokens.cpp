#include "theme/shelf_tokens.h"

#include "theme/app_colors.h"

namespace maralen {

QString ShelfTokens::textButton(const QColor& color) {
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: none; padding: 6px 10px; font-weight: 600; }"
             " QPushButton:disabled { color: #9AA3B2; }")
      .arg(color.name());
}

QString ShelfTokens::backButton(const QColor& ink) {
  return QStringLiteral("QToolButton { font-size: 26px; padding: 0 8px; color: %1; }").arg(ink.name());
}

QString ShelfTokens::categoryChip() {
  return QStringLiteral(
             "QPushButton { background: rgba(255,255,255,0.75); color: #27324A; border: 1px solid #D5DBE5;"
             " border-radius: %2px; padding: 6px 14px; } QPushButton:checked { background: %1; color: white;"
             " border-color: %1; } QPushButton:disabled { color: #9AA3B2; }")
      .arg(green().name())
      .arg(kChipRadius);
}

QString ShelfTokens::jobBanner(const QColor& color) {
  return QStringLiteral("#BookshelfJobBanner { background: %1; border-radius: 14px; }").arg(color.name());
}

QString ShelfTokens::bulkCard() {
  return QStringLiteral("#BookshelfBulkCard { background: %1; border-radius: 18px; }")
      .arg(AppColors::panelBackground().name(QColor::HexArgb));
}

QString ShelfTokens::clearScrollArea() {
  return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
}

}  // namespace maralen
