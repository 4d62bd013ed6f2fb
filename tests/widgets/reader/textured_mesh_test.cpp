// The mesh rasteriser's row drawing with pixels left out and with the runs
// it covers reported, on two quads with a gap between them.
#include "widgets/reader/textured_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using maralen::TexturedMesh;

namespace {

constexpr int kW = 96;
constexpr int kH = 40;
const QRgb kSentinel = qRgba(1, 2, 3, 4);

QImage texture() {
  QImage image(48, 24, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 29) % 256, (y * 37) % 256, 128));
  return image;
}

// Two slanted quads, two triangles each, the second a little apart from the
// first; colours fade so that every pixel's value depends on its place.
std::vector<TexturedMesh::Vertex> quads() {
  std::vector<TexturedMesh::Vertex> out;
  auto quad = [&](float left, float right, float slant) {
    const TexturedMesh::Vertex a{left, 2, 0, 0, qRgba(255, 255, 255, 255)};
    const TexturedMesh::Vertex b{right, 2 + slant, 47, 0, qRgba(200, 200, 200, 255)};
    const TexturedMesh::Vertex c{right + slant, 38, 47, 23, qRgba(255, 255, 255, 180)};
    const TexturedMesh::Vertex d{left + slant, 38, 0, 23, qRgba(230, 230, 230, 255)};
    for (const auto& v : {a, b, c, a, c, d}) out.push_back(v);
  };
  quad(3.3f, 40.6f, 5.5f);
  quad(52.2f, 90.1f, -3.7f);
  return out;
}

QImage blank() {
  QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
  image.fill(kSentinel);
  return image;
}

TEST(TexturedMesh, RowsLeftOutAreUntouchedAndTheRestAsDrawnWhole) {
  const QImage tex = texture();
  const std::vector<TexturedMesh::Vertex> mesh = quads();
  for (const TexturedMesh::Write write : {TexturedMesh::Write::SourceOver, TexturedMesh::Write::MultiplyMix}) {
    SCOPED_TRACE(int(write));
    TexturedMesh::Pass pass;
    pass.vertices = &mesh;
    pass.texture = &tex;
    pass.write = write;
    pass.paint = qRgb(250, 240, 220);
    pass.mix = 40;
    QImage whole = blank();
    const TexturedMesh::Prepared all(whole, pass, whole.rect());
    all.drawRows(0, kH - 1);

    // A run to leave out on each row, crossing a quad's edge on some rows,
    // inside a quad, in the gap or past the end on others.
    std::vector<TexturedMesh::Run> skip(kH);
    for (int y = 0; y < kH; ++y) skip[std::size_t(y)] = {(y * 7) % 70, (y * 7) % 70 + 3 + y % 11};
    skip[5] = {};
    QImage part = blank();
    const TexturedMesh::Prepared some(part, pass, part.rect());
    // In two calls, as bands of rows are drawn.
    some.drawRows(0, 17, skip.data());
    some.drawRows(18, kH - 1, skip.data() + 18);
    int written = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const TexturedMesh::Run& hole = skip[std::size_t(y)];
        if (x >= hole.left && x <= hole.right) {
          ASSERT_EQ(part.pixel(x, y), kSentinel) << x << "," << y;
        } else {
          ASSERT_EQ(part.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
          written += whole.pixel(x, y) != kSentinel ? 1 : 0;
        }
      }
    }
    EXPECT_GT(written, kW * kH / 2);
  }
}

TEST(TexturedMesh, CoveredRunIsTheLongestRunWrittenOnEachRow) {
  const QImage tex = texture();
  const std::vector<TexturedMesh::Vertex> mesh = quads();
  TexturedMesh::Pass pass;
  pass.vertices = &mesh;
  pass.texture = &tex;
  pass.write = TexturedMesh::Write::MultiplyMix;
  pass.paint = qRgb(250, 240, 220);
  QImage drawn = blank();
  const TexturedMesh::Prepared prepared(drawn, pass, drawn.rect());
  EXPECT_TRUE(prepared.hides());
  std::vector<TexturedMesh::Run> covered(kH);
  // In two calls, as bands of rows are drawn.
  prepared.drawRowsCovering(0, 20, covered.data());
  prepared.drawRowsCovering(21, kH - 1, covered.data() + 21);
  int rowsWithTwoRuns = 0;
  for (int y = 0; y < kH; ++y) {
    SCOPED_TRACE(y);
    // The longest run of written pixels, read from the image.
    TexturedMesh::Run longest;
    int runs = 0;
    for (int x = 0; x < kW;) {
      if (drawn.pixel(x, y) == kSentinel) {
        ++x;
        continue;
      }
      int end = x;
      while (end + 1 < kW && drawn.pixel(end + 1, y) != kSentinel) ++end;
      if (end - x > longest.right - longest.left) longest = {x, end};
      ++runs;
      x = end + 1;
    }
    EXPECT_EQ(covered[std::size_t(y)].left, longest.left);
    EXPECT_EQ(covered[std::size_t(y)].right, longest.right);
    if (y >= 8 && y <= 37) {
      EXPECT_FALSE(longest.isEmpty());
    }
    rowsWithTwoRuns += runs == 2 ? 1 : 0;
  }
  // The gap between the quads shows on most rows.
  EXPECT_GT(rowsWithTwoRuns, 25);
}

