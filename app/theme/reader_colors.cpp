#include "theme/reader_colors.h"

#include <algorithm>

namespace maralen {

namespace {

QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(float(opacity));
  return color;
}

}  // namespace

QColor ReaderColors::blendWith(QColor base, QColor tint, double opacity) {
  // The tint is painted at alpha = opacity, whatever its own alpha.
  const double a = std::clamp(opacity, 0.0, 1.0);
  const auto mix = [a](double b, double t) { return b + (t - b) * a; };
  QColor out;
  out.setRgbF(float(mix(base.redF(), tint.redF())), float(mix(base.greenF(), tint.greenF())),
              float(mix(base.blueF(), tint.blueF())), float(base.alphaF() + (1 - base.alphaF()) * a));
  return out;
}

ReaderColors ReaderColors::of(bool dark, QColor background) {
  ReaderColors c;
  c.paper = background;
  const QColor ink = QColor::fromRgba(kLightInk);
  if (dark) {
    c.outerSurface = QColor::fromRgba(kDarkShellTop);
    c.shellTop = QColor::fromRgba(kDarkShellTop);
    c.shellBottom = QColor::fromRgba(kDarkShellBottom);
    c.tealGlow = withAlpha(QColor::fromRgba(kDarkTeal), kDarkGlowOpacity);
    c.indigoGlow = withAlpha(QColor::fromRgba(kDarkIndigo), kDarkGlowOpacity);
    c.pageShadow = withAlpha(QColor(0, 0, 0), kDarkPageShadowOpacity);
    c.pageBorder = withAlpha(QColor(255, 255, 255), kDarkPageBorderOpacity);
  } else {
    c.outerSurface = blendWith(background, ink, 0.08);
    c.shellTop = blendWith(background, ink, 0.04);
    c.shellBottom = blendWith(background, ink, 0.09);
    c.tealGlow = blendWith(background, QColor::fromRgba(kLightTealTint), kLightGlowOpacity);
    c.indigoGlow = blendWith(background, QColor::fromRgba(kLightIndigoTint), kLightGlowOpacity);
    c.pageShadow = withAlpha(QColor(0, 0, 0), kLightPageShadowOpacity);
    c.pageBorder = withAlpha(QColor(0, 0, 0), kLightPageBorderOpacity);
  }
  return c;
}

QString ReaderColors::css(QRgb color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(qRed(color))
      .arg(qGreen(color))
      .arg(qBlue(color))
      .arg(qAlpha(color));
}

}  // namespace maralen
