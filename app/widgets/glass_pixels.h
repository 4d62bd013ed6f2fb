#pragma once

// The pixel work of a glass card's blur, done in place on pictures the card
// keeps: a picture of a few megabytes made anew costs more in fresh memory
// than the work that fills it.

#include <QImage>
#include <QRect>
#include <QSize>

namespace maralen::glass_pixels {

// `rect` of `source` shrunk to `size` (no larger than it), each pixel the
// rounded mean of the block of source pixels that maps onto it. Reads the
// source in place; premultiplied ARGB32 out. Null for an empty rect, a
// rect beyond the source or a size larger than the rect.
QImage averagedDown(const QImage& source, const QRect& rect, const QSize& size);

// `small` (premultiplied ARGB32) scaled up bilinearly over the whole of
// `out` (premultiplied ARGB32, already of its size), pixel centres on pixel
// centres and the edges repeated. A plain picture stays exactly plain.
void scaleUpInto(const QImage& small, QImage& out);

// Makes `image` (premultiplied ARGB32) its rounded rectangle of `radius`
// over its whole size, `exactSize` being that rectangle's size in its
// pixels: the pixels outside are cleared and those on the edge keep the
// share the shape covers, as a paint through the shape as a clip leaves
// them. Only the corners are touched where the shape's sides lie on whole
// pixels.
void cutToRoundedRect(QImage& image, const QSizeF& exactSize, qreal radius);

}  // namespace maralen::glass_pixels
