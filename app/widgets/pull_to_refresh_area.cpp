/*
 * Turns a pull past the top of a scroll area into a refresh request and draws the indicator that
 * follows it. Drag and wheel input both end in setPull, which bounds the distance and has
 * placeIndicator move, show or hide the indicator. At the threshold the gesture only emits
 * refreshPulled; the indicator turns from setRefreshing(true) until setRefreshing(false). The
 * wrapper gives each content its own gesture, passes its signal on, and keeps the refresh state
 * and indicator look so that they outlast a change of content.
 */
#include "widgets/pull_to_refresh_area.h"

#include "theme/list_tokens.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace maralen {

PullRefreshIndicator::PullRefreshIndicator(QWidget* parent)
    : QWidget(parent), spin_(new QVariantAnimation(this)), color_(ListTokens::indicatorArc()) {
  setObjectName(QStringLiteral("ListRefreshIndicator"));
  // The indicator lies over the content, so presses on it must go through to what is beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The 8 px beyond the disc leave room for the shadow, whose widest ring spans 1 to 47 across and
  // 1.5 to 47.5 down in the 48 px square.
  resize(kSide + 8, kSide + 8);
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(900);
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  hide();
}

void PullRefreshIndicator::setColor(const QColor& color) {
  color_ = color;
  update();
}

void PullRefreshIndicator::setStroke(double width) {
  stroke_ = width;
  update();
}

// Called on each step of a pull and on resizes, so a running spin is left alone: starting it again
// would throw the arc back to its first angle.
void PullRefreshIndicator::setState(double fraction, bool spinning) {
  fraction_ = qBound(0.0, fraction, 1.0);
  if (spinning && spin_->state() != QAbstractAnimation::Running) spin_->start();
  if (!spinning) spin_->stop();
  spinning_ = spinning;
  update();
}

void PullRefreshIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(4, 3, kSide, kSide);
  for (int i = 3; i >= 1; --i) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ListTokens::indicatorShadow());
    painter.drawEllipse(disc.adjusted(-i, -i + 1.5, i, i + 1.5));
  }
  painter.setBrush(ListTokens::indicatorDisc());
  painter.drawEllipse(disc);
  const QRectF ring = disc.adjusted(10, 10, -10, -10);
  QColor ink = color_;
  // The arc gains ink as the pull grows: opacity is 0.45 at the start, 0.725 halfway and 1 at the
  // threshold.
  if (!spinning_) ink.setAlphaF(0.45 + 0.55 * fraction_);
  painter.setPen(QPen(ink, stroke_, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, with 90 at the top and negative spans running
  // clockwise. Turning, a 270 degree arc moves its start clockwise; pulled, the arc grows from the
  // top, 150 degrees at half a pull and 300 at a full one.
  if (spinning_) {
    const double angle = spin_->currentValue().toDouble();
    painter.drawArc(ring, int(std::lround((90 - angle) * 16)), -270 * 16);
  } else {
    painter.drawArc(ring, 90 * 16, -int(std::lround(fraction_ * 300 * 16)));
  }
}

// --- The gesture -------------------------------------------------------------

PullToRefreshGesture::PullToRefreshGesture(QAbstractScrollArea* area, Feed feed)
    : QObject(area), area_(area), indicator_(new PullRefreshIndicator(area->viewport())) {
  // The children of an area are made and dropped as it likes: watching at
  // the application's door sees them all, whichever was pressed.
  if (feed == Feed::WatchArea) qApp->installEventFilter(this);
}

PullToRefreshGesture::~PullToRefreshGesture() {
  // Does nothing for a gesture fed by its owner, which never installed the filter.
  qApp->removeEventFilter(this);
}

bool PullToRefreshGesture::atTop() const {
  return area_ && area_->verticalScrollBar()->value() == area_->verticalScrollBar()->minimum();
}

// Scroll bars sit outside the viewport, so dragging one is not taken for a pull.
bool PullToRefreshGesture::inArea(QObject* object) const {
  if (!area_ || !object || !object->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(object);
  return widget == area_->viewport() || area_->viewport()->isAncestorOf(widget);
}

// Away from the top pressAt_ stays empty, which makes move and release answer false until another
// press.
void PullToRefreshGesture::press(const QPoint& global) {
  dragging_ = false;
  pressAt_.reset();
  if (atTop()) pressAt_ = global;
}

void PullToRefreshGesture::forgetPress() {
  dragging_ = false;
  pressAt_.reset();
}

bool PullToRefreshGesture::move(const QPoint& global) {
  if (!pressAt_) return false;
  const int dy = global.y() - pressAt_->y();
  // Small jitters stay a click. Once the drag has begun this test no longer applies, so moving
  // back near the press point shrinks the pull instead of freezing it.
  if (!dragging_ && std::abs(dy) < QApplication::startDragDistance()) return false;
  dragging_ = true;
  // The pull lags behind the pointer, as a stretched list would.
  setPull(dy > 0 ? dy * 0.6 : 0);
  return true;
}

bool PullToRefreshGesture::release() {
  pressAt_.reset();
  if (!std::exchange(dragging_, false)) return false;
  // Read before setPull(0) clears the distance. The signal goes out last, so a slot that calls
  // setRefreshing finds the pull already at rest.
  const bool far = pull_ >= kPullThreshold;
  setPull(0);
  if (far) emit refreshPulled();
  return true;
}

bool PullToRefreshGesture::wheel(QWheelEvent* event) {
  // A touchpad's pixels are used as they are; a usual wheel notch of 120 counts as 40 px. After
  // the 0.6 lag that is 24 px of pull, so three notches in quick succession reach the threshold of
  // 72.
  const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 3.0;
  // Scrolling down, or being away from the top, ends the pull and leaves the turn to the area. An
  // event with no movement is kept only while a pull or a spent motion is still open, so that its
  // end can be seen below.
  if (!atTop() || delta < 0 || (delta == 0 && pull_ == 0 && !wheelSpent_)) {
    if (pull_ > 0) setPull(0);
    wheelSpent_ = false;
    wheelSettle_.cancel();
    return false;
  }
  event->accept();
  const QPointer<PullToRefreshGesture> self(this);
  wheelSettle_.start(kWheelPullSettleMs, [self] {
    if (!self) return;
    self->wheelSpent_ = false;
    self->setPull(0);
  });
  // The device reports the end of the motion, so the pull springs back now instead of waiting for
  // the timer.
  if (event->phase() == Qt::ScrollEnd) {
    wheelSpent_ = false;
    wheelSettle_.cancel();
    setPull(0);
    return true;
  }
  // The rest of a motion that has already asked is swallowed, yet each of its events has set the
  // settle timer above, so a long swipe asks once.
  if (wheelSpent_) return true;
  setPull(pull_ + delta * 0.6);
  if (pull_ >= kPullThreshold) {
    wheelSpent_ = true;
    setPull(0);
    emit refreshPulled();
  }
  return true;
}

void PullToRefreshGesture::setRefreshing(bool refreshing) {
  if (refreshing_ == refreshing) return;
  refreshing_ = refreshing;
  placeIndicator();
}

void PullToRefreshGesture::setPull(double distance) {
  // A drag of 300 px would give 180 and is held at 120. The room above the threshold lets the
  // pointer come back a little without losing the refresh.
  pull_ = qBound(0.0, distance, double(kMaxPull));
  placeIndicator();
}

void PullToRefreshGesture::placeIndicator() {
  if (!area_) return;
  const bool shown = refreshing_ || pull_ > 0;
  indicator_->setVisible(shown);
  if (!shown) {
    indicator_->setState(0, false);
    return;
  }
  // It slides in from above the area and rests 16 px below its top.
  const double travel = refreshing_ ? kPullThreshold : std::min(pull_, double(kPullThreshold));
  const int side = indicator_->width();
  // With the indicator 48 px wide, top runs from -48 at no pull through -16 at 36 to 16 at 72; a
  // longer pull moves it no further.
  const int top = int(std::lround(-side + travel * (side + 16) / kPullThreshold));
  indicator_->move((area_->viewport()->width() - side) / 2, top);
  indicator_->setState(pull_ / kPullThreshold, refreshing_);
  indicator_->raise();
}

bool PullToRefreshGesture::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a fast pair arrives as a double click and may start a pull as well.
    case QEvent::MouseButtonDblClick: {
      if (!inArea(watched)) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      press(mouse->globalPosition().toPoint());
      pressedWidget_ = static_cast<QWidget*>(watched);
      // The press still goes to its widget, since it may yet turn out to be a click.
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!pressAt_ || !(mouse->buttons() & Qt::LeftButton) || !inArea(watched)) return false;
      if (!move(mouse->globalPosition().toPoint())) return false;
      // The pressed button lets go: this press ends as a pull.
      if (auto* button = qobject_cast<QAbstractButton*>(pressedWidget_.data())) button->setDown(false);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !(pressAt_ || dragging_) || !inArea(watched)) return false;
      const bool dragged = release();
      if (dragged) {
        if (auto* button = qobject_cast<QAbstractButton*>(pressedWidget_.data())) button->setDown(false);
      }
      pressedWidget_.clear();
      // A drag's release is kept from the widget, while a plain click passes on untouched.
      return dragged;
    }
    case QEvent::Wheel:
      // A turn no child took reaches the viewport, where the area would
      // scroll.
      if (!area_ || watched != area_->viewport()) return false;
      return wheel(static_cast<QWheelEvent*>(event));
    // The viewport can change width while the wrapper does not, as when a scroll bar appears, and
    // the indicator has to be centred again.
    case QEvent::Resize:
      if (area_ && watched == area_->viewport()) placeIndicator();
      return false;
    case QEvent::ChildAdded:
      // A content set later must not cover the indicator.
      if (area_ && watched == area_->viewport() && indicator_->isVisible()) indicator_->raise();
      return false;
    default: return false;
  }
}

