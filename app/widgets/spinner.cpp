#include "widgets/spinner.h"

#include "platform/reduced_motion.h"
#include "theme/app_theme.h"
#include "utils/clock.h"

#include <QPainter>

#include <cmath>

namespace maralen {

Spinner::Spinner(QWidget* parent) : Spinner(pageLook(), parent) {}

Spinner::Spinner(Look look, QWidget* parent) : QWidget(parent), look_(look), timer_(new PeriodicTimer(this)) {
  setObjectName(QStringLiteral("Spinner"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(sizeHint());
  connect(timer_, &PeriodicTimer::tick, this, &Spinner::step);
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

void Spinner::setRunning(bool running) {
  setVisible(running);
}

bool Spinner::isTurning() const {
  return timer_->isActive();
}

QSize Spinner::sizeHint() const {
  const int side = int(std::ceil(look_.diameter + look_.stroke));
  return {side, side};
}

void Spinner::step() {
  elapsedMs_ = (elapsedMs_ + kFrameMs) % kTurnMs;
  angle_ = 360.0 * qreal(elapsedMs_) / qreal(kTurnMs);
  update();
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reduced motion keeps the arc where it stands.
  if (!ReducedMotion::enabled()) timer_->start(kFrameMs);
}

void Spinner::hideEvent(QHideEvent* event) {
  timer_->stop();
  QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal d = look_.diameter;
  const qreal inset = look_.stroke / 2;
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
