/*
 * Draws an arc whose start angle is driven by an endlessly looping animation. Visibility is the
 * switch: setRunning() only shows or hides the widget, and the show and hide events start and stop
 * the animation. Each animation value is stored in angle_ and triggers a repaint. Normal painting
 * and painting for glass share paintRing(), so both show the same angle.
 */
#include "widgets/spinner.h"

#include "platform/reduced_motion.h"
#include "theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace maralen {

Spinner::Spinner(QWidget* parent) : Spinner(pageLook(), parent) {}

Spinner::Spinner(Look look, QWidget* parent) : QWidget(parent), look_(look), turn_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("Spinner"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(sizeHint());
  turn_->setStartValue(0.0);
  turn_->setEndValue(360.0);
  turn_->setDuration(kTurnMs);
  // Minus one loops for ever; 360 and 0 are the same position, so the restart is seamless.
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    angle_ = value.toReal();
    update();
  });
}

void Spinner::setLook(Look look) {
  look_ = look;
  updateGeometry();
  update();
}

void Spinner::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

QColor Spinner::color() const {
  return color_.value_or(AppTheme::current().components.progress);
}

// Under a hidden parent no show event arrives yet, so turning begins once the parent is shown.
void Spinner::setRunning(bool running) {
  setVisible(running);
}

bool Spinner::isTurning() const {
  return turn_->state() == QAbstractAnimation::Running;
}

QSize Spinner::sizeHint() const {
  // The page look needs 36 + 4 = 40 pixels; rounding up keeps a fractional size from being
  // clipped.
  const int side = int(std::ceil(look_.diameter + look_.stroke));
  return {side, side};
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reduced motion keeps the arc where it stands.
  if (!ReducedMotion::enabled()) turn_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
  turn_->stop();
  QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRing(painter);
}

// The painter belongs to the caller, so the pen and render hint that paintRing() changes are put
// back.
void Spinner::paintForGlass(QPainter& painter, const QRect&) {
  painter.save();
  paintRing(painter);
  painter.restore();
}

void Spinner::paintRing(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal d = look_.diameter;
  const qreal inset = look_.stroke / 2;
  // A pen straddles its path, so the ring is inset by half a stroke. In a 40 pixel box, diameter
  // 36 and stroke 4 give a path from 4 to 36 and ink from 2 to 38.
  const QRectF ring = QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d).adjusted(inset, inset, -inset, -inset);
  const QColor ink = color();
  if (look_.track) {
    QColor faint = ink;
    faint.setAlpha(40);
    painter.setPen(QPen(faint, look_.stroke));
    painter.drawEllipse(ring);
  }
  QPen arc(ink, look_.stroke);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  // Qt counts angles anticlockwise in sixteenths of a degree.
  painter.drawArc(ring, int(-angle_ * 16), look_.sweepDegrees * 16);
}

}  // namespace maralen
