#include "theme/seek_bar_tokens.h"

#include "theme/app_theme.h"

namespace maralen {
namespace {

QString rgba(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

QColor SeekBarTokens::groove(const AppTheme& theme) {
  // The secondary ink, faded: dark on the light panel, light on the dark one.
  QColor color = theme.inks.secondary;
  color.setAlpha(90);
  return color;
}

QColor SeekBarTokens::played(const AppTheme& theme) {
  return theme.accents.accent;
}

QString SeekBarTokens::styleSheet(const AppTheme& theme) {
  // The groove carries its own colour so that the part not yet played shows;
  // the played part is the sub-page, empty at the start.
  return QStringLiteral(
             "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
             "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
             "QSlider::add-page:horizontal { background: transparent; }"
             "QSlider::handle:horizontal { background: %2; width: 16px; height: 16px; margin: -6px 0; "
             "border-radius: 8px; }")
      .arg(rgba(groove(theme)), rgba(played(theme)));
}

}  // namespace maralen
