/*
 * Turns encoded picture bytes into a QImage within the caller's limits, raising FormatError
 * otherwise. The file entry reads the bytes and the entry without a width bound passes 0; both end
 * in decodeImageBoundedToWidth, which checks the byte count before decode checks the sides and
 * scales.
 */
#include "utils/bounded_image.h"

#include "utils/app_error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace maralen {
namespace {

void checkSize(const QSize& size, const ImageLimits& limits) {
  if (size.width() > limits.maxDimension || size.height() > limits.maxDimension ||
      qint64(size.width()) * qint64(size.height()) > limits.maxPixels)
    throw FormatError(QStringLiteral("the picture is too large (%1 x %2)").arg(size.width()).arg(size.height()));
}

QImage decode(QIODevice& device, const ImageLimits& limits, int maxWidth = 0) {
  QImageReader reader(&device);
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(limits.allocationLimitMb);
  reader.setAutoTransform(true);
  const QSize announced = reader.size();
  if (announced.isValid()) checkSize(announced, limits);
  if (maxWidth > 0 && announced.isValid()) {
    // The scaled size is in stored orientation; a quarter turn shows the
    // stored height as the width.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    // Stored 4000 x 3000 with a quarter turn shows 3000 wide; for a maxWidth of 1000 the factor is
    // 1/3, the stored size becomes 1333 x 1000, and the turn shows it 1000 wide.
    const int shownWidth = turned ? announced.height() : announced.width();
    if (shownWidth > maxWidth) {
      const double factor = double(maxWidth) / shownWidth;
      // A very flat picture could round to a height of 0, so each side keeps at least 1.
      reader.setScaledSize(
          QSize(qMax(1, qRound(announced.width() * factor)), qMax(1, qRound(announced.height() * factor))));
    }
  }
  QImage image;
  if (!reader.read(&image) || image.isNull())
    throw FormatError(QStringLiteral("not a picture: %1").arg(reader.errorString()));
  // The header may have announced no size, so the decoded picture is measured too.
  checkSize(image.size(), limits);
  // A reader that could not tell its size beforehand is scaled afterwards.
  if (maxWidth > 0 && image.width() > maxWidth) image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
  return image;
}

}  // namespace

QImage decodeImageBounded(const QByteArray& bytes, const ImageLimits& limits) {
  return decodeImageBoundedToWidth(bytes, 0, limits);
}

QImage decodeImageFileBounded(const QString& path, const ImageLimits& limits) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw FormatError(QStringLiteral("cannot read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
  // The one extra byte makes an oversized file fail the byte check instead of being decoded cut
  // short.
  const QByteArray bytes = file.read(limits.maxBytes + 1);
  return decodeImageBounded(bytes, limits);
}

QImage decodeImageBoundedToWidth(const QByteArray& bytes, int maxWidth, const ImageLimits& limits) {
  if (bytes.size() > limits.maxBytes)
    throw FormatError(QStringLiteral("the picture has more than %1 bytes").arg(limits.maxBytes));
  if (bytes.isEmpty()) throw FormatError(QStringLiteral("not a picture: no bytes"));
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return decode(buffer, limits, maxWidth);
}

}  // namespace maralen
