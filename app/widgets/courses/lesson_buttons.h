#pragma once

#include "theme/button_kind.h"
#include "widgets/material_glyph.h"

#include <QColor>
#include <QIcon>
#include <QString>

class QPushButton;

namespace maralen {

// A glyph as a button's icon.
QIcon glyphIcon(MaterialGlyph glyph, const QColor& color, int size = 20);

// A button of the lesson page's panels: its text follows the script
// setting, its glyph leads.
QPushButton* lessonButton(const QString& text, MaterialGlyph glyph, ButtonKind kind, QWidget* parent);

}  // namespace maralen