TEST(TexturedMesh, HidesOnlyWhenEveryPixelIsOpaqueAndOwesNothingBeneath) {
  const QImage tex = texture();
  const std::vector<TexturedMesh::Vertex> mesh = quads();
  QImage target = blank();
  struct Case {
    TexturedMesh::Blend blend;
    TexturedMesh::Write write;
    QRgb paint;
    bool hides;
  };
  const Case cases[] = {
      {TexturedMesh::Blend::Modulate, TexturedMesh::Write::MultiplyMix, qRgb(250, 240, 220), true},
      {TexturedMesh::Blend::Modulate, TexturedMesh::Write::ScreenMix, qRgb(20, 24, 40), true},
      {TexturedMesh::Blend::Modulate, TexturedMesh::Write::MultiplyMix, qRgba(250, 240, 220, 200), false},
      {TexturedMesh::Blend::Modulate, TexturedMesh::Write::SourceOver, qRgb(250, 240, 220), false},
      {TexturedMesh::Blend::PaintOverColor, TexturedMesh::Write::SourceOver, qRgb(250, 240, 220), true},
      {TexturedMesh::Blend::PaintOverColor, TexturedMesh::Write::SourceOver, qRgba(250, 240, 220, 200), false},
  };
  for (const Case& c : cases) {
    TexturedMesh::Pass pass;
    pass.vertices = &mesh;
    pass.texture = &tex;
    pass.blend = c.blend;
    pass.write = c.write;
    pass.paint = c.paint;
    EXPECT_EQ(TexturedMesh::Prepared(target, pass, target.rect()).hides(), c.hides)
        << int(c.blend) << " " << int(c.write) << " " << qAlpha(c.paint);
  }
  EXPECT_FALSE(TexturedMesh::Prepared().hides());
}

// Paper with bars of print on it: runs of one colour, as a page is.
QImage paperWithMarks() {
  QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
  image.fill(qRgb(251, 247, 238));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (y % 7 >= 2 && y % 7 <= 4 && (x + y) / 6 % 2 == 0) image.setPixel(x, y, qRgb(30, 30, 40));
  return image;
}

// A long span is drawn in steps of several pixels at a time, with the
// samples clamped only near the texture's edges and blank runs worked out
// once; pixel by pixel, every pixel is its own span. Both must agree, to a
// level where a texture point's last bit is rounded the other way.
TEST(TexturedMesh, LongSpansComeOutAsPixelByPixel) {
  const QImage tex = paperWithMarks();
  struct Case {
    const char* name;
    TexturedMesh::Write write;
    QRgb left, right;  // the quad's colours on its two sides
    float reach;       // how far the texture points run past the edges
  };
  const Case cases[] = {
      {"shade over", TexturedMesh::Write::SourceOver, qRgb(255, 255, 255), qRgb(120, 120, 120), 0},
      {"shade over past the edges", TexturedMesh::Write::SourceOver, qRgb(250, 250, 250), qRgb(90, 90, 90), 6},
      {"mix, one grey", TexturedMesh::Write::MultiplyMix, qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255), 0},
      {"mix, one grey past the edges", TexturedMesh::Write::MultiplyMix, qRgba(255, 255, 255, 255),
       qRgba(255, 255, 255, 255), 5},
      {"mix, fading", TexturedMesh::Write::ScreenMix, qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 60), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float r = c.reach;
    const float w = float(tex.width());
    const float h = float(tex.height());
    // A slanted quad across the target, the texture stretched over it.
    const TexturedMesh::Vertex a{1.2f, 1.4f, -r, -r, c.left};
    const TexturedMesh::Vertex b{93.6f, 4.1f, w + r, -r, c.right};
    const TexturedMesh::Vertex d{3.9f, 38.7f, -r, h + r, c.left};
    const TexturedMesh::Vertex e{95.1f, 37.2f, w + r, h + r, c.right};
    const std::vector<TexturedMesh::Vertex> mesh{a, b, e, a, e, d};
    TexturedMesh::Pass pass;
    pass.vertices = &mesh;
    pass.texture = &tex;
    pass.write = c.write;
    pass.paint = qRgb(250, 244, 232);
    pass.mix = 60;
    QImage whole = blank();
    TexturedMesh::Prepared(whole, pass, whole.rect()).drawRows(0, kH - 1);
    QImage single = blank();
    for (int x = 0; x < kW; ++x) TexturedMesh::Prepared(single, pass, QRect(x, 0, 1, kH)).drawRows(0, kH - 1);
    int worst = 0;
    int written = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const QRgb p = whole.pixel(x, y);
        const QRgb q = single.pixel(x, y);
        ASSERT_EQ(p == kSentinel, q == kSentinel) << x << "," << y;
        worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        written += p != kSentinel ? 1 : 0;
      }
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(written, kW * kH * 3 / 4);
  }
}

}  // namespace
