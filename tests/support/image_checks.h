#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace maralen::testing {

// A picture of random pixels from `seed`, opaque or of random alpha, as
// premultiplied pixels keep their channels under it: the hardest case for
// pixel work that cuts corners.
inline QImage noiseImage(QSize size, bool translucent, quint32 seed) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int alpha = translucent ? int(seed >> 24) : 255;
      image.setPixel(x, y, qPremultiply(qRgba(int(seed >> 16) & 0xff, int(seed >> 8) & 0xff, int(seed) & 0xff, alpha)));
    }
  return image;
}

// The largest difference of one colour channel (and of alpha, if asked)
// between two pictures, over every `step`-th pixel of `inside`.
inline int worstChannelDifference(const QImage& one, const QImage& other, const QRect& inside, int step = 1,
                                  bool alpha = false) {
  int worst = 0;
  for (int y = inside.top(); y <= inside.bottom(); y += step)
    for (int x = inside.left(); x <= inside.right(); x += step) {
      const QRgb a = one.pixel(x, y), b = other.pixel(x, y);
      worst = std::max(
          {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      if (alpha) worst = std::max(worst, std::abs(qAlpha(a) - qAlpha(b)));
    }
  return worst;
}

// Pixels of `area` whose grey differs from the background's by more than
// 60: the ink of texts and icons drawn there.
inline int inkPixels(const QImage& image, const QRect& area, QRgb background) {
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 60) ++ink;
  return ink;
}

// Relative luminance of a pixel, as contrast ratios use it.
inline double luminance(QRgb pixel) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The background of `box` in `image` (its most common luminance, in
// hundredths) and the luminance of its text (the pixels farthest from it).
struct Contrast {
  double background = 0;
  double text = 0;
  int inked = 0;
};
inline Contrast contrastIn(const QImage& image, QRect box) {
  box = box.intersected(image.rect());
  std::vector<int> counts(101, 0);
  std::vector<double> values;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) {
      const double l = luminance(image.pixel(x, y));
      values.push_back(l);
      ++counts[std::size_t(std::lround(l * 100))];
    }
  Contrast c;
  c.background = double(std::max_element(counts.begin(), counts.end()) - counts.begin()) / 100.0;
  // The text is the far end of the pixels that differ from the ground: the
  // 99th percentile of the distance: grid lines and header fills lie
  // nearer the ground than the glyphs, and stray pixels do not decide.
  std::vector<double> distances;
  for (const double l : values)
    if (std::abs(l - c.background) > 0.05) distances.push_back(l);
  c.inked = int(distances.size());
  if (distances.empty()) return c;
  std::sort(distances.begin(), distances.end(),
            [&](double a, double b) { return std::abs(a - c.background) < std::abs(b - c.background); });
  c.text = distances[std::size_t(double(distances.size() - 1) * 0.99)];
  return c;
}

// Contrast in the WCAG sense: (lighter + 0.05) / (darker + 0.05).
inline double ratio(double a, double b) {
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace maralen::testing
