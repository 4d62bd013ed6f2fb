#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace maralen {

// The profile's own line icons.
enum class ProfileIcon {
  ShoppingBag,
  Bookmark,
  Heart,
  Settings,
  DeleteForever,
  Logout,
  Fingerprint,
  Copy,
  Edit,
  ChevronRight,
  Login,
};

// Draws `icon` inside `box` (a square is best) in `color`. The chevron
// points to the reading end when `mirrored`.
void paintProfileIcon(QPainter& painter, ProfileIcon icon, const QRectF& box, const QColor& color,
                      bool mirrored = false);

}  // namespace maralen
