// The soft shadows drawn from kept slices of their corners and edges: the
// same pixels as the rings painted one by one.
#include "widgets/shadow_slices.h"

#include "theme/app_colors.h"
#include "theme/reader_colors.h"
#include "widgets/discovery_glass.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace maralen::testing {
namespace {

// The shadow lists the program paints.
struct NamedShadows {
  const char* name;
  std::vector<BoxShadow> shadows;
};

std::vector<NamedShadows> programShadows() {
  const ReaderColors light = ReaderColors::of(false, QColor(Qt::white));
  const ReaderColors dark = ReaderColors::of(true, QColor::fromRgba(ReaderColors::kPaperWhite));
  const auto black = [](double alpha) {
    QColor c(Qt::black);
    c.setAlphaF(float(alpha));
    return c;
  };
  return {
      {"soft", AppColors::softShadow()},
      {"strong", AppColors::strongShadow()},
      {"book frame, light", {{light.pageShadow, QPointF(0, 12), 30}, {black(0.12), QPointF(4, 3), 8}}},
      {"book frame, dark, right to left", {{dark.pageShadow, QPointF(0, 12), 30}, {black(0.3), QPointF(-4, 3), 8}}},
      {"scroll page", {{light.pageShadow, QPointF(0, 6), 18}}},
      {"selection pill", {{QColor::fromRgba(0x0A000000), QPointF(0, 2), 8}}},
      {"primary button", {{AppColors::primaryShadow(), QPointF(0, 22 / 2.6), 22}}},
  };
}

enum class Target { Image, Pixmap };

// Paints onto a cleared (or ground-filled) picture of `size` at `ratio`
// and returns its pixels.
QImage paintOn(Target target, QSize size, qreal ratio, const QColor& ground,
               const std::function<void(QPainter&)>& paint) {
  const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
  const auto onPainter = [&](QPaintDevice& device) {
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    if (ground.alpha() > 0) painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), ground);
    paint(painter);
  };
  if (target == Target::Image) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    onPainter(image);
    return image;
  }
  QPixmap pixmap(pixels);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  onPainter(pixmap);
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// "" when the two are equal; else the count of differing pixels, the first
// one and the largest difference of a channel.
std::string differences(const QImage& expected, const QImage& actual) {
  if (expected.size() != actual.size()) return "sizes differ";
  int count = 0, largest = 0;
  QPoint first(-1, -1);
  for (int y = 0; y < expected.height(); ++y) {
    const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
    const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
    for (int x = 0; x < expected.width(); ++x) {
      if (e[x] == a[x]) continue;
      if (count++ == 0) first = QPoint(x, y);
      for (int shift : {0, 8, 16, 24})
        largest = std::max(largest, std::abs(int((e[x] >> shift) & 0xff) - int((a[x] >> shift) & 0xff)));
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ, first at " + std::to_string(first.x()) + "," +
         std::to_string(first.y()) + ", by up to " + std::to_string(largest);
}

// A widget that paints with `paint`, antialiased.
struct Painted final : QWidget {
  std::function<void(QPainter&)> paint;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
  }
};

struct Case {
  QSizeF box;
  qreal radius;
};

// One shadow list on one box, every place, ratio, ground and picture kind.
struct Row {
  std::vector<BoxShadow> shadows;
  const char* name;
  QSizeF box;
  qreal radius;
  std::vector<QColor> grounds;
};

void expectSameAsRings(const Row& row, int& sliced, int& compared) {
  const std::vector<QPointF> places = {{40, 40}, {40.5, 40.5}, {40.25, 39.75}, {41.3, 40.7}};
  for (const QPointF& place : places)
    for (const qreal ratio : {1.0, 2.0, 1.5})
      for (const QColor& ground : row.grounds)
        for (const Target target : {Target::Image, Target::Pixmap}) {
          const QRectF box(place, row.box);
          const QSize size(int(std::ceil(box.right() + 40)), int(std::ceil(box.bottom() + 50)));
          const QImage rings = paintOn(target, size, ratio, ground, [&](QPainter& p) {
            shadow_slices::paintRings(p, box, row.radius, row.shadows);
          });
          bool took = false;
          const QImage slices = paintOn(target, size, ratio, ground, [&](QPainter& p) {
            took = shadow_slices::paintSliced(p, box, row.radius, row.shadows, ground);
            if (!took) shadow_slices::paintRings(p, box, row.radius, row.shadows);
          });
          ++compared;
          if (took) ++sliced;
          // Every box of the tables but the smallest has straight edges.
          if (row.box.width() >= 72) {
            EXPECT_TRUE(took) << row.name << " " << row.box.width() << "x" << row.box.height() << " at ratio " << ratio;
          }
          EXPECT_EQ(differences(rings, slices), "")
              << row.name << ", box " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
              << " radius " << row.radius << ", ratio " << ratio << ", ground "
              << qPrintable(ground.name(QColor::HexArgb)) << (target == Target::Image ? ", image" : ", pixmap");
        }
}

TEST(ShadowSlices, GiveTheRingsPixelsForTheProgramsShadowsSizesPlacesAndRatios) {
  const QColor clear(Qt::transparent);
  const QColor lightShell = ReaderColors::of(false, QColor(Qt::white)).outerSurface;
  const QColor darkShell = ReaderColors::of(true, QColor::fromRgba(ReaderColors::kPaperWhite)).outerSurface;
  std::vector<Row> rows;
  // The reader's pages, as large as they get.
  const std::vector<NamedShadows> all = programShadows();
  rows.push_back({all[2].shadows, all[2].name, {1280, 800}, 11, {clear}});
  rows.push_back({all[3].shadows, all[3].name, {1021.5, 777}, 11, {clear}});
  rows.push_back({all[4].shadows, all[4].name, {1280, 760}, 6, {lightShell, darkShell}});
  // Every list on the panels' and cards' sizes.
  for (const NamedShadows& shadows : all)
    for (const Case& c :
         std::vector<Case>{{{360, 200}, 24}, {{72, 72}, 23.04}, {{333.25, 121.5}, 6}, {{120, 44}, 0}, {{58, 30}, 14}})
      rows.push_back({shadows.shadows, shadows.name, c.box, c.radius, {clear, lightShell}});
  int sliced = 0, compared = 0;
  for (const Row& row : rows) expectSameAsRings(row, sliced, compared);
  EXPECT_GT(sliced, compared / 2);
}

TEST(ShadowSlices, FollowThePaintersTranslationAndScale) {
  const std::vector<BoxShadow> shadows = programShadows()[2].shadows;
  const QRectF box(0, 0, 500, 300);
  for (const QTransform& transform : {QTransform::fromTranslate(30.5, 41.25), QTransform::fromTranslate(33.3, 35.1),
                                      QTransform(1.25, 0, 0, 1.25, 31, 40.5), QTransform(0.75, 0, 0, 1.5, 40, 30)})
    for (const qreal ratio : {1.0, 2.0}) {
      const auto paint = [&](bool sliced) {
        return paintOn(Target::Image, QSize(760, 560), ratio, Qt::transparent, [&](QPainter& p) {
          p.setTransform(transform);
          if (!sliced || !shadow_slices::paintSliced(p, box, 11, shadows, Qt::transparent)) {
            EXPECT_FALSE(sliced) << "a scale and a translation are served";
            shadow_slices::paintRings(p, box, 11, shadows);
          }
        });
      };
      EXPECT_EQ(differences(paint(false), paint(true)), "") << "ratio " << ratio << ", scale " << transform.m11();
    }
}

// A painter the slices can't promise the rings' pixels for is left to the
// rings, untouched.
TEST(ShadowSlices, LeaveToTheRingsWhatTheyCantServe) {
  const std::vector<BoxShadow> shadows = AppColors::softShadow();
  const QRectF box(30, 30, 300, 200);
  struct Refusal {
    const char* what;
    std::function<void(QPainter&)> setUp;
    QColor ground = Qt::transparent;
  };
  const std::vector<Refusal> refusals = {
      {"a rotation", [](QPainter& p) { p.rotate(3); }},
      {"a clip", [](QPainter& p) { p.setClipRect(QRect(0, 0, 200, 200)); }},
      {"an opacity", [](QPainter& p) { p.setOpacity(0.5); }},
      {"another composition", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }},
      {"no antialiasing", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }},
      {"a translucent ground", [](QPainter&) {}, QColor(10, 20, 30, 128)},
  };
  for (const Refusal& refusal : refusals) {
    const QImage image = paintOn(Target::Image, QSize(400, 300), 1, Qt::transparent, [&](QPainter& p) {
      refusal.setUp(p);
      EXPECT_FALSE(shadow_slices::paintSliced(p, box, 24, shadows, refusal.ground)) << refusal.what;
    });
    QImage blank(image.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    EXPECT_EQ(image, blank) << refusal.what << ": nothing painted";
  }
  // Other kinds of pictures.
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
    QImage image(400, 300, format);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    EXPECT_FALSE(shadow_slices::paintSliced(p, box, 24, shadows, Qt::transparent)) << format;
  }
  // A widget's painter: what lies under it is not known.
  QWidget widget;
  widget.resize(400, 300);
  QImage grabbed(400, 300, QImage::Format_ARGB32_Premultiplied);
  grabbed.fill(Qt::white);
  bool tried = false, took = true;
  Painted painted;
  painted.resize(400, 300);
  painted.paint = [&](QPainter& p) {
    tried = true;
    took = shadow_slices::paintSliced(p, box, 24, shadows, Qt::transparent);
  };
  painted.render(&grabbed);
  EXPECT_TRUE(tried);
  EXPECT_FALSE(took);
}

