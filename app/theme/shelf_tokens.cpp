#include "theme/shelf_tokens.h"

#include "theme/app_colors.h"

namespace maralen {

QString ShelfTokens::filledButton(const QColor& color) {
  return QStringLiteral(
             "QPushButton { background: %1; color: white; border: none; border-radius: 18px; padding: 9px 18px;"
             " font-weight: 600; } QPushButton:disabled { background: #B9C0CC; color: #F2F4F7; }")
      .arg(color.name());
}

QString ShelfTokens::textButton(const QColor& color) {
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: none; padding: 6px 10px; font-weight: 600; }"
             " QPushButton:disabled { color: #9AA3B2; }")
      .arg(color.name());
}

QString ShelfTokens::outlinedButton(const QColor& color) {
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: 1.5px solid %1; border-radius: 18px;"
             " padding: 8px 16px; font-weight: 600; } QPushButton:disabled { color: #9AA3B2; border-color: #C8CED8; }")
      .arg(color.name());
}

QString ShelfTokens::backButton(const QColor& ink) {
  return QStringLiteral("QToolButton { font-size: 26px; padding: 0 8px; color: %1; }").arg(ink.name());
}

QString ShelfTokens::categoryChip() {
  return QStringLiteral(
             "QPushButton { background: rgba(255,255,255,0.75); color: #27324A; border: 1px solid #D5DBE5;"
             " border-radius: 16px; padding: 6px 14px; } QPushButton:checked { background: %1; color: white;"
             " border-color: %1; } QPushButton:disabled { color: #9AA3B2; }")
      .arg(green().name());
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
