#pragma once

#include <QColor>

namespace maralen {

// The colours the course pages fix whatever the theme: each says one thing
// (a mark, a state of the enrolment) wherever it shows.
namespace course_colors {

// The brand green of filled buttons, the accent of light pages and the
// avatar of a comment.
inline constexpr QRgb kBrandGreen = 0xFF2F654B;
// The accent of dark pages.
inline constexpr QRgb kAccentDark = 0xFFA1CFAC;
// A lesson that plays; an approved enrolment.
inline constexpr QRgb kReadyGreen = 0xFF1C9B63;
// A liked course; a refused enrolment.
inline constexpr QRgb kRed = 0xFFD95D48;
// An enrolment under review.
inline constexpr QRgb kPendingOrange = 0xFFFFA500;
// A lesson whose media is still being prepared.
inline constexpr QRgb kWaitingAmber = 0xFFE8A63F;
// Ratings.
inline constexpr QRgb kGold = 0xFFE6A23C;
// The small captions under the password field and of a lesson being
// prepared.
inline constexpr QRgb kCaptionOrange = 0xFFE67E22;
// The boxes of the enrolment dialog: the window and the approval.
inline constexpr QRgb kWindowBoxGreen = 0xFF2E7D32;
inline constexpr QRgb kApprovalBoxBlue = 0xFF1565C0;
// The grey of a button that cannot be used yet, and of chips.
inline constexpr QRgb kDisabledGrey = 0xFF9E9E9E;

}  // namespace course_colors

}  // namespace maralen
