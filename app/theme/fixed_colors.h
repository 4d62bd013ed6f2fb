#pragma once

#include <QColor>

#include <array>

namespace maralen {

// Colours the product fixes whatever the theme and the reading mode: each
// means one thing wherever it shows (a kind of notice, a status, a brand, a
// paper), so screens name them from here instead of writing the value.
// Everything that follows light and dark lives in AppTheme instead.
namespace fixed_colors {

// --- Snack bars -----------------------------------------------------------------
inline constexpr QRgb kNoticeError = 0xFFD95D48;
inline constexpr QRgb kNoticeInfo = 0xFF2C3E50;
inline constexpr QRgb kNoticeSuccess = 0xFF1C9B63;
inline constexpr QRgb kNoticeWarning = 0xFFF59E0B;
// The label of a bar's action, on any of the three.
inline constexpr QRgb kNoticeAction = 0xFFA1CFAC;
// The round information mark: the brand gradient, start to end.
inline constexpr QRgb kNoticeInfoMarkStart = 0xFF2F654B;
inline constexpr QRgb kNoticeInfoMarkEnd = 0xFF43785A;
// Text and marks on a notice.
inline constexpr QRgb kOnNotice = 0xFFFFFFFF;

// --- Banners -----------------------------------------------------------------------
// The storage warning: amber with black text and a soft black shadow.
inline constexpr QRgb kStorageBanner = 0xFFFFC107;
inline constexpr QRgb kStorageBannerInk = 0xFF000000;
inline constexpr QRgb kStorageBannerShadow = 0x3C000000;
// The home banners take these in turn, whatever the server sent.
inline constexpr std::array<QRgb, 5> kBannerPalette = {0xFF1C63B7, 0xFF177E73, 0xFF5E6AD2, 0xFFE6A23C, 0xFF43C8BC};
// The narrator's disc on the listening tab's banner, and the figure in it.
inline constexpr QRgb kNarratorDisc = 0xFF1F2A24;
inline constexpr QRgb kNarratorFigure = 0xFFF3F6F4;
// Error and warning banners of the tool screens.
inline constexpr QRgb kErrorBanner = 0xFFFDECEC;
inline constexpr QRgb kErrorBannerBorder = 0xFFF3B6B6;
inline constexpr QRgb kWarningInk = 0xFF8A4B08;

// --- Sign-in providers' marks ---------------------------------------------------
inline constexpr QRgb kGoogleMark = 0xFFDB4437;
inline constexpr QRgb kAppleMark = 0xFF111111;

// --- Badges ------------------------------------------------------------------------
// The warm gradient of a highlighted badge, and the green of the register
// screen's badge, start to end.
inline constexpr QRgb kWarmBadgeStart = 0xFFF0BC5A;
inline constexpr QRgb kWarmBadgeEnd = 0xFFE57B42;
inline constexpr QRgb kRegisterBadgeStart = 0xFF356C50;
inline constexpr QRgb kRegisterBadgeEnd = 0xFF527B61;

// --- Medals and podium ranks: the number's ink on the badge's ground --------------
struct Medal {
  QRgb ink;
  QRgb badge;
};
inline constexpr Medal kGold{0xFF9A6700, 0xFFFDE68A};
inline constexpr Medal kSilver{0xFF475569, 0xFFE2E8F0};
inline constexpr Medal kBronze{0xFF9A3412, 0xFFFCC7A8};
inline constexpr Medal kOtherRank{0xFF2F654B, 0xFFE8F1FF};
// The user's own leaderboard row.
inline constexpr QRgb kOwnRowBorder = 0xFF8BB7FF;
inline constexpr QRgb kOwnRowGround = 0xFFEFF5FF;
// Tints of a remembered action: liked, saved, any other.
inline constexpr QRgb kActionLiked = 0xFFDC2626;
inline constexpr QRgb kActionSaved = 0xFF0284C7;
inline constexpr QRgb kActionOther = 0xFF2F654B;

// --- The shelf ---------------------------------------------------------------------
// Status bars and actions: running or waiting, failed or removing, done or
// downloading; blue for the quiet text actions.
inline constexpr QRgb kShelfOrange = 0xFFEF6C00;
inline constexpr QRgb kShelfRed = 0xFFC62828;
inline constexpr QRgb kShelfGreen = 0xFF2E7D32;
inline constexpr QRgb kShelfBlue = 0xFF1565C0;
// The shelf's inks, light and dark, with their muted kind; a neutral slate
// apart from the theme's greens.
inline constexpr QRgb kShelfInkLight = 0xFF1B2333;
inline constexpr QRgb kShelfInkDark = 0xFFEEF1F6;
inline constexpr QRgb kShelfMutedLight = 0xFF5F6B7D;
inline constexpr QRgb kShelfMutedDark = 0xFFA9B3C4;
// A downloaded book's mark, and one not downloaded yet.
inline constexpr QRgb kDownloaded = 0xFF1C9B63;
inline constexpr QRgb kNotDownloaded = 0xFF7D8E82;

// --- The reader's papers (the reading settings' swatches) -----------------------
inline constexpr QRgb kPaperWhite = 0xFFFFFFFF;
inline constexpr QRgb kPaperCream = 0xFFF8F3E6;
inline constexpr QRgb kPaperGreen = 0xFFE6F3E6;
inline constexpr QRgb kPaperBlue = 0xFFE6E6F3;
inline constexpr QRgb kPaperNight = 0xFF111827;
inline constexpr std::array<QRgb, 5> kPapers = {kPaperWhite, kPaperCream, kPaperGreen, kPaperBlue, kPaperNight};
// The reader's own marks: the dark mode's glow, edited and found text.
inline constexpr QRgb kReaderNightGlow = 0xFF22D3EE;
inline constexpr QRgb kEditMarkFill = 0xFFFFE5E5;
inline constexpr QRgb kSearchMarkFill = 0xFFFFF3C4;
inline constexpr QRgb kSearchMarkBorder = 0xA6F59E0B;

// --- Avatars --------------------------------------------------------------------------
// Author circles without a picture take these in turn.
inline constexpr std::array<QRgb, 5> kAvatarPalette = {0xFF437AE8, 0xFF2E9E6A, 0xFFE07A2F, 0xFF8E5CD9, 0xFFD14B6A};
// An author's portrait: the gradient ring around it, and the dark green
// disc of its initials.
inline constexpr QRgb kAuthorRingStart = 0xFF2E9E6A;
inline constexpr QRgb kAuthorRingEnd = 0xFFE6A23C;
inline constexpr QRgb kAuthorInitialsStart = 0xFF1E5A41;
inline constexpr QRgb kAuthorInitialsEnd = 0xFF3C8A62;
inline constexpr QRgb kAuthorInitialsInk = 0xFFFFFFFF;

// --- The glass backdrop: its four soft patches, light and dark ----------------------
inline constexpr std::array<QRgb, 4> kBackdropLight = {0xFFD6E9DD, 0xFFE6E7F0, 0xFFF6ECDD, 0xFFDAEBDD};
inline constexpr std::array<QRgb, 4> kBackdropDark = {0xFF284735, 0xFF242B37, 0xFF342F25, 0xFF253E31};

// --- Scroll bars -----------------------------------------------------------------------
// The slim handle that suits every ground.
inline constexpr QRgb kScrollHandle = 0x6E808080;

// --- Destructive actions --------------------------------------------------------------
// A destructive text action in a sheet of actions.
inline constexpr QRgb kDestructive = 0xFFD32F2F;

// The watch screens: the brand green of the video avatar and cover, and the
// audio cover's stand-in gradient, light green to light yellow.
inline constexpr QRgb kWatchBrandGreen = 0xFF2F654B;
inline constexpr QRgb kWatchBrandGreenEnd = 0xFF5C9A74;
// The initials on the video's green avatar.
inline constexpr QRgb kOnWatchBrand = 0xFFFFFFFF;
inline constexpr QRgb kWatchAudioCoverStart = 0xFFCDEBD3;
inline constexpr QRgb kWatchAudioCoverEnd = 0xFFFFF3B8;
inline constexpr QRgb kWatchArticleStub = 0xFFDCEFE1;

// A notice box's warning ground, under the warning amber's edge.
inline constexpr QRgb kWarningBox = 0xFFFFF4D6;

// --- Over pictures and video --------------------------------------------------------
// Marks, spinners and text over a picture or a playing video, and the
// ground a video plays on.
inline constexpr QRgb kOnPicture = 0xFFFFFFFF;
inline constexpr QRgb kVideoGround = 0xFF000000;
inline QColor onPicture() {
  return QColor::fromRgba(kOnPicture);
}
// The black that veils a picture; views set its alpha as they fade.
inline constexpr QRgb kPictureVeil = 0xFF000000;
// The disc under a video's play mark: the player's, and the article's.
inline constexpr QRgb kPlayDisc = 0x6E000000;
inline constexpr QRgb kArticlePlayDisc = 0x40000000;
// The shade the controls stand on, from clear at its top to this at the
// bottom: the inline player's, and the full player's.
inline constexpr QRgb kControlsShade = 0x96000000;
inline constexpr QRgb kFullControlsShade = 0xBE000000;
inline constexpr QRgb kControlsShadeTop = 0x00000000;
// A seek bar's track over the shade.
inline constexpr QRgb kVideoTrack = 0x5AFFFFFF;
// The image viewer's top and bottom shades, to clear.
inline constexpr QRgb kViewerBarShade = 0x8A000000;
// The ground of a video still loading in an article, and of a still one.
inline constexpr QRgb kArticleVideoLoading = 0x14000000;
inline constexpr QRgb kArticleVideoPlaceholder = 0xFFEEEEEE;

// Returns `color` with its alpha set to `alpha` (0 to 255).
inline QColor withAlpha(QRgb color, int alpha) {
  return QColor::fromRgba(qRgba(qRed(color), qGreen(color), qBlue(color), alpha));
}

}  // namespace fixed_colors
}  // namespace maralen
