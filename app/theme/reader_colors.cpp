/*
 * Works out the colours around a book page and those of the reading settings from a dark flag and
 * the chosen paper. In the dark theme the surroundings are fixed shades and only the paper follows
 * the caller; in the light theme they are mixed from the paper, so they shift with it. The light
 * surroundings and the settings' faint slider part share one blend, which stays opaque on opaque
 * paper.
 */
#include "theme/reader_colors.h"

#include "theme/app_theme.h"

#include <algorithm>

namespace maralen {

namespace {

// Replaces the colour's alpha and does not multiply it, so an alpha already in the argument is
// lost.
QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(float(opacity));
  return color;
}

}  // namespace

QColor ReaderColors::blendWith(QColor base, QColor tint, double opacity) {
  // The tint is painted at alpha = opacity, whatever its own alpha.
  const double a = std::clamp(opacity, 0.0, 1.0);
  // Linear mix per channel: red 255 towards 30 at 0.08 gives 255 - 225 * 0.08 = 237.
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
    // Small steps towards the ink keep the shell close to the paper. On white, red falls to about
    // 246 at the top and 235 at the bottom.
    c.outerSurface = blendWith(background, ink, 0.08);
    c.shellTop = blendWith(background, ink, 0.04);
    c.shellBottom = blendWith(background, ink, 0.09);
    // These glows are solid mixes on opaque paper, while the dark ones are translucent; the tint's
    // own alpha plays no part.
    c.tealGlow = blendWith(background, QColor::fromRgba(kLightTealTint), kLightGlowOpacity);
    c.indigoGlow = blendWith(background, QColor::fromRgba(kLightIndigoTint), kLightGlowOpacity);
    c.pageShadow = withAlpha(QColor(0, 0, 0), kLightPageShadowOpacity);
    c.pageBorder = withAlpha(QColor(0, 0, 0), kLightPageBorderOpacity);
  }
  return c;
}

ReaderColors::Settings ReaderColors::settings(bool dark, QRgb paper) {
  const AppTheme& theme = AppTheme::forMode(dark);
  Settings s;
  s.fill = QColor::fromRgba(paper);
  s.ink = dark ? QColor(Qt::white) : QColor(Qt::black);
  s.accent = dark ? theme.accents.accent : QColor::fromRgba(kSettingsAccent);
  // Needs the fill and accent set above, since it is mixed from both.
  s.accentFaint = blendWith(s.fill, s.accent, kSliderFaintOpacity);
  s.divider = theme.inks.divider;
  s.divider.setAlpha(dark ? 70 : 60);
  s.swatchRim = dark ? theme.inks.muted : QColor(Qt::gray);
  s.check = dark ? QColor(Qt::white) : s.accent;
  if (dark) {
    // Pale track and knob of the dark theme; the knob on a pale accent is
    // the theme's ink on its accent, so it shows.
    s.trackOff = theme.colorScheme.outlineVariant;
    s.knobOn = theme.inks.onAccent;
    s.knobOff = theme.inks.secondary;
    s.knobRim = QColor(0, 0, 0, 60);
  } else {
    s.trackOff = blendWith(s.fill, QColor::fromRgba(kSwitchTrackOff), 0.45);
    s.knobOn = Qt::white;
    s.knobOff = Qt::white;
    s.knobRim = QColor::fromRgba(kSwitchKnobRim);
  }
  return s;
}

QString ReaderColors::css(QRgb color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(qRed(color))
      .arg(qGreen(color))
      .arg(qBlue(color))
      .arg(qAlpha(color));
}

}  // namespace maralen
