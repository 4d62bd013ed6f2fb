#pragma once

#include <QColor>
#include <QString>

namespace maralen {

class AppTheme;

// The look of a player's seek bar: a groove that shows in both themes, the
// played part in the accent from the left edge (players read left to right
// in every script), and a round handle.
struct SeekBarTokens {
  static QColor groove(const AppTheme& theme);
  static QColor played(const AppTheme& theme);
  static QString styleSheet(const AppTheme& theme);
};

}  // namespace maralen
