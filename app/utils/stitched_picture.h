#pragma once

#include "utils/png_writer.h"

#include <QByteArray>
#include <QImage>

#include <optional>

namespace maralen {

// A tall picture made of captures laid at growing top rows, written out as
// PNG while they come: rows above the next capture's top are final and go
// to the encoder, so only the rows a later capture may still cover are
// held (one capture and its overlap). A later capture is drawn over the
// rows it shares with an earlier one; rows no capture covered stay white.
// The width is the first drawn capture's; the height is cut to the lowest
// row a capture covered, within the planned height.
class StitchedPicture {
 public:
  explicit StitchedPicture(int plannedHeight);

  int plannedHeight() const { return planned_; }
  // 0 until a capture was drawn.
  int width() const { return writer_ ? writer_->width() : 0; }
  int lowestCovered() const { return lowest_; }
  // The rows held now.
  int heldRows() const { return band_.height(); }

  // Draws `capture` with its top at row `top`, then writes out every row
  // above `nextTop` (the next capture's top; the planned height after the
  // last). False when the rows to hold cannot be allocated.
  bool add(const QImage& capture, int top, int nextTop);
  // A capture that could not be used: rows above `nextTop` are written out.
  void skip(int nextTop);
  // The PNG; none when no capture was drawn or encoding failed.
  std::optional<QByteArray> finish();

 private:
  void writeUpTo(int row);

  int planned_;
  int lowest_ = 0;
  // Rows written so far; the held band starts there.
  int written_ = 0;
  QImage band_;
  std::optional<PngWriter> writer_;
};

}  // namespace maralen
