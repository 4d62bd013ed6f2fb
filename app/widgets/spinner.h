#pragma once

#include "widgets/glass_backdrop_source.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace maralen {

// The one turning arc of the application: a page loading, a splash, a
// button at work. It turns while shown and stands still when the user asked
// for reduced motion. Its ring, `diameter` across the outside of the stroke,
// is drawn in the middle of whatever box it is given; alone it asks for the
// ring with half a stroke around it. It turns on the toolkit's animation
// clock, never on the application's Clock, so a test's virtual clock only
// holds the timers of the work it drives.
class Spinner final : public QWidget, public GlassBackdropSource {
  Q_OBJECT
 public:
  struct Look {
    qreal diameter = 36;
    qreal stroke = 4;
    // How much of the ring the arc covers.
    int sweepDegrees = 270;
    // A faint full ring under the arc.
    bool track = false;
  };
  // One turn takes this long.
  static constexpr int kTurnMs = 1'000;

  // The splash's: a short arc over a faint ring.
  static Look splashLook() { return {32, 4, 100, true}; }
  // A page loading.
  static Look pageLook() { return {36, 4, 270, false}; }
  // Inside a button or an icon.
  static Look smallLook() { return {20, 2, 270, false}; }

  explicit Spinner(QWidget* parent = nullptr);
  explicit Spinner(Look look, QWidget* parent = nullptr);

  const Look& look() const { return look_; }
  void setLook(Look look);
  // None: the current theme's progress colour.
  void setColor(std::optional<QColor> color);
  QColor color() const;

  // Shows and turns, or hides.
  void setRunning(bool running);
  // Turning now (shown, and motion is not reduced).
  bool isTurning() const;
  // The arc's start, in degrees clockwise from three o'clock.
  qreal angle() const { return angle_; }

  QSize sizeHint() const override;
  void paintForGlass(QPainter& painter, const QRect& area) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void paintRing(QPainter& painter) const;

  Look look_;
  std::optional<QColor> color_;
  QVariantAnimation* turn_;
  qreal angle_ = 0;
};

}  // namespace maralen
