#pragma once

#include "theme/app_colors.h"

#include <QColor>
#include <QRectF>
#include <Qt>

#include <vector>

class QPainter;

namespace maralen::shadow_slices {

// What a box shows over its shadows, as the panels draw it: its fill, then
// a border of `borderWidth` just inside its edge (the band a pen of that
// width strokes along the outline half of it inside). A transparent colour
// (or no width) draws nothing.
struct Face {
  QColor fill = Qt::transparent;
  QColor border = Qt::transparent;
  qreal borderWidth = 1;

  bool operator==(const Face&) const = default;
};

// The face of the rounded `box`, painted as it is.
void paintFace(QPainter& painter, const QRectF& box, qreal radius, const Face& face);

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
//
// Given a `face`, the slices hold it too, painted over the rings (the same
// pixels as paintRings() then paintFace()).
bool paintSliced(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                 const QColor& ground, const Face* face = nullptr);

// The shadows (and `face`, or only that when `shadows` is empty) for a
// painter whose device holds anything: a widget's, or one with a clip. The
// slices are made on a transparent ground and laid over what is there,
// which gives the rings' pixels up to the rounding of one blend against
// several. Returns false, having painted nothing, for a painter other than
// the raster engine's, a transform other than a translation by whole
// device pixels with one scale, an opacity or a composition mode of its
// own, no antialiasing, a box too small to have straight edges.
bool paintSlicedOver(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                     const Face* face = nullptr);

// How many small pictures the current context keeps, for the tests.
int keptCount();

}  // namespace maralen::shadow_slices
