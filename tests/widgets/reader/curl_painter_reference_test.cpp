// Frames of the page curl compared pixel by pixel with frames kept in
// tests/data/curl-frames/: any change to how a turn looks shows here. Each
// reference holds the frames of one set of inputs at several points of the
// turn, one under the other. A channel may differ by a few levels, where
// the order of rounding steps differs, and a few pixels on a triangle's edge
// by more, where the maths library's last bit of a sine puts the edge on the
// other side of a pixel's centre.
//
// MARALEN_WRITE_CURL_FRAMES=1 writes the references anew from the painter
// as it stands (to be looked at before they are kept).
#include "widgets/reader/curl_painter.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using maralen::CurlPainter;

namespace {

constexpr int kW = 300;
constexpr int kH = 200;
constexpr double kRatio = 2;
constexpr int kTolerance = 3;
// Pixels of a frame that may be further off.
constexpr int kEdgePixels = 24;
const double kProgress[] = {0.05, 0.3, 0.7, 1.0, 1.35, 1.7, 1.97};

// Paper with bars of print and a soft band of colour, drawn without edge
// smoothing, so that the page is the same on every machine.
QImage page(QSize size, QColor paper, QColor ink, int seed) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(paper);
  QPainter p(&image);
  const int line = std::max(4, size.height() / 22);
  for (int y = line, i = 0; y < size.height() - line; y += 2 * line, ++i) {
    const int indent = (i * 37 + seed * 11) % (size.width() / 5);
    p.fillRect(QRect(size.width() / 12 + indent, y, size.width() * 5 / 6 - indent, line), ink);
  }
  for (int x = 0; x < size.width(); x += 4)
    p.fillRect(QRect(x, size.height() / 3, 4, size.height() / 8),
               QColor((x * 255 / size.width() + seed * 60) % 256, 90 + seed * 40, 200 - x * 150 / size.width()));
  return image;
}

// The page beneath the turning sheet, which the shadows fall on.
QImage beneath(QSize physical) {
  QImage image(physical, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < physical.height(); ++y)
    for (int x = 0; x < physical.width(); ++x)
      image.setPixel(x, y, qRgb(200 + (x * 50) / physical.width(), 210, 180 + (y * 70) / physical.height()));
  return image;
}

struct Case {
  const char* name;
  QColor paper;
  QColor ink;
  bool withBack;
  double angle;
  bool rightToLeft;
  double frontRatio;  // resolution of the captured front
};

const Case kCases[] = {
    {"light-back", QColor(0xFB, 0xF7, 0xEE), QColor(30, 30, 30), true, 0.12, false, kRatio},
    {"light-plain", QColor(0xFB, 0xF7, 0xEE), QColor(30, 30, 30), false, 0.12, false, kRatio},
    {"dark-back-rtl", QColor(0x11, 0x18, 0x27), QColor(235, 235, 235), true, -0.2, true, kRatio},
    {"see-through-back", QColor(250, 244, 230, 200), QColor(20, 20, 20), true, 0.05, false, kRatio},
    {"stretched-front", QColor(0xFB, 0xF7, 0xEE), QColor(60, 20, 20), true, 0, false, 1.5},
};

QImage frames(const Case& c) {
  const QSize physical(int(kW * kRatio), int(kH * kRatio));
  const int count = int(std::size(kProgress));
  QImage strip(physical.width(), physical.height() * count, QImage::Format_ARGB32_Premultiplied);
  CurlPainter::Inputs in;
  in.frontImage = page(QSize(int(kW * c.frontRatio), int(kH * c.frontRatio)), c.paper, c.ink, 0);
  if (c.withBack) in.backImage = page(QSize(int(kW * 1.25), int(kH * 1.25)), c.paper, c.ink, 1);
  in.angle = c.angle;
  in.rightToLeft = c.rightToLeft;
  in.paperColor = c.paper;
  in.shadowColor = QColor(0, 0, 0, 80);
  in.pixelRatio = c.frontRatio;
  const QImage under = beneath(physical);
  for (int i = 0; i < count; ++i) {
    in.progress = kProgress[i];
    QImage target = under;
    target.setDevicePixelRatio(kRatio);
    {
      QPainter painter(&target);
      CurlPainter(in).paint(painter, QSizeF(kW, kH));
    }
    QPainter p(&strip);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    target.setDevicePixelRatio(1);
    p.drawImage(0, physical.height() * i, target);
  }
  return strip;
}

QString referencePath(const Case& c) {
  return QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR"))
      .filePath(QStringLiteral("tests/data/curl-frames/%1.png").arg(QLatin1String(c.name)));
}

TEST(CurlPainterReference, FramesAcrossTheTurnMatchTheKeptFrames) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("MARALEN_SOURCE_DIR"));
  const bool write = qEnvironmentVariableIntValue("MARALEN_WRITE_CURL_FRAMES") == 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const QImage drawn = frames(c);
    if (write) {
      ASSERT_TRUE(drawn.save(referencePath(c)));
    }
    QImage kept(referencePath(c));
    ASSERT_FALSE(kept.isNull()) << referencePath(c).toStdString();
    kept = kept.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(kept.size(), drawn.size());
    const int frameHeight = drawn.height() / int(std::size(kProgress));
    for (int i = 0; i < int(std::size(kProgress)); ++i) {
      int worst = 0;
      int off = 0;
      QPoint worstAt;
      for (int y = i * frameHeight; y < (i + 1) * frameHeight; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
          const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                  std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
          if (d > kTolerance) ++off;
          if (d > worst) {
            worst = d;
            worstAt = QPoint(x, y - i * frameHeight);
          }
        }
      }
      EXPECT_LE(off, kEdgePixels) << "progress " << kProgress[i] << ": " << off << " pixels off, the worst by " << worst
                                  << " at " << worstAt.x() << "," << worstAt.y();
    }
  }
}

}  // namespace
