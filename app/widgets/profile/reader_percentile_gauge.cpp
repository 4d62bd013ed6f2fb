/*
 * Draws a percentile as a ring that fills around a disc with an icon, a number and a caption.
 * setValue() stores the percentage and starts the animation, whose ticks write shown_ and ask for
 * a repaint; paintEvent() then hands shown_ to paintFrame(). The number, the caption and the track
 * colour depend on value_ and not on the animated fraction, so they take their final form at once
 * while the arc still grows.
 */
#include "widgets/profile/reader_percentile_gauge.h"

#include "controllers/profile/profile_screen_state.h"
#include "controllers/settings_controller.h"
#include "theme/profile_colors.h"
#include "widgets/material_glyph.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace maralen {

namespace pp = profile_paint;

ReaderPercentileGauge::ReaderPercentileGauge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ReaderPercentileGauge"));
  setFixedSize(kSize, kSize);
  animation_.setDuration(kFillMs);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  animation_.setStartValue(0.0);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    shown_ = v.toDouble();
    update();
  });
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, qOverload<>(&QWidget::update));
}

void ReaderPercentileGauge::setValue(std::optional<double> percent) {
  // value_ starts out empty, so without hasValueSet_ a first call with no value would count as
  // unchanged.
  if (hasValueSet_ && percent == value_) return;
  hasValueSet_ = true;
  value_ = percent;
  animation_.stop();
  shown_ = 0;
  if (value_) {
    // 73.5 becomes 0.735 of the ring, and 120 is held at 1. A target of 0 starts no animation,
    // since shown_ is already there.
    const double target = std::clamp(*value_ / 100.0, 0.0, 1.0);
    animation_.setEndValue(target);
    if (target > 0) animation_.start();
  }
  update();
}

QString ReaderPercentileGauge::valueText() const {
  return value_ ? ProfileScreenState::formatPercentileValue(*value_) : QStringLiteral("--");
}

QString ReaderPercentileGauge::captionText() const {
  return value_ ? QStringLiteral("алдасыз") : QStringLiteral("Есептелуде");
}

void ReaderPercentileGauge::paintFrame(QPainter& painter, double fraction) const {
  painter.setRenderHint(QPainter::Antialiasing);
  // The stroke straddles its path, so an inset of 5.5 px keeps its outer edge inside the widget.
  // The ring's inner edge then lies 11 px in and the disc begins at 16, which leaves a 5 px gap.
  const QRectF ring = QRectF(0, 0, kSize, kSize).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
  painter.setBrush(Qt::NoBrush);
  QPen track(QColor::fromRgb(value_ ? profile_colors::kGaugeTrack : profile_colors::kGaugeEmpty), kStroke,
             Qt::SolidLine, Qt::RoundCap);
  painter.setPen(track);
  painter.drawEllipse(ring);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise when positive: a fraction of
  // 0.25 gives a span of -1440, a quarter turn clockwise.
  if (value_ && fraction > 0) {
    QPen fill(QColor::fromRgb(profile_colors::kGaugeFill), kStroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(fill);
    // From the top, clockwise.
    painter.drawArc(ring, 90 * 16, -int(std::round(fraction * 360 * 16)));
  }
  const QRectF disc((kSize - kDisc) / 2.0, (kSize - kDisc) / 2.0, kDisc, kDisc);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgb(profile_colors::kGaugeDisc));
  painter.drawEllipse(disc);
  const QColor white(Qt::white);
  material_glyphs::paint(painter, MaterialGlyph::MenuBook, QRectF(disc.center().x() - 14, disc.top() + 22, 28, 28), 26,
                         white);
  painter.setPen(white);
  painter.setFont(pp::font(34, QFont::Bold));
  painter.drawText(QRectF(disc.left(), disc.top() + 50, disc.width(), 50), Qt::AlignCenter, valueText());
  painter.setFont(pp::font(13, QFont::DemiBold));
  painter.setPen(pp::withAlpha(white, 0.85));
  painter.drawText(QRectF(disc.left() + 8, disc.top() + 100, disc.width() - 16, 24), Qt::AlignCenter,
                   ToteTextTransformer::transform(captionText()));
}

void ReaderPercentileGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintFrame(painter, shown_);
}

}  // namespace maralen
