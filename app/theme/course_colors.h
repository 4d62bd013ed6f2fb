#pragma once

#include <QColor>

namespace maralen {

// The colours the course pages fix whatever the theme: each says one thing
// (a mark, a state of the enrolment) wherever it shows.
namespace course_colors {

// The brand green of filled buttons, the accent of light pages and the
// avatar of a comment.
inline constexpr QRgb kBrandGreen = 0xFF2F654B;
// Text and marks on the brand green and on the other filled buttons.
inline constexpr QRgb kOnBrand = 0xFFFFFFFF;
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
// The stand-ins of pictures: a lesson picture that loads (the grey at a
// quarter), and a course without a cover.
inline constexpr QRgb kPictureWait = 0x3C9E9E9E;
inline constexpr QRgb kCoverPlaceholder = 0xFFEEEEEE;
// A lesson error's technical details: light text on a dark console.
inline constexpr QRgb kConsoleGround = 0xFF1E1E1E;
inline constexpr QRgb kConsoleInk = 0xFFE0E0E0;
// Frosted cards on the backdrop, light and dark: the lesson page's
// information cards and its comments.
inline constexpr QRgb kInfoCardLight = 0x96FFFFFF;
inline constexpr QRgb kInfoCardDark = 0x0EFFFFFF;
inline constexpr QRgb kCommentCardLight = 0xBEFFFFFF;
inline constexpr QRgb kCommentCardDark = 0x14FFFFFF;
inline QColor infoCard(bool dark) {
  return QColor::fromRgba(dark ? kInfoCardDark : kInfoCardLight);
}
inline QColor commentCard(bool dark) {
  return QColor::fromRgba(dark ? kCommentCardDark : kCommentCardLight);
}

}  // namespace course_colors

}  // namespace maralen
