#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace maralen {

// What a picture from outside may cost before it is refused: its encoded
// bytes, its sides and pixels, and the memory Qt may allocate decoding it.
struct ImageLimits {
  qint64 maxBytes = 16 * 1024 * 1024;
  int maxDimension = 8192;
  qint64 maxPixels = 32'000'000;
  int allocationLimitMb = 128;
};

// Decodes the first picture in `bytes`, whatever format Qt reads, with EXIF
// orientation applied. The sides are checked from the header before the
// pixels are decoded, so a small file that claims a huge picture costs
// nothing. Raises FormatError for bytes over the limit, a picture too large
// or bytes that are not a picture.
QImage decodeImageBounded(const QByteArray& bytes, const ImageLimits& limits = {});
// The same for a file; reads at most one byte more than the limit.
QImage decodeImageFileBounded(const QString& path, const ImageLimits& limits = {});
// The same, no wider than `maxWidth` as shown (after EXIF orientation), with
// the aspect ratio kept; a narrower picture keeps its size. Readers that can
// (JPEG) decode straight at that size, so full-size pixels are never held.
// `maxWidth` of 0 or less means no bound.
QImage decodeImageBoundedToWidth(const QByteArray& bytes, int maxWidth, const ImageLimits& limits = {});

}  // namespace maralen
