// The shell views' layout rules, the glass and its blur of what lies
// behind, the message bars, the script switch and the reading settings
// panel, on real settings over the fake service.
#include "theme/discovery_colors.h"
#include "widgets/app_icons.h"
#include "widgets/discovery_glass.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/gradient_widgets.h"
#include "widgets/reader/reading_settings_panel.h"
#include "widgets/sign_in/app_info_chip.h"
#include "widgets/sign_in/auth_screen_layout.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include "screens/sign_in/sign_in_support.h"
#include "services/diagnostic_sanitizer.h"
#include "startup_views_fixture.h"
#include "storage/prefs_store.h"
#include "support/image_checks.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

namespace maralen::testing {
namespace {

using ShellViews = StartupViewsTest;

// Each limit is tested on both sides, the last value that fails and the first that passes, so
// moving one by a single pixel is caught.
TEST(ShellLayoutRules, BreakpointsAndWidths) {
  EXPECT_TRUE(GlassTabBar::isCompact(379, 1));
  EXPECT_FALSE(GlassTabBar::isCompact(380, 1));
  EXPECT_TRUE(GlassTabBar::isCompact(1200, 1.3)) << "a 14-point text drawn at 18.2";
  // 14 points times 18/14 is exactly 18, which is not yet compact: the text has to be larger than
  // 18, as 18.2 is above.
  EXPECT_FALSE(GlassTabBar::isCompact(1200, 18.0 / 14));

  // With 2 as the second argument the width is 287.5; twice that is 575, ten less than the 585
  // given for 1.
  EXPECT_EQ(GlassActionBar::layoutFor(900, 2), (GlassActionBar::Layout{false, 287.5}));
  EXPECT_EQ(GlassActionBar::layoutFor(900, 1), (GlassActionBar::Layout{false, 585}));
  // Below the limit the layout is compact and the width is the whole 499 handed in.
  EXPECT_EQ(GlassActionBar::layoutFor(499, 2), (GlassActionBar::Layout{true, 499}));
  // Large text makes the bar compact even at a width that is ample otherwise.
  EXPECT_TRUE(GlassActionBar::layoutFor(900, 2, 1.3).compact);

  EXPECT_FALSE(AuthScreenLayout::headerSideBySide(419));
  EXPECT_TRUE(AuthScreenLayout::headerSideBySide(420));
  EXPECT_FALSE(sign_in::socialButtonsInRow(429));
  EXPECT_TRUE(sign_in::socialButtonsInRow(430));
}

// The arguments are dark, blur wanted, reduced effects and an optional tint. Reduced effects win
// over the wish for blur, and a tint replaces the colour of the fill.
TEST(ShellLayoutRules, GlassLooks) {
  const GlassLook frosted = glassLook(false, true, false);
  EXPECT_EQ(frosted.fill.rgb(), QColor(Qt::white).rgb());
  // The tolerance is a little over one 8-bit step of alpha, 1/255 or about 0.0039.
  EXPECT_NEAR(frosted.fill.alphaF(), 0.58, 0.005);
  EXPECT_TRUE(frosted.blurBehind);
  // Without a blur the fill is denser, 0.78 against 0.58, as nothing softens what shows through.
  EXPECT_NEAR(glassLook(false, false, false).fill.alphaF(), 0.78, 0.005);
  EXPECT_FALSE(glassLook(false, false, false).blurBehind);
  const GlassLook dark = glassLook(true, true, false);
  EXPECT_EQ(dark.fill.rgb(), QColor::fromRgba(0xFF29382E).rgb());
  EXPECT_NEAR(dark.shadow.alphaF(), 0.12, 0.005);
  // High contrast: opaque and unblurred.
  const GlassLook reduced = glassLook(false, true, true);
  // The blur was asked for here too, so the third argument alone must turn it off and make the
  // fill opaque.
  EXPECT_EQ(reduced.fill.alpha(), 255);
  EXPECT_FALSE(reduced.blurBehind);
  EXPECT_EQ(glassLook(false, true, false, QColor(Qt::red)).fill.rgb(), QColor(Qt::red).rgb());
}

TEST(ShellLayoutRules, TheBlurSpreadsAnEdge) {
  QImage sharp(64, 64, QImage::Format_ARGB32_Premultiplied);
  sharp.fill(Qt::black);
  for (int y = 0; y < 64; ++y)
    for (int x = 32; x < 64; ++x) sharp.setPixel(x, y, qRgb(255, 255, 255));
  // Scale 4 turns 64 by 64 into 16 by 16, and the edge at x 32 falls between pixels 7 and 8. The
  // far ends must stay nearly black and nearly white, while pixel 7, just on the dark side, must
  // land somewhere between.
  const QImage soft = DiscoveryGlass::blurred(sharp, 14, 4);
  ASSERT_EQ(soft.size(), QSize(16, 16));
  EXPECT_LT(qGray(soft.pixel(0, 8)), 40);
  EXPECT_GT(qGray(soft.pixel(15, 8)), 215);
  const int middle = qGray(soft.pixel(7, 8));
  EXPECT_GT(middle, 60);
  EXPECT_LT(middle, 200) << "the edge stays sharp";
}

TEST(ShellLayoutRules, APlainGroundBlursAndScalesToItself) {
  // The card over a plain ground takes its blur as it is and fills its
  // full size with it: a Gaussian and a smooth upscale of one value give
  // that value, pixel for pixel.
  struct Case {
    QRgb pixel;
    QSize small;
    QSize full;
  };
  // The cases take in an opaque, a translucent and a fully transparent colour, a single pixel, and
  // a full size that is no whole multiple of the small one, 75 by 31 to 301 by 127. The colours
  // are premultiplied first because fill writes the raw value.
  const Case cases[] = {
      {qPremultiply(qRgba(240, 245, 250, 255)), QSize(312, 100), QSize(1248, 400)},
      {qPremultiply(qRgba(12, 200, 99, 128)), QSize(75, 31), QSize(301, 127)},
      {qPremultiply(qRgba(255, 255, 255, 17)), QSize(1, 1), QSize(4, 4)},
      {0u, QSize(7, 3), QSize(56, 24)},
  };
  for (const Case& c : cases) {
    QImage plain(c.small, QImage::Format_ARGB32_Premultiplied);
    plain.fill(c.pixel);
    // The picture counts as already reduced to a quarter, so the blur takes a quarter of the sigma
    // and no further scaling.
    const QImage blur = DiscoveryGlass::blurred(plain, DiscoveryGlass::kBlurSigma / 4, 1);
    EXPECT_EQ(blur, plain);
    QImage filled(c.full, QImage::Format_ARGB32_Premultiplied);
    filled.fill(c.pixel);
    EXPECT_EQ(blur.scaled(c.full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), filled);
  }
  // A ground that is not plain still blurs.
  QImage edge(16, 16, QImage::Format_ARGB32_Premultiplied);
  // One white pixel on black is the least that makes a ground not plain; a shortcut that looked
  // only at some of the pixels could miss it.
  edge.fill(Qt::black);
  edge.setPixel(8, 8, qRgb(255, 255, 255));
  EXPECT_NE(DiscoveryGlass::blurred(edge, DiscoveryGlass::kBlurSigma / 4, 1), edge);
}

// The Gaussian tap by tap, as the glass first made it: each pixel the
// weighted mean of its line's neighbours, the line's ends repeated.
QImage referenceBlur(const QImage& source, qreal sigma, int scale) {
  // A picture with a side shorter than the scale is not reduced at all, since that side would come
  // to 0 pixels. The sigma is divided by the scale in either case.
  QImage small = source.width() / scale >= 1 && source.height() / scale >= 1
                     ? source.scaled(std::max(1, source.width() / scale), std::max(1, source.height() / scale),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     : source;
  small = small.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // The floor of 0.5 keeps the exponent finite and sets the narrowest kernel, so a sigma of 0.1
  // blurs as 0.5 does.
  const qreal s = std::max<qreal>(0.5, sigma / scale);
  const int radius = int(std::ceil(3 * s));
  // Weights are whole numbers out of 1000 and never below 1. For sigma 0.5 the radius is 2 and the
  // weights are 1, 135, 1000, 135, 1, with a total of 1272; the outer ones would round to 0
  // without the lower bound.
  std::vector<int> kernel;
  for (int i = -radius; i <= radius; ++i)
    kernel.push_back(std::max(1, int(std::lround(1000 * std::exp(-(i * i) / (2 * s * s))))));
  const int total = std::accumulate(kernel.begin(), kernel.end(), 0);
  const auto pass = [&](const QImage& in, bool horizontal) {
    QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < in.height(); ++y)
      for (int x = 0; x < in.width(); ++x) {
        int a = 0, r = 0, g = 0, b = 0;
        for (int k = -radius; k <= radius; ++k) {
          // Positions past the end read the end pixel again. The weights thus keep the same total
          // everywhere and the rim does not darken.
          const int sx = horizontal ? std::clamp(x + k, 0, in.width() - 1) : x;
          const int sy = horizontal ? y : std::clamp(y + k, 0, in.height() - 1);
          // For this format pixel and setPixel pass the stored value through, so the channels stay
          // premultiplied and are averaged that way.
          const QRgb p = in.pixel(sx, sy);
          const int w = kernel[std::size_t(k + radius)];
          a += qAlpha(p) * w;
          r += qRed(p) * w;
          g += qGreen(p) * w;
          b += qBlue(p) * w;
        }
        // Whole-number division cuts the fraction off, and a blur that rounded instead would
        // differ in some pixels. A flat colour survives exactly, as its value times the total
        // divided by the total is the value again.
        out.setPixel(x, y, qRgba(r / total, g / total, b / total, a / total));
      }
    return out;
  };
  // Across first, then down. Each pass cuts fractions, so the other order could give different low
  // bits and the comparison is to the bit.
  return pass(pass(small, true), false);
}

// An equal cacheKey means that two pixmaps share the same data, not merely the same look, so the
// keys tell sharing from a repeated painting.
TEST(ShellLayoutRules, BackdropsOfOneSizeAndModeShareOnePicture) {
  QWidget window;
  window.resize(300, 200);
  auto* first = new DiscoveryBackdrop(nullptr, &window);
  auto* second = new AppBackdrop(nullptr, &window);
  auto* smaller = new DiscoveryBackdrop(nullptr, &window);
  for (QWidget* backdrop : {static_cast<QWidget*>(first), static_cast<QWidget*>(second)})
    backdrop->setGeometry(window.rect());
  // Same width but half the height, so the sharing has to go by the whole size.
  smaller->setGeometry(0, 0, 300, 100);
  window.show();
  (void)first->grab();
  (void)second->grab();
  (void)smaller->grab();
  ASSERT_FALSE(first->picture().isNull());
  EXPECT_EQ(second->picture().cacheKey(), first->picture().cacheKey());
  EXPECT_NE(smaller->picture().cacheKey(), first->picture().cacheKey());
  // The shared picture is the one the backdrop paints.
  QImage painted(300, 200, QImage::Format_ARGB32_Premultiplied);
  {
    // The image is not filled beforehand, so the comparison below also relies on the backdrop
    // covering the whole rectangle.
    QPainter painter(&painted);
    DiscoveryBackdrop::paintBackdrop(painter, QRectF(0, 0, 300, 200), false);
  }
  EXPECT_EQ(second->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), painted);
  // One that goes leaves the others' as it is.
  const qint64 kept = second->picture().cacheKey();
  // The picture must not belong to the backdrop that first made it: the second one still paints
  // with the same key afterwards.
  delete first;
  (void)second->grab();
  EXPECT_EQ(second->picture().cacheKey(), kept);
}

TEST(ShellLayoutRules, ABackdropsPictureIsPaintedAheadOnAWorkerWithTheSamePixels) {
  // Hidden, so that nothing paints it until it is grabbed; told of its
  // size as a shown widget is.
  QWidget window;
  auto* backdrop = new DiscoveryBackdrop(nullptr, &window);
  const QSize size(333, 211);
  backdrop->resize(size);
  QResizeEvent resized(size, QSize());
  QCoreApplication::sendEvent(backdrop, &resized);
  // The mode is asked of the widget itself, so the look-up uses the same size, ratio and mode as
  // the picture being prepared.
  const bool dark = DiscoveryColors::isDarkFor(backdrop);
  ASSERT_TRUE(waitUntil([&] { return DiscoveryBackdrop::pictureMadeAhead(size, 1, dark); }, "the picture"));
  // This grab is the backdrop's first paint. It takes the prepared picture, which is why the same
  // query answers false right after.
  const QImage shown = backdrop->grab().toImage();
  EXPECT_FALSE(DiscoveryBackdrop::pictureMadeAhead(size, 1, dark)) << "taken by the first paint";
  QPixmap painted(size);
  {
    QPainter painter(&painted);
    DiscoveryBackdrop::paintBackdrop(painter, QRectF(QPointF(), QSizeF(size)), dark);
  }
  // Both sides are brought to RGB32 because a grab and a pixmap may differ in format, and images
  // of different formats compare as unequal.
  EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), painted.toImage().convertToFormat(QImage::Format_RGB32));
}

