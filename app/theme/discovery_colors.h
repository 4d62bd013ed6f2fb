#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace maralen {

// The dark or light palette of one view, chosen by the dark-mode reading
// setting. Screens pick their other dark and light colours from isDark()
// themselves.
class DiscoveryColors {
 public:
  explicit DiscoveryColors(bool isDark) : isDark_(isDark) {}

  // The palette for a view: dark exactly when the process's settings have
  // dark mode on; without settings, the application theme decides, and it
  // is light.
  static DiscoveryColors of(const QWidget* context);
  static bool isDarkFor(const QWidget* context);

  bool isDark() const { return isDark_; }
  // The border of every glass card.
  QColor edge() const;
  // The accent of one feed section, by its key ("media", "continue", a
  // shelf's title, "articles", "stories"): its header badge and its article
  // badges; the brand's for any other key.
  QColor sectionAccent(const QString& sectionKey) const;

 private:
  bool isDark_;
};

}  // namespace maralen
