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
// Text, marks and the spinner on the dark green (a chosen chip, the start
// button), and a switch's knob when it is off.
inline constexpr QRgb kOnDarkGreen = 0xFFFFFFFF;
inline constexpr QRgb kSwitchKnobOff = 0xFFFFFFFF;
// The pale blue stand-in of a picture not loaded yet, and the red of a
// failed request's line.
inline constexpr QRgb kPlaceholderBlue = 0xFFEAF3FF;
inline constexpr QRgb kErrorRed = 0xFFD32F2F;

// The reader activity gauge: its track, its fill, the ring without a
// value, and the disc inside.
inline constexpr QRgb kGaugeTrack = 0xFFD2DAE8;
inline constexpr QRgb kGaugeFill = 0xFF59E287;
inline constexpr QRgb kGaugeEmpty = 0xFFA8B7D2;
inline constexpr QRgb kGaugeDisc = 0xFF1B2F5B;
// The leaderboard's podium: the rank's ink and its badge.
inline constexpr QRgb kGoldInk = 0xFF9A6700;
inline constexpr QRgb kGoldBadge = 0xFFFDE68A;
inline constexpr QRgb kSilverInk = 0xFF475569;
inline constexpr QRgb kSilverBadge = 0xFFE2E8F0;
inline constexpr QRgb kBronzeInk = 0xFF9A3412;
inline constexpr QRgb kBronzeBadge = 0xFFFCC7A8;
inline constexpr QRgb kRankInk = 0xFF2F654B;
inline constexpr QRgb kRankBadge = 0xFFE8F1FF;
// The reader's own entry of the top list.
inline constexpr QRgb kOwnRowBorder = 0xFF8BB7FF;
inline constexpr QRgb kOwnRowGround = 0xFFEFF5FF;
// The tint of an action memory's icon.
inline constexpr QRgb kActionLike = 0xFFDC2626;
inline constexpr QRgb kActionSave = 0xFF0284C7;
inline constexpr QRgb kActionOther = 0xFF2F654B;
// The liked sheet's heart, the saved sheet's bookmark and progress.
inline constexpr QRgb kHeartRed = 0xFFE53935;
inline constexpr QRgb kSavedGreen = 0xFF2E7D32;

}  // namespace profile_colors
}  // namespace maralen