TEST(ShellLayoutRules, TheBlurIsTheTapByTapGaussianToTheBit) {
  // Noise is the hardest case for a blur that cuts corners; translucent
  // pixels keep their channels under their alpha, as premultiplied ones do.
  const auto noise = noiseImage;
  // A 320 by 60 piece out of a 1400 by 900 dark backdrop, with white text over it: slow gradients
  // and sharp edges in one picture, as glass meets them in use.
  QImage gradient(QSize(320, 60), QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&gradient);
    DiscoveryBackdrop::paintBackdrop(painter, QRectF(-200, -500, 1400, 900), true);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(gradient.rect()), Qt::AlignCenter, QStringLiteral("Абай жолы"));
  }
  struct Case {
    const char* name;
    QImage source;
    qreal sigma;
    int scale;
  };
  // Small and one-line pictures make the taps run past the ends, where a fast version needs
  // special handling. Scale 1 stands for pictures already reduced, and the case with scale 4 also
  // compares the reduction itself.
  const Case cases[] = {
      {"a card's grab", noise(QSize(311, 57), false, 1), DiscoveryGlass::kBlurSigma / 4, 1},
      {"translucent", noise(QSize(64, 40), true, 2), DiscoveryGlass::kBlurSigma / 4, 1},
      {"shorter than the kernel", noise(QSize(5, 3), true, 3), DiscoveryGlass::kBlurSigma / 4, 1},
      {"one pixel", noise(QSize(1, 1), false, 4), DiscoveryGlass::kBlurSigma / 4, 1},
      {"one row", noise(QSize(90, 1), false, 5), DiscoveryGlass::kBlurSigma / 4, 1},
      {"one column", noise(QSize(1, 90), true, 6), DiscoveryGlass::kBlurSigma / 4, 1},
      {"downscaled first", noise(QSize(200, 120), false, 7), DiscoveryGlass::kBlurSigma, 4},
      {"the backdrop under text", gradient, DiscoveryGlass::kBlurSigma / 4, 1},
      {"the narrowest kernel", noise(QSize(30, 20), false, 8), 0.1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage blur = DiscoveryGlass::blurred(c.source, c.sigma, c.scale);
    const QImage expected = referenceBlur(c.source, c.sigma, c.scale);
    // The sizes are asserted first so that a wrong reduction is reported as such and not as a
    // pixel difference.
    ASSERT_EQ(blur.size(), expected.size());
    EXPECT_EQ(blur.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(blur, expected);
  }
  // A null picture goes through to a null result, with no size to divide or scale.
  EXPECT_TRUE(DiscoveryGlass::blurred(QImage(), DiscoveryGlass::kBlurSigma, 4).isNull());
}

TEST_F(ShellViews, TheGlassPaintsOnlyThePartOfAViewBehindThatLiesUnderIt) {
  // A tall page of rows behind a bar at its foot, as the feed behind the
  // navigation bar: the grab paints the rows under the bar, not the page.
  class Row final : public QWidget {
   public:
    // The counter is the test's own and is only pointed to, so it has to outlive the row.
    Row(QColor color, int* paints, QWidget* parent) : QWidget(parent), color_(color), paints_(paints) {}

   protected:
    void paintEvent(QPaintEvent*) override {
      ++*paints_;
      QPainter(this).fillRect(rect(), color_);
    }

   private:
    QColor color_;
    int* paints_;
  };
  QWidget window;
  window.resize(600, 800);
  auto* backdrop = new DiscoveryBackdrop(nullptr, &window);
  backdrop->resize(window.size());
  auto* page = new QWidget(backdrop);
  page->setGeometry(backdrop->rect());
  // The vector has its full size from the start and does not grow, so the pointers handed to the
  // rows stay valid.
  std::vector<int> paints(8, 0);
  for (int i = 0; i < 8; ++i)
    (new Row(i == 7 ? QColor(Qt::red) : QColor(Qt::blue), &paints[std::size_t(i)], page))
        ->setGeometry(0, i * 100, 600, 100);
  auto* bar = new DiscoveryGlass(nullptr, QMargins(), 0, true, std::nullopt, backdrop);
  bar->setShadowVisible(false);
  // The bar covers y 720 to 800, which lies wholly within row 7 at 700 to 800, the only red one.
  bar->setGeometry(0, 720, 600, 80);
  window.show();
  (void)window.grab();
  // The window's grab has already painted the rows, so what counts is the rise from here on.
  const std::vector<int> before = paints;
  bar->invalidateBackdrop();
  QImage picture(bar->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  // Rendering the bar alone paints nothing behind it, so a row whose count rises was drawn for the
  // glass's own grab.
  bar->render(&picture);
  // One blur from the window's grab and one after the invalidation.
  ASSERT_EQ(bar->blurComputations(), 2);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(paints[std::size_t(i)], before[std::size_t(i)]) << "row " << i;
  EXPECT_GT(paints[7], before[7]);
  // The red row shows through, softened.
  const QColor through = picture.pixelColor(300, 40);
  EXPECT_GT(through.red(), through.blue() + 30);

  // Drawn in part, a view gives the pixels it gives drawn whole, at the
  // grab's quarter scale and for a place that is no multiple of four.
  const QRect under(37, 701, 523, 97);
  // Draws the page at the grab's scale, whole or only the region under the bar, so that the two
  // can be compared pixel by pixel.
  const auto quarter = [&](bool part) {
    QImage image(under.size() / 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The image size is rounded, 523 by 97 to 131 by 24, so the scale is taken from the real sizes
    // and is not exactly a quarter.
    painter.scale(qreal(image.width()) / under.width(), qreal(image.height()) / under.height());
    painter.translate(-under.topLeft());
    // A rendered region lands with its top left at the offset given. Passing the region's own
    // corner keeps it in place, so both branches draw in the same coordinates after the
    // translation above.
    if (part)
      page->render(&painter, under.topLeft(), QRegion(under), QWidget::DrawChildren);
    else
      page->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  EXPECT_EQ(quarter(true), quarter(false));
}

// The counter is cumulative, so each expected number also covers the steps before it.
TEST_F(ShellViews, TheBlurIsMadeOncePerPlaceAndAgainWhenWhatLiesBehindChanges) {
  QWidget window;
  window.resize(600, 400);
  auto* backdrop = new DiscoveryBackdrop(nullptr, &window);
  backdrop->resize(window.size());
  auto* behind = new QWidget(backdrop);  // a view under the card
  behind->setGeometry(0, 0, 600, 200);
  behind->setAutoFillBackground(true);
  auto* glass = new DiscoveryGlass(nullptr, QMargins(8, 8, 8, 8), 24, true, std::nullopt, backdrop);
  // The card spans y 100 to 260 and the view behind ends at 200, so part of it lies over the view
  // and part over the bare backdrop.
  glass->setGeometry(100, 100, 300, 160);
  window.show();

  (void)window.grab();
  (void)window.grab();
  // Two grabs with nothing changed between them share one blur.
  EXPECT_EQ(glass->blurComputations(), 1);
  glass->move(120, 100);
  (void)window.grab();
  EXPECT_EQ(glass->blurComputations(), 2);
  QPalette palette = behind->palette();
  palette.setColor(QPalette::Window, Qt::red);
  behind->setPalette(palette);
  // A change behind the card has to reach the glass without the test calling invalidateBackdrop.
  behind->repaint();
  (void)window.grab();
  EXPECT_EQ(glass->blurComputations(), 3);
  const QImage picture = window.grab().toImage();
  // The red view shows through the card, softened.
  const QColor through = picture.pixelColor(glass->geometry().center().x(), 120);
  // The sample at y 120 is near the card's top, where the red view lies behind; the card's lower
  // part has only the backdrop.
  EXPECT_GT(through.red(), through.green() + 30);

  // The override is global to the program, so it is taken back at the end of the test. The checks
  // between are EXPECTs, which do not return early and so cannot skip that.
  setGlassEffectsReducedOverride(true);
  EXPECT_EQ(glass->look().fill.alpha(), 255);
  (void)window.grab();
  EXPECT_EQ(glass->blurComputations(), 3) << "no blur under high contrast";
  setGlassEffectsReducedOverride(std::nullopt);
}

// Each case builds its own window, so the blur count starts from zero and no earlier picture can
// be reused.
TEST_F(ShellViews, AClippedCardBlursOnlyWhatLiesBehindItsPartInSight) {
  // A list under a header, as the catalogue: the card at the list's top
  // scrolls up under the header, which clips it. The part in sight shows
  // the ground behind it, whatever the header it is hidden beneath, and
  // whether or not it runs past the window's edge.
  struct Case {
    const char* name;
    QColor header;
    int cardTop;  // in the list's viewport
  };
  // The viewport starts at y 100 of the window. A card at -60 begins at window y 40, beneath the
  // header; one at -140 begins at -40, beyond the window, and shows just its last 60 rows.
  const std::vector<Case> cases = {
      {"in full sight", Qt::red, 20},
      {"under a red header", Qt::red, -60},
      {"under a blue header", Qt::blue, -60},
      {"past the window's edge, red", Qt::red, -140},
      {"past the window's edge, blue", Qt::blue, -140},
  };
  const auto shown = [](const Case& c, int* blurs) {
    QWidget window;
    window.resize(400, 400);
    QPalette ground = window.palette();
    ground.setColor(QPalette::Window, QColor(0xf4, 0xef, 0xe6));
    window.setPalette(ground);
    window.setAutoFillBackground(true);
    auto* header = new QWidget(&window);
    header->setGeometry(0, 0, 400, 100);
    QPalette tint = header->palette();
    tint.setColor(QPalette::Window, c.header);
    header->setPalette(tint);
    header->setAutoFillBackground(true);
    // The viewport has no fill of its own, so the window's plain ground is what lies behind the
    // card.
    auto* viewport = new QWidget(&window);
    viewport->setGeometry(0, 100, 400, 300);
    auto* card = new DiscoveryGlass(nullptr, QMargins(), 22, true, std::nullopt, viewport);
    card->setShadowVisible(false);
    card->setGeometry(20, c.cardTop, 360, 200);
    window.show();
    const QImage picture = window.grab().toImage();
    *blurs = card->blurComputations();
    // The card's first rows in sight, and its middle.
    const int firstRow = 100 + std::max(0, c.cardTop);
    // Row 1 is close enough to the clip for a header's colour to soften into it, and row 30 is
    // further away. In the shortest case, with 60 rows in sight, both are still on the card.
    return std::pair{picture.pixelColor(200, firstRow + 1), picture.pixelColor(200, firstRow + 30)};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int blurs = 0;
    const auto [edge, middle] = shown(c, &blurs);
    EXPECT_EQ(blurs, 1);
    // The glass over a plain ground is one colour: the header does not
    // soften into it and the edge past the window does not fade.
    EXPECT_EQ(edge, middle);
    // The ground itself has red 14 above blue. A red header leaking in would raise that difference
    // and a blue one would turn it round, hence the absolute value.
    EXPECT_LT(std::abs(edge.red() - edge.blue()), 40) << "the header shows through";
  }
}

// Tells changes that need a new blur from mere repaints: scrolling the page behind keeps it, while
// tint, visibility, palette and size do not.
TEST_F(ShellViews, TheBlurIsKeptWhileAViewBehindOnlyPaintsAnew) {
  QWidget window;
  window.resize(600, 400);
  auto* backdrop = new DiscoveryBackdrop(nullptr, &window);
  backdrop->resize(window.size());
  // A page scrolling under a bar, as in the reader.
  auto* page = new QListWidget(backdrop);
  page->setGeometry(backdrop->rect());
  for (int i = 0; i < 200; ++i) page->addItem(QStringLiteral("Жол %1").arg(i));
  auto* bar = new DiscoveryGlass(nullptr, QMargins(), 0, true, QColor(Qt::white), backdrop);
  bar->setShadowVisible(false);
  bar->setGeometry(0, 0, 600, 56);
  window.show();
  (void)window.grab();
  ASSERT_EQ(bar->blurComputations(), 1);

  struct Step {
    const char* name;
    std::function<void()> change;
    int blurs;
  };
  // The steps run on the same widgets and their counts add up, so they cannot be reordered. Hiding
  // the page stays at 2 because no blur is needed over the bare ground; showing it again brings
  // the count to 3.
  const std::vector<Step> steps = {
      {"the page scrolls and repaints", [&] { page->verticalScrollBar()->setValue(40); }, 1},
      {"it scrolls again", [&] { page->verticalScrollBar()->setValue(90); }, 1},
      {"the same tint again", [&] { bar->setTint(QColor(Qt::white)); }, 1},
      {"another tint (the reader's page colour)", [&] { bar->setTint(QColor(0x20, 0x20, 0x20)); }, 2},
      // Nothing but the ground behind: the backdrop's picture, no blur.
      {"the page hides", [&] { page->hide(); }, 2},
      {"the page shows", [&] { page->show(); }, 3},
      {"the page's palette",
       [&] {
         QPalette palette = page->palette();
         palette.setColor(QPalette::Base, Qt::darkBlue);
         page->setPalette(palette);
       },
       4},
      {"the bar's size", [&] { bar->resize(600, 64); }, 5},
      {"the backdrop's size",
       [&] {
         window.resize(700, 400);
         backdrop->resize(window.size());
       },
       6},
  };
  // Two grabs after each change: the first may make a new blur, the second must keep it.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    (void)window.grab();
    (void)window.grab();
    EXPECT_EQ(bar->blurComputations(), step.blurs);
  }
}

// On screen, the card blurs what the window has just painted behind it,
// with no view behind drawn again for it; the blur looks as the one made
// from a grab. A card painted in part, a render and glass under the card
// each fall back to the grab.
TEST_F(ShellViews, AShownCardBlursWhatTheWindowPaintedBehindIt) {
  class Stripes final : public QWidget {
   public:
    Stripes(int* paints, QWidget* parent) : QWidget(parent), paints_(paints) {}

   protected:
    void paintEvent(QPaintEvent*) override {
      // This count is how the test sees whether the view behind was drawn a second time for the
      // blur.
      ++*paints_;
      QPainter painter(this);
      // Bars 12 wide at every 24 pixels: x 0 and 48 are dark blue, x 24 and 72 red, and the gaps
      // show the backdrop. So much sharp detail would reveal a blur taken from the wrong place.
      for (int x = 0; x < width(); x += 24) painter.fillRect(x, 0, 12, height(), x % 48 ? Qt::red : Qt::darkBlue);
    }

   private:
    int* paints_;
  };
  // Builds the same scene in two windows, so that the two ways of getting the blur can be
  // compared. The card spans y 60 to 220 and the stripes end at 150, which puts their lower edge
  // behind it.
  const auto make = [](QWidget& window, int* paints) {
    window.resize(600, 300);
    auto* backdrop = new DiscoveryBackdrop(nullptr, &window);
    backdrop->resize(window.size());
    (new Stripes(paints, backdrop))->setGeometry(0, 0, 600, 150);
    auto* card = new DiscoveryGlass(nullptr, QMargins(), 20, true, std::nullopt, backdrop);
    card->setGeometry(50, 60, 400, 160);
    return card;
  };

  int shownPaints = 0;
  QWidget shown;
  DiscoveryGlass* card = make(shown, &shownPaints);
  shown.show();
  ASSERT_TRUE(waitUntil([&] { return card->blurComputations() > 0; }, "the first paint"));
  EXPECT_EQ(card->blursFromPaint(), 1);
  EXPECT_EQ(card->blurComputations(), 1);
  // This has to be checked before the grab below, which paints the stripes once more.
  EXPECT_EQ(shownPaints, 1) << "the view behind drawn again for the blur";
  const QImage fromPaint = shown.grab().toImage();
  EXPECT_EQ(card->blurComputations(), 1) << "the grab keeps the blur";

  int grabbedPaints = 0;
  QWidget grabbed;
  DiscoveryGlass* other = make(grabbed, &grabbedPaints);
  // Grabbed before the window's first paint.
  grabbed.show();
  const QImage fromGrab = grabbed.grab().toImage();
  ASSERT_EQ(other->blurComputations(), 1);
  // Off screen there is no window buffer to read, so the count of blurs from paint stays at 0
  // although a blur was made.
  EXPECT_EQ(other->blursFromPaint(), 0);
  ASSERT_EQ(fromPaint.size(), fromGrab.size());
  // The rectangle is drawn in from the card's rim, with more left out at the bottom. A difference
  // of up to 8 per channel is allowed because the two blurs start from differently obtained
  // pixels.
  EXPECT_LE(worstChannelDifference(fromPaint, fromGrab, card->geometry().adjusted(12, 12, -12, -20), 2), 8)
      << "the blur of the painted pixels against the grab's";

  // The whole card painted again.
  card->invalidateBackdrop();
  // repaint works at once, so the counters can be read with no wait.
  card->repaint();
  EXPECT_EQ(card->blurComputations(), 2);
  EXPECT_EQ(card->blursFromPaint(), 2);
  // A view over part of the card: the card is painted only where it shows,
  // and the buffer under the view holds no view behind the card.
  auto* over = new QWidget(card->parentWidget());
  // The cover takes the card's right-hand 100 of its 400 pixels. The total below rises to 3 while
  // the count from paint stays at 2, which shows that the grab was used.
  over->setGeometry(card->geometry().adjusted(300, 0, 0, 0));
  over->setAutoFillBackground(true);
  over->show();
  card->invalidateBackdrop();
  card->repaint();
  EXPECT_EQ(card->blurComputations(), 3);
  EXPECT_EQ(card->blursFromPaint(), 2);
  // The card is whole again for the next step, so the fallback there is due to the render alone.
  delete over;
  // A render draws nothing behind the card first.
  card->invalidateBackdrop();
  QImage alone(card->size(), QImage::Format_ARGB32_Premultiplied);
  alone.fill(Qt::transparent);
  card->render(&alone);
  EXPECT_EQ(card->blurComputations(), 4);
  EXPECT_EQ(card->blursFromPaint(), 2);

  // Glass on glass: the outer card's face lies under the inner one.
  auto* inner = new DiscoveryGlass(nullptr, QMargins(), 12, true, std::nullopt, card);
  // The inner card has the outer one as its parent, so the place is relative to it, and its
  // counters start from zero.
  inner->setGeometry(40, 40, 120, 60);
  inner->show();
  inner->repaint();
  EXPECT_EQ(inner->blurComputations(), 1);
  EXPECT_EQ(inner->blursFromPaint(), 0);
}

// A card a page carries over nothing but the ground, as the home's header
// cards are: it looks as the blur of the ground would make it, and moving
// it, as the feed scrolls, makes no blur at any place.
TEST_F(ShellViews, ACardOverTheGroundAloneLooksBlurredAndMovesWithoutABlur) {
  SettingsController& settings = makeSettings(false);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }, "the settings"));
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The mode is set and awaited before the window is built, so the backdrop and the card are
    // first painted in it.
    runTask(settings.setDarkMode(dark));
    QWidget window;
    window.resize(900, 600);
    auto* backdrop = new DiscoveryBackdrop(nullptr, &window);
    backdrop->resize(window.size());
    auto* page = new QWidget(backdrop);
    page->setGeometry(backdrop->rect());
    // The card's parent is the page, not the backdrop: a container that draws nothing itself must
    // not count as a view behind.
    auto* card = new DiscoveryGlass(nullptr, QMargins(), 24, true, std::nullopt, page);
    card->setShadowVisible(false);
    card->setGeometry(60, 70, 700, 220);
    window.show();
    const QImage plain = window.grab().toImage();
    // No blur at all, although the glass has blurring on: over the bare ground the ground's own
    // picture serves.
    EXPECT_EQ(card->blurComputations(), 0);

    // An empty view under it: the ground is blurred as usual.
    auto* under = new QWidget(page);
    under->setGeometry(card->geometry());
    // The new view is the later child and would lie above the card, where it would not count as
    // being behind it.
    under->stackUnder(card);
    under->show();
    const QImage blurred = window.grab().toImage();
    ASSERT_EQ(card->blurComputations(), 1);
    // The picture without a blur is held against a real blur of the same ground, with 2 per
    // channel allowed. This is what makes the shortcut above acceptable to the eye.
    EXPECT_LE(worstChannelDifference(plain, blurred, card->geometry().adjusted(4, 4, -4, -4), 3), 2)
        << "the ground's picture against its blur";
    delete under;

    // The card is 220 high, so at -60 and -150 part of it is beyond the window's top. The shortcut
    // must hold there as well.
    for (const int top : {50, 20, 0, -60, -150}) {
      card->move(60, top);
      (void)window.grab();
    }
    // The single blur is the one made while the empty view lay beneath; the five moves add none.
    EXPECT_EQ(card->blurComputations(), 1) << "carried over the ground";
  }
  runTask(settings.setDarkMode(false));
}

