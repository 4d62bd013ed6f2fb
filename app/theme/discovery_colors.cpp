#include "theme/discovery_colors.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

namespace maralen {

bool DiscoveryColors::isDarkFor(const QWidget* context) {
  // The settings are the process's: every view reaches the same ones.
  Q_UNUSED(context);
  if (const SettingsController* settings = SettingsController::existing()) return settings->isDarkMode();
  return AppTheme::light().colorScheme.dark;
}

DiscoveryColors DiscoveryColors::of(const QWidget* context) {
  return DiscoveryColors(isDarkFor(context));
}

QColor DiscoveryColors::edge() const {
  return isDark_ ? AppColors::withOpacity(0xFFB9D7C4, 0.24) : AppColors::withOpacity(0xFFFFFFFF, 0.85);
}

QColor DiscoveryColors::sectionAccent(const QString& sectionKey) const {
  // Light: deep enough for text on a pale card; dark: lifted to read on the
  // dark glass.
  struct Pair {
    const char16_t* key;
    QRgb light;
    QRgb dark;
  };
  static const Pair pairs[] = {
      {u"media", 0xFF7C4DFF, 0xFFB39DFF},         {u"continue", 0xFF00897B, 0xFF64D8CB},
      {u"Тұлғалық даму", 0xFF2E7D32, 0xFF81C784}, {u"Қазақ әдебиеті", 0xFFC2185B, 0xFFF48FB1},
      {u"Әлем әдебиеті", 0xFF1565C0, 0xFF90CAF9}, {u"articles", 0xFFEF6C00, 0xFFFFB74D},
      {u"stories", 0xFF6D4C41, 0xFFD7B8A8},
  };
  for (const Pair& pair : pairs)
    if (sectionKey == QStringView(pair.key)) return QColor::fromRgba(isDark_ ? pair.dark : pair.light);
  return AppTheme::forMode(isDark_).accents.accent;
}

}  // namespace maralen
