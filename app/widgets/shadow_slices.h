#pragma once

#include "theme/app_colors.h"

#include <QColor>
#include <QRectF>

#include <vector>

class QPainter;

namespace maralen::shadow_slices {

// The soft shadow as the panels draw it: per shadow, blurRadius / 2
// antialiased rounded rectangles growing outwards with fading alpha, each
// painted in full. Slow for large boxes (every ring fills its whole area),
// but it serves any painter and any ground.
void paintRings(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows);

// The same pixels as paintRings() for a painter on a picture whose pixels
// under the shadow are all `ground` (transparent, or an opaque colour), from
// a small picture of the corners and one line of each edge, the rings
// painted at the box's own position within a device pixel: the corners are
// copied, the edge lines and the inside repeated along the box. Returns
// false, having painted nothing, when it can't promise those pixels: a
// painter on a widget or another kind of device, a transform other than a
// translation with one scale, a clip, an opacity or a composition mode of
// its own, a translucent ground, a box too small to have straight edges.
//
// The small pictures are kept in the current context, the latest few
// (bounded in number and bytes), by shadows, radius, scale, the box's edges
// within a device pixel, the antialiasing and the ground. They are kept
// only for the thread of the application's objects (the UI thread); a
// painter on another thread gets pictures made for the one paint.
bool paintSliced(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                 const QColor& ground);

// How many small pictures the current context keeps, for the tests.
int keptCount();

}  // namespace maralen::shadow_slices
