/*
 * Draws a rounded button with its own shadow and shows either a label or a turning arc on it.
 * lookFor() derives the colours from the enabled state at each paint, so no look is cached. Busy
 * is separate state: setBusy() starts or stops a timer, timerEvent() advances the angle, and
 * paintEvent() draws the arc in place of the label. Being busy does not change whether the button
 * is enabled.
 */
#include "widgets/sign_in/gradient_button.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace maralen {

GradientButton::Look GradientButton::lookFor(bool enabled) {
  Look look;
  look.fill = QLinearGradient(0, 0, 1, 1);
  // The gradient's points are fractions of the painted shape, so it runs from corner to corner at
  // any button size.
  look.fill.setCoordinateMode(QGradient::ObjectBoundingMode);
  if (enabled) {
    look.fill.setColorAt(0, QColor::fromRgba(0xFF2F654B));
    look.fill.setColorAt(1, QColor::fromRgba(0xFF3B715C));
    look.border = AppColors::withOpacity(0xFFFFFFFF, 0.18);
    look.shadow = true;
    look.text = Qt::white;
  } else {
    look.fill.setColorAt(0, QColor::fromRgba(0xFFE3E9E1));
    look.fill.setColorAt(1, QColor::fromRgba(0xFFBDCCBF));
    look.border = Qt::transparent;
    look.shadow = false;
    look.text = QColor::fromRgba(0xFF65786B);
  }
  return look;
}

GradientButton::GradientButton(const QString& label, int height, QWidget* parent)
    : QAbstractButton(parent), label_(label), height_(height) {
  setObjectName(QStringLiteral("GradientButton"));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // With a height of 56 the widget is 76 tall: the face fills the top 56 and the shadow falls into
  // the 20 below.
  setFixedHeight(height_ + kShadowRoom);
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &GradientButton::refresh);
  refresh();
}

void GradientButton::setLabel(const QString& label) {
  label_ = label;
  refresh();
}

// No geometry update is needed here, because the size hint does not depend on the text.
void GradientButton::refresh() {
  shown_ = ToteTextTransformer::transform(label_);
  setText(shown_);
  setLayoutDirection(ToteTextTransformer::containsToteScript(shown_) ? Qt::RightToLeft : Qt::LeftToRight);
  update();
}

void GradientButton::setBusy(bool busy) {
  // Without this check a second call with true would start another timer and lose the id of the
  // first, which could then no longer be stopped.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy_)
    spinnerTimer_ = startTimer(16);
  else if (spinnerTimer_)
    killTimer(std::exchange(spinnerTimer_, 0));
  update();
}

void GradientButton::timerEvent(QTimerEvent* event) {
  // QAbstractButton runs timers of its own, so other ids must be passed on.
  if (event->timerId() != spinnerTimer_) return QAbstractButton::timerEvent(event);
  // Eight degrees every 16 ms make a full turn in 45 steps, about 720 ms; 352 wraps to 0.
  spinnerAngle_ = (spinnerAngle_ + 8) % 360;
  update();
}

QSize GradientButton::sizeHint() const {
  return QSize(240, height_ + kShadowRoom);
}

void GradientButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Look look = lookFor(isEnabled());
  const QRectF box(0, 0, width(), height_);
  // Painted first so that the face covers the part of the shadow that lies under it.
  if (look.shadow)
    AppPanel::paintShadows(painter, box, kCornerRadius,
                           {BoxShadow{AppColors::primaryShadow(), QPointF(0, 22 / 2.6), 22}});
  QPainterPath shape;
  shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
  painter.fillPath(shape, look.fill);
  if (isDown()) painter.fillPath(shape, AppColors::withOpacity(0xFFFFFFFF, 0.12));
  if (look.border.alpha() > 0) {
    painter.setPen(QPen(look.border, 1));
    painter.drawPath(shape);
  }
  if (busy_) {
    // Centred on the face, not the widget: at a height of 56 the centre is 28 down, not 38.
    const QRectF ring(box.center() - QPointF(10, 10), QSizeF(20, 20));
    painter.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs anticlockwise in sixteenths of a degree, so negating the growing angle
    // turns the arc clockwise.
    painter.drawArc(ring, -spinnerAngle_ * 16, 270 * 16);
    return;
  }
  QFont font(AppTheme::kazakhTextFontFamily());
  font.setPixelSize(16);
  font.setWeight(QFont::Bold);
  painter.setFont(font);
  painter.setPen(look.text);
  painter.drawText(box, Qt::AlignCenter, shown_);
}

}  // namespace maralen
