/*
 * Shows one image file over a whole window, with zoom, pan and reset. open puts an ImageRoute on
 * the window and a viewer inside it; the route's animation drives both the black veil and the
 * picture's opacity, and closeRequested runs it backwards until the route deletes itself together
 * with the viewer. The file is decoded on a worker while the viewer is already up. Wheel, drag and
 * pinch change transformation_ through setTransformation, which stops a running reset, and
 * interactionEnded then decides whether the picture eases back to its whole view.
 */
#include "widgets/segments/full_screen_image_viewer.h"

#include "documents/text_style.h"
#include "storage/worker_job.h"
#include "theme/fixed_colors.h"
#include "utils/async.h"
#include "utils/bounded_image.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>
#include <functional>

namespace maralen {

const QString FullScreenImageViewer::kErrorText = QStringLiteral("Суретті көрсетуде қателік");
const QString FullScreenImageViewer::kResetTip = QStringLiteral("Бастапқы өлшемге қайтару");
const QString FullScreenImageViewer::kPinchHint = QStringLiteral("Шымшу арқылы өлшемін өзгертіңіз");

namespace {

// Sets both the row the buttons are centred in and the shade painted behind them, so the two stay
// in line.
constexpr int kBarHeight = 56;
constexpr int kHintAreaHeight = 64;
// Alpha comes first: 0xB3 is 179 of 255, about 70 percent.
constexpr QRgb kWhite70 = 0xB3FFFFFF;

// The platform's ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
QEasingCurve easeInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // Two control points, then the end point; Qt expects a custom curve to end at (1, 1).
  curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  return curve;
}

// Icons drawn in white at their nominal size, so that no icon font is needed.
QIcon drawnIcon(int size, const std::function<void(QPainter&, qreal)>& draw) {
  // Twice the pixels at a ratio of 2 keep the icon sharp on dense screens while drawing still uses
  // nominal units: a 28 px icon has 56 pixels a side. The ratio must be set before the painter
  // starts.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2.0);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(fixed_colors::onPicture(), size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  draw(painter, qreal(size));
  return QIcon(pixmap);
}

QIcon closeIcon() {
  return drawnIcon(28, [](QPainter& p, qreal s) {
    const qreal m = s * 0.25;
    p.drawLine(QPointF(m, m), QPointF(s - m, s - m));
    p.drawLine(QPointF(s - m, m), QPointF(m, s - m));
  });
}

// Four corners pointing outwards: back to the whole picture.
QIcon resetIcon() {
  return drawnIcon(24, [](QPainter& p, qreal s) {
    // At 24 px the arms run from 3.6 to 9.6 and from 14.4 to 20.4, so each corner has arms 6 long.
    const qreal a = s * 0.15;
    const qreal b = s * 0.40;
    const qreal c = s - a;
    const qreal d = s - b;
    p.drawPolyline(QPolygonF({QPointF(a, b), QPointF(a, a), QPointF(b, a)}));
    p.drawPolyline(QPolygonF({QPointF(d, a), QPointF(c, a), QPointF(c, b)}));
    p.drawPolyline(QPolygonF({QPointF(c, d), QPointF(c, c), QPointF(d, c)}));
    p.drawPolyline(QPolygonF({QPointF(b, c), QPointF(a, c), QPointF(a, d)}));
  });
}

QToolButton* barButton(QWidget* parent, const QString& name, const QIcon& icon, int iconSize) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(icon);
  button->setIconSize(QSize(iconSize, iconSize));
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  // Leaves the keyboard focus with the viewer after a click, so that Escape still reaches its
  // keyPressEvent.
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 8px; }"));
  button->setFixedSize(iconSize + 20, iconSize + 20);
  return button;
}

