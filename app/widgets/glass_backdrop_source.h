#pragma once

class QPainter;
class QRect;

namespace maralen {

// A view behind glass that draws its own part of the glass's picture.
// Rendering a view first visits every view of its window, to deliver the
// moves and resizes still pending, and then every view inside it, shown or
// not: under glass in a window of thousands of views (a book's column),
// a view draws its part itself instead.
class GlassBackdropSource {
 public:
  virtual ~GlassBackdropSource() = default;
  // Paints `area` (in the view's own coordinates) as the view shows it,
  // with the painter set to those coordinates.
  virtual void paintForGlass(QPainter& painter, const QRect& area) = 0;
};

}  // namespace maralen
