#include "widgets/glass_pixels.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace maralen::glass_pixels {

namespace {

// A pixel's channels two to a 64-bit word, 32 bits apart, so that sums of
// many pixels never carry into the next channel.
inline quint64 alphaGreen(QRgb p) {
  return (quint64(p >> 24) << 32) | ((p >> 8) & 0xffu);
}
inline quint64 redBlue(QRgb p) {
  return (quint64((p >> 16) & 0xffu) << 32) | (p & 0xffu);
}

// `p` and `q` mixed with `q`'s weight `f` out of 256, two channels at once.
inline QRgb mix(QRgb p, QRgb q, quint32 f) {
  const quint32 g = 256 - f;
  const quint32 rb = (((p & 0x00ff00ffu) * g + (q & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
  const quint32 ag = (((p >> 8) & 0x00ff00ffu) * g + ((q >> 8) & 0x00ff00ffu) * f) & 0xff00ff00u;
  return rb | ag;
}

// Where each pixel of a line of `to` samples a line of `from`, pixel centres
// on pixel centres: the pixel before and the next one's weight out of 256.
struct Sample {
  int at = 0;
  quint32 weight = 0;
};
std::vector<Sample> samples(int from, int to) {
  std::vector<Sample> out(std::size_t(std::max(0, to)));
  for (int i = 0; i < to; ++i) {
    // (i + 1/2) * from / to - 1/2, in 256ths.
    const qint64 twice = qint64(2 * i + 1) * from - to;
    if (twice <= 0) continue;
    const qint64 at256 = twice * 256 / (2 * qint64(to));
    Sample& s = out[std::size_t(i)];
    s.at = int(at256 >> 8);
    s.weight = quint32(at256 & 255);
    if (s.at >= from - 1) {
      s.at = from - 1;
      s.weight = 0;
    }
  }
  return out;
}

void paintThroughShape(QImage& target, const QImage& source, const QPoint& at, const QPainterPath& shape) {
  target.fill(Qt::transparent);
  QPainter painter(&target);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(-at);
  painter.setClipPath(shape);
  painter.drawImage(at, source);
}

}  // namespace

QImage averagedDown(const QImage& source, const QRect& rect, const QSize& size) {
  if (rect.isEmpty() || size.isEmpty() || !source.rect().contains(rect) || size.width() > rect.width() ||
      size.height() > rect.height())
    return {};
  // An opaque 32-bit picture holds 0xff in its alpha byte: the same pixels.
  if (source.format() != QImage::Format_ARGB32_Premultiplied && source.format() != QImage::Format_RGB32) {
    const QImage converted = source.copy(rect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return averagedDown(converted, converted.rect(), size);
  }
  const int width = rect.width(), height = rect.height();
  const int w = size.width(), h = size.height();
  std::vector<int> columnStart(std::size_t(w) + 1);
  for (int x = 0; x <= w; ++x) columnStart[std::size_t(x)] = int(qint64(x) * width / w);
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  // Each column of the block's lines added up first, a whole line at a
  // time, then the columns of each block.
  std::vector<quint64> columnsAg(static_cast<std::size_t>(width)), columnsRb(static_cast<std::size_t>(width));
  int sourceRow = 0;
  for (int y = 0; y < h; ++y) {
    const int rowEnd = int(qint64(y + 1) * height / h);
    const quint64 rows = quint64(rowEnd - sourceRow);
    std::fill(columnsAg.begin(), columnsAg.end(), 0);
    std::fill(columnsRb.begin(), columnsRb.end(), 0);
    for (; sourceRow < rowEnd; ++sourceRow) {
      const QRgb* line = reinterpret_cast<const QRgb*>(source.constScanLine(rect.top() + sourceRow)) + rect.left();
      quint64* ag = columnsAg.data();
      quint64* rb = columnsRb.data();
      for (int sx = 0; sx < width; ++sx) {
        ag[sx] += alphaGreen(line[sx]);
        rb[sx] += redBlue(line[sx]);
      }
    }
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      quint64 ag = 0, rb = 0;
      const int start = columnStart[std::size_t(x)], end = columnStart[std::size_t(x) + 1];
      for (int sx = start; sx < end; ++sx) {
        ag += columnsAg[std::size_t(sx)];
        rb += columnsRb[std::size_t(sx)];
      }
      const quint64 n = rows * quint64(end - start);
      const auto mean = [n](quint64 sum) { return quint32((sum + n / 2) / n); };
      line[x] =
          (mean(ag >> 32) << 24) | (mean(rb >> 32) << 16) | (mean(ag & 0xffffffffu) << 8) | mean(rb & 0xffffffffu);
    }
  }
  return out;
}

void scaleUpInto(const QImage& small, QImage& out) {
  if (small.isNull() || out.isNull()) return;
  const int sw = small.width(), sh = small.height();
  const int dw = out.width(), dh = out.height();
  const std::vector<Sample> across = samples(sw, dw), down = samples(sh, dh);
  // Lines of `small` scaled across once each, the two a row of `out` lies
  // between kept; the rows are then mixed along whole lines, which the
  // compiler runs several pixels at a time.
  std::vector<QRgb> wide[2] = {std::vector<QRgb>(std::size_t(dw)), std::vector<QRgb>(std::size_t(dw))};
  int wideLine[2] = {-1, -1};
  const auto scaledAcross = [&](int line) -> const QRgb* {
    for (int i = 0; i < 2; ++i)
      if (wideLine[i] == line) return wide[i].data();
    // The one not needed by the row in hand.
    const int slot = wideLine[0] == line - 1 ? 1 : 0;
    const QRgb* from = reinterpret_cast<const QRgb*>(small.constScanLine(line));
    QRgb* to = wide[slot].data();
    for (int x = 0; x < dw; ++x) {
      const Sample& s = across[std::size_t(x)];
      to[x] = s.weight ? mix(from[s.at], from[s.at + 1], s.weight) : from[s.at];
    }
    wideLine[slot] = line;
    return to;
  };
  for (int y = 0; y < dh; ++y) {
    const Sample& v = down[std::size_t(y)];
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const QRgb* above = scaledAcross(v.at);
    if (!v.weight) {
      std::memcpy(line, above, std::size_t(dw) * sizeof(QRgb));
      continue;
    }
    const QRgb* below = scaledAcross(v.at + 1);
    const quint32 f = v.weight;
    for (int x = 0; x < dw; ++x) line[x] = mix(above[x], below[x], f);
  }
}

void cutToRoundedRect(QImage& image, const QSizeF& exactSize, qreal radius) {
  if (image.isNull()) return;
  // Painted in its own pixels; its ratio is given back at the end.
  const qreal ratio = image.devicePixelRatio();
  image.setDevicePixelRatio(1);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(QPointF(), exactSize), radius, radius);
  const int w = image.width(), h = image.height();
  const int corner = int(std::ceil(std::max<qreal>(0, radius))) + 1;
  const bool wholeSides = exactSize == QSizeF(image.size());
  if (!wholeSides || 2 * corner > w || 2 * corner > h) {
    QImage cut(image.size(), QImage::Format_ARGB32_Premultiplied);
    paintThroughShape(cut, image, QPoint(), shape);
    image = std::move(cut);
    image.setDevicePixelRatio(ratio);
    return;
  }
  // Outside the corners the shape covers every pixel whole: only they are
  // cut.
  QImage piece(corner, corner, QImage::Format_ARGB32_Premultiplied);
  QImage cut(corner, corner, QImage::Format_ARGB32_Premultiplied);
  for (const QPoint at : {QPoint(0, 0), QPoint(w - corner, 0), QPoint(0, h - corner), QPoint(w - corner, h - corner)}) {
    for (int y = 0; y < corner; ++y)
      std::memcpy(piece.scanLine(y), image.constScanLine(at.y() + y) + std::size_t(at.x()) * 4,
                  std::size_t(corner) * 4);
    paintThroughShape(cut, piece, at, shape);
    for (int y = 0; y < corner; ++y)
      std::memcpy(image.scanLine(at.y() + y) + std::size_t(at.x()) * 4, cut.constScanLine(y), std::size_t(corner) * 4);
  }
  image.setDevicePixelRatio(ratio);
}

}  // namespace maralen::glass_pixels
