// The glass blur's pixel work: shrinking what lies behind, scaling the blur
// back up and cutting it to the card's rounded shape.
#include "widgets/glass_pixels.h"

#include "support/image_checks.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace maralen::testing {
namespace {

// A QImage made from a size alone starts with undefined pixels, so the fill has to cover it. The
// value is stored as it stands, so callers pass it already premultiplied: in 0x80102030 no colour
// channel exceeds the alpha of 0x80.
QImage plain(QSize size, QRgb pixel) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(pixel);
  return image;
}

// Each result pixel is compared with a mean summed here pixel by pixel in doubles, and must match
// exactly, without a tolerance.
TEST(GlassPixels, ShrinkingTakesTheMeanOfEachBlock) {
  struct Case {
    const char* name;
    QImage source;
    QRect rect;
    QSize size;
  };
  const Case cases[] = {
      {"a quarter, evenly", noiseImage(QSize(64, 32), false, 1), QRect(0, 0, 64, 32), QSize(16, 8)},
      {"a quarter of a size that does not divide", noiseImage(QSize(130, 61), true, 2), QRect(0, 0, 130, 61),
       QSize(32, 15)},
      {"a part of a buffer at twice the pixels", noiseImage(QSize(300, 200), false, 3), QRect(37, 21, 160, 96),
       QSize(20, 12)},
      {"down to one pixel", noiseImage(QSize(9, 7), true, 4), QRect(0, 0, 9, 7), QSize(1, 1)},
      {"blocks of thousands of pixels", noiseImage(QSize(130, 95), false, 13), QRect(0, 0, 130, 95), QSize(2, 3)},
      {"the same size", noiseImage(QSize(5, 4), true, 5), QRect(0, 0, 5, 4), QSize(5, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage out = glass_pixels::averagedDown(c.source, c.rect, c.size);
    ASSERT_EQ(out.size(), c.size);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    const int w = c.size.width(), h = c.size.height(), sw = c.rect.width(), sh = c.rect.height();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Both edges come from the same floored division, so one block ends where the next begins,
        // with no gap or overlap. From 130 columns to 32, block 0 covers columns 0 to 3 and block
        // 31 covers 125 to 129, five of them. As no target here is larger than its source, a block
        // holds at least one pixel and n is not zero.
        const int x0 = x * sw / w, x1 = (x + 1) * sw / w, y0 = y * sh / h, y1 = (y + 1) * sh / h;
        double sum[4] = {};
        for (int sy = y0; sy < y1; ++sy)
          for (int sx = x0; sx < x1; ++sx) {
            // The block's edges count from the rect's corner, not the image's. The pixel is read
            // premultiplied, so the means are of premultiplied channels.
            const QRgb p = c.source.pixel(c.rect.left() + sx, c.rect.top() + sy);
            sum[0] += qAlpha(p), sum[1] += qRed(p), sum[2] += qGreen(p), sum[3] += qBlue(p);
          }
        const double n = double((x1 - x0) * (y1 - y0));
        const QRgb got = out.pixel(x, y);
        const int channels[4] = {qAlpha(got), qRed(got), qGreen(got), qBlue(got)};
        // A half rounds up: a mean of 2.5 must come out as 3.
        for (int k = 0; k < 4; ++k) ASSERT_EQ(channels[k], int(std::floor(sum[k] / n + 0.5))) << x << "," << y;
      }
  }
}

TEST(GlassPixels, ShrinkingReadsOpaqueAndOtherFormatsAlikeAndRefusesWhatDoesNotFit) {
  const QImage premultiplied = noiseImage(QSize(40, 24), false, 6);
  const QImage opaque = premultiplied.convertToFormat(QImage::Format_RGB32);
  const QImage other = premultiplied.convertToFormat(QImage::Format_RGB888);
  const QImage expected = glass_pixels::averagedDown(premultiplied, QRect(4, 4, 32, 16), QSize(8, 4));
  // QImage's comparison includes the format, so whichever format goes in, the result has to be
  // premultiplied ARGB again.
  EXPECT_EQ(glass_pixels::averagedDown(opaque, QRect(4, 4, 32, 16), QSize(8, 4)), expected);
  EXPECT_EQ(glass_pixels::averagedDown(other, QRect(4, 4, 32, 16), QSize(8, 4)), expected);
  // 41 by 17 into 10 by 4 gives blocks four or five pixels long on a side. The mean of equal
  // pixels is that pixel whatever the block's size, so a wrong divisor would show.
  EXPECT_EQ(glass_pixels::averagedDown(plain(QSize(41, 17), 0x80102030), QRect(0, 0, 41, 17), QSize(10, 4)),
            plain(QSize(10, 4), 0x80102030));

  // The rect would end at column 50 of an image 40 wide. A refusal is a null image, in the three
  // cases below as well.
  EXPECT_TRUE(glass_pixels::averagedDown(premultiplied, QRect(30, 0, 20, 8), QSize(4, 2)).isNull()) << "beyond it";
  EXPECT_TRUE(glass_pixels::averagedDown(premultiplied, QRect(0, 0, 8, 8), QSize(9, 2)).isNull()) << "larger";
  EXPECT_TRUE(glass_pixels::averagedDown(premultiplied, QRect(), QSize(1, 1)).isNull()) << "empty";
  EXPECT_TRUE(glass_pixels::averagedDown(QImage(), QRect(0, 0, 4, 4), QSize(1, 1)).isNull()) << "null";
}

// The bilinear scale, worked out in real numbers.
QRgb bilinearAt(const QImage& small, int x, int y, QSize full) {
  // Pixel centres are mapped onto pixel centres, hence the two halves. From 31 to 124, pixel 0
  // lands at 0.125 - 0.5 = -0.375 and is clamped to 0, and pixel 123 lands at 30.375 and is
  // clamped to 30, which repeats the edge.
  const auto at = [](int i, int from, int to) {
    return std::clamp((i + 0.5) * from / to - 0.5, 0.0, double(from - 1));
  };
  const double sx = at(x, small.width(), full.width()), sy = at(y, small.height(), full.height());
  const int x0 = int(sx), y0 = int(sy);
  // At the last column or row the neighbour is the pixel itself, so an image one pixel wide or
  // high is not read outside its bounds.
  const int x1 = std::min(x0 + 1, small.width() - 1), y1 = std::min(y0 + 1, small.height() - 1);
  const double fx = sx - x0, fy = sy - y0;
  double channel[4];
  for (int k = 0; k < 4; ++k) {
    const auto value = [&](int px, int py) {
      const QRgb p = small.pixel(px, py);
      return double(k == 0 ? qAlpha(p) : k == 1 ? qRed(p) : k == 2 ? qGreen(p) : qBlue(p));
    };
    channel[k] = (value(x0, y0) * (1 - fx) + value(x1, y0) * fx) * (1 - fy) +
                 (value(x0, y1) * (1 - fx) + value(x1, y1) * fx) * fy;
  }
  // The conversions to int cut the fraction off, so this reference rounds down too. Alpha is
  // gathered first but passed last, as qRgba takes it.
  return qRgba(int(channel[1]), int(channel[2]), int(channel[3]), int(channel[0]));
}

TEST(GlassPixels, ScalingUpIsBilinearAndKeepsAPlainPicturePlain) {
  struct Case {
    QImage small;
    QSize full;
  };
  const Case cases[] = {
      {noiseImage(QSize(31, 12), true, 7), QSize(124, 48)},  {noiseImage(QSize(31, 12), false, 8), QSize(127, 50)},
      {noiseImage(QSize(62, 24), false, 9), QSize(248, 96)}, {noiseImage(QSize(1, 1), true, 10), QSize(4, 4)},
      {noiseImage(QSize(5, 1), false, 11), QSize(20, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.small.size().width() << "x" << c.small.size().height() << " to "
                                      << c.full.width() << "x" << c.full.height());
    QImage out(c.full, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    glass_pixels::scaleUpInto(c.small, out);
    QImage expected(c.full, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < c.full.height(); ++y)
      for (int x = 0; x < c.full.width(); ++x) expected.setPixel(x, y, bilinearAt(c.small, x, y, c.full));
    // Weights in 256ths, each pass rounding down.
    EXPECT_LE(worstChannelDifference(out, expected, out.rect(), 1, true), 3);
    EXPECT_EQ(out.pixel(0, 0), c.small.pixel(0, 0)) << "the edge repeated";
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) {
        // Channels rounded separately could leave a colour above its alpha, which is no valid
        // premultiplied pixel.
        const QRgb p = out.pixel(x, y);
        ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p)) << "premultiplied at " << x << "," << y;
      }
  }
  for (const QRgb pixel : {QRgb(0xff4080c0), QRgb(0x11111111), QRgb(0)}) {
    // The target is not filled beforehand, so the comparison holds only if the scaling writes the
    // whole of it. Weights that did not add up to one would darken the plain colour.
    QImage out(QSize(301, 127), QImage::Format_ARGB32_Premultiplied);
    glass_pixels::scaleUpInto(plain(QSize(75, 31), pixel), out);
    EXPECT_EQ(out, plain(QSize(301, 127), pixel));
  }
}