TEST_F(ShellViews, TheAuthHeaderStacksTheBadgeBelow420Inside) {
  // One width on either side of the 420 limit for the header.
  for (const int width : {380, 900}) {
    QWidget window;
    window.resize(width, 800);
    auto* layout = new AuthScreenLayout(QStringLiteral("Кіру"), QStringLiteral("Қысқа мәтін"), new QWidget, nullptr,
                                        AppIcon::Close, new AppIconBadge(AppIcon::Login),
                                        {new AppInfoChip(AppIcon::Shield, QStringLiteral("Қауіпсіз кіру"))}, &window);
    layout->resize(window.size());
    window.show();
    // Badge and title may sit in different parents, so both are mapped to the window. They are
    // lambdas because the layout may settle only after some events, and each poll has to measure
    // anew.
    const auto badge = [&] { return QRect(layout->badge()->mapTo(&window, QPoint()), layout->badge()->size()); };
    const auto title = [&] {
      return QRect(layout->titleView()->mapTo(&window, QPoint()), layout->titleView()->size());
    };
    if (width == 380) {
      // The badge is drawn 8 above its widget's bottom edge, which holds its shadow.
      ASSERT_TRUE(waitUntil([&] { return title().top() >= badge().bottom() - 20; }, "the title under the badge"));
      EXPECT_FALSE(layout->isHeaderSideBySide());
    } else {
      ASSERT_TRUE(waitUntil([&] { return title().left() > badge().right(); }, "the title beside the badge"));
      EXPECT_TRUE(layout->isHeaderSideBySide());
      // Being to the right is not enough: the title must also start above the badge's bottom edge,
      // or it would stand diagonally below it.
      EXPECT_LT(title().top(), badge().bottom());
    }
    // Holds for both widths, so in the wide window the header stays within the column and does not
    // stretch over 900.
    EXPECT_LE(layout->header()->width(), AuthScreenLayout::kMaxColumnWidth);
  }
}

