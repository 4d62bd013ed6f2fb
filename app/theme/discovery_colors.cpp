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

}  // namespace maralen
