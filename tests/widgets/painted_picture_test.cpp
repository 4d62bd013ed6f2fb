// The widget pictures painted once per size and look.
#include "widgets/painted_picture.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Counts its paints of the picture.
class Pictured final : public QWidget {
 public:
  int painted = 0;
  QColor colour = Qt::darkCyan;
  PaintedPicture picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The lambda runs only when there is no kept picture for the current size and look, so
    // `painted` counts real paintings and not paint events.
    picture.draw(painter, *this, [this](QPainter& p) {
      ++painted;
      p.fillRect(QRect(0, 0, width() / 2, height()), colour);
    });
  }
};

QImage grab(Pictured& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  // A fresh QImage holds undefined pixels, and this white is also what shows through where the
  // picture is transparent.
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
  // At a width of 80 the fill covers x from 0 to 39, so 10 is inside it and 70 is outside.
  EXPECT_EQ(first.pixelColor(10, 10), QColor(Qt::darkCyan));
  EXPECT_EQ(first.pixelColor(70, 10), QColor(Qt::white)) << "the picture is transparent where nothing is painted";
  EXPECT_EQ(grab(widget), first);
  EXPECT_EQ(widget.painted, 1) << "a second paint draws the kept picture";

  widget.resize(100, 40);
  // The painted half now ends at 50 instead of 40, so the old picture drawn unscaled would leave x
  // = 45 white.
  EXPECT_EQ(grab(widget).pixelColor(45, 10), QColor(Qt::darkCyan));
  EXPECT_EQ(widget.painted, 2) << "a new size paints anew";

  widget.colour = Qt::darkRed;
  // The colour is known only to the lambda, so the kept picture has to be dropped by hand; the
  // next draw paints it anew.
  widget.picture.invalidate();
  EXPECT_FALSE(widget.picture.isValid());
  EXPECT_EQ(grab(widget).pixelColor(10, 10), QColor(Qt::darkRed));
  EXPECT_EQ(widget.painted, 3) << "a new look paints anew";
}

}  // namespace
}  // namespace maralen::testing
