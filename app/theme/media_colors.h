#pragma once

#include <QColor>

namespace maralen {

// The media hub's own colours: its greens and the audio brown, light and
// dark, the slate chips and the marks of its cards. The hub keeps them in
// both themes where they mark the same thing.
namespace media_hub_colors {
inline constexpr QRgb kAccentLight = 0xFF2F654B;
inline constexpr QRgb kAccentDark = 0xFFA1CFAC;
inline constexpr QRgb kAudioAccent = 0xFF864B16;
inline constexpr QRgb kAudioAccentDark = 0xFFE3A873;
inline constexpr QRgb kChipSelected = 0xFF0F172A;
inline constexpr QRgb kChipUnselected = 0xFFF7F9FC;
inline constexpr QRgb kDanger = 0xFFDC2626;
inline constexpr QRgb kIdleFill = 0xFFF1F5F9;
inline constexpr QRgb kIdleInk = 0xFF485F52;
// Text and marks on the accent: white, and a deep green on the dark
// theme's light accent.
inline constexpr QRgb kOnAccentLight = 0xFFFFFFFF;
inline constexpr QRgb kOnAccentDark = 0xFF0F2A1D;
inline QColor onAccent(bool dark) {
  return QColor::fromRgba(dark ? kOnAccentDark : kOnAccentLight);
}
// A selected chip's label, and the count bubble of a chip, unselected and
// selected.
inline constexpr QRgb kChipSelectedInk = 0xFFFFFFFF;
inline constexpr QRgb kChipBubble = 0xFFE2E8F0;
inline constexpr QRgb kChipBubbleSelected = 0x38FFFFFF;
// The control panel's line under its heading (the light panel).
inline constexpr QRgb kPanelSubtitle = 0xFF475569;
// A pill button that is off.
inline constexpr QRgb kDisabledFill = 0xFFCBD5E1;
inline constexpr QRgb kDisabledInk = 0xFF64748B;
// The tint of the daily card's glass, light and dark.
inline constexpr QRgb kDailyTintLight = 0xB0E8F5EC;
inline constexpr QRgb kDailyTintDark = 0x66406B52;
// A card's cover without a picture: pale blue to pale sand.
inline constexpr QRgb kCoverStart = 0xFFE3EEFB;
inline constexpr QRgb kCoverEnd = 0xFFF6EBDD;
// A card's delete button: pale red ground and edge around the danger red.
inline constexpr QRgb kDeleteFill = 0xFFFEF2F2;
inline constexpr QRgb kDeleteEdge = 0xFFFECACA;
}  // namespace media_hub_colors

}  // namespace maralen
