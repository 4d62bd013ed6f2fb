#include "utils/stitched_picture.h"

#include <QPainter>

#include <algorithm>

namespace maralen {

StitchedPicture::StitchedPicture(int plannedHeight) : planned_(std::max(1, plannedHeight)) {}

bool StitchedPicture::add(const QImage& capture, int top, int nextTop) {
  if (capture.isNull() || capture.width() <= 0) {
    skip(nextTop);
    return true;
  }
  if (!writer_) writer_.emplace(capture.width());
  // Rows already written are final; a capture reaching above them is
  // clipped there.
  const int bottom = std::min(planned_, top + capture.height());
  if (bottom > std::max(top, written_)) {
    const int held = written_ + band_.height();
    if (bottom > held) {
      // The band grows to the capture's bottom; what it held stays.
      QImage grown(writer_->width(), bottom - written_, QImage::Format_RGB32);
      if (grown.isNull()) return false;
      grown.fill(Qt::white);
      if (!band_.isNull()) {
        QPainter copy(&grown);
        copy.drawImage(0, 0, band_);
      }
      band_ = std::move(grown);
    }
    // Pixel for pixel, whatever the capture's ratio: with both rectangles
    // given nothing is scaled, and the capture is not copied.
    const int first = std::max(top, written_);
    const int width = std::min(capture.width(), band_.width());
    QPainter painter(&band_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRect(0, first - written_, width, bottom - first), capture,
                      QRect(0, first - top, width, bottom - first));
    painter.end();
    lowest_ = std::max(lowest_, bottom);
  }
  writeUpTo(std::min(nextTop, lowest_));
  return true;
}

void StitchedPicture::skip(int nextTop) {
  writeUpTo(std::min(nextTop, lowest_));
}

void StitchedPicture::writeUpTo(int row) {
  if (!writer_ || row <= written_) return;
  const int fromBand = std::min(row - written_, band_.height());
  for (int y = 0; y < fromBand; ++y) writer_->addRow(band_, y);
  writer_->addWhiteRows(row - written_ - fromBand);
  if (fromBand >= band_.height()) {
    band_ = QImage();
  } else {
    band_ = band_.copy(0, fromBand, band_.width(), band_.height() - fromBand);
  }
  written_ = row;
}

std::optional<QByteArray> StitchedPicture::finish() {
  if (!writer_ || lowest_ <= 0) return std::nullopt;
  writeUpTo(lowest_);
  QByteArray bytes = writer_->finish();
  if (bytes.isEmpty()) return std::nullopt;
  return bytes;
}

}  // namespace maralen