// The card's blur cut as a paint through its shape as a clip cuts it.
QImage cutThroughAClip(const QImage& image, QSizeF exactSize, qreal radius) {
  // The reference starts transparent, so what the clip keeps out stays 0. The exact size may be
  // fractional: at 150.6 wide the last of 151 columns is covered in part.
  QImage cut(image.size(), QImage::Format_ARGB32_Premultiplied);
  cut.fill(Qt::transparent);
  QPainter painter(&cut);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(QPointF(), exactSize), radius, radius);
  painter.setClipPath(shape);
  painter.drawImage(QPointF(), image);
  return cut;
}

TEST(GlassPixels, CuttingToTheRoundedShapeLeavesWhatAClipLeaves) {
  struct Case {
    const char* name;
    QSize size;
    QSizeF exact;
    qreal radius;
  };
  const Case cases[] = {
      {"a card", QSize(320, 124), QSizeF(320, 124), 22},
      {"a round button", QSize(40, 40), QSizeF(40, 40), 20},
      {"a fractional radius", QSize(200, 60), QSizeF(200, 60), 13.5},
      {"square corners", QSize(50, 30), QSizeF(50, 30), 0},
      {"sides between pixels", QSize(151, 63), QSizeF(150.6, 62.5), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage source = noiseImage(c.size, true, 12);
    QImage image = source;
    // The ratio must survive the cut without scaling it: size and radius are in the image's
    // pixels, since the reference is cut from the source at ratio 1.
    image.setDevicePixelRatio(1.5);
    glass_pixels::cutToRoundedRect(image, c.exact, c.radius);
    EXPECT_EQ(image.devicePixelRatio(), 1.5);
    image.setDevicePixelRatio(1);
    EXPECT_EQ(image, cutThroughAClip(source, c.exact, c.radius));
    // With a radius of 13.5 the inner corner of pixel (0, 0) is still 12.5 * 1.41, about 17.7,
    // from the arc's centre, so the pixel lies wholly outside. With square corners it must be
    // untouched.
    EXPECT_EQ(image.pixel(0, 0), c.radius > 1 ? 0u : source.pixel(0, 0)) << "the corner";
    EXPECT_EQ(image.pixel(c.size.width() / 2, c.size.height() / 2),
              source.pixel(c.size.width() / 2, c.size.height() / 2));
  }
}

}  // namespace
}  // namespace maralen::testing
