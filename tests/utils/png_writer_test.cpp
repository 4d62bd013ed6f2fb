// The PNG encoder and the stitched picture: files read back by a decoder of
// our own on zlib (the chunks, their sums, the header, the filter byte of
// each row, every pixel), and by the toolkit's reader as a second opinion.
#include "utils/png_writer.h"
#include "utils/stitched_picture.h"

#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <random>

namespace maralen {
namespace {

// What the decoder found in a file. On failure ok stays false and why names the first problem met;
// the other fields are then only as far filled as decoding got.
struct Decoded {
  bool ok = false;
  std::string why;
  quint32 width = 0;
  quint32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  QList<int> filters;
  int dataChunks = 0;
  QImage image;
};

// The predictor of the PNG standard, with a the byte to the left, b the one above and c the one
// above left. It picks whichever is nearest to a + b - c: for 10, 20 and 12 the estimate is 18,
// the distances are 8, 2 and 6, and 20 is chosen.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // Ties go to a, then b, then c. The order is part of the format, and another one would restore
  // wrong bytes.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Walks the chunks and checks their sums, joins the IDAT data, inflates it in one go and then
// undoes the row filter. It handles just the form the writer is expected to produce, three bytes
// per pixel, and leaves the bit depth and color type for the test to compare.
Decoded decode(const QByteArray& file) {
  Decoded out;
  if (!file.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) {
    out.why = "no signature";
    return out;
  }
  QByteArray idat;
  bool ended = false;
  for (qsizetype at = 8; at < file.size();) {
    if (at + 12 > file.size()) {
      out.why = "cut chunk";
      return out;
    }
    const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
    const QByteArray type = file.mid(at + 4, 4);
    const QByteArray data = file.mid(at + 8, length);
    const quint32 sum = qFromBigEndian<quint32>(file.constData() + at + 8 + length);
    // The sum covers the type and the data but not the length field, hence the start at 4 and the
    // length plus 4.
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(file.constData() + at + 4), uInt(length + 4));
    if (crc != sum) {
      out.why = "bad sum in " + type.toStdString();
      return out;
    }
    if (type == "IHDR") {
      out.width = qFromBigEndian<quint32>(data.constData());
      out.height = qFromBigEndian<quint32>(data.constData() + 4);
      out.bitDepth = data[8];
      out.colorType = data[9];
    } else if (type == "IDAT") {
      // The compressed stream may be split at any byte, so the pieces are joined before inflating
      // and not inflated one by one.
      idat += data;
      ++out.dataChunks;
    } else if (type == "IEND") {
      ended = true;
    }
    // A chunk takes its data plus 12 bytes: four each for the length, the type and the sum.
    at += 12 + length;
  }
  if (!ended) {
    out.why = "no IEND";
    return out;
  }
  // Each row has one filter byte in front of its pixels: a width of 37 gives 37 * 3 + 1 = 112
  // bytes.
  const qsizetype stride = qsizetype(out.width) * 3 + 1;
  QByteArray raw(stride * out.height, '\0');
  uLongf size = uLongf(raw.size());
  // The buffer has exactly the size the header promises. Longer data makes uncompress fail, and
  // shorter data is caught by comparing the size.
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.constData()),
                 uLong(idat.size())) != Z_OK ||
      qsizetype(size) != raw.size()) {
    out.why = "inflate failed or wrong size";
    return out;
  }
  out.image = QImage(int(out.width), int(out.height), QImage::Format_RGB888);
  // The row above the first one counts as all zeros in PNG, so the loop needs no special case for
  // it.
  QByteArray previous(stride - 1, '\0');
  for (quint32 y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(raw.constData() + y * stride);
    // The byte is only recorded: the loop below undoes the Paeth filter whatever it says, so a
    // test has to compare this list as well as the pixels.
    out.filters << row[0];
    auto* line = out.image.scanLine(int(y));
    const auto* up = reinterpret_cast<const unsigned char*>(previous.constData());
    for (qsizetype i = 0; i < stride - 1; ++i) {
      // Three bytes back is the same color channel of the pixel to the left. The first pixel has
      // no left neighbour and uses zero.
      const int a = i >= 3 ? line[i - 3] : 0;
      const int c = i >= 3 ? up[i - 3] : 0;
      // The sum wraps at 256, as the filter requires: a stored 200 with a prediction of 100
      // restores 44.
      line[i] = static_cast<unsigned char>(row[i + 1] + paeth(a, up[i], c));
    }
    // Copies the restored row without the padding bytes that QImage may add at the end of a scan
    // line.
    previous = QByteArray(reinterpret_cast<const char*>(line), stride - 1);
  }
  out.ok = true;
  return out;
}

// A picture whose every pixel differs from its neighbours.
QImage pattern(int width, int height, int seed = 0) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 7 + seed) % 256, (y * 13 + seed) % 256, (x ^ y) % 256));
  return image;
}

// Grain that no filter predicts: its data fills many chunks.
QImage noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // The fixed seed makes repeated runs encode the same picture.
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), x % 256));
  return image;
}

