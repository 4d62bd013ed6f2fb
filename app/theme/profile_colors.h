#pragma once

#include <QColor>

namespace maralen {

// The profile's fixed colours: each row and chip of the tab means one thing
// whatever the theme.
namespace profile_colors {

// The menu's ordinary rows and the chips' ink.
inline constexpr QRgb kDarkGreen = 0xFF2F654B;
// Deleting the account and signing out.
inline constexpr QRgb kRedAccent = 0xFFFF5252;
inline constexpr QRgb kRed = 0xFFF44336;
// The version chip while the installed version is the newest.
inline constexpr QRgb kVerifiedGreen = 0xFF4CAF50;
// The avatar's ground and ring, and the person drawn when there is no
// picture.
inline constexpr QRgb kAvatarGround = 0xFFFFFFFF;
inline constexpr QRgb kAvatarRing = 0xFFFFFFFF;
inline constexpr QRgb kAvatarPerson = 0xFF9E9E9E;
// The sign-in prompt's large icon.
inline constexpr QRgb kPromptIcon = 0xFF9E9E9E;

}  // namespace profile_colors
}  // namespace maralen
