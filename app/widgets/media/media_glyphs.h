#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace maralen {

// The watch screens' pictograms, drawn as paths so they follow any colour
// and size.
enum class MediaGlyph {
  Play,
  PlayOutlined,  // a ring with a triangle
  Pause,
  Back10,
  Forward10,
  Headphones,
  Article,
  Delete,
  OpenOutside,
  ArrowForward,
  ArrowBack,
};

void paintMediaGlyph(QPainter& painter, MediaGlyph glyph, const QRectF& box, const QColor& color);

}  // namespace maralen
