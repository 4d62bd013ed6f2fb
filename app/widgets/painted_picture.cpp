/*
 * Caches a widget's painting in a pixmap and remakes it only when the pixmap is null or the
 * widget's size or pixel ratio differs from the stored values.
 */
#include "widgets/painted_picture.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace maralen {

void PaintedPicture::draw(QPainter& painter, const QWidget& widget, const std::function<void(QPainter&)>& paint) {
  const QSize size = widget.size();
  const qreal ratio = widget.devicePixelRatioF();
  if (size.isEmpty()) return;
  if (picture_.isNull() || size != size_ || ratio != ratio_) {
    // Rounded up so that a fraction keeps its pixel: 101 wide at ratio 1.25 is 126.25, which gives
    // 127.
    picture_ = QPixmap(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    QPainter onPicture(&picture_);
    onPicture.setRenderHint(QPainter::Antialiasing);
    paint(onPicture);
    onPicture.end();
    size_ = size;
    ratio_ = ratio;
  }
  painter.drawPixmap(0, 0, picture_);
}

}  // namespace maralen
