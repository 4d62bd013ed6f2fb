// A plain text measured for its natural size and then shown at a width it
// fits is laid out once, and draws the same pixels as a text laid out at
// that width from the start: left to right and right to left, at the
// leading edge, the trailing edge and the centre. A width it does not fit
// lays it out again, wrapped or cut short.
#include "widgets/text_span_layout.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace maralen::testing {
namespace {

QImage drawn(TextSpanLayout& layout, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  layout.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), Qt::black);
  return image;
}

int differingPixels(const QImage& a, const QImage& b) {
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return differing;
}

int inkedPixels(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) inked += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  return inked;
}

TEST(TextSpanLayoutTest, AWidthTheNaturalLinesFitIsServedByThemAndDrawsTheSame) {
  const QString cyrillic = QStringLiteral("Кітап оқу 12");
  const QString tote = QStringLiteral("كىتاپ وقۋ 12");
  const struct {
    const char* what;
    QString text;
    Qt::LayoutDirection direction;
    std::optional<Qt::Alignment> alignment;
    int maxLines;
  } cases[] = {
      {"left to right, leading", cyrillic, Qt::LeftToRight, std::nullopt, 0},
      {"left to right, centred", cyrillic, Qt::LeftToRight, Qt::AlignHCenter, 0},
      {"left to right, trailing", cyrillic, Qt::LeftToRight, Qt::AlignTrailing, 0},
      {"right to left, leading", tote, Qt::RightToLeft, std::nullopt, 0},
      {"right to left, centred", tote, Qt::RightToLeft, Qt::AlignHCenter, 0},
      {"right to left, absolute left", tote, Qt::RightToLeft, Qt::AlignLeft | Qt::AlignAbsolute, 0},
      {"two lines, one line shown", cyrillic + u'\n' + cyrillic, Qt::LeftToRight, std::nullopt, 1},
  };
  QFont base;
  base.setPixelSize(16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextLayoutOptions options;
    options.alignment = c.alignment;
    options.softWrap = true;
    options.overflow = TextOverflow::Ellipsis;
    if (c.maxLines) options.maxLines = c.maxLines;
    const auto make = [&](TextSpanLayout& layout) {
      layout.setContent(TextSpan::plain(c.text, std::nullopt), base);
      layout.setOptions(options);
      layout.setDirection(c.direction);
    };

    // As a grid asks: the natural size, the height at the column's width,
    // then the paint.
    TextSpanLayout measured;
    make(measured);
    const quint64 before = TextSpanLayout::layoutPasses();
    const QSizeF natural = measured.naturalSize();
    const int wide = int(std::ceil(natural.width())) + 40;
    const QSize size(wide, int(std::ceil(measured.sizeForWidth(wide).height())) + 4);
    const QImage shown = drawn(measured, size);
    const quint64 passes = TextSpanLayout::layoutPasses() - before;
    if (c.maxLines)
      EXPECT_TRUE(measured.shownText(wide).endsWith(QStringLiteral("…")));
    else
      EXPECT_EQ(measured.shownText(wide), c.text);

    TextSpanLayout direct;
    make(direct);
    const QImage expected = drawn(direct, size);
    EXPECT_GT(inkedPixels(expected), 20) << "no text drawn";
    EXPECT_EQ(differingPixels(shown, expected), 0);
    EXPECT_EQ(measured.sizeForWidth(wide), direct.sizeForWidth(wide));
    // Lines over the limit are cut at the width: no natural shortcut.
    if (c.maxLines)
      EXPECT_GT(passes, 1u);
    else
      EXPECT_EQ(passes, 1u);

    // Narrower than the text: laid out again at the width, wrapped, or cut
    // with an ellipsis under a line limit.
    const int narrow = int(natural.width() / 2);
    const QSize small(narrow, size.height() * 3);
    const QImage cut = drawn(measured, small);
    TextSpanLayout cutDirect;
    make(cutDirect);
    EXPECT_EQ(differingPixels(cut, drawn(cutDirect, small)), 0);
    if (c.maxLines)
      EXPECT_TRUE(measured.shownText(narrow).endsWith(QStringLiteral("…"))) << measured.shownText(narrow).toStdString();
    else
      EXPECT_GT(measured.lineCount(narrow), 1);

    // A width below zero (a box narrower than its margins) is the natural
    // one, whatever its value: the layout already made serves it.
    const quint64 beforeNegative = TextSpanLayout::layoutPasses();
    for (const qreal negative : {-1.0, -3.0, -12.5}) EXPECT_EQ(measured.sizeForWidth(negative), natural) << negative;
    EXPECT_EQ(measured.shownText(-7), measured.shownText(-1));
    EXPECT_LE(TextSpanLayout::layoutPasses() - beforeNegative, 1u);
  }
}

}  // namespace
}  // namespace maralen::testing