TEST_F(ShellViews, MessageBarsCleanTheirTextAndStayForTheirTime) {
  // A duration given by the caller wins in any case. Without one an error stays 4000 ms and the
  // others 3000, while an info bar with an action gets no duration at all and stays until
  // dismissed.
  const struct {
    MessageBar::Kind kind;
    bool action;
    std::optional<qint64> duration, want;
  } cases[] = {
      {MessageBar::Kind::Error, false, std::nullopt, 4000},
      {MessageBar::Kind::Info, false, std::nullopt, 3000},
      {MessageBar::Kind::Info, true, std::nullopt, std::nullopt},
      {MessageBar::Kind::Info, true, 6000, 6000},
      {MessageBar::Kind::Info, false, 1500, 1500},
      {MessageBar::Kind::Success, false, std::nullopt, 3000},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageBar::durationFor(c.kind, c.action, c.duration), c.want);

  QWidget window;
  window.resize(500, 400);
  window.show();
  const QString raw = QStringLiteral("SocketException: failed host lookup https://api.maralen.kz/api/Auth/login");
  MessageBar* error = showErrorSnackBar(&window, raw);
  // The raw text holds an exception name, a host and a path, and the bar must show the sanitised
  // form of it.
  EXPECT_EQ(error->message(), sanitizeUserVisibleError(raw));
  EXPECT_FALSE(error->message().contains(u"maralen.kz"));
  EXPECT_EQ(MessageBar::background(MessageBar::Kind::Error).rgba(), 0xFFD95D48);
  // The virtual clock stops one millisecond short and then moves that one, which pins the time
  // exactly.
  clock->advance(3999);
  EXPECT_EQ(MessageBar::current(&window), error);
  clock->advance(1);
  EXPECT_EQ(MessageBar::current(&window), nullptr);

  MessageBar* info = showInfoSnackBar(&window, QStringLiteral("https://a.kz сақталды"));
  EXPECT_EQ(info->message(), QStringLiteral("https://a.kz сақталды")) << "only errors are cleaned";
  clock->advance(2999);
  EXPECT_EQ(MessageBar::current(&window), info);
  clock->advance(1);
  EXPECT_EQ(MessageBar::current(&window), nullptr);

  int pressed = 0;
  MessageBar* retry = showInfoSnackBar(&window, QStringLiteral("Қайталаңыз"),
                                       MessageBar::Action{QStringLiteral("Қайта көру"), [&] { ++pressed; }});
  // Ten minutes of virtual time, far beyond any of the default durations.
  clock->advance(600'000);
  EXPECT_EQ(MessageBar::current(&window), retry) << "an action keeps the bar until dismissed";
  // One click does two things: it runs the action once and takes the bar away.
  retry->actionButton()->click();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(MessageBar::current(&window), nullptr);

  MessageBar* success = showSuccessSnackBar(&window, QStringLiteral("Дайын"));
  EXPECT_TRUE(success->isVisible());
  EXPECT_LE(success->geometry().bottom(), window.height());
  clock->advance(3000);
  EXPECT_EQ(MessageBar::current(&window), nullptr);
}

TEST_F(ShellViews, TheScriptToggleShowsTheLetterItLeadsToAndFlipsTheScript) {
  SettingsController& settings = makeSettings(false);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
  DiscoveryScriptToggle toggle(&settings);
  // Reads the button's tooltip, not the letter drawn on it; the letter is checked through
  // faceText.
  auto face = [&] { return toggle.button()->toolTip(); };
  // With the tote script off the face shows a tote letter and with it on a Cyrillic one: it names
  // the script a click leads to, not the one in use.
  EXPECT_EQ(DiscoveryScriptToggle::faceText(false), QStringLiteral("ق"));
  EXPECT_EQ(DiscoveryScriptToggle::faceText(true), QStringLiteral("Қ"));
  EXPECT_EQ(DiscoveryScriptToggle::faceFontFamily(true), QStringLiteral("Noto Sans"));
  EXPECT_EQ(face(), QStringLiteral("Төте жазуға ауысу"));

  toggle.button()->click();
  ASSERT_TRUE(waitUntil([&] { return settings.useToteScript(); }, "the tote script"));
  // The tooltip is itself shown in the script in use, so after the switch the offer to go back to
  // Cyrillic is written in tote.
  EXPECT_EQ(face(), ToteTextTransformer::convertForScript(QStringLiteral("Кирилл жазуына ауысу"), true));
  EXPECT_TRUE(ToteTextTransformer::containsToteScript(face()));
  // Read through a separate store over the same preferences, so the choice is seen to be saved and
  // not just held by the controller.
  EXPECT_EQ(PrefsStore(prefs).getBool(QStringLiteral("global_useToteScript")), std::optional<bool>(true));

  toggle.button()->click();
  ASSERT_TRUE(waitUntil([&] { return !settings.useToteScript(); }, "the Cyrillic script"));
  EXPECT_EQ(face(), QStringLiteral("Төте жазуға ауысу"));
  EXPECT_EQ(PrefsStore(prefs).getBool(QStringLiteral("global_useToteScript")), std::optional<bool>(false));
}

TEST(ReadingSettingsRules, RangesLabelsAndSwatches) {
  // Font sizes are cut to whole numbers, so 17.8 reads 17. Line heights are rounded to one decimal
  // instead: 1.5 + 1/15 is about 1.567 and reads 1.6.
  EXPECT_EQ(ReadingSettingsPanel::fontSizeLabel(17.8), QStringLiteral("17"));
  EXPECT_EQ(ReadingSettingsPanel::fontSizeLabel(18), QStringLiteral("18"));
  EXPECT_EQ(ReadingSettingsPanel::lineHeightLabel(1.7), QStringLiteral("1.7"));
  EXPECT_EQ(ReadingSettingsPanel::lineHeightLabel(1.5 + 1.0 / 15), QStringLiteral("1.6"));
  // Positions 0 to 15 divide the range 1.5 to 2.5 into steps of 1/15, so position 3 is 1.5 + 3/15
  // = 1.7.
  EXPECT_DOUBLE_EQ(ReadingSettingsPanel::lineHeightAt(0), 1.5);
  EXPECT_DOUBLE_EQ(ReadingSettingsPanel::lineHeightAt(15), 2.5);
  EXPECT_NEAR(ReadingSettingsPanel::lineHeightAt(3), 1.7, 1e-9);
  EXPECT_EQ(ReadingSettingsPanel::lineSliderPosition(1.7), 3);
  // 36 is the largest size, and anything above it takes the same position.
  EXPECT_EQ(ReadingSettingsPanel::fontSliderPosition(40), ReadingSettingsPanel::fontSliderPosition(36));
  EXPECT_DOUBLE_EQ(ReadingSettingsPanel::fontSizeAt(ReadingSettingsPanel::fontSliderPosition(17.8)), 17.8);
  QStringList names;
  for (const auto& swatch : ReadingSettingsPanel::swatches()) names << swatch.name;
  EXPECT_EQ(names, QStringList({"اق", "سارعىش", "جاسىل", "كوكشىل", "قارا"}));
  // The panel's test relies on this last swatch: dark mode selects it as the page colour.
  EXPECT_EQ(ReadingSettingsPanel::swatches().back().color, 0xFF111827);
}

TEST_F(ShellViews, ThePanelActsAtOnceAndFollowsTheController) {
  SettingsController& settings = makeSettings(true);
  ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
  ReadingSettingsPanel panel(&settings);
  // The slider counts tenths of a size, so 120 to 360 stands for 12 to 36 and a size like 17.8 has
  // a position of its own.
  EXPECT_EQ(panel.fontSlider()->minimum(), 120);
  EXPECT_EQ(panel.fontSlider()->maximum(), 360);
  EXPECT_EQ(panel.lineSlider()->maximum(), 15);
  // Tote on and no size chosen: 18.
  EXPECT_EQ(panel.fontSlider()->value(), 180);
  EXPECT_EQ(panel.fontSizeValue()->text(), QStringLiteral("18"));
  // Buttons and swatches are matched by index, so their order has to stay the same.
  for (std::size_t i = 0; i < panel.swatchButtons().size(); ++i)
    EXPECT_EQ(panel.swatchButtons()[i]->toolTip(), ReadingSettingsPanel::swatches()[i].name);

  panel.fontSlider()->setValue(178);
  ASSERT_TRUE(waitUntil([&] { return settings.fontSize() == 17.8; }, "the font size"));
  EXPECT_EQ(panel.fontSizeValue()->text(), QStringLiteral("17"));

  panel.lineSlider()->setValue(6);
  // Checked before any wait. The value the slider shows changes at once, position 6 being 1.5 +
  // 6/15 = 1.9, while the stored line height follows and is awaited below.
  EXPECT_NEAR(settings.lineHeightSliderValue(), 1.9, 1e-9) << "the slider moves before the store";
  EXPECT_EQ(panel.lineHeightValue()->text(), QStringLiteral("1.9"));
  ASSERT_TRUE(waitUntil([&] { return std::abs(settings.lineHeight() - 1.9) < 1e-9; }, "the line height"));

  panel.darkSwitch()->click();
  ASSERT_TRUE(waitUntil([&] { return settings.isDarkMode(); }, "dark mode"));
  // Dark mode also sets the page colour, to the last swatch, and the panel's own texts turn white.
  EXPECT_EQ(settings.backgroundColor(), 0xFF111827);
  EXPECT_TRUE(panel.swatchButtons().back()->isChecked());
  for (ToteText* text : panel.texts()) EXPECT_EQ(text->resolvedStyle()->color, std::optional<QRgb>(0xFFFFFFFF));

  // It works the other way as well: choosing a light swatch leaves dark mode, and the switch and
  // the texts follow without being touched.
  panel.swatchButtons().front()->click();
  ASSERT_TRUE(waitUntil([&] { return !settings.isDarkMode(); }, "light mode"));
  EXPECT_TRUE(panel.swatchButtons().front()->isChecked());
  EXPECT_FALSE(panel.darkSwitch()->isChecked());
  for (ToteText* text : panel.texts()) EXPECT_EQ(text->resolvedStyle()->color, std::optional<QRgb>(0xFF000000));

  panel.soundSwitch()->click();
  ASSERT_TRUE(waitUntil([&] { return !settings.navigationSoundEnabled(); }, "the sound off"));

  // The controller opens it as its dialog.
  ReadingSettingsPanel::install();
  QWidget window;
  window.show();
  settings.showSettingsDialog(&window);
  // The dialog is found among the window's children right after the call, which therefore returns
  // while the dialog is still open.
  auto* dialog = window.findChild<ReadingSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_LE(dialog->width(), ReadingSettingsPanel::kMaxWidth);
  dialog->panel()->closeButton()->click();
  // The pointer is used after the click, so closing may hide the dialog but must not delete it on
  // the spot.
  EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
}  // namespace maralen::testing
