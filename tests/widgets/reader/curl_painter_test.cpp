// Frames of the page curl drawn into images and read pixel by pixel: the
// roll's geometry, the early endings, the back of the sheet, the shadow
// effects and the mirrored print.
#include "widgets/reader/curl_painter.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using maralen::CurlPainter;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 600;
constexpr int kH = 400;
const QRgb kUnpainted = qRgb(255, 0, 255);

// A page with a pattern in every pixel, so that any change shows.
QImage patternPage(int w = kW, int h = kH) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
  return image;
}

// A page of paper with dark bars of print.
QImage printedPage(QColor paper, QColor ink) {
  QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
  image.fill(paper);
  QPainter p(&image);
  for (int y = 20; y < kH - 20; y += 24) p.fillRect(QRect(30, y, kW - 60, 10), ink);
  return image;
}

QImage render(const CurlPainter::Inputs& inputs, QSize size = QSize(kW, kH)) {
  QImage target(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_ARGB32_Premultiplied);
  target.fill(kUnpainted);
  QPainter painter(&target);
  CurlPainter(inputs).paint(painter, QSizeF(size));
  painter.end();
  return target;
}

CurlPainter::Inputs at(double progress) {
  CurlPainter::Inputs in;
  in.frontImage = patternPage();
  in.progress = progress;
  in.paperColor = QColor(250, 244, 230);
  in.shadowColor = QColor(0, 0, 0, 90);
  return in;
}

// Columns where two frames differ anywhere.
std::vector<bool> differingColumns(const QImage& a, const QImage& b) {
  std::vector<bool> columns(std::size_t(a.width()), false);
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) columns[std::size_t(x)] = true;
  return columns;
}

}  // namespace

TEST(CurlPainter, RollGeometryFollowsProgressAndDirection) {
  struct Case {
    double progress;
    bool rightToLeft;
    double radius;
    double foldX;  // the fold on the page, in x
  };
  const double r1 = 0.132 * kW;
  const double fold1 = (2.0 * kW - kW - kPi * r1) / 2;
  const Case cases[] = {
      {1, false, r1, fold1},
      {1, true, r1, kW - fold1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rightToLeft ? "right to left" : "left to right");
    CurlPainter::Inputs in = at(c.progress);
    in.rightToLeft = c.rightToLeft;
    const CurlPainter::Geometry g = CurlPainter::geometry(in, QSizeF(kW, kH));
    EXPECT_DOUBLE_EQ(g.ease, 1);
    EXPECT_DOUBLE_EQ(g.extent, kW);
    EXPECT_NEAR(g.radius, 79.2, 1e-9);
    const QPointF fold = g.u * g.fold;
    EXPECT_NEAR(fold.x(), c.foldX, 1e-9);
    EXPECT_NEAR(std::abs(fold.x() - (c.rightToLeft ? kW : 0)), 175.6, 0.05);
    // The roll's outer edge.
    EXPECT_NEAR(std::abs((g.u * (g.fold + g.radius)).x() - (c.rightToLeft ? kW : 0)), 255, 0.5);
  }
  // Early in the turn the roll is thin at the free edge and grows.
  double previous = 0;
  for (const double t : {0.01, 0.05, 0.1, 0.3}) {
    const CurlPainter::Geometry g = CurlPainter::geometry(at(t), QSizeF(kW, kH));
    EXPECT_LE(g.radius, std::max(0.5, 0.96 * t * kW / kPi) + 1e-9) << t;
    EXPECT_GT(g.radius, previous) << t;
    previous = g.radius;
  }
  // Progress outside 0..2 is clamped.
  EXPECT_DOUBLE_EQ(CurlPainter::geometry(at(-3), QSizeF(kW, kH)).progress, 0);
  EXPECT_DOUBLE_EQ(CurlPainter::geometry(at(7), QSizeF(kW, kH)).progress, 2);
}

TEST(CurlPainter, EarlyEndingsDrawThePageWholeOrNothing) {
  const QImage front = at(0).frontImage;
  for (const double t : {0.0004, -1.0}) {
    const QImage frame = render(at(t));
    EXPECT_EQ(frame, front) << t;
  }
  QImage untouched(kW, kH, QImage::Format_ARGB32_Premultiplied);
  untouched.fill(kUnpainted);
  for (const double t : {1.9996, 2.0, 9.0}) EXPECT_EQ(render(at(t)), untouched) << t;
  // A view without size draws nothing.
  QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
  one.fill(kUnpainted);
  EXPECT_EQ(render(at(1), QSize(0, kH)), one);
  EXPECT_EQ(render(at(1), QSize(kW, 0)), one);
}

