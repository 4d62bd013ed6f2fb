#pragma once

#include <QColor>

namespace maralen {

// The home page's own colours: its search screen's warning, the slow
// network card, the update notice and the marks on its covers.
namespace home_colors {

// The search screen's warning: an orange ink, and its wash and edge.
inline constexpr QRgb kSearchWarningInk = 0xFFC2410C;
inline constexpr QRgb kSearchWarningFill = 0x1EEA580C;
inline constexpr QRgb kSearchWarningEdge = 0x6EEA580C;

// The slow network card: a light orange panel with its edge and a green
// ink, deep amber and a light green in the dark theme.
inline QColor slowNetworkPanel(bool dark) {
  return dark ? QColor(0x3a, 0x2a, 0x12) : QColor(0xff, 0xf3, 0xe0);
}
inline QColor slowNetworkEdge(bool dark) {
  return dark ? QColor(0xc7, 0x7c, 0x1e) : QColor(0xf5, 0x9e, 0x2b);
}
inline QColor slowNetworkGreen(bool dark) {
  return dark ? QColor(0x8f, 0xd6, 0x9a) : QColor(0x1b, 0x6e, 0x34);
}

// The update notice's card: its shadow and its edge, light and dark.
inline QColor updateNoticeShadow(bool dark) {
  return QColor(0, 0, 0, dark ? 90 : 40);
}
inline QColor updateNoticeEdge(bool dark) {
  return dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 22);
}

// The mark on a search result's stand-in artwork (the kind's gradient).
inline constexpr QRgb kOnArtwork = 0xFFFFFFFF;

// The disc under the play or listen mark on a cover.
inline constexpr QRgb kCoverPlayDisc = 0x78000000;

}  // namespace home_colors

}  // namespace maralen
