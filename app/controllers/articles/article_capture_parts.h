#pragma once

#include <QImage>
#include <QList>

#include <functional>
#include <map>

namespace maralen {

// Puts the viewport captures of a scrolled page together part by part, so a
// page of any length never lives in memory as one picture: captures arrive
// top to bottom (each at a row at or below the one before), each part is a
// white canvas of at most `partRows` rows, and a part is handed out as soon
// as no later capture can reach it. The last part ends at the lowest row a
// capture filled.
class CapturePartAssembler {
 public:
  // `partRows` is asked once, with the width of the first capture.
  CapturePartAssembler(std::function<int(int width)> partRows, int canvasHeight);

  // Draws `capture` at `row`; false when a part's canvas could not be
  // allocated (the assembler has then failed for good).
  bool add(const QImage& capture, int row);
  // The finished parts, top first, that no later capture can reach; there
  // is always a part after them.
  QList<QImage> takeCompleted();
  // Every part still held, the last cut at the filled height.
  QList<QImage> finish();

  bool started() const { return width_ > 0; }
  bool failed() const { return failed_; }
  int width() const { return width_; }
  int filled() const { return filled_; }
  int canvasHeight() const { return canvasHeight_; }
  int partRows() const { return rows_; }
  // Parts handed out so far.
  int partsOut() const { return partsOut_; }
  // The most rows held at once, for the benchmark's bound.
  qint64 peakRowsHeld() const { return peakRowsHeld_; }

 private:
  QImage* part(int index);

  std::function<int(int)> partRowsFor_;
  int canvasHeight_;
  int rows_ = 0;
  int width_ = 0;
  int filled_ = 0;
  int lastTop_ = 0;
  int partsOut_ = 0;
  bool failed_ = false;
  qint64 peakRowsHeld_ = 0;
  std::map<int, QImage> parts_;
};

}  // namespace maralen