// With a face the slices hold the box's fill and border too: the same
// pixels as the rings and the face painted in turn.
TEST(ShadowSlices, HoldTheFaceOverTheRings) {
  const std::vector<NamedShadows> all = programShadows();
  const std::vector<shadow_slices::Face> faces = {
      {AppColors::panelBackground(), AppColors::panelBorder(), 1},
      {QColor(30, 32, 40, 235), QColor(255, 255, 255, 40), 1},
      {QColor(Qt::white), QColor(Qt::transparent), 1},
      {QColor(Qt::transparent), QColor(200, 20, 20, 180), 2.5},
  };
  int sliced = 0;
  for (const shadow_slices::Face& face : faces)
    for (const NamedShadows& shadows : {all[0], all[3], all[5]})
      for (const QPointF place : {QPointF(40, 40), QPointF(40.5, 39.75)})
        for (const qreal ratio : {1.0, 2.0}) {
          const QRectF box(place, QSizeF(300, 160));
          const auto paint = [&](bool slices) {
            return paintOn(Target::Image, QSize(400, 260), ratio, Qt::transparent, [&](QPainter& p) {
              if (slices && shadow_slices::paintSliced(p, box, 18, shadows.shadows, Qt::transparent, &face)) {
                ++sliced;
                return;
              }
              shadow_slices::paintRings(p, box, 18, shadows.shadows);
              shadow_slices::paintFace(p, box, 18, face);
            });
          };
          EXPECT_EQ(differences(paint(false), paint(true)), "")
              << shadows.name << ", fill " << qPrintable(face.fill.name(QColor::HexArgb)) << ", ratio " << ratio;
        }
  EXPECT_EQ(sliced, int(faces.size()) * 3 * 2 * 2);
}

