#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace maralen::testing {

// Pixels of `area` whose grey differs from the background's by more than
// 60: the ink of texts and icons drawn there.
inline int inkPixels(const QImage& image, const QRect& area, QRgb background) {
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 60) ++ink;
  return ink;
}

}  // namespace maralen::testing
