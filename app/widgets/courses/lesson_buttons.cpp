/*
 * Makes the lesson panels' buttons, with icons painted from glyphs in a colour fixed at creation
 * and labels that are renewed when the script changes.
 */
#include "widgets/courses/lesson_buttons.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace maralen {

QIcon glyphIcon(MaterialGlyph glyph, const QColor& color, int size) {
  // Twice the size in pixels at a ratio of 2: a 20-point icon has 40 by 40 pixels but is painted
  // in coordinates 0 to 20.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  material_glyphs::paint(painter, glyph, QRectF(0, 0, size, size), size, color);
  painter.end();
  return QIcon(pixmap);
}

QPushButton* lessonButton(const QString& text, MaterialGlyph glyph, ButtonKind kind, QWidget* parent) {
  auto* button = new QPushButton(ToteTextTransformer::transform(text), parent);
  setButtonKind(button, kind);
  const AppTheme& theme = AppTheme::current();
  const QColor ink = kind == ButtonKind::Filled ? theme.inks.onAccent : theme.accents.accent;
  button->setIcon(glyphIcon(glyph, ink));
  button->setIconSize(QSize(20, 20));
  button->setMinimumHeight(44);
  // Captures the untransformed text, so each change starts from the original. The connection ends
  // with the button.
  if (SettingsController* settings = SettingsController::existing())
    QObject::connect(settings, &SettingsController::scriptChanged, button,
                     [button, text] { button->setText(ToteTextTransformer::transform(text)); });
  return button;
}

}  // namespace maralen
