/*
 * Draws a tab switch as one picture that fades and slides over a plain ground. The caller takes a
 * snapshot, hands it over with a direction and ground, then moves the progress from 0 to 1. Two
 * pixmaps change roles between switches, so a large buffer can be reused.
 */
#include "screens/root/home_tab_transition.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>

namespace maralen {

HomeTabTransition::HomeTabTransition(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HomeTabTransition"));
  // Promises Qt that every pixel gets painted, which the ground fill in paintEvent keeps.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

QPixmap HomeTabTransition::snapshot(QWidget* view, QPixmap into) {
  if (!view || view->size().isEmpty()) return {};
  const qreal ratio = view->devicePixelRatioF();
  const QSize size = view->size() * ratio;
  // A picture of a whole tab is megabytes: fresh memory for it is first
  // touched page by page.
  QPixmap picture =
      into.size() == size && into.devicePixelRatio() == ratio && into.isDetached() ? std::move(into) : QPixmap(size);
  picture.setDevicePixelRatio(ratio);
  // Reused memory still holds an older picture, so it is wiped before the view is rendered.
  picture.fill(Qt::transparent);
  view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

void HomeTabTransition::prepareSpare(QSize size, qreal ratio) {
  const QSize pixels = size * ratio;
  if (pixels.isEmpty() || (spare_.size() == pixels && spare_.devicePixelRatio() == ratio)) return;
  QPixmap picture(pixels);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  spare_ = std::move(picture);
}

void HomeTabTransition::setSnapshot(QPixmap to, qreal direction, QColor ground) {
  // The outgoing picture replaces the spare, so a caller wanting the old spare takes it
  // beforehand.
  spare_ = std::exchange(to_, std::move(to));
  direction_ = direction;
  ground_ = ground;
  update();
}

void HomeTabTransition::clear() {
  spare_ = std::exchange(to_, QPixmap());
}

void HomeTabTransition::setProgress(qreal progress) {
  progress_ = std::clamp<qreal>(progress, 0, 1);
  update();
}

qreal HomeTabTransition::opacityAt(qreal progress) {
  return kStartOpacity + (1 - kStartOpacity) * std::clamp<qreal>(progress, 0, 1);
}

qreal HomeTabTransition::slideAt(qreal progress, qreal direction) {
  const qreal eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp<qreal>(progress, 0, 1));
  // At width 1000 and direction 1 the offset starts at 12 pixels; at half progress the curve gives
  // 0.875, leaving 1.5.
  return kSlideFraction * direction * (1 - eased);
}

void HomeTabTransition::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ground_);
  if (to_.isNull()) return;
  p.setOpacity(opacityAt(progress_));
  // Not mirrored for right-to-left: the direction already says the side.
  p.drawPixmap(QPointF(slideAt(progress_, direction_) * width(), 0), to_);
}

}  // namespace maralen
