#pragma once

#include <QColor>

namespace maralen::root_navigation_colors {

// The root navigation bar's inks and selection pill, light and dark; the
// pill is filled at 72 % opacity over the frosted card.
inline constexpr QRgb kSelectedLight = 0xFF2F654B;
inline constexpr QRgb kSelectedDark = 0xFFA1CFAC;
inline constexpr QRgb kIdleLight = 0xFF485F52;
inline constexpr QRgb kIdleDark = 0xFFC0D1C4;
inline constexpr QRgb kPillLight = 0xFFFFFFFF;
inline constexpr QRgb kPillDark = 0xFF29382E;
inline constexpr double kPillOpacity = 0.72;
// The pill's faint shadow: black at 4 %, 2 down, blur 8.
inline constexpr QRgb kPillShadow = 0x0A000000;

}  // namespace maralen::root_navigation_colors