ToteText* whiteText(QWidget* parent, const QString& name, const QString& text, double size) {
  auto* label = new ToteText(text, parent);
  label->setObjectName(name);
  TextStyle style;
  style.color = kWhite70;
  style.fontSize = size;
  label->setTextStyle(style);
  label->setTextAlignment(Qt::AlignHCenter);
  // Drags, taps and wheel turns over the text go through to the viewer.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The page route the viewer is shown in: a translucent layer over the whole
// window with the black barrier, fading in and out.
class ImageRoute final : public QWidget {
 public:
  explicit ImageRoute(QWidget* window) : QWidget(window), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("fullScreenImageRoute"));
    // The route paints only a translucent veil, so the window beneath has to stay visible.
    setAttribute(Qt::WA_NoSystemBackground);
    animation_->setObjectName(QStringLiteral("routeAnimation"));
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(FullScreenImageViewer::kRouteDurationMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(animation_, &QAbstractAnimation::finished, this, [this] {
      // The signal comes at the end of both directions, and only the backward run ends the route.
      // Deletion is deferred because the animation that is sending the signal is a child of the
      // route.
      if (animation_->direction() == QAbstractAnimation::Backward) deleteLater();
    });
    setGeometry(window->rect());
    // A child widget does not follow its window's size by itself; the filter passes each resize
    // on.
    window->installEventFilter(this);
  }

  QVariantAnimation* animation() const { return animation_; }

  // The viewer must have been built with this route's animation, or its picture would not fade
  // with the veil. The route is shown and raised before the viewer takes the focus, so that Escape
  // works from the start.
  void push(FullScreenImageViewer* viewer) {
    viewer->setParent(this);
    viewer->setGeometry(rect());
    viewer_ = viewer;
    connect(viewer, &FullScreenImageViewer::closeRequested, this, &ImageRoute::pop);
    show();
    raise();
    viewer->show();
    viewer->setFocus();
    animation_->setDirection(QAbstractAnimation::Forward);
    animation_->start();
  }

  // A second request during the fade-out is ignored. While the route is still fading in, turning
  // the direction round is enough: closed at 0.4, it fades from 0.4 back to 0. A finished
  // animation has to be started again from its end.
  void pop() {
    if (popping_) return;
    popping_ = true;
    // From here on clicks reach the window below, even though the route is still fading.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_->setDirection(QAbstractAnimation::Backward);
    if (animation_->state() != QAbstractAnimation::Running) {
      animation_->setCurrentTime(animation_->duration());
      animation_->start();
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      if (viewer_) viewer_->setGeometry(rect());
    }
    // The event is only observed, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const double t = animation_->currentValue().toDouble();
    // The veil stops at 87 percent black: the alpha is 222 at the end and 111 halfway.
    painter.fillRect(rect(), fixed_colors::withAlpha(fixed_colors::kPictureVeil, qRound(255 * 0.87 * t)));
  }

 private:
  QVariantAnimation* animation_;
  QPointer<FullScreenImageViewer> viewer_;
  bool popping_ = false;
};

// Parameters are taken by value, as the coroutine outlives the call that starts it. The viewer is
// held by QPointer because it may be closed and deleted while the file is being decoded.
QCoro::Task<void> decodeFor(QPointer<FullScreenImageViewer> viewer, QString path,
                            std::function<void(FullScreenImageViewer*, QImage)> apply) {
  QImage image;
  try {
    // The job captures the path alone, so no widget is touched from the worker.
    std::function<QImage()> job = [path] { return decodeImageFileBounded(path); };
    QCoro::Task<QImage> decode = runOnWorker<QImage>(nullptr, std::move(job));
    image = co_await decode;
  } catch (...) {
    // An exception ends like an undecodable file, with a null image, so the viewer has one failure
    // case to handle.
    image = QImage();
  }
  // Must be tested after the wait; when the viewer is gone the result is dropped.
  if (viewer) apply(viewer.data(), std::move(image));
}

}  // namespace