// --- The wrapper -------------------------------------------------------------

PullToRefreshArea::PullToRefreshArea(QAbstractScrollArea* content, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PullToRefreshArea"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // A click on a part that takes no focus itself can then focus the wrapper, which lets F5 work
  // there.
  setFocusPolicy(Qt::ClickFocus);
  if (content) setContent(content);
}

PullToRefreshArea::~PullToRefreshArea() = default;

void PullToRefreshArea::setContent(QAbstractScrollArea* content) {
  if (content == content_) return;
  if (content_) {
    layout()->removeWidget(content_);
    // Deleted later, as the call may come from the content's own event or signal. Its gesture is
    // its child and goes with it.
    content_->deleteLater();
    content_->hide();
  }
  content_ = content;
  gesture_ = nullptr;
  if (!content) return;
  layout()->addWidget(content);
  content->show();
  gesture_ = new PullToRefreshGesture(content, PullToRefreshGesture::Feed::WatchArea);
  // A new gesture starts with the default look and at rest, so the values kept here are applied
  // again; a refresh under way goes on turning over the new content.
  if (color_) gesture_->indicator()->setColor(*color_);
  if (stroke_) gesture_->indicator()->setStroke(*stroke_);
  gesture_->setRefreshing(refreshing_);
  connect(gesture_, &PullToRefreshGesture::refreshPulled, this, &PullToRefreshArea::refreshPulled);
}

void PullToRefreshArea::setRefreshing(bool refreshing) {
  // Kept even without content, for setContent to hand on.
  refreshing_ = refreshing;
  if (gesture_) gesture_->setRefreshing(refreshing);
}

double PullToRefreshArea::pullDistance() const {
  return gesture_ ? gesture_->pullDistance() : 0;
}

PullRefreshIndicator* PullToRefreshArea::indicator() const {
  return gesture_ ? gesture_->indicator() : nullptr;
}

void PullToRefreshArea::setIndicatorColor(const QColor& color) {
  color_ = color;
  if (gesture_) gesture_->indicator()->setColor(color);
}

void PullToRefreshArea::setIndicatorStroke(double width) {
  stroke_ = width;
  if (gesture_) gesture_->indicator()->setStroke(width);
}

// The keypad flag is ignored, but F5 with Shift, Ctrl or Alt is no refresh and goes on to the base
// class.
void PullToRefreshArea::keyPressEvent(QKeyEvent* event) {
  // F5 reaches here from any child that has no use for it.
  if (event->key() == Qt::Key_F5 && !(event->modifiers() & ~Qt::KeypadModifier)) {
    event->accept();
    emit refreshPulled();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PullToRefreshArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (gesture_) gesture_->placeIndicator();
}

}  // namespace maralen