TEST(CurlPainter, BackOfTheSheetIsThePlainPaperAndTheFlatFrontIsUntouched) {
  CurlPainter::Inputs in = at(1);
  in.shadowColor = Qt::transparent;
  const QImage half = render(in);
  // The folded-back sheet covers the page up to the roll's outer edge
  // (about 255), where the light edge line runs.
  for (int y = 2; y < kH - 2; y += 7)
    for (int x = 2; x < 250; x += 3) ASSERT_EQ(half.pixel(x, y), in.paperColor.rgb()) << x << "," << y;
  // Past the roll nothing is drawn: that is the page beneath.
  for (int y = 0; y < kH; y += 9) ASSERT_EQ(half.pixel(420, y), kUnpainted) << y;

  // Earlier in the turn the flat part before the flipped sheet shows the
  // page as it is.
  in.progress = 0.5;
  const CurlPainter::Geometry g = CurlPainter::geometry(in, QSizeF(kW, kH));
  const double flippedEdge = 2 * g.fold + kPi * g.radius - kW;
  ASSERT_GT(flippedEdge, 250);
  const QImage early = render(in);
  for (int y = 0; y < kH; y += 3)
    for (int x = 0; x < int(flippedEdge) - 2; x += 2)
      ASSERT_EQ(early.pixel(x, y), in.frontImage.pixel(x, y)) << x << "," << y;
}

TEST(CurlPainter, TransparentShadowRemovesExactlyTheShadowEffects) {
  for (const double t : {0.5, 1.0}) {
    SCOPED_TRACE(t);
    CurlPainter::Inputs in = at(t);
    in.backImage = printedPage(in.paperColor, QColor(40, 40, 40));
    const QImage shaded = render(in);
    in.shadowColor = QColor(0, 0, 0, 0);
    const QImage plain = render(in);
    // At or below the threshold the shadows are off as well.
    in.shadowColor = QColor::fromRgbF(0, 0, 0, 0.0009f);
    EXPECT_EQ(render(in), plain);

    // Where each effect may reach, in x (the fold stands upright).
    const CurlPainter::Geometry g = CurlPainter::geometry(in, QSizeF(kW, kH));
    const double x0 = g.fold, r = g.radius, e = g.ease;
    struct Reach {
      const char* name;
      double from, to;
    };
    const double flipped = 2 * x0 + kPi * r - kW;
    const std::vector<Reach> effects = {
        {"cast shadow", x0 + r - 20, x0 + r + (0.76 + 0.78 * e) * r + 20},
        {"highlight", x0 + 0.18 * r - 2, x0 + 0.96 * r + 2},
        {"crease", x0 - 0.048 * kW - 14, x0 + 14},
        {"edge shadow", flipped - 0.28 * r - 30, flipped + 0.28 * r + 30},
        {"thickness shadow", x0 + 1.05 * r - 8, x0 + 1.05 * r + 8},
    };
    const std::vector<bool> changed = differingColumns(shaded, plain);
    for (int x = 0; x < kW; ++x) {
      bool reachable = false;
      for (const Reach& effect : effects) reachable |= x >= effect.from && x <= effect.to;
      if (!reachable) {
        EXPECT_FALSE(changed[std::size_t(x)]) << "column " << x << " changed outside every effect";
      }
    }
    int changedColumns = 0;
    for (const bool c : changed) changedColumns += c ? 1 : 0;
    EXPECT_GT(changedColumns, 60);
    // The cast shadow darkens the page beneath just past the roll.
    const int past = int(x0 + r + 6);
    ASSERT_LT(past, kW);
    EXPECT_EQ(plain.pixel(past, kH / 2), kUnpainted);
    EXPECT_LT(qGray(shaded.pixel(past, kH / 2)), qGray(kUnpainted));
  }
}

TEST(CurlPainter, MirroredPrintDarkensLightPaperAndLightensDarkPaper) {
  struct Case {
    QColor paper;
    QColor ink;
    bool darker;
  };
  const Case cases[] = {
      {QColor(250, 244, 230), QColor(20, 20, 20), true},
      {QColor(0x11, 0x18, 0x27), QColor(240, 240, 240), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper.name().toStdString());
    CurlPainter::Inputs in = at(1);
    in.paperColor = c.paper;
    in.shadowColor = Qt::transparent;
    const QImage bare = render(in);
    in.backImage = printedPage(c.paper, c.ink);
    const QImage ghosted = render(in);
    int moved = 0;
    int wrongWay = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 2; x < 250; ++x) {
        const int before = qGray(bare.pixel(x, y));
        const int after = qGray(ghosted.pixel(x, y));
        if (before == after) continue;
        ++moved;
        if ((after < before) != c.darker) ++wrongWay;
      }
    }
    EXPECT_GT(moved, 1000);
    EXPECT_EQ(wrongWay, 0);
  }
}

