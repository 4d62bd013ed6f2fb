// Pictures from outside on any bytes: a refusal is a format error and
// nothing else, bytes over the limit are always refused, an accepted picture
// keeps within the limits, decoding is repeatable, and a picture re-encoded
// as PNG is accepted again with the same pixels.
//
// Input: the bytes of a picture in any format Qt reads.
#include "utils/bounded_image.h"
#include "fuzz_support.h"
#include "utils/app_error.h"

#include <QBuffer>
#include <QImage>

#include <exception>
#include <optional>
#include <string>

using namespace maralen;

namespace {

// Small, so that the fuzzer reaches the edges quickly.
ImageLimits fuzzLimits() {
  ImageLimits limits;
  limits.maxBytes = 4096;
  limits.maxDimension = 512;
  limits.maxPixels = 100'000;
  limits.allocationLimitMb = 16;
  return limits;
}

std::string sizeOf(const QImage& image) {
  return std::to_string(image.width()) + " x " + std::to_string(image.height()) + ", format " +
         std::to_string(int(image.format()));
}

// The picture, or nullopt when it was refused with a format error.
std::optional<QImage> decode(const QByteArray& bytes, const ImageLimits& limits, const char* what) {
  try {
    return decodeImageBounded(bytes, limits);
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a refusal is a format error",
               std::string(what) + " raised: " + error.what() + "\nbytes " + std::to_string(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ImageLimits limits = fuzzLimits();
  const QByteArray bytes = fuzz::bytesOf(data, size);
  const std::optional<QImage> image = decode(bytes, limits, "the input");
  if (bytes.size() > limits.maxBytes) FUZZ_CHECK(!image, "bytes over the limit were accepted");
  if (!image) return 0;

  FUZZ_CHECK(!image->isNull() && image->width() > 0 && image->height() > 0, "an empty picture was accepted");
  FUZZ_CHECK(image->width() <= limits.maxDimension && image->height() <= limits.maxDimension &&
                 qint64(image->width()) * image->height() <= limits.maxPixels,
             "a picture over the limits was accepted: " + sizeOf(*image));

  const std::optional<QImage> again = decode(bytes, limits, "the input again");
  FUZZ_CHECK(again && *again == *image, "the same bytes decoded differently: " + sizeOf(*image));

  const QImage plain = image->convertToFormat(QImage::Format_ARGB32);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  FUZZ_CHECK(plain.save(&buffer, "PNG"), "an accepted picture cannot be written as PNG: " + sizeOf(*image));
  ImageLimits roomy = limits;
  roomy.maxBytes = qMax<qint64>(limits.maxBytes, png.size());
  const std::optional<QImage> reread = decode(png, roomy, "the PNG copy");
  FUZZ_CHECK(reread, "the PNG copy of an accepted picture was refused: " + sizeOf(*image));
  FUZZ_CHECK(reread->convertToFormat(QImage::Format_ARGB32) == plain,
             "the PNG copy has other pixels: " + sizeOf(*image) + " against " + sizeOf(*reread));
  return 0;
}
