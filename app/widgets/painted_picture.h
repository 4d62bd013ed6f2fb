#pragma once

#include <QPixmap>
#include <QSize>

#include <functional>

class QPainter;
class QWidget;

namespace maralen {

// What a widget paints of itself that changes only with its size, its pixel
// ratio and its look, kept as a picture: a paint draws the picture, and
// only the first paint after a change paints it anew. The owner calls
// invalidate() when the look changes.
class PaintedPicture {
 public:
  void invalidate() { picture_ = QPixmap(); }
  bool isValid() const { return !picture_.isNull(); }

  // Draws the picture of `widget`'s whole rectangle onto `painter`, made by
  // `paint` (on a transparent picture, with antialiasing) when there is
  // none of the widget's current size and pixel ratio.
  void draw(QPainter& painter, const QWidget& widget, const std::function<void(QPainter&)>& paint);

 private:
  QPixmap picture_;
  QSize size_;
  qreal ratio_ = 0;
};

}  // namespace maralen