// A widget's painter, with the clip of the part it repaints: the slices
// made on a clear ground are laid over what the window holds, the rings'
// and the face's pixels but for the rounding of one blend against many
// (up to 4 of 255 under the book frame's 19 rings).
TEST(ShadowSlices, LayOverAWidgetsPixelsAsTheRingsWould) {
  QWidget window;
  window.resize(520, 360);
  auto* painted = new Painted;
  painted->setParent(&window);
  // An odd place on the window's picture, whole pixels.
  painted->setGeometry(37, 23, 460, 300);
  const QRectF box(30.5, 30, 380, 220);
  const shadow_slices::Face face{AppColors::panelBackground(), AppColors::panelBorder(), 1};
  for (const NamedShadows& shadows : programShadows()) {
    for (const QColor& ground : {QColor(Qt::white), QColor(24, 26, 33), QColor(90, 160, 220)}) {
      for (const bool clipped : {false, true}) {
        const auto grab = [&](bool slices, bool* took) {
          painted->paint = [&](QPainter& p) {
            p.fillRect(painted->rect(), ground);
            if (clipped) p.setClipRect(QRect(0, 0, 200, 140));
            if (slices && shadow_slices::paintSlicedOver(p, box, 24, shadows.shadows, &face)) {
              *took = true;
              return;
            }
            shadow_slices::paintRings(p, box, 24, shadows.shadows);
            shadow_slices::paintFace(p, box, 24, face);
          };
          QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
          image.fill(Qt::black);
          window.render(&image);
          return image;
        };
        bool took = false, unused = false;
        const QImage rings = grab(false, &unused);
        const QImage over = grab(true, &took);
        EXPECT_TRUE(took) << shadows.name;
        int largest = 0, count = 0;
        for (int y = 0; y < rings.height(); ++y)
          for (int x = 0; x < rings.width(); ++x) {
            const QRgb e = rings.pixel(x, y), a = over.pixel(x, y);
            if (e == a) continue;
            ++count;
            for (int shift : {0, 8, 16, 24})
              largest = std::max(largest, std::abs(int((e >> shift) & 0xff) - int((a >> shift) & 0xff)));
          }
        EXPECT_LE(largest, 4) << shadows.name << " over " << qPrintable(ground.name()) << ", " << count
                              << " pixels differ" << (clipped ? ", clipped" : "");
        if (clipped) {
          // Nothing beyond the clip.
          const QRgb outside = over.pixel(37 + 300, 23 + 200);
          EXPECT_EQ(outside, ground.rgba()) << shadows.name;
        }
      }
    }
  }
  // What the slices can't lay over: left to the rings, with nothing painted.
  QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
  for (const auto& setUp : std::vector<std::function<void(QPainter&)>>{
           [](QPainter& p) { p.setOpacity(0.5); },
           [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }, [](QPainter& p) { p.rotate(2); },
           [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }}) {
    image.fill(Qt::white);
    const QImage before = image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    setUp(p);
    EXPECT_FALSE(shadow_slices::paintSlicedOver(p, QRectF(20, 20, 150, 150), 12, AppColors::softShadow(), &face));
    p.end();
    EXPECT_EQ(image, before);
  }
}

