#pragma once

#include "utils/clock.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <optional>

class QToolButton;
class QVariantAnimation;

namespace maralen {

class ToteText;

// A book picture over the whole window: zoom (wheel, pinch) and pan (drag),
// a close button, a button that animates back to the initial view, and a
// hint at the bottom. A zoom that ends within 0.1 of the initial size snaps
// back, so an accidental pinch or a pan at normal size leaves the picture
// centred, while a real zoom stays.
//
// The file is decoded off the UI thread within the picture limits; a file
// that cannot be decoded shows an error in place of the picture.
class FullScreenImageViewer : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMinScale = 0.5;
  static constexpr double kMaxScale = 5.0;
  static constexpr double kSnapBackDistance = 0.1;
  static constexpr int kResetDurationMs = 200;
  static constexpr int kRouteDurationMs = 300;
  // Wheel steps closer together than this belong to one zoom.
  static constexpr qint64 kWheelGestureGapMs = 250;
  static const QString kErrorText;  // "Суретті көрсетуде қателік"
  static const QString kResetTip;   // "Бастапқы өлшемге қайтару"
  static const QString kPinchHint;  // "Шымшу арқылы өлшемін өзгертіңіз"

  // `animation` is the route's (0 to 1); the picture fades with it. Null
  // shows the picture at once.
  FullScreenImageViewer(QString imagePath, QVariantAnimation* animation, QWidget* parent = nullptr);
  ~FullScreenImageViewer() override;

  // Opens the viewer over `over`'s window: a black barrier at 87 % that
  // closes it when tapped, both fading in over 300 ms and out again when
  // closed. Answers the viewer, or null without a window.
  static FullScreenImageViewer* open(QWidget* over, const QString& imagePath);

  const QString& imagePath() const { return imagePath_; }
  // Whether decoding has ended, and how.
  bool isDecoded() const { return decoded_; }
  bool hasDecodeError() const { return decoded_ && picture_.isNull(); }

  // The zoom-and-pan matrix, from the picture's place at the initial view to
  // the screen.
  const QTransform& transformation() const { return transformation_; }
  void setTransformation(const QTransform& matrix);
  // What happens when a pinch, a wheel zoom or a pan ends.
  void interactionEnded();
  // Animates the matrix back to the identity; a later reset takes over.
  void resetZoom();
  // Pops the route (fading out); a viewer opened without one just closes.
  void close();

  // The largest scale factor of either axis.
  static double maxScaleOnAxis(const QTransform& matrix);
  static bool snapsBack(const QTransform& matrix);
  // `matrix` scaled by `factor` about `focal` (screen coordinates), with the
  // overall scale kept within the limits.
  static QTransform zoomedAbout(const QTransform& matrix, QPointF focal, double factor);
  // The translation kept so that a zoomed picture still covers the view and
  // a shrunken one stays centred.
  static QTransform clampedToView(const QTransform& matrix, QSizeF view);
  static QTransform interpolate(const QTransform& from, const QTransform& to, double t);
  // Where a picture of `picture` size is drawn in a view of `view` size at
  // the initial view: contain fit, centred.
  static QRectF containRect(QSizeF picture, QSizeF view);

 signals:
  void decodedChanged();
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void startDecoding();
  void layoutChildren();
  void applyTransformation(const QTransform& matrix);

  QString imagePath_;
  QPointer<QVariantAnimation> routeAnimation_;
  QImage picture_;
  bool decoded_ = false;
  QTransform transformation_;
  QVariantAnimation* resetAnimation_ = nullptr;
  QTransform resetFrom_;
  QToolButton* closeButton_ = nullptr;
  QToolButton* resetButton_ = nullptr;
  ToteText* hint_ = nullptr;
  ToteText* errorText_ = nullptr;
  std::optional<QPointF> dragFrom_;
  bool dragged_ = false;
  SingleShotTimer wheelEnd_;
};

}  // namespace maralen