TEST(CurlPainter, RepaintsOnlyWhenAnInputChanges) {
  const CurlPainter::Inputs base = at(0.7);
  const CurlPainter first(base);
  EXPECT_FALSE(CurlPainter(base).shouldRepaint(first));
  const std::vector<std::function<void(CurlPainter::Inputs&)>> changes = {
      [](auto& in) { in.progress += 0.01; },
      [](auto& in) { in.angle = 0.1; },
      [](auto& in) { in.rightToLeft = true; },
      [](auto& in) { in.paperColor = Qt::black; },
      [](auto& in) { in.shadowColor = Qt::red; },
      [](auto& in) { in.pixelRatio = 2; },
      // Same pixels, another image.
      [](auto& in) { in.frontImage = in.frontImage.copy(); },
      [](auto& in) { in.backImage = printedPage(Qt::white, Qt::black); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    CurlPainter::Inputs in = base;
    changes[i](in);
    EXPECT_TRUE(CurlPainter(in).shouldRepaint(first)) << i;
  }
}

TEST(CurlPainter, DrawsAtTheTargetsPixelRatio) {
  // A page captured at twice the resolution is drawn at twice the
  // resolution: the flat part keeps every captured pixel.
  CurlPainter::Inputs in = at(0.5);
  in.frontImage = patternPage(kW * 2, kH * 2);
  in.pixelRatio = 2;
  in.shadowColor = Qt::transparent;
  QImage target(kW * 2, kH * 2, QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(2);
  target.fill(kUnpainted);
  QPainter painter(&target);
  CurlPainter(in).paint(painter, QSizeF(kW, kH));
  painter.end();
  for (int y = 0; y < kH * 2; y += 5)
    for (int x = 0; x < 400; x += 3) ASSERT_EQ(target.pixel(x, y), in.frontImage.pixel(x, y)) << x << "," << y;
  // The roll itself is drawn, shaded.
  const CurlPainter::Geometry g = CurlPainter::geometry(in, QSizeF(kW, kH));
  const int onRoll = int((g.fold + 0.8 * g.radius) * 2);
  EXPECT_NE(target.pixel(onRoll, kH), kUnpainted);
}

TEST(CurlPainter, DrawsOnlyWithinThePaintersClipWhereverItsOffsetPutsThePage) {
  // The frame drawn with the painter moved, then again moved and clipped:
  // within the clip the pixels are those of the unclipped frame, beyond it
  // the target is untouched. A rectangle of whole pixels, a region of two
  // rectangles, a page partly off the target and an offset of half a pixel
  // are each drawn their own way; a channel may differ by a few levels
  // where the frame is put together differently.
  struct Case {
    const char* name;
    QPointF offset;
    QRegion clip;  // target pixels
  };
  const Case cases[] = {
      {"rectangle", QPointF(20, 15), QRegion(40, 30, 150, 120)},
      {"two rectangles", QPointF(20, 15), QRegion(40, 30, 150, 60) + QRegion(100, 140, 160, 90)},
      {"partly off", QPointF(-30, -10), QRegion(0, 0, 200, 150)},
      {"half a pixel", QPointF(10.5, 4), QRegion(30, 20, 180, 160)},
  };
  CurlPainter::Inputs in = at(1.1);
  in.frontImage = patternPage(300, 200);
  in.backImage = printedPage(QColor(250, 244, 230), QColor(40, 40, 40));
  in.angle = 0.1;
  const QImage beneath = patternPage(360, 260).mirrored(true, false);
  auto draw = [&](const Case& c, bool clipped) {
    QImage target = beneath;
    QPainter painter(&target);
    if (clipped) painter.setClipRegion(c.clip);
    painter.translate(c.offset);
    CurlPainter(in).paint(painter, QSizeF(300, 200));
    painter.end();
    return target;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage whole = draw(c, false);
    const QImage clipped = draw(c, true);
    int inside = 0;
    int drawn = 0;
    for (int y = 0; y < beneath.height(); ++y) {
      for (int x = 0; x < beneath.width(); ++x) {
        const QRgb got = clipped.pixel(x, y);
        if (!c.clip.contains(QPoint(x, y))) {
          ASSERT_EQ(got, beneath.pixel(x, y)) << x << "," << y;
          continue;
        }
        const QRgb want = whole.pixel(x, y);
        const int d = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                                std::abs(qBlue(got) - qBlue(want)), std::abs(qAlpha(got) - qAlpha(want))});
        ASSERT_LE(d, 3) << x << "," << y;
        ++inside;
        drawn += want != beneath.pixel(x, y) ? 1 : 0;
      }
    }
    // The clip holds much of the drawn frame.
    EXPECT_GT(drawn, inside / 2);
  }
}
