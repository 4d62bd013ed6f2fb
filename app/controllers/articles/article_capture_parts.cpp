/*
 * Paints page captures onto strips keyed by strip index. The first non-null capture fixes the
 * width and the strip height, and add() never lets lastTop_ fall, so takeCompleted() can compare
 * it with each strip's lower edge. Call add() and takeCompleted() in turn, then finish() to empty
 * the map.
 */
#include "controllers/articles/article_capture_parts.h"

#include <QPainter>

#include <algorithm>

namespace maralen {

CapturePartAssembler::CapturePartAssembler(std::function<int(int)> partRows, int canvasHeight)
    : partRowsFor_(std::move(partRows)), canvasHeight_(std::max(1, canvasHeight)) {}

QImage* CapturePartAssembler::part(int index) {
  auto it = parts_.find(index);
  if (it != parts_.end()) return &it->second;
  const int top = index * rows_;
  // With rows_ 1000 and canvasHeight_ 2500, index 2 gets 500 rows; index 3 would get -500 and so
  // has no canvas.
  const int height = std::min(rows_, canvasHeight_ - top);
  if (height <= 0) return nullptr;
  QImage canvas(width_, height, QImage::Format_RGB32);
  // A failed allocation gives a null image, not an exception.
  if (canvas.isNull()) return nullptr;
  canvas.fill(Qt::white);
  it = parts_.emplace(index, std::move(canvas)).first;
  qint64 held = 0;
  for (const auto& [_, image] : parts_) held += image.height();
  peakRowsHeld_ = std::max(peakRowsHeld_, held);
  return &it->second;
}

bool CapturePartAssembler::add(const QImage& capture, int row) {
  if (failed_) return false;
  if (capture.isNull()) return true;
  if (!started()) {
    width_ = capture.width();
    rows_ = std::max(1, partRowsFor_(width_));
  }
  // Strips above lastTop_ may already be handed out, so an earlier row is moved down to it.
  row = std::max(row, lastTop_);
  lastTop_ = row;
  const int bottom = std::min(canvasHeight_, row + capture.height());
  if (bottom <= row) return true;
  for (int index = row / rows_; index * rows_ < bottom; ++index) {
    QImage* canvas = part(index);
    if (!canvas) {
      failed_ = true;
      parts_.clear();
      return false;
    }
    QPainter painter(canvas);
    // A capture crossing an edge is drawn into both strips: with rows_ 1000, row 900 is y 900 in
    // strip 0 and y -100 in strip 1.
    painter.drawImage(QPoint(0, row - index * rows_), capture);
  }
  filled_ = std::max(filled_, bottom);
  return true;
}

QList<QImage> CapturePartAssembler::takeCompleted() {
  QList<QImage> out;
  if (!started()) return out;
  while (!parts_.empty()) {
    const auto first = parts_.begin();
    if ((first->first + 1) * rows_ > lastTop_) break;
    out << std::move(first->second);
    parts_.erase(first);
    ++partsOut_;
  }
  return out;
}

QList<QImage> CapturePartAssembler::finish() {
  QList<QImage> out;
  for (auto& [index, image] : parts_) {
    const int height = std::min(image.height(), filled_ - index * rows_);
    if (height <= 0) continue;
    out << (height == image.height() ? std::move(image) : image.copy(0, 0, image.width(), height));
    ++partsOut_;
  }
  parts_.clear();
  return out;
}

}  // namespace maralen