// The animation may be null: the picture is then drawn at full opacity and close() closes this
// widget directly.
FullScreenImageViewer::FullScreenImageViewer(QString imagePath, QVariantAnimation* animation, QWidget* parent)
    : QWidget(parent), imagePath_(std::move(imagePath)), routeAnimation_(animation) {
  setObjectName(QStringLiteral("FullScreenImageViewer"));
  setFocusPolicy(Qt::StrongFocus);

  resetAnimation_ = new QVariantAnimation(this);
  resetAnimation_->setObjectName(QStringLiteral("resetZoomAnimation"));
  resetAnimation_->setStartValue(0.0);
  resetAnimation_->setEndValue(1.0);
  resetAnimation_->setDuration(kResetDurationMs);
  resetAnimation_->setEasingCurve(easeInOut());
  connect(resetAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    // Calls applyTransformation, because setTransformation would stop this very animation at its
    // first step.
    applyTransformation(interpolate(resetFrom_, QTransform(), value.toDouble()));
  });

  closeButton_ = barButton(this, QStringLiteral("closeButton"), closeIcon(), 28);
  connect(closeButton_, &QToolButton::clicked, this, &FullScreenImageViewer::close);
  resetButton_ = barButton(this, QStringLiteral("resetZoomButton"), resetIcon(), 24);
  resetButton_->setToolTip(ToteTextTransformer::transform(kResetTip));
  connect(resetButton_, &QToolButton::clicked, this, &FullScreenImageViewer::resetZoom);
  hint_ = whiteText(this, QStringLiteral("pinchHint"), kPinchHint, 14);
  hint_->setTextDirection(std::nullopt);

  // update has several overloads, and qOverload<> picks the one without arguments.
  if (routeAnimation_) connect(routeAnimation_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  // Comes last because a failed decode calls layoutChildren, which needs both buttons and the
  // hint.
  startDecoding();
}

FullScreenImageViewer::~FullScreenImageViewer() = default;

// Returns null when there is no widget to take a window from. The window owns the route and the
// route owns the viewer, so the returned pointer dangles once the closing fade has finished;
// callers that keep it need a QPointer.
FullScreenImageViewer* FullScreenImageViewer::open(QWidget* over, const QString& imagePath) {
  QWidget* window = over ? over->window() : nullptr;
  if (!window) return nullptr;
  auto* route = new ImageRoute(window);
  auto* viewer = new FullScreenImageViewer(imagePath, route->animation(), route);
  route->push(viewer);
  return viewer;
}

void FullScreenImageViewer::startDecoding() {
  spawn(decodeFor(QPointer<FullScreenImageViewer>(this), imagePath_,
                  [](FullScreenImageViewer* self, QImage image) {
                    self->picture_ = std::move(image);
                    self->decoded_ = true;
                    // The error text is created on the first failure and then kept; layoutChildren
                    // tests for it.
                    if (self->picture_.isNull() && !self->errorText_) {
                      self->errorText_ = whiteText(self, QStringLiteral("imageError"), kErrorText, 16);
                      // A child added to a parent that is already visible stays hidden until it is
                      // shown.
                      self->errorText_->show();
                      self->layoutChildren();
                    }
                    self->update();
                    // Sent last, so that listeners find the picture, the flag and the error text
                    // already settled.
                    emit self->decodedChanged();
                  }),
        QStringLiteral("FullScreenImageViewer.decode"));
}

// The way in for user input: it takes over from a running reset, which would otherwise overwrite
// the new matrix at its next step.
void FullScreenImageViewer::setTransformation(const QTransform& matrix) {
  resetAnimation_->stop();
  applyTransformation(matrix);
}

void FullScreenImageViewer::applyTransformation(const QTransform& matrix) {
  transformation_ = matrix;
  update();
}

void FullScreenImageViewer::interactionEnded() {
  if (snapsBack(transformation_)) resetZoom();
}

void FullScreenImageViewer::resetZoom() {
  resetAnimation_->stop();
  // Must be set before the time goes back to 0, since that can send a value at once and a stale
  // start would make the picture jump. Calling this during a reset starts again from wherever the
  // picture is.
  resetFrom_ = transformation_;
  resetAnimation_->setCurrentTime(0);
  resetAnimation_->start();
}

void FullScreenImageViewer::close() {
  if (routeAnimation_)
    emit closeRequested();
  else
    QWidget::close();
}

// The two rows are where the x and y unit vectors end up, so their lengths are the scales along
// each axis. A plain zoom of 2.5 gives 2.5, and moving the picture changes nothing.
double FullScreenImageViewer::maxScaleOnAxis(const QTransform& m) {
  return std::max(std::hypot(m.m11(), m.m12()), std::hypot(m.m21(), m.m22()));
}