TEST(PngWriter, WritesEightBitRgbRowsUnderThePaethFilterThatReadBackExactly) {
  const struct {
    const char* what;
    QImage source;
    bool manyChunks;
  } cases[] = {{"a small pattern", pattern(37, 23), false}, {"600 x 400 of grain", noise(600, 400), true}};
  // The small pattern is 23 rows of 112 bytes, 2576 before compression, and must fit one data
  // chunk. The grain has two random bytes in each of its 240,000 pixels, which cannot be squeezed
  // into one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray file = PngWriter::encode(c.source);
    const Decoded d = decode(file);
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(d.width, quint32(c.source.width()));
    EXPECT_EQ(d.height, quint32(c.source.height()));
    EXPECT_EQ(d.bitDepth, 8);
    EXPECT_EQ(d.colorType, 2);
    // Expects one entry per row, so a missing row fails here as well as a different filter.
    EXPECT_EQ(d.filters, QList<int>(c.source.height(), PngWriter::kPaethFilter));
    EXPECT_EQ(d.dataChunks > 1, c.manyChunks) << d.dataChunks;
    EXPECT_EQ(d.image.convertToFormat(QImage::Format_RGB32), c.source);
    // Qt's reader must agree, so a mistake shared by the writer and the decoder above would still
    // show.
    EXPECT_EQ(QImage::fromData(file, "PNG").convertToFormat(QImage::Format_RGB32), c.source);
  }
}

TEST(PngWriter, AFailedOrEmptyWriterGivesNoBytes) {
  EXPECT_TRUE(PngWriter::encode(QImage()).isEmpty());
  // A width of zero fails on construction, before any row is offered.
  PngWriter none(0);
  EXPECT_TRUE(none.failed());
  EXPECT_TRUE(none.finish().isEmpty());
  // The width is valid here but no row is added, and an image without rows gives no bytes either.
  PngWriter nothing(4);
  EXPECT_TRUE(nothing.finish().isEmpty());
  // A row narrower than the picture is refused, not read past its end.
  PngWriter narrow(8);
  // Offers a row of 4 pixels to a writer that expects 8. The failure sticks, so finish() gives
  // nothing afterwards.
  narrow.addRow(pattern(4, 1), 0);
  EXPECT_TRUE(narrow.failed());
  EXPECT_TRUE(narrow.finish().isEmpty());
}

// Captures of a 10-pixel-wide view, `screen` rows tall, at the given tops.
struct Stitch {
  const char* what;
  int planned;
  int screen;
  QList<int> tops;
  QList<bool> usable;
  int height;  // of the file
};

// Builds the expected picture by plain pixel copying next to the stitched one, then compares the
// two after a round trip through the decoder.
TEST(StitchedPicture, LaysCapturesAtTheirRowsDrawsOverlapsOverAndCutsToTheLowestCoveredRow) {
  const Stitch cases[] = {
      {"shorter than a screen", 40, 40, {0}, {true}, 40},
      {"three whole screens", 120, 40, {0, 40, 80}, {true, true, true}, 120},
      {"a tail that overlaps", 100, 40, {0, 40, 60}, {true, true, true}, 100},
      {"an unusable middle capture leaves white", 120, 40, {0, 40, 80}, {true, false, true}, 120},
      {"an unusable last capture is cut off", 120, 40, {0, 40, 80}, {true, true, false}, 80},
      {"a capture taller than planned is cut", 30, 40, {0}, {true}, 30},
  };
  // Captures come at the screen's ratio; they are laid pixel for pixel.
  for (const qreal ratio : {1.0, 2.0})
    for (const Stitch& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at ratio " + std::to_string(ratio));
      StitchedPicture picture(c.planned);
      QImage expected(10, c.height, QImage::Format_RGB32);
      // Rows that no usable capture reaches stay white, such as 40 to 79 when the middle capture
      // is skipped.
      expected.fill(Qt::white);
      for (qsizetype i = 0; i < c.tops.size(); ++i) {
        // The first row that the next capture can still change, or the planned height after the
        // last one. With tops 0, 40 and 60, the second capture covers 40 to 79, but only its rows
        // from 60 on are still open to being drawn over.
        const int next = i + 1 < c.tops.size() ? c.tops[i + 1] : picture.plannedHeight();
        // A different seed per capture gives overlapping rows different colors, so the comparison
        // shows which capture ended on top.
        QImage capture = pattern(10, c.screen, int(i) * 50 + 1);
        // This only tags the image: it keeps its 10 pixels of width, though a painter that honours
        // the ratio would draw it at half size for 2.0.
        capture.setDevicePixelRatio(ratio);
        if (c.usable[i]) {
          ASSERT_TRUE(picture.add(capture, c.tops[i], next));
          // Stops at the height of the file, which cuts a capture of 40 rows to 30 when only 30
          // were planned. Later captures overwrite earlier ones here just as they must in the
          // picture.
          for (int y = 0; y < c.screen && c.tops[i] + y < c.height; ++y)
            for (int x = 0; x < 10; ++x) expected.setPixel(x, c.tops[i] + y, capture.pixel(x, y));
        } else {
          picture.skip(next);
        }
        // Only what a later capture may still cover is held.
        EXPECT_LE(picture.heldRows(), c.screen);
      }
      const std::optional<QByteArray> file = picture.finish();
      ASSERT_TRUE(file.has_value());
      const Decoded d = decode(*file);
      ASSERT_TRUE(d.ok) << d.why;
      // With the last of three captures unusable the lowest covered row is 79, so the file has 80
      // rows and not the planned 120.
      EXPECT_EQ(int(d.height), c.height);
      EXPECT_EQ(d.image.convertToFormat(QImage::Format_RGB32), expected);
    }
}

TEST(StitchedPicture, WithoutAnyUsableCaptureThereIsNoPicture) {
  StitchedPicture picture(80);
  // A null image passed to add() covers nothing, so together with the skip below the picture has
  // no content. The result is then an empty optional, not 80 white rows.
  picture.add(QImage(), 0, 40);
  picture.skip(80);
  EXPECT_FALSE(picture.finish().has_value());
}

}  // namespace
}  // namespace maralen
