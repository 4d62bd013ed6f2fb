#pragma once

#include "widgets/discovery_glass.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>

namespace maralen {

class SettingsController;

// The button that flips the whole application between the Cyrillic and the
// tote script. Its face is the letter of the script it leads to.
class DiscoveryScriptToggle final : public DiscoveryGlass {
  Q_OBJECT
 public:
  // `settings` null: the process's controller.
  explicit DiscoveryScriptToggle(SettingsController* settings = nullptr, QWidget* parent = nullptr);

  // "Қ" while tote is on (it leads to Cyrillic), "ق" while it is off.
  static QString faceText(bool toteOn);
  // The family the face is drawn in, and its font.
  static QString faceFontFamily(bool toteOn);
  static QFont faceFont(bool toteOn);
  static QColor faceColor(bool dark);
  // The tooltip, itself in the script shown now.
  static QString tooltipText(const SettingsController* settings);

  QAbstractButton* button() const { return button_; }

 private:
  void follow();

  QPointer<SettingsController> settings_;
  QAbstractButton* button_;
};

}  // namespace maralen
