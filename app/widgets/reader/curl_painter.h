#pragma once

#include "theme/reader_colors.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace maralen {

// Draws one frame of a turning page: the sheet rolled over a cylinder whose
// axis is the fold line, as a textured 33 x 53 mesh with shading per vertex,
// and around it a cast shadow, a highlight on the roll, the shadow of the
// flipped edge, the next page's print faintly mirrored on the back, a crease
// shade and the paper's thickness edge. The page beneath is the caller's.
//
// Positions are logical pixels, origin top left. Progress runs from 0 (the
// sheet lies flat) to 2 (the sheet has gone).
class CurlPainter {
 public:
  struct Inputs {
    QImage frontImage;  // the turning sheet, at pixelRatio pixels per logical pixel
    QImage backImage;   // print seen through the back, any resolution; may be null
    double progress = 0;
    double angle = 0;  // tilt of the fold, radians
    bool rightToLeft = false;
    QColor paperColor = Qt::white;
    QColor shadowColor = QColor::fromRgba(ReaderColors::kCurlShadow);
    double pixelRatio = 1;
  };

  // The roll of one frame.
  struct Geometry {
    double progress = 0;  // clamped
    double ease = 0;
    QPointF u;          // across the fold, towards the free edge
    QPointF v;          // along the fold
    double extent = 0;  // L: the page's extent along u
    double maxAlong = 0;
    double radius = 0;
    double fold = 0;  // x0: the fold line's place along u
  };

  static constexpr int kRows = 33;
  static constexpr int kColumns = 53;
  // Shadow effects switch off at or below this alpha.
  static constexpr double kShadowAlphaOff = 0.001;

  CurlPainter();
  explicit CurlPainter(Inputs inputs);

  const Inputs& inputs() const { return in_; }
  // Whether anything differs from `previous`: the images by identity, the
  // rest by value.
  bool shouldRepaint(const CurlPainter& previous) const;

  static Geometry geometry(const Inputs& inputs, QSizeF size);

  // Draws the frame into `painter` over (0, 0, size). The painter's device
  // pixel ratio sets the resolution of the mesh. `scratch`, when given,
  // keeps the mesh buffer between frames.
  void paint(QPainter& painter, QSizeF size, QImage* scratch = nullptr) const;

  // WCAG relative luminance, 0 to 1.
  static double luminance(const QColor& color);

 private:
  Inputs in_;
};

}  // namespace maralen
