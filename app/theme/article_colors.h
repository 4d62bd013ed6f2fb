#pragma once

#include <QRgb>

namespace maralen {

// Colours the article pages fix whatever the theme: the related cards are
// white paper, the empty-content notice a light red box with red text, and
// missing pictures a light grey ground.
namespace article_colors {

inline constexpr QRgb kRelatedCard = 0xFFFFFFFF;
inline constexpr QRgb kRelatedCardText = 0xFF1F2933;
inline constexpr QRgb kRelatedCardMeta = 0xFF5F6B7A;
inline constexpr QRgb kSegmentsErrorBox = 0xFFFDECEC;
inline constexpr QRgb kSegmentsErrorText = 0xFFC62828;
// The ground of an edited segment in the editor view: a see-through red,
// light red on a light page and a dark red on a dark one, so the reading
// text stays readable in both.
inline constexpr QRgb kEditedSegment = 0x38E53935;
inline constexpr QRgb kPicturePlaceholder = 0xFFE5E7EB;
inline constexpr QRgb kPicturePlaceholderIcon = 0xFF9AA3AF;
inline constexpr QRgb kAccentBar = 0xFF2F654B;
// The reader's action bar: a liked heart is red, a saved bookmark blue.
inline constexpr QRgb kLikedHeart = 0xFFE53935;
inline constexpr QRgb kSavedBookmark = 0xFF1E88E5;
// The related card's hairline edge.
inline constexpr QRgb kRelatedCardEdge = 0x18000000;
// A book card in an article: one layer of its soft shadow (five are drawn).
inline constexpr QRgb kBookCardShadow = 0x04192A21;

}  // namespace article_colors

}  // namespace maralen
