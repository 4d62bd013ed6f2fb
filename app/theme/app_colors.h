#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPointF>

#include <vector>

namespace maralen {

// One shadow under a box: its colour, offset and blur radius in logical
// pixels.
struct BoxShadow {
  QColor color;
  QPointF offset;
  qreal blurRadius = 0;

  bool operator==(const BoxShadow&) const = default;
};

// The shared panel colours, gradient and shadows. Every member is computed
// on each read.
class AppColors {
 public:
  AppColors() = delete;

  static QColor panelBackground();
  static QColor panelBackgroundStrong();
  static QColor panelBorder();
  static QColor panelBorderMuted();
  // Top left to bottom right of the box it fills.
  static QLinearGradient glassGradient();
  static QColor shadowColor();
  static std::vector<BoxShadow> softShadow();
  static QColor shadowColorStrong();
  static std::vector<BoxShadow> strongShadow();
  static QColor primaryShadow();
  static QColor primaryBlue10();

  // `color` with its alpha set to `opacity` (0 to 1) of full.
  static QColor withOpacity(QRgb color, qreal opacity);
};

}  // namespace maralen
