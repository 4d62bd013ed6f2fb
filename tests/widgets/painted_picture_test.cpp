// The soft shadows left out under an opaque box, and the widget pictures
// painted once per size and look.
#include "widgets/painted_picture.h"
#include "widgets/discovery_glass.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace maralen::testing {
namespace {

// The shadows and then the box over them, filled opaque and outlined.
QImage shadowedBox(QSizeF box, QPointF at, qreal radius, const std::vector<BoxShadow>& shadows, qreal ratio,
                   AppPanel::ShadowInside inside) {
  QImage image(int(std::ceil(360 * ratio)), int(std::ceil(280 * ratio)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(QColor(0xF3, 0xEE, 0xE4));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF rect(at, box);
  AppPanel::paintShadows(painter, rect, radius, shadows, inside);
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  painter.fillPath(path, QColor(0xFB, 0xF7, 0xEE));
  painter.setPen(QPen(QColor(0xD8, 0xCF, 0xBF), 0.8));
  painter.drawPath(path);
  return image;
}

TEST(CoveredShadows, LeavingTheRingsOutUnderAnOpaqueBoxChangesNoPixel) {
  struct Case {
    QSizeF box;
    QPointF at;
    qreal radius;
    std::vector<BoxShadow> shadows;
    qreal ratio;
  };
  const QColor shade(0, 0, 0, 60);
  const Case cases[] = {
      // The book page's two shadows, at the usual ratios.
      {{300, 200}, {30, 20}, 11, {{shade, {0, 12}, 30}, {QColor(0, 0, 0, 30), {4, 3}, 8}}, 1},
      {{300, 200}, {30, 20}, 11, {{shade, {0, 12}, 30}, {QColor(0, 0, 0, 30), {-4, 3}, 8}}, 2},
      // Fractional places and a fractional ratio.
      {{250.4, 181.7}, {40.3, 22.6}, 6, {{shade, {0, 6}, 18}}, 1.25},
      {{250.4, 181.7}, {40.3, 22.6}, 6, {{shade, {0, 6}, 18}}, 1.5},
      // No rounding, and a box too small to leave anything out.
      {{120, 90}, {50, 50}, 0, {{shade, {0, 3}, 10}}, 1},
      {{3, 3}, {60, 60}, 11, {{shade, {0, 2}, 6}}, 2},
  };
  for (const Case& c : cases) {
    const QImage painted = shadowedBox(c.box, c.at, c.radius, c.shadows, c.ratio, AppPanel::ShadowInside::Painted);
    const QImage covered = shadowedBox(c.box, c.at, c.radius, c.shadows, c.ratio, AppPanel::ShadowInside::Covered);
    EXPECT_EQ(painted, covered) << "box " << c.box.width() << " x " << c.box.height() << " at ratio " << c.ratio;
    // The shadow is there at all: below the box the ground is darker.
    const QPoint below((c.at + QPointF(c.box.width() / 2, c.box.height() + 4)).toPoint() * c.ratio);
    EXPECT_LT(qGray(covered.pixel(below)), qGray(QColor(0xF3, 0xEE, 0xE4).rgb()));
  }
}

// Counts its paints of the picture.
class Pictured final : public QWidget {
 public:
  int painted = 0;
  QColor colour = Qt::darkCyan;
  PaintedPicture picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    picture.draw(painter, *this, [this](QPainter& p) {
      ++painted;
      p.fillRect(QRect(0, 0, width() / 2, height()), colour);
    });
  }
};

QImage grab(Pictured& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  // Without the window's background: only what the widget paints.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(PaintedPicture, PaintsOncePerSizeAndLookAndShowsTheSameEachTime) {
  Pictured widget;
  widget.resize(80, 40);
  const QImage first = grab(widget);
  EXPECT_EQ(widget.painted, 1);
  EXPECT_EQ(first.pixelColor(10, 10), QColor(Qt::darkCyan));
  EXPECT_EQ(first.pixelColor(70, 10), QColor(Qt::white)) << "the picture is transparent where nothing is painted";
  EXPECT_EQ(grab(widget), first);
  EXPECT_EQ(widget.painted, 1) << "a second paint draws the kept picture";

  widget.resize(100, 40);
  EXPECT_EQ(grab(widget).pixelColor(45, 10), QColor(Qt::darkCyan));
  EXPECT_EQ(widget.painted, 2) << "a new size paints anew";

  widget.colour = Qt::darkRed;
  widget.picture.invalidate();
  EXPECT_FALSE(widget.picture.isValid());
  EXPECT_EQ(grab(widget).pixelColor(10, 10), QColor(Qt::darkRed));
  EXPECT_EQ(widget.painted, 3) << "a new look paints anew";
}

}  // namespace
}  // namespace maralen::testing