// The panel's entry: with a ground the slices, without one the rings, the
// same pixels either way; boxes at the same place within a pixel share
// their slices, and the context keeps only the latest few.
TEST(ShadowSlices, PanelsShareTheirSlicesAndTheContextKeepsFew) {
  const std::vector<BoxShadow> shadows = AppColors::softShadow();
  const auto panel = [&](QSizeF box, std::optional<QColor> ground) {
    return paintOn(Target::Pixmap, (box + QSizeF(60, 60)).toSize(), 2, Qt::transparent,
                   [&](QPainter& p) { AppPanel::paintShadows(p, QRectF(QPointF(20, 20), box), 24, shadows, ground); });
  };
  EXPECT_EQ(shadow_slices::keptCount(), 0);
  EXPECT_EQ(differences(panel({360, 200}, std::nullopt), panel({360, 200}, Qt::transparent)), "");
  EXPECT_EQ(shadow_slices::keptCount(), 1);
  EXPECT_EQ(differences(panel({900, 640}, std::nullopt), panel({900, 640}, Qt::transparent)), "");
  EXPECT_EQ(shadow_slices::keptCount(), 1) << "another size at the same place within a pixel shares the slices";
  EXPECT_EQ(differences(panel({360.25, 200.75}, std::nullopt), panel({360.25, 200.75}, Qt::transparent)), "");
  EXPECT_EQ(shadow_slices::keptCount(), 2);
  // 40 widths, 32 places of the right edge within a device pixel.
  for (int i = 0; i < 40; ++i) panel({300 + i / 64.0, 200}, Qt::transparent);
  EXPECT_LE(shadow_slices::keptCount(), 24);
  EXPECT_GE(shadow_slices::keptCount(), 8);
}

}  // namespace
}  // namespace maralen::testing
