/*
 * Small builders of Qt style sheet text shared by widgets: clear backgrounds, inks, rounded boxes,
 * buttons and progress bars. Callers give the colours and, for the boxes, the selector, which is
 * inserted as it stands.
 */
#include "theme/style_sheets.h"

namespace maralen::style_sheets {

namespace {

// Writes #AARRGGBB, so translucent fills and edges keep their alpha in the sheet.
QString hex(const QColor& color) {
  return color.name(QColor::HexArgb);
}

}  // namespace

QString clearScrollArea() {
  return QStringLiteral("QScrollArea { background: transparent; }");
}

QString clearScrollAreaAndPage() {
  // The two child steps lead from the scroll area through its viewport to the page inside.
  return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
}

QString clearItemView() {
  return QStringLiteral("QAbstractScrollArea { background: transparent; }");
}

QString clearFramelessItemView() {
  return QStringLiteral("QAbstractScrollArea { background: transparent; border: none; }");
}

QString inkOnly(const QColor& ink) {
  // A bare declaration without a selector, so it can't be joined to sheets made of full rules.
  return QStringLiteral("color: %1;").arg(hex(ink));
}

QString roundedFill(const QString& selector, const QColor& fill, int radius) {
  return QStringLiteral("%1 { background: %2; border-radius: %3px; }").arg(selector, hex(fill)).arg(radius);
}

QString roundedBox(const QString& selector, const QColor& fill, const QColor& edge, int radius) {
  return QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
      .arg(selector, hex(fill), hex(edge))
      .arg(radius);
}

QString compactButton(const QColor& fill, const QColor& disabledFill) {
  QString sheet = QStringLiteral(
                      "QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                      " padding: 8px 18px; font-weight: 600; }")
                      .arg(hex(fill));
  // An invalid colour means no disabled rule, and the button then keeps its normal fill when
  // disabled.
  if (disabledFill.isValid())
    sheet += QStringLiteral(" QPushButton:disabled { background: %1; }").arg(hex(disabledFill));
  return sheet;
}

QString progressBar(const QColor& track, const QColor& chunk, int radius) {
  // The radius goes in first because arg() fills the lowest number left; it rounds both track and
  // chunk.
  return QStringLiteral(
             "QProgressBar { border: none; border-radius: %1px; background: %2; }"
             "QProgressBar::chunk { border-radius: %1px; background: %3; }")
      .arg(radius)
      .arg(hex(track), hex(chunk));
}

}  // namespace maralen::style_sheets
