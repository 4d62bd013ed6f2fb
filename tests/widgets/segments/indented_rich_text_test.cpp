/*
 * Checks the first-line indent of IndentedRichText and the outline drawn by FadingBorderPainter.
 * The indent is tested twice: once on the span tree from the static builders, without a widget,
 * and once by rendering two widgets and comparing where their ink begins. Both tests take their
 * data from inputs(). The painter is run on a transparent image, where single pixels show how its
 * alpha falls off, and is then compared with other painters through shouldRepaint.
 */
#include "widgets/segments/indented_rich_text.h"

#include "widgets/fading_border_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using maralen::FadingBorderPainter;
using maralen::IndentedRichText;
using maralen::TextSpan;
using maralen::TextStyle;

namespace {

// The style stays unset when neither value is given, and a single given value leaves the other
// empty, so the cases can reach each default separately.
IndentedRichText::Inputs inputs(bool indent, double width, std::optional<double> fontSize,
                                std::optional<double> lineHeight) {
  IndentedRichText::Inputs in;
  in.children = {TextSpan::plain(QStringLiteral("Абай жолы"))};
  in.indentFirstLine = indent;
  in.firstLineIndent = width;
  if (fontSize || lineHeight) {
    TextStyle style;
    style.fontSize = fontSize;
    style.lineHeight = lineHeight;
    in.style = style;
  }
  return in;
}

}  // namespace

TEST(IndentedRichText, TheIndentIsABoxOnlyWhenItHasWidthAndTheTextHasSize) {
  struct Case {
    IndentedRichText::Inputs in;
    std::optional<QSizeF> box;
  };
  // The height is font size times line height, with 16 and 1.3 used for whatever is unset: 20 x
  // 1.6 = 32. A font size of 0 counts as given, so it yields no box instead of falling back to 16.
  const std::vector<Case> cases = {
      {inputs(true, 24, std::nullopt, std::nullopt), QSizeF(24, 16 * 1.3)},  // 20.8 high
      {inputs(true, 24, 20, std::nullopt), QSizeF(24, 20 * 1.3)},
      {inputs(true, 24, 20, 1.6), QSizeF(24, 32)},
      {inputs(true, 0, 20, 1.6), std::nullopt},
      {inputs(true, -5, 20, 1.6), std::nullopt},
      {inputs(false, 24, 20, 1.6), std::nullopt},
      {inputs(true, 24, 0, 1.6), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<TextSpan> box = IndentedRichText::buildIndentPrefix(c.in);
    ASSERT_EQ(box.has_value(), c.box.has_value());
    if (box) {
      EXPECT_EQ(box->kind, TextSpan::Kind::Box);
      EXPECT_DOUBLE_EQ(box->boxSize.width(), c.box->width());
      EXPECT_DOUBLE_EQ(box->boxSize.height(), c.box->height());
    }
    const TextSpan root = IndentedRichText::buildRoot(c.in);
    EXPECT_EQ(root.style, c.in.style);
    // The box, if there is one, comes before the text, so the last child is the original span in
    // both cases.
    ASSERT_EQ(root.children.size(), box ? 2u : 1u);
    EXPECT_EQ(root.children.back(), c.in.children.front());
  }
}

TEST(IndentedRichText, TheFirstLineStartsLaterByTheIndent) {
  auto firstInk = [](IndentedRichText& view) {
    view.resize(300, 60);
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    // Only children are drawn, without the window background, so the white fill survives wherever
    // there is no text.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int left = image.width();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != QColor(Qt::white).rgb()) left = std::min(left, x);
    return left;
  };
  IndentedRichText plain(inputs(false, 0, 18, 1.5));
  IndentedRichText indented(inputs(true, 40, 18, 1.5));
  const int without = firstInk(plain);
  const int with = firstInk(indented);
  // A result of 300, the image width, would mean that no ink was found.
  ASSERT_LT(without, 300);
  EXPECT_NEAR(with - without, 40, 2);
  EXPECT_GE(indented.heightForWidth(300), 27);  // one line of 18 x 1.5
}

TEST(FadingBorderPainter, StrongAlongTheTopAndGoneAtTheBottom) {
  const QColor color(0x2F, 0x65, 0x4B);
  const FadingBorderPainter painter(color);
  EXPECT_EQ(painter.radius(), 16);
  EXPECT_EQ(painter.strokeWidth(), 1);
  QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter must be finished before the pixels are read, hence the inner scope.
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(image.size()));
  }
  const int middle = image.width() / 2;
  const QColor top = image.pixelColor(middle, 0);
  EXPECT_GT(top.alpha(), 200);
  EXPECT_NEAR(top.green(), color.green(), 8);
  // Down the side: a tenth of the alpha just below the top, nothing at the end.
  const QColor side = image.pixelColor(0, 60);
  EXPECT_LT(side.alpha(), 30);
  EXPECT_EQ(image.pixelColor(middle, image.height() - 1).alpha(), 0);
  // Inside the outline nothing is painted.
  EXPECT_EQ(image.pixelColor(middle, 60).alpha(), 0);

  EXPECT_FALSE(painter.shouldRepaint(FadingBorderPainter(color)));
  EXPECT_TRUE(painter.shouldRepaint(FadingBorderPainter(QColor(Qt::red))));
  // Only the colour decides.
  EXPECT_FALSE(painter.shouldRepaint(FadingBorderPainter(color, 8, 2)));
}