// Works on both sides of 1, so a slightly shrunk picture snaps back just as a slightly enlarged
// one does.
bool FullScreenImageViewer::snapsBack(const QTransform& matrix) {
  return std::abs(maxScaleOnAxis(matrix) - 1.0) < kSnapBackDistance;
}

QTransform FullScreenImageViewer::zoomedAbout(const QTransform& matrix, QPointF focal, double factor) {
  const double scale = maxScaleOnAxis(matrix);
  // Written as !(x > 0) so that NaN is rejected too. A pinch reporting -1 or less gives such a
  // factor, and the matrix then stays as it is.
  if (!(factor > 0) || !std::isfinite(factor) || !(scale > 0)) return matrix;
  // The limit applies to the resulting scale, not to the factor: at scale 2, a factor of 3 under a
  // limit of 4 is applied as 2. The focal point stays put; with the focus at 100, a point at 150
  // moves to 200.
  const double wanted = std::clamp(scale * factor, kMinScale, kMaxScale);
  const double applied = wanted / scale;
  // Screen point p goes to focal + (p - focal) * applied.
  return matrix * QTransform::fromTranslate(-focal.x(), -focal.y()) * QTransform::fromScale(applied, applied) *
         QTransform::fromTranslate(focal.x(), focal.y());
}

// Expects a matrix of scale and translation only. For a view 400 wide at scale 2, the offset is
// held between -400 and 0, so the scaled view still covers the real one. At scale 0.5 the offset
// is fixed at 100, which centres it.
QTransform FullScreenImageViewer::clampedToView(const QTransform& m, QSizeF view) {
  const double s = maxScaleOnAxis(m);
  const auto clampAxis = [s](double t, double extent) {
    const double room = extent * (1.0 - s);  // negative when zoomed in
    // The test on s also keeps the clamp's bounds in order, as room is zero or negative from scale
    // 1 upwards.
    return s >= 1.0 ? std::clamp(t, room, 0.0) : room / 2.0;
  };
  return QTransform(m.m11(), m.m12(), m.m21(), m.m22(), clampAxis(m.dx(), view.width()),
                    clampAxis(m.dy(), view.height()));
}

// Mixing element by element suits matrices of scale and translation: halfway from scale 3 to 1 is
// 2. A t of 0 gives a, and 1 gives b.
QTransform FullScreenImageViewer::interpolate(const QTransform& a, const QTransform& b, double t) {
  const auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return QTransform(mix(a.m11(), b.m11()), mix(a.m12(), b.m12()), mix(a.m21(), b.m21()), mix(a.m22(), b.m22()),
                    mix(a.dx(), b.dx()), mix(a.dy(), b.dy()));
}

// A 1000 x 500 picture in a 400 x 400 view becomes 400 x 200 at y 100. Small pictures are enlarged
// to fit as well. An empty picture or view gives a null rectangle.
QRectF FullScreenImageViewer::containRect(QSizeF picture, QSizeF view) {
  if (picture.isEmpty() || view.isEmpty()) return QRectF();
  const QSizeF fitted = picture.scaled(view, Qt::KeepAspectRatio);
  return QRectF(QPointF((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted);
}

void FullScreenImageViewer::layoutChildren() {
  closeButton_->move(8, (kBarHeight - closeButton_->height()) / 2);
  resetButton_->move(width() - resetButton_->width() - 8, (kBarHeight - resetButton_->height()) / 2);
  const int hintHeight = hint_->heightForWidth(width() - 32);
  hint_->setGeometry(16, height() - 16 - hintHeight, width() - 32, hintHeight);
  if (errorText_) {
    const int textHeight = errorText_->heightForWidth(width() - 32);
    // The error icon ends 24 px below the middle, which leaves 16 px between it and the text.
    errorText_->setGeometry(16, height() / 2 + 40, width() - 32, textHeight);
  }
}

void FullScreenImageViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutChildren();
}

void FullScreenImageViewer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  const double fade = routeAnimation_ ? routeAnimation_->currentValue().toDouble() : 1.0;
  if (!picture_.isNull()) {
    painter.save();
    painter.setOpacity(fade);
    // Applies to the picture alone; after the restore, the shades are drawn in plain view
    // coordinates and stay put while the picture moves.
    painter.setTransform(transformation_);
    painter.drawImage(containRect(QSizeF(picture_.size()), QSizeF(size())), picture_);
    // A null picture before decoding has finished only means waiting, so no error is drawn yet.
    painter.restore();
  } else if (decoded_) {
    // The error-outline icon, 64 px, above the error text.
    const QRectF icon(width() / 2.0 - 32, height() / 2.0 - 40, 64, 64);
    painter.setPen(QPen(fixed_colors::onPicture(), 5));
    painter.drawEllipse(icon.adjusted(5, 5, -5, -5));
    painter.drawLine(QPointF(icon.center().x(), icon.top() + 18), QPointF(icon.center().x(), icon.top() + 36));
    // The 5 px pen turns this single point into the dot of the exclamation mark.
    painter.drawPoint(QPointF(icon.center().x(), icon.top() + 45));
  }
  QLinearGradient top(0, 0, 0, kBarHeight);
  top.setColorAt(0, QColor::fromRgba(fixed_colors::kViewerBarShade));
  top.setColorAt(1, Qt::transparent);
  painter.fillRect(QRect(0, 0, width(), kBarHeight), top);
  // Runs upwards from the bottom edge, so the shade is darkest at the very bottom.
  QLinearGradient bottom(0, height(), 0, height() - kHintAreaHeight);
  bottom.setColorAt(0, QColor::fromRgba(fixed_colors::kViewerBarShade));
  bottom.setColorAt(1, Qt::transparent);
  painter.fillRect(QRect(0, height() - kHintAreaHeight, width(), kHintAreaHeight), bottom);
}

