// The screenshot's part assembler on its own: where the rows split at the
// part limit, parts handed out while the capture still runs so that only a
// bounded band is held, and a part whose canvas cannot be allocated.
#include "controllers/articles/article_capture_parts.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <limits>

namespace maralen::testing {
namespace {

constexpr int kRows = 8'000;

// A capture whose every row tells where it lies on the page: the row's
// page position goes into the red and green channels.
QImage captureAt(int top, int height, int width = 16) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    const int row = top + y;
    const QRgb colour = qRgb(row % 256, (row / 256) % 256, 7);
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = colour;
  }
  return image;
}

int pageRowOf(const QImage& part, int y) {
  const QRgb colour = part.pixel(0, y);
  return qRed(colour) + qGreen(colour) * 256;
}

// Captures of `step` rows from the top, each one `step` lower, the last one
// moved up so that it ends at the canvas's bottom (as the scrolled page
// does at its end).
QList<QImage> captureWhole(CapturePartAssembler& parts, int canvas, int step, QList<int>* outAfterAdd = nullptr) {
  QList<QImage> out;
  for (int top = 0; top < canvas; top += step) {
    const int at = std::min(top, canvas - step);
    EXPECT_TRUE(parts.add(captureAt(at, step), at));
    const QList<QImage> done = parts.takeCompleted();
    if (outAfterAdd) *outAfterAdd << int(done.size());
    out << done;
  }
  out << parts.finish();
  return out;
}

TEST(CapturePartAssembler, TheRowsSplitAtThePartLimit) {
  const struct {
    int canvas;
    QList<int> heights;
  } rows[] = {
      {kRows - 1, {kRows - 1}},
      {kRows, {kRows}},
      {kRows + 1, {kRows, 1}},
      {2 * kRows, {kRows, kRows}},
      {2 * kRows + 500, {kRows, kRows, 500}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.canvas);
    int asked = 0;
    CapturePartAssembler parts(
        [&asked](int width) {
          ++asked;
          EXPECT_EQ(width, 16);
          return kRows;
        },
        row.canvas);
    const QList<QImage> out = captureWhole(parts, row.canvas, 1'000);
    EXPECT_EQ(asked, 1) << "the part size is asked once";
    QList<int> heights;
    for (const QImage& part : out) heights << part.height();
    EXPECT_EQ(heights, row.heights);
    EXPECT_EQ(parts.partsOut(), row.heights.size());
    EXPECT_EQ(parts.filled(), row.canvas);
    // Every row lands where it lies on the page, across the part edges too.
    int top = 0;
    for (const QImage& part : out) {
      EXPECT_EQ(part.width(), 16);
      for (const int y : {0, part.height() / 2, part.height() - 1}) EXPECT_EQ(pageRowOf(part, y), top + y);
      top += part.height();
    }
  }
}

TEST(CapturePartAssembler, PartsAreHandedOutBeforeTheEndSoTheHeldRowsStayBounded) {
  constexpr int kCanvas = 60'000;
  constexpr int kStep = 900;
  CapturePartAssembler parts([](int) { return kRows; }, kCanvas);
  QList<int> handedAfterAdd;
  const QList<QImage> out = captureWhole(parts, kCanvas, kStep, &handedAfterAdd);
  ASSERT_EQ(out.size(), 8);
  // The first part goes as soon as a capture starts below it, long before
  // the end of the page.
  int firstHanded = -1;
  for (int i = 0; i < handedAfterAdd.size(); ++i)
    if (handedAfterAdd.at(i) > 0) {
      firstHanded = i;
      break;
    }
  EXPECT_EQ(firstHanded, (kRows + kStep - 1) / kStep) << "the first capture at or below row 8,000";
  int handedEarly = 0;
  for (const int n : handedAfterAdd) handedEarly += n;
  EXPECT_EQ(handedEarly, 7) << "all but the last part leave during the capture";
  // A capture spans at most two parts, so at most two are ever held.
  EXPECT_LE(parts.peakRowsHeld(), 2 * kRows);
  EXPECT_GT(parts.peakRowsHeld(), kRows);
}

TEST(CapturePartAssembler, ACanvasThatCannotBeAllocatedFailsTheAssembly) {
  // A canvas wider than an image may be is refused by the allocator: a
  // one-bit capture of that width is small, its colour part is not.
  constexpr int kTooWide = std::numeric_limits<int>::max() / 32 + 1;
  QImage capture(kTooWide, 1, QImage::Format_Mono);
  ASSERT_FALSE(capture.isNull());
  capture.fill(0);
  CapturePartAssembler parts([](int) { return kRows; }, 3 * kRows);
  EXPECT_FALSE(parts.add(capture, 0));
  EXPECT_TRUE(parts.failed());
  EXPECT_TRUE(parts.takeCompleted().isEmpty());
  // Nothing half-made comes out, and the assembler stays failed.
  EXPECT_FALSE(parts.add(captureAt(0, 10), 0));
  EXPECT_TRUE(parts.finish().isEmpty());
  EXPECT_EQ(parts.partsOut(), 0);
}

}  // namespace
}  // namespace maralen::testing
