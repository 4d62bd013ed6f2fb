/*
 * Makes the panel, border, gradient and shadow colours from three opaque base colours by giving
 * each an alpha through withOpacity. The shadow lists wrap the matching shadow colour with an
 * offset and a blur radius, so a change of that colour reaches both.
 */
#include "theme/app_colors.h"

#include <algorithm>
#include <cmath>

namespace maralen {

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kShadowInk = 0xFF192A21;
constexpr QRgb kPrimary = 0xFF2F654B;

}  // namespace

QColor AppColors::withOpacity(QRgb color, qreal opacity) {
  QColor result = QColor::fromRgba(color);
  // Replaces the alpha that color came with. Rounded to the nearest step: 0.78 gives 198.9, so
  // 199.
  result.setAlpha(int(std::lround(std::clamp<qreal>(opacity, 0, 1) * 255)));
  return result;
}

QColor AppColors::panelBackground() {
  return withOpacity(kWhite, 0.78);
}

QColor AppColors::panelBackgroundStrong() {
  return withOpacity(kWhite, 0.82);
}

QColor AppColors::panelBorder() {
  return withOpacity(kWhite, 0.72);
}

QColor AppColors::panelBorderMuted() {
  return withOpacity(kWhite, 0.85);
}

QLinearGradient AppColors::glassGradient() {
  QLinearGradient gradient(0, 0, 1, 1);
  // Makes 0 to 1 mean fractions of the filled shape; otherwise the gradient would span a single
  // unit.
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0, withOpacity(kWhite, 0.82));
  gradient.setColorAt(1, withOpacity(kWhite, 0.78));
  return gradient;
}

QColor AppColors::shadowColor() {
  return withOpacity(kShadowInk, 0.035);
}

std::vector<BoxShadow> AppColors::softShadow() {
  return {BoxShadow{shadowColor(), QPointF(0, 5), 16}};
}

QColor AppColors::shadowColorStrong() {
  return withOpacity(kShadowInk, 0.08);
}

std::vector<BoxShadow> AppColors::strongShadow() {
  return {BoxShadow{shadowColorStrong(), QPointF(0, 8), 24}};
}

QColor AppColors::primaryShadow() {
  return withOpacity(kPrimary, 0.22);
}

QColor AppColors::primaryBlue10() {
  return withOpacity(kPrimary, 0.1);
}

}  // namespace maralen