void FullScreenImageViewer::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch is 120 units. Two notches zoom by 1.25 squared, about 1.56, and a notch
  // back divides by 1.25, so equal turns both ways cancel out within the limits.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) {
    setTransformation(
        clampedToView(zoomedAbout(transformation_, event->position(), std::pow(1.25, steps)), QSizeF(size())));
    // A wheel sends no release event, so a pause of kWheelGestureGapMs stands for the end of the
    // gesture.
    wheelEnd_.start(kWheelGestureGapMs, [this] { interactionEnded(); });
  }
  // Accepted even without a vertical step, so that nothing behind the viewer scrolls.
  event->accept();
}

void FullScreenImageViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragFrom_ = event->position();
  dragged_ = false;
  event->accept();
}

void FullScreenImageViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return QWidget::mouseMoveEvent(event);
  const QPointF delta = event->position() - *dragFrom_;
  // Below the drag distance the start point stays where it is, so slow movement adds up and a
  // shaky tap still counts as a tap.
  if (!dragged_ && delta.manhattanLength() < QApplication::startDragDistance()) return;
  dragged_ = true;
  dragFrom_ = event->position();
  // Multiplied on the right, the shift is in view pixels, and the picture follows the pointer at
  // any zoom.
  setTransformation(clampedToView(transformation_ * QTransform::fromTranslate(delta.x(), delta.y()), QSizeF(size())));
}

void FullScreenImageViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragFrom_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragFrom_.reset();
  // The end of a drag may snap the picture back but never closes the viewer.
  if (dragged_) {
    interactionEnded();
    return;
  }
  // A tap beside the picture lands on the barrier behind the page.
  const QRectF shown =
      transformation_.mapRect(picture_.isNull() ? QRectF() : containRect(QSizeF(picture_.size()), QSizeF(size())));
  // With no picture, while decoding or after a failure, the rectangle is empty and a tap anywhere
  // closes the viewer.
  if (!shown.contains(event->position())) close();
}

void FullScreenImageViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Touchpad pinches arrive as native gestures. Each step reports a change relative to the current
// zoom, so 0.05 becomes a factor of 1.05, and the end of the gesture runs the same snap-back check
// as a drag.
bool FullScreenImageViewer::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      setTransformation(
          clampedToView(zoomedAbout(transformation_, gesture->position(), 1.0 + gesture->value()), QSizeF(size())));
      return true;
    }
    if (gesture->gestureType() == Qt::EndNativeGesture) {
      interactionEnded();
      return true;
    }
  }
  return QWidget::event(event);
}

}  // namespace maralen
