#pragma once

#include <QColor>
#include <QString>

namespace maralen {

// The book reader's colours. The paper is the reading background the user
// chose; everything around it (the shell, its glows, the page's shadow and
// border) follows from the paper and the theme. The fixed shades are the
// reader's own look, named here so that no screen spells them out.
struct ReaderColors {
  // The ink the light theme's surroundings are tinted with.
  static constexpr QRgb kLightInk = 0xFF1E1B18;
  static constexpr QRgb kLightTealTint = 0x293B715C;
  static constexpr QRgb kLightIndigoTint = 0x2442745B;
  static constexpr double kLightGlowOpacity = 0.35;
  static constexpr QRgb kDarkShellTop = 0xFF080D18;
  static constexpr QRgb kDarkShellBottom = 0xFF0F172A;
  static constexpr QRgb kDarkTeal = 0xFF22D3EE;
  static constexpr QRgb kDarkIndigo = 0xFF818CF8;
  static constexpr double kDarkGlowOpacity = 0.06;
  // Pages cast black shadows; their border is black on light, white on
  // dark.
  static constexpr double kLightPageShadowOpacity = 0.16;
  static constexpr double kDarkPageShadowOpacity = 0.52;
  static constexpr double kLightPageBorderOpacity = 0.08;
  static constexpr double kDarkPageBorderOpacity = 0.07;
  // The spinner in the dark theme; its default before the first colouring.
  static constexpr QRgb kDarkSpinner = kDarkTeal;
  static constexpr QRgb kSpinnerDefault = 0xFF2563EB;
  // The hover wash of the top bar's buttons and of the action sheet's
  // entries, and the scroll bar's handle: grey that suits both themes.
  static constexpr QRgb kBarButtonHover = 0x28808080;
  static constexpr QRgb kSheetEntryHover = 0x1E808080;
  static constexpr QRgb kScrollHandle = 0x78808080;
  // The action sheet: the dimmed reader behind it, its drag handle and its
  // entries' text.
  static constexpr QRgb kSheetScrim = 0x50000000;
  static constexpr QRgb kSheetHandle = 0x3C000000;
  static constexpr QRgb kSheetText = 0xFF1F2937;
  static constexpr QRgb kSheetDestructiveText = 0xFFD32F2F;
  // Marks on segments: one edited by the reader, the current search hit.
  static constexpr QRgb kEditMarkFill = 0xFFFFE5E5;
  static constexpr QRgb kSearchMarkFill = 0xFFFFF3C4;
  static constexpr QRgb kSearchMarkBorder = 0xA6F59E0B;  // 0xFFF59E0B at 65 %
  // The bar that asks the user to wait.
  static constexpr QRgb kWaitBar = 0xFFF59E0B;
  // The search panel: the result the reader is on (a light fill whose ink
  // stays dark in every theme), the panel's ink before the settings are
  // known, and the editor's note under the replace field.
  static constexpr QRgb kSearchActiveFill = 0xFFFFF7E0;
  static constexpr QRgb kSearchActiveBorder = 0xFFF59E0B;
  static constexpr QRgb kPanelInk = 0xFF1F1F1F;
  static constexpr QRgb kSearchNote = 0xFF808080;
  // The papers the reading settings offer: white, sepia, green, blue and
  // the dark one that turns dark mode on.
  static constexpr QRgb kPaperWhite = 0xFFFFFFFF;
  static constexpr QRgb kPaperSepia = 0xFFF8F3E6;
  static constexpr QRgb kPaperGreen = 0xFFE6F3E6;
  static constexpr QRgb kPaperBlue = 0xFFE6E6F3;
  static constexpr QRgb kPaperDark = 0xFF111827;
  // The reading settings' accent on light paper: the chosen paper's ring,
  // a switch that is on, the slider. On dark paper the dark theme's accent
  // takes its place, which reads there.
  static constexpr QRgb kSettingsAccent = 0xFF2F654B;
  // The settings' switches on light paper: the track when off and the
  // knob's rim.
  static constexpr QRgb kSwitchTrackOff = 0xFF8A9A90;
  static constexpr QRgb kSwitchKnobRim = 0x1F000000;  // black at 12 %
  // A slider's part beyond its handle: the accent at this opacity.
  static constexpr double kSliderFaintOpacity = 0.2;
  // The book frame's blocks are the paper mixed towards these: slate on
  // dark paper (the outer block, the inner block, the inner lines), a warm
  // brown ink on light paper (and a browner one for its outer border).
  static constexpr QRgb kFrameDarkOuter = 0xFF1E293B;
  static constexpr QRgb kFrameDarkInner = 0xFF334155;
  static constexpr QRgb kFrameDarkLines = 0xFF090D16;
  static constexpr QRgb kFrameDarkInk = 0xFF000000;
  static constexpr QRgb kFrameLightInk = 0xFF1F1B16;
  static constexpr QRgb kFrameLightEdge = 0xFF2B231D;
  // A page's back as it curls: dark paper is mixed towards slate, then a
  // lighter slate; light paper towards a cool grey. The rolled edge of dark
  // paper is a pale slate.
  static constexpr QRgb kCurlBackDark = 0xFF2B364C;
  static constexpr QRgb kCurlBackDarkLift = 0xFF475569;
  static constexpr QRgb kCurlBackLight = 0xFF23262E;
  static constexpr QRgb kCurlEdgeDark = 0xFF94A3B8;
  // The shadows a turning page casts by default: the curl's, the page turn
  // view's and the seam's.
  static constexpr QRgb kCurlShadow = 0x5A000000;
  static constexpr QRgb kPageTurnShadow = 0x46000000;
  static constexpr QRgb kSeamShadow = 0x28000000;

  // The reading settings dialog's colours on its paper: the ink of its
  // texts and close button, the accent of its controls, the slider's part
  // beyond the handle (the accent over the paper, opaque), the divider, an
  // unchosen paper's rim, the check on the chosen one, and the switches'
  // track when off and knob in either state.
  struct Settings {
    QColor fill;
    QColor ink;
    QColor accent;
    QColor accentFaint;
    QColor divider;
    QColor swatchRim;
    QColor check;
    QColor trackOff;
    QColor knobOn;
    QColor knobOff;
    QColor knobRim;
  };
  static Settings settings(bool dark, QRgb paper);

  QColor paper;
  QColor outerSurface;
  QColor shellTop;
  QColor shellBottom;
  QColor tealGlow;
  QColor indigoGlow;
  QColor pageShadow;
  QColor pageBorder;

  static ReaderColors of(bool dark, QColor background);
  // `tint` painted at alpha `opacity` over `base`.
  static QColor blendWith(QColor base, QColor tint, double opacity);
  // "rgba(r, g, b, a)" with a from 0 to 255, for style sheets.
  static QString css(QRgb color);
};

}  // namespace maralen
