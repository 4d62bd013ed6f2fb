/*
 * Turns the pages of a book by drag, tap, key or accessibility action, showing the moving sheet as
 * a curl drawn from pictures of the pages. Input becomes a horizontal and a vertical offset;
 * sync() translates these and the direction into a curl for the layer, or shows the live page when
 * nothing turns. On release animateTo() moves the offsets to their target, and handleAnimDone()
 * then changes the index and reports it. While idle, prepareStep() draws pictures of the nearby
 * pages in small steps, and a paint inside such a page discards its picture. Changes to the turn
 * state show after the next sync().
 */
#include "widgets/reader/book_page_turn_view.h"

#include "platform/reduced_motion.h"
#include "services/page_turn_sound_service.h"
#include "utils/async.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

constexpr double kDragSlop = 6;
constexpr qint64 kVelocityWindowMs = 100;
constexpr double kMaxVelocity = 8000;
constexpr qint64 kFrameMs = 16;

double sign(double x) {
  return x > 0 ? 1 : x < 0 ? -1 : 0;
}

QEasingCurve cubic(QPointF c1, QPointF c2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
  return curve;
}

QString pageText(int number, int count) {
  return QStringLiteral("%1 / %2").arg(number).arg(count);
}

// The view's accessibility node: the page number as its value, and
// increase and decrease to turn.
class PageTurnAccessible final : public QAccessibleWidget {
 public:
  explicit PageTurnAccessible(BookPageTurnView* view) : QAccessibleWidget(view, QAccessible::Pane) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return view()->accessibleValue();
    return QAccessibleWidget::text(kind);
  }
  QStringList actionNames() const override {
    QStringList names;
    if (view()->currentIndex() < view()->pageCount() - 1) names << increaseAction();
    if (view()->currentIndex() > 0) names << decreaseAction();
    return names;
  }
  QString localizedActionDescription(const QString& name) const override {
    // The value that the action leads to.
    if (name == increaseAction()) return pageText(view()->currentIndex() + 2, view()->pageCount());
    if (name == decreaseAction()) return pageText(view()->currentIndex(), view()->pageCount());
    return QAccessibleWidget::localizedActionDescription(name);
  }
  void doAction(const QString& name) override {
    if (name == increaseAction())
      view()->increase();
    else if (name == decreaseAction())
      view()->decrease();
    else
      QAccessibleWidget::doAction(name);
  }

 private:
  BookPageTurnView* view() const { return static_cast<BookPageTurnView*>(widget()); }
};

// Qt asks installed factories in turn with a class name. Returning null for other classes lets the
// search go on.
QAccessibleInterface* accessibleFor(const QString& key, QObject* object) {
  if (key == QLatin1String(BookPageTurnView::staticMetaObject.className()))
    if (auto* view = qobject_cast<BookPageTurnView*>(object)) return new PageTurnAccessible(view);
  return nullptr;
}

}  // namespace

// Runs from 0 to 1 over a duration on the current clock, ticking about once
// a frame and exactly at the end.
class BookPageTurnView::Animator {
 public:
  std::function<void(double)> onTick;
  std::function<void()> onDone;

  void start(qint64 durationMs) {
    stop();
    // At least 1, because step() divides by the duration.
    durationMs_ = std::max<qint64>(1, durationMs);
    startMs_ = Clock::current().nowMs();
    running_ = true;
    schedule();
  }
  // Stopping does not complete.
  void stop() {
    timer_.cancel();
    running_ = false;
  }
  bool running() const { return running_; }

 private:
  void schedule() {
    const qint64 remaining = durationMs_ - (Clock::current().nowMs() - startMs_);
    // The next tick comes after 16 ms or when the time is up, whichever is sooner: with 5 ms left
    // it comes in 5. Progress is read from the clock, so a late tick skips ahead and does not
    // lengthen the run.
    timer_.start(std::clamp<qint64>(remaining, 0, kFrameMs), [this] { step(); });
  }
  void step() {
    const double value = std::clamp(double(Clock::current().nowMs() - startMs_) / double(durationMs_), 0.0, 1.0);
    if (value >= 1) {
      // Cleared before the callbacks, so that turnActive() no longer counts this run and onDone
      // may start another. The tick at 1 comes first, which puts the offsets exactly on their
      // target.
      running_ = false;
      onTick(1);
      onDone();
      return;
    }
    onTick(value);
    schedule();
  }

  SingleShotTimer timer_;
  qint64 durationMs_ = 1;
  qint64 startMs_ = 0;
  bool running_ = false;
};

// Draws the turning sheet over the page beneath. It takes no input.
class BookPageTurnView::CurlLayer final : public QWidget {
 public:
  explicit CurlLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

  // `beneath` is drawn under the sheet when given; `paper` fills the view
  // first when the page beneath is neither captured nor shown.
  void setFrame(QImage beneath, std::optional<QColor> paper, CurlPainter curl) {
    // Compared before the members are overwritten. cacheKey() tells whether it is the same picture
    // without looking at its pixels.
    const bool changed = curl.shouldRepaint(curl_) || beneath.cacheKey() != beneath_.cacheKey() || paper != paper_;
    beneath_ = std::move(beneath);
    paper_ = paper;
    curl_ = std::move(curl);
    // The layer covers its area only when it has a picture or paper to fill it with. Without
    // either it must stay see-through, because the live page below then shows beside the sheet.
    setAttribute(Qt::WA_OpaquePaintEvent, !beneath_.isNull() || paper_.has_value());
    if (changed) update();
  }
  void release() {
    beneath_ = QImage();
    curl_ = CurlPainter();
    scratch_ = QImage();
  }
  const CurlPainter& curl() const { return curl_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (paper_) painter.fillRect(rect(), *paper_);
    if (!beneath_.isNull()) painter.drawImage(QRectF(rect()), beneath_);
    curl_.paint(painter, size(), &scratch_);
  }

 private:
  QImage beneath_;
  std::optional<QColor> paper_;
  CurlPainter curl_;
  QImage scratch_;
};

// Sees a page and every view inside it, those added later included, and
// reports their paints to the view.
class BookPageTurnView::PaintWatch final : public QObject {
 public:
  explicit PaintWatch(BookPageTurnView* view) : view_(view) {}

  void watch(QWidget* page) {
    // Installing the same filter on an object again does not double it, so a page may be watched
    // once more each time its picture is started.
    page->installEventFilter(this);
    const QList<QWidget*> inside = page->findChildren<QWidget*>();
    for (QWidget* child : inside) child->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The view's own renders send paint events too. Without the flag, drawing a picture would
    // discard that very picture.
    if (event->type() == QEvent::Paint && !view_->rendering_) {
      view_->pagePainted(static_cast<QWidget*>(watched));
    } else if (event->type() == QEvent::ChildAdded) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      // A view may come with views of its own inside.
      if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
    }
    return false;
  }

 private:
  BookPageTurnView* view_;
};

BookPageTurnView::BookPageTurnView(Inputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), anim_(std::make_unique<Animator>()) {
  // A static local runs its initialiser once, so the factory is installed a single time however
  // many views are made.
  static const bool accessibleInstalled = (QAccessible::installFactory(accessibleFor), true);
  Q_UNUSED(accessibleInstalled);
  setObjectName(QStringLiteral("BookPageTurnView"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  in_.pageCount = std::max(0, in_.pageCount);
  currentIndex_ = pageCount() ? std::clamp(in_.initialIndex, 0, pageCount() - 1) : 0;
  layer_ = new CurlLayer(this);
  anim_->onTick = [this](double value) { handleAnimTick(value); };
  anim_->onDone = [this] { handleAnimDone(); };
  sound_ = std::make_unique<PageTurnSoundService>(in_.soundPlayerFactory);
  prepareTurnSound();
  sync();
}

BookPageTurnView::~BookPageTurnView() {
  // A tick after this point would reach a view that is being taken down. The layer is a child and
  // still exists here, so releaseImages() can use it.
  anim_->stop();
  releaseImages();
  spawn(sound_->dispose(), QStringLiteral("page turn sound dispose"));
}

BookPageTurnView::Inputs BookPageTurnView::fromSeam(PageTurnInputs in) {
  Inputs out;
  out.pageCount = in.pageCount;
  out.page = std::move(in.page);
  out.pagesVersion = in.pagesVersion;
  out.initialIndex = in.initialIndex;
  out.onPageChanged = std::move(in.onPageChanged);
  out.paperColor = in.paperColor;
  out.shadowColor = in.shadowColor;
  out.rightToLeft = in.rightToLeft;
  out.soundEnabled = in.soundEnabled;
  out.onTap = std::move(in.onTap);
  out.preparePage = std::move(in.preparePage);
  return out;
}

QWidget* BookPageTurnView::page(int index) {
  if (index < 0 || index >= pageCount() || !in_.page) return nullptr;
  return adoptPage(this, in_.page(index));
}

bool BookPageTurnView::isAnimating() const {
  return anim_->running();
}

bool BookPageTurnView::turnActive() const {
  return dragging_ || turning_ || anim_->running();
}

const CurlPainter* BookPageTurnView::curl() const {
  return layer_->isVisibleTo(this) ? &layer_->curl() : nullptr;
}

QString BookPageTurnView::accessibleValue() const {
  return pageCount() ? pageText(currentIndex_ + 1, pageCount()) : QString();
}

void BookPageTurnView::increase() {
  grabY_ = layoutHeight_ / 2;
  startAutomaticTurn(true);
}

void BookPageTurnView::decrease() {
  grabY_ = layoutHeight_ / 2;
  startAutomaticTurn(false);
}

void BookPageTurnView::turnByKey(bool forward) {
  if (dragging_ || gesture_ == Gesture::Dragging) return;
  // A key pressed during a running turn completes that turn at once, commit and report included,
  // and then starts its own. A held key so moves one page per repeat, where a tap is ignored until
  // the sheet has landed.
  if (anim_->running()) {
    anim_->stop();
    handleAnimTick(1);
    handleAnimDone();
  }
  if (forward)
    increase();
  else
    decrease();
}

void BookPageTurnView::setInputs(Inputs inputs) {
  const Inputs old = std::exchange(in_, std::move(inputs));
  in_.pageCount = std::max(0, in_.pageCount);
  if (in_.pagesVersion != old.pagesVersion || in_.pageCount != old.pageCount) dropPrepared();
  if (in_.soundEnabled)
    prepareTurnSound();
  else
    spawn(sound_->stop(), QStringLiteral("page turn sound stop"));

  const bool structure = in_.rightToLeft != old.rightToLeft || in_.pageCount != old.pageCount;
  const bool colours = in_.paperColor != old.paperColor || in_.shadowColor != old.shadowColor;
  // A turn under way holds pictures of the old colours or direction and is given up. This comes
  // before the index is adjusted below, since cancelling may itself move the index to a pending
  // page.
  if ((structure || colours) && turnActive())
    cancelTurnWithoutRebuild();
  else if (colours)
    releaseImages();
  if (colours || in_.rightToLeft != old.rightToLeft) dropPrepared();

  if (in_.pageCount != old.pageCount) currentIndex_ = pageCount() ? std::clamp(currentIndex_, 0, pageCount() - 1) : 0;
  // A new value is a request to go there; an unchanged one says nothing. If the view was opened at
  // 3 and the reader has turned to 5, inputs that still carry 3 leave page 5 in place. During a
  // turn the request waits in pendingIndex_.
  if (in_.initialIndex != old.initialIndex) {
    const int wanted = pageCount() ? std::clamp(in_.initialIndex, 0, pageCount() - 1) : 0;
    if (!dragging_ && !turning_ && !anim_->running()) {
      if (wanted != currentIndex_) turnOffsetX_ = turnOffsetY_ = 0;
      currentIndex_ = wanted;
      pendingIndex_.reset();
    } else {
      pendingIndex_ = wanted;
    }
  }
  sync();
  schedulePrepare();
}

// ---- gestures ---------------------------------------------------------------

void BookPageTurnView::onDragStart() {
  // Leaves dragging_ down, so the moves and the release of this gesture do nothing either, and the
  // running turn ends undisturbed.
  if (anim_->running()) return;
  anim_->stop();
  dragging_ = true;
  grabY_ = std::clamp(pointerDownY_, 0.0, std::max(0.0, layoutHeight_));
  turnOffsetY_ = std::clamp(pointerY_ - grabY_, -0.55 * layoutHeight_, 0.55 * layoutHeight_);
  commitForward_ = commitBackward_ = false;
  releaseImages();
  // The direction is not settled yet, so both neighbours are captured where they exist. Releasing
  // the old pictures first can hand their memory to the new ones.
  if (!reduceMotion_) captureImages(true, canPrev(), canNext());
}

void BookPageTurnView::onDragUpdate(double dx) {
  if (!dragging_) return;
  const double w = layoutWidth_;
  const double h = layoutHeight_;
  turnOffsetX_ += dx;
  turnOffsetY_ = std::clamp(pointerY_ - grabY_, -0.55 * h, 0.55 * h);
  const double s = nextSign();
  // Here at the last page, and below at the first, the factor scales the whole offset and not dx
  // alone, so it acts again on the distance already travelled with each further move.
  if (!canNext() && turnOffsetX_ * s > 0) turnOffsetX_ *= kEndResistance;
  if (currentIndex_ < 1 && turnOffsetX_ * s < 0) turnOffsetX_ *= kEndResistance;
  if (w > 0) turnOffsetX_ = std::clamp(turnOffsetX_, -kMaxDrag * w, kMaxDrag * w);
  direction_ = directionForOffset(turnOffsetX_);
  // Going forward the current page is the sheet that lifts; going back the previous page is the
  // sheet and comes down over the current one.
  const QImage& front = direction_ == Direction::Next ? currentImage_ : prevImage_;
  turning_ = !reduceMotion_ && direction_ != Direction::None && !front.isNull() && turnOffsetX_ != 0;
  sync();
}

void BookPageTurnView::onDragEnd(double vx) {
  if (!dragging_) return;
  dragging_ = false;
  const double w = layoutWidth_;
  const double s = nextSign();
  const bool forwardByDistance = turnOffsetX_ * s > 0 && std::abs(turnOffsetX_) > kTurnDistance * w;
  const bool backwardByDistance = turnOffsetX_ * s < 0 && std::abs(turnOffsetX_) > kTurnDistance * w;
  // A release faster than kFlingVelocity is judged by its direction alone, however far the page
  // was dragged; a slower one by the distance. A long drag flung the other way therefore does not
  // commit in the direction of the drag.
  const bool fling = std::abs(vx) > kFlingVelocity;
  const bool forwardByFling = vx * s > kFlingVelocity;
  const bool backwardByFling = vx * s < -kFlingVelocity;
  const bool forward = canNext() && (fling ? forwardByFling : forwardByDistance);
  const bool backward = currentIndex_ >= 1 && (fling ? backwardByFling : backwardByDistance);
  if (reduceMotion_) {
    if (forward)
      changePageImmediately(1);
    else if (backward)
      changePageImmediately(-1);
    else
      resetTurn();
    return;
  }
  syncVisualDragStateBeforeSettle();
  // A full turn travels two widths: one until the edge of the sheet has crossed the page, and one
  // more until it has turned over completely.
  if (forward)
    animateTo(s * 2 * w, true, false, vx);
  else if (backward)
    animateTo(-s * 2 * w, false, true, vx);
  else
    animateTo(0, false, false, vx);
}

void BookPageTurnView::onDragCancel() {
  if (!dragging_) return;
  dragging_ = false;
  if (reduceMotion_ || !turning_) {
    resetTurn();
    return;
  }
  syncVisualDragStateBeforeSettle();
  animateTo(0);
}

void BookPageTurnView::onTapUp(QPointF position) {
  const double w = layoutWidth_;
  if (!(w > 0) || anim_->running()) return;
  grabY_ = std::clamp(position.y(), 0.0, std::max(0.0, layoutHeight_));
  turnOffsetY_ = 0;
  // The zones are places on screen, and the script decides which of them leads back. A tap in an
  // edge zone with no page to turn to does nothing; it does not count as a tap in the middle.
  const bool left = position.x() < kBackZone * w;
  const bool right = position.x() > kForwardZone * w;
  const bool back = in_.rightToLeft ? right : left;
  const bool forward = in_.rightToLeft ? left : right;
  if (back && currentIndex_ > 0)
    startAutomaticTurn(false);
  else if (forward && canNext())
    startAutomaticTurn(true);
  else if (!left && !right && in_.onTap)
    in_.onTap();
}

void BookPageTurnView::startAutomaticTurn(bool forward) {
  const double w = layoutWidth_;
  const double h = layoutHeight_;
  if (!(w > 0) || anim_->running() || (forward && !canNext()) || (!forward && !canPrev())) return;
  reduceMotion_ = ReducedMotion::enabled();
  if (reduceMotion_) {
    changePageImmediately(forward ? 1 : -1);
    return;
  }
  releaseImages();
  if (forward)
    captureImages(true, false, true);
  else
    captureImages(true, true, false);
  const QImage& front = forward ? currentImage_ : prevImage_;
  // Without a picture of the sheet there is nothing to curl, so the page changes at once and the
  // reader still gets the turn.
  if (front.isNull()) {
    changePageImmediately(forward ? 1 : -1);
    return;
  }
  const double s = nextSign();
  direction_ = forward ? Direction::Next : Direction::Prev;
  turning_ = true;
  // From -0.5 at the top to 0.5 at the foot. A forward tap at 540 on a page 600 high gives 0.4 and
  // an offset of -0.4 * 600 * 0.12 = -28.8; a key starts from the middle and turns flat.
  const double c = h > 0 ? std::clamp(grabY_ / h, 0.0, 1.0) - 0.5 : 0;
  turnOffsetY_ = (forward ? -1 : 1) * c * h * 0.12;
  // An offset of exactly 0 has no direction, and sheets are drawn for offsets with a direction.
  // The tiny start puts the first frame on the right side.
  turnOffsetX_ = 0.001 * (forward ? s : -s);
  sync();
  if (forward)
    animateTo(s * 2 * w, true, false);
  else
    animateTo(-s * 2 * w, false, true);
}

BookPageTurnView::Direction BookPageTurnView::directionForOffset(double x) const {
  const double s = nextSign();
  if (x * s > 0 && canNext()) return Direction::Next;
  if (x * s < 0 && currentIndex_ >= 1) return Direction::Prev;
  return Direction::None;
}

// Up to 16 % of the width the sheet follows the pointer one to one, then it runs ahead. On a width
// of 500 a forward drag of 200 is 0.4 and becomes 0.16 + 0.24 * 1.42 = 0.5008, about 250 pixels.
// The cap of 1.92 stops just short of a full turn.
double BookPageTurnView::visualDragDistance(bool next, double x) const {
  const double w = layoutWidth_;
  if (!(w > 0)) return x;
  double r = std::clamp(x / w, 0.0, 2.0);
  if (r > 0.16) r = 0.16 + (r - 0.16) * (next ? 1.42 : 1.56);
  return std::clamp(r, 0.0, 1.92) * w;
}

// A grab within 16 % of the height from the middle adds no tilt; towards the corners it grows to
// 14 % of the height. At 540 of 600, c is 0.4 and e about 0.71, which gives about 59 pixels,
// negative when going forward.
double BookPageTurnView::cornerGrabBiasY(bool next) const {
  const double h = layoutHeight_;
  if (!(h > 0)) return 0;
  const double c = std::clamp(grabY_ / h, 0.0, 1.0) - 0.5;
  const double e = std::clamp((std::abs(c) - 0.16) / 0.34, 0.0, 1.0);
  return (next ? -1 : 1) * sign(c) * e * h * 0.14;
}

// While dragging, sync() stretches the distance and adds the corner bias; once dragging_ is down
// it takes the offsets as they are. Both are therefore written into the offsets here, or the sheet
// would jump at release. Going forward sync() negates the vertical offset, so the bias is
// subtracted to come out added.
void BookPageTurnView::syncVisualDragStateBeforeSettle() {
  if (!(layoutWidth_ > 0) || direction_ == Direction::None) return;
  const bool next = direction_ == Direction::Next;
  const double bias = cornerGrabBiasY(next);
  turnOffsetX_ = sign(turnOffsetX_) * visualDragDistance(next, std::abs(turnOffsetX_));
  turnOffsetY_ = std::clamp(turnOffsetY_ + (next ? -bias : bias), -0.55 * layoutHeight_, 0.55 * layoutHeight_);
}

void BookPageTurnView::animateTo(double target, bool commitForward, bool commitBackward, double releaseVelocity) {
  commitForward_ = commitForward;
  commitBackward_ = commitBackward;
  const bool commit = commitForward || commitBackward;
  // The sound belongs to the start of a turn that will go through, not to a sheet that falls back.
  // lastForward_ tells prepareStep() which neighbour to draw first.
  if (commit) {
    playTurnSound();
    lastForward_ = commitForward;
  }
  const double w = layoutWidth_;
  const double distance = std::abs(target - turnOffsetX_);
  // The release speed counts when it beats a minimum of 3.8 widths a second, or 4.8 when falling
  // back. A tap on a width of 500 has 1000 to go at 1900 a second, about 526 ms, cut to 520;
  // falling back 100 pixels would take 42 ms and is held at 130.
  const double speed = std::max(std::abs(releaseVelocity), w * (commit ? 3.8 : 4.8));
  double duration = speed > 0 ? distance / speed * 1000 : 460;
  duration = commit ? std::clamp(duration, 210.0, 520.0) : std::clamp(duration, 130.0, 310.0);
  const QEasingCurve curve =
      commit ? cubic(QPointF(0.16, 0.72), QPointF(0.22, 1.0)) : cubic(QPointF(0.215, 0.61), QPointF(0.355, 1.0));
  offsetAnimation_ = OffsetAnimation{turnOffsetX_, target, turnOffsetY_, curve};
  anim_->stop();
  anim_->start(qint64(std::lround(duration)));
}

void BookPageTurnView::handleAnimTick(double value) {
  if (!offsetAnimation_) return;
  const double c = offsetAnimation_->curve.valueForProgress(value);
  turnOffsetX_ = offsetAnimation_->fromX + (offsetAnimation_->toX - offsetAnimation_->fromX) * c;
  // The tilt fades on the same curve as the sheet moves, so the turn ends flat.
  turnOffsetY_ = offsetAnimation_->fromY * (1 - c);
  // Taken anew at each tick, because a fling against the drag can carry the offset through 0 and
  // change which page is the sheet.
  direction_ = directionForOffset(turnOffsetX_);
  const QImage& front = direction_ == Direction::Next ? currentImage_ : prevImage_;
  turning_ = direction_ != Direction::None && !front.isNull() && turnOffsetX_ != 0;
  sync();
}

void BookPageTurnView::handleAnimDone() {
  // A page asked for from outside during the turn wins over the turn's own result. It is not
  // reported, since the owner already knows it.
  const std::optional<int> pending = std::exchange(pendingIndex_, std::nullopt);
  std::optional<int> reported;
  if (!pending) {
    if (commitForward_ && canNext()) {
      currentIndex_ += 1;
      reported = currentIndex_;
    } else if (commitBackward_ && currentIndex_ > 0) {
      currentIndex_ -= 1;
      reported = currentIndex_;
    }
  } else {
    currentIndex_ = pageCount() ? std::clamp(*pending, 0, pageCount() - 1) : 0;
  }
  clearTurnState();
  sync();
  // Comes after the state is cleared and the new page is shown, because the owner may answer with
  // new inputs and must find the view at rest.
  if (reported && in_.onPageChanged) in_.onPageChanged(*reported);
  schedulePrepare();
}

void BookPageTurnView::changePageImmediately(int step) {
  const std::optional<int> pending = std::exchange(pendingIndex_, std::nullopt);
  const int target = pageCount() ? std::clamp(pending.value_or(currentIndex_ + step), 0, pageCount() - 1) : 0;
  // Nothing to change, as when a pending request names the page already shown; the turn is merely
  // cleared, without sound or report.
  if (target == currentIndex_) {
    resetTurn();
    return;
  }
  lastForward_ = target > currentIndex_;
  currentIndex_ = target;
  anim_->stop();
  clearTurnState();
  sync();
  if (!pending) {
    playTurnSound();
    if (in_.onPageChanged) in_.onPageChanged(currentIndex_);
  }
  schedulePrepare();
}

void BookPageTurnView::resetTurn() {
  if (const std::optional<int> pending = std::exchange(pendingIndex_, std::nullopt))
    currentIndex_ = pageCount() ? std::clamp(*pending, 0, pageCount() - 1) : 0;
  anim_->stop();
  clearTurnState();
  sync();
  schedulePrepare();
}

// Unlike resetTurn() this leaves the screen as it is, so the caller has to bring it up to date.
// setInputs() and resizeEvent() call sync() afterwards; checkPixelRatio() already runs inside it.
void BookPageTurnView::cancelTurnWithoutRebuild() {
  anim_->stop();
  if (const std::optional<int> pending = std::exchange(pendingIndex_, std::nullopt))
    currentIndex_ = pageCount() ? std::clamp(*pending, 0, pageCount() - 1) : 0;
  clearTurnState();
}

void BookPageTurnView::clearTurnState() {
  turnOffsetX_ = turnOffsetY_ = 0;
  dragging_ = turning_ = false;
  direction_ = Direction::None;
  commitForward_ = commitBackward_ = false;
  offsetAnimation_.reset();
  releaseImages();
}

// ---- images and sound -------------------------------------------------------

QImage BookPageTurnView::capture(int index, double ratio) {
  QWidget* target = page(index);
  if (!target) return {};
  for (Prepared& ready : prepared_) {
    if (ready.index != index) continue;
    // The slot is emptied whether or not the picture fits. It is used when it is complete, shows
    // this very page and matches the present size and ratio; otherwise its memory goes to the
    // spares and the page is drawn now.
    QImage image = std::exchange(ready.image, QImage());
    ready.index = -1;
    const bool same = ready.complete && ready.page == target && target->geometry() == rect() &&
                      std::abs(image.devicePixelRatio() - ratio) < 0.01;
    if (same && !image.isNull()) return image;
    keepSpareImage(image);
  }
  if (in_.preparePage) in_.preparePage(index);
  if (target->geometry() != rect()) target->setGeometry(rect());
  if (target->width() <= 0 || target->height() <= 0) return {};
  const QSize pixels(int(std::ceil(target->width() * ratio)), int(std::ceil(target->height() * ratio)));
  QImage image = takeSpareImage(pixels, ratio);
  if (image.isNull()) return {};
  image.fill(in_.paperColor);
  renderPart(target, image, target->rect());
  return image;
}

void BookPageTurnView::captureImages(bool current, bool prev, bool next) {
  if (current) currentImage_ = capture(currentIndex_, pixelRatio_);
  if (prev) prevImage_ = capture(currentIndex_ - 1, pixelRatio_);
  if (next) nextImage_ = capture(currentIndex_ + 1, pixelRatio_);
}

bool BookPageTurnView::hasPreparedCapture(int index) const {
  return std::any_of(std::begin(prepared_), std::end(prepared_), [&](const Prepared& ready) {
    return ready.index == index && ready.complete && !ready.image.isNull() && ready.page;
  });
}

void BookPageTurnView::schedulePrepare() {
  // Many calls in one turn of the event loop lead to one step. The flag falls before the step
  // runs, so the step can ask for the next.
  if (prepareScheduled_) return;
  prepareScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    prepareScheduled_ = false;
    prepareStep();
  });
}

void BookPageTurnView::prepareStep() {
  // Only while idle and on screen: a turn captures what it needs itself.
  if (turnActive() || !isVisible() || reduceMotion_ || width() <= 0 || height() <= 0) return;
  const int ahead = lastForward_ ? 1 : -1;
  // The page ahead first, then the current one (painted on screen by now),
  // then the page behind.
  const int wanted[3] = {currentIndex_ + ahead, currentIndex_, currentIndex_ - ahead};
  // What no longer lies at or beside the current page, or whose page has
  // gone, goes.
  for (Prepared& ready : prepared_)
    if (ready.index >= 0 &&
        (!ready.page || std::find(std::begin(wanted), std::end(wanted), ready.index) == std::end(wanted))) {
      keepSpareImage(ready.image);
      ready.index = -1;
    }
  for (const int index : wanted) {
    if (index < 0 || index >= pageCount() || hasPreparedCapture(index)) continue;
    QWidget* target = page(index);
    if (!target) continue;
    // First the page is made ready, then laid out, each in a turn of its
    // own: a render of one pixel lays the page and its views out as the
    // capture's would and paints next to nothing.
    if (readied_ != target) {
      if (in_.preparePage) in_.preparePage(index);
      readied_ = target;
      schedulePrepare();
      return;
    }
    if (laidOut_ != target) {
      if (target->geometry() != rect()) target->setGeometry(rect());
      QImage dot(1, 1, QImage::Format_ARGB32_Premultiplied);
      const QScopedValueRollback<bool> rendering(rendering_, true);
      target->render(&dot, QPoint(), QRegion(0, 0, 1, 1), QWidget::RenderFlags(QWidget::DrawChildren));
      laidOut_ = target;
      schedulePrepare();
      return;
    }
    // Then it is drawn, a band in each turn.
    Prepared* slot = nullptr;
    for (Prepared& ready : prepared_)
      if (ready.index == index) slot = &ready;
    for (Prepared& ready : prepared_)
      if (!slot && ready.index < 0) slot = &ready;
    if (!slot) return;
    // A slot not yet begun for this page starts from its first band. If a paint discards a picture
    // halfway, the slot is empty again and comes back here.
    if (slot->index != index || slot->page != target || slot->image.isNull()) {
      keepSpareImage(slot->image);
      slot->index = -1;
      const QSize pixels(int(std::ceil(width() * pixelRatio_)), int(std::ceil(height() * pixelRatio_)));
      slot->image = takeSpareImage(pixels, pixelRatio_);
      if (slot->image.isNull()) return;
      slot->page = target;
      slot->index = index;
      slot->bands = 0;
      slot->complete = false;
      // Watching starts before the first band, so a page that changes between two bands does not
      // end up as a picture of two states.
      watchPage(target);
    }
    const int band = slot->bands;
    // Multiplied before dividing, so one band ends exactly where the next begins and the last ends
    // at height(), even when the height does not divide evenly.
    const int top = height() * band / kPrepareBands;
    const int bottom = height() * (band + 1) / kPrepareBands;
    // Each band clears its own rows first; at a pixel ratio that splits a
    // pixel between two bands the whole picture is cleared at the start.
    const bool wholeRows = std::abs(pixelRatio_ - std::round(pixelRatio_)) < 0.01;
    if (!wholeRows && band == 0) slot->image.fill(in_.paperColor);
    if (wholeRows) {
      const int ratio = int(std::lround(pixelRatio_));
      // The rows are written directly, and the image format expects colours already multiplied by
      // their alpha.
      const QRgb paper = qPremultiply(in_.paperColor.rgba());
      for (int y = top * ratio; y < std::min(bottom * ratio, slot->image.height()); ++y) {
        auto* row = reinterpret_cast<QRgb*>(slot->image.scanLine(y));
        std::fill(row, row + slot->image.width(), paper);
      }
    }
    renderPart(target, slot->image, QRect(0, top, width(), bottom - top));
    slot->bands = band + 1;
    // capture() accepts complete pictures only; a turn that starts halfway through the bands draws
    // the page itself.
    slot->complete = slot->bands >= kPrepareBands;
    schedulePrepare();
    return;
  }
}

void BookPageTurnView::watchPage(QWidget* page) {
  if (!paintWatch_) paintWatch_ = std::make_unique<PaintWatch>(this);
  paintWatch_->watch(page);
}

void BookPageTurnView::pagePainted(QWidget* painted) {
  // A paint of the page or of a view inside it means its picture may be out of date. Nothing is
  // scheduled here: the picture is made again at the next prepare step, or by capture() if a turn
  // comes first.
  for (Prepared& ready : prepared_) {
    if (ready.index < 0 || !ready.page || (ready.page != painted && !ready.page->isAncestorOf(painted))) continue;
    keepSpareImage(ready.image);
    ready.index = -1;
    ready.complete = false;
  }
}

void BookPageTurnView::renderPart(QWidget* target, QImage& image, const QRect& part) {
  // Pages lie on the paper: a page draws its own background only when it
  // fills it itself, as on screen.
  const QWidget::RenderFlags flags = target->autoFillBackground()
                                         ? QWidget::DrawWindowBackground | QWidget::DrawChildren
                                         : QWidget::RenderFlags(QWidget::DrawChildren);
  const QScopedValueRollback<bool> rendering(rendering_, true);
  target->render(&image, part.topLeft(), QRegion(part), flags);
}

void BookPageTurnView::dropPrepared() {
  readied_ = nullptr;
  laidOut_ = nullptr;
  for (Prepared& ready : prepared_) {
    keepSpareImage(ready.image);
    ready.index = -1;
    ready.page = nullptr;
  }
}

void BookPageTurnView::releaseImages() {
  // The layer lets go first, so that the images are ours alone to keep.
  if (layer_) layer_->release();
  // The back of the sheet may be the same picture as a capture and not a copy. It has to be let go
  // first, since keepSpareImage() refuses a picture that is still shared.
  const bool ghostIsCapture = ghostImage_.cacheKey() == nextImage_.cacheKey() ||
                              ghostImage_.cacheKey() == currentImage_.cacheKey() ||
                              ghostImage_.cacheKey() == prevImage_.cacheKey();
  if (ghostIsCapture) ghostImage_ = QImage();
  for (QImage* image : {&currentImage_, &prevImage_, &nextImage_, &ghostImage_}) keepSpareImage(*image);
}

// Gives memory, not a clean picture: a reused image still holds its old pixels and a new one is
// not cleared. Callers must fill or overwrite it completely. The result is null when the memory
// cannot be had.
QImage BookPageTurnView::takeSpareImage(QSize pixels, double ratio) {
  for (auto it = spareImages_.begin(); it != spareImages_.end(); ++it) {
    if (it->size() == pixels) {
      QImage image = std::move(*it);
      spareImages_.erase(it);
      image.setDevicePixelRatio(ratio);
      return image;
    }
  }
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (!image.isNull()) image.setDevicePixelRatio(ratio);
  return image;
}

void BookPageTurnView::keepSpareImage(QImage& image) {
  // Only an image that nothing else shares can be drawn over again.
  if (!image.isNull() && image.isDetached() && image.format() == QImage::Format_ARGB32_Premultiplied) {
    // Sizes of an earlier layout are of no more use.
    const QSize page(int(std::ceil(width() * pixelRatio_)), int(std::ceil(height() * pixelRatio_)));
    const QSize back(int(std::lround(width() * ghostPixelRatio())), int(std::lround(height() * ghostPixelRatio())));
    if ((image.size() == page || image.size() == back) && spareImages_.size() < 4)
      spareImages_.push_back(std::move(image));
  }
  image = QImage();
}

void BookPageTurnView::playTurnSound() {
  if (!in_.soundEnabled) return;
  // A light haptic impact belongs here; desktops have none to give.
  spawn(sound_->play(), QStringLiteral("page turn sound"));
}

void BookPageTurnView::prepareTurnSound() {
  if (in_.soundEnabled && pageCount() >= 2) spawn(sound_->prepare(), QStringLiteral("page turn sound prepare"));
}

// ---- building ---------------------------------------------------------------

void BookPageTurnView::checkPixelRatio() {
  // Pictures are drawn at no more than twice the logical size, even on denser screens. When the
  // ratio changes, a turn under way is given up, because its pictures have the old size.
  const double ratio = std::clamp(devicePixelRatioF(), 1.0, 2.0);
  if (std::abs(ratio - pixelRatio_) > 0.01) {
    if (turnActive()) cancelTurnWithoutRebuild();
    dropPrepared();
  }
  pixelRatio_ = ratio;
}

// Turns the state into what is on screen and may be called at any time; with unchanged state it
// gives the same result. The pixel ratio comes first because it can cancel a turn, after which
// direction and pictures read differently.
void BookPageTurnView::sync() {
  checkPixelRatio();
  reduceMotion_ = ReducedMotion::enabled();
  const double w = layoutWidth_;
  const double h = layoutHeight_;
  const bool next = direction_ == Direction::Next;
  const QImage& front = next ? currentImage_ : prevImage_;
  const bool curling = turning_ && !front.isNull() && w > 0 && h > 0 && pageCount() > 0;
  const QRect area = rect();

  // Beneath a forward turn lies the next page, beneath a backward one the current page, over which
  // the previous sheet returns.
  const int beneathIndex = next ? currentIndex_ + 1 : currentIndex_;
  const QImage& beneathFull = next ? nextImage_ : currentImage_;
  // One page at most is on screen: the current one, or while curling the
  // one beneath when it was not captured.
  QWidget* onScreen = curling ? (beneathFull.isNull() ? page(beneathIndex) : nullptr) : page(currentIndex_);
  if (shown_ && shown_ != onScreen) shown_->hide();
  shown_ = onScreen;
  if (onScreen) {
    if (onScreen->geometry() != area) onScreen->setGeometry(area);
    onScreen->show();
    if (!curling) onScreen->raise();
  }

  if (!curling) {
    if (layer_->isVisibleTo(this)) {
      layer_->hide();
      layer_->release();
    }
    update();
    return;
  }

  // Back of the sheet: a smaller copy of the page beneath.
  if (!beneathFull.isNull() && ghostImage_.isNull()) {
    const double ratio = ghostPixelRatio();
    if (ratio >= pixelRatio_ - 0.01) {
      ghostImage_ = beneathFull;
    } else {
      // Filtered down into reused memory.
      ghostImage_ = takeSpareImage(QSize(int(std::lround(w * ratio)), int(std::lround(h * ratio))), 1);
      if (!ghostImage_.isNull()) {
        QPainter painter(&ghostImage_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Source mode replaces the old pixels of the reused picture; ordinary drawing would let
        // them show through where the page is not opaque.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(ghostImage_.rect()), beneathFull, QRectF(beneathFull.rect()));
      }
    }
  }

  // Stretch and bias apply during the drag alone; after release they are already contained in the
  // offsets.
  const double d = dragging_ ? visualDragDistance(next, std::abs(turnOffsetX_)) : std::abs(turnOffsetX_);
  // With at least 18 % of the width here, a small vertical movement at the start of a turn cannot
  // swing the angle wildly.
  const double x = std::max(d, 0.18 * w);
  const double bias = dragging_ ? cornerGrabBiasY(next) : 0;
  const double y = (next ? -turnOffsetY_ : turnOffsetY_) + bias;
  // The share of the full two widths travelled. The tilt weakens with its square, down to 1 - 0.65
  // = 35 % at the end, so the sheet straightens as it lands.
  const double g = std::clamp(d / (2 * w), 0.0, 1.0);
  const double k = std::clamp(1 - 0.65 * g * g, 0.0, 1.0);
  const double angle = std::clamp(std::atan2(y, x) * 0.52 * k, -0.34, 0.34);
  // The distance along the tilted direction, measured against the page's extent in that direction.
  // With a page 500 by 600, d = 250 and y = 60 the angle is about 0.12 and t about 0.45; without
  // tilt it would be 250 / 500 = 0.5. At 2 the sheet has turned over.
  const double t = std::clamp(
      (d * std::cos(angle) + y * std::sin(angle)) / (w * std::cos(angle) + h * std::abs(std::sin(angle))), 0.0, 2.0);

  CurlPainter::Inputs curl;
  curl.frontImage = front;
  curl.backImage = ghostImage_;
  // A backward turn plays the same curl in reverse: the previous sheet starts turned over at 2 and
  // comes down to 0.
  curl.progress = next ? t : 2 - t;
  curl.angle = angle;
  curl.rightToLeft = in_.rightToLeft;
  curl.paperColor = in_.paperColor;
  curl.shadowColor = in_.shadowColor;
  curl.pixelRatio = pixelRatio_;
  const bool beneathExists = beneathIndex >= 0 && beneathIndex < pageCount();
  std::optional<QColor> paper;
  // Paper stands in when no page exists beneath. If one exists but has no picture, neither is
  // given, and the live page shown above appears through the layer.
  if (!beneathExists) paper = in_.paperColor;
  layer_->setGeometry(area);
  layer_->setFrame(beneathFull, paper, CurlPainter(std::move(curl)));
  layer_->show();
  layer_->raise();
}

void BookPageTurnView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), in_.paperColor);
}

void BookPageTurnView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double w = width();
  const double h = height();
  // Compared before the stored size is overwritten. Pictures taken at the old size would be
  // stretched, so a turn does not survive a real resize; changes up to half a pixel do not count.
  if (layoutWidth_ > 0 && layoutHeight_ > 0 &&
      (std::abs(w - layoutWidth_) > 0.5 || std::abs(h - layoutHeight_) > 0.5) && turnActive())
    cancelTurnWithoutRebuild();
  layoutWidth_ = w;
  layoutHeight_ = h;
  dropPrepared();
  sync();
  schedulePrepare();
}

void BookPageTurnView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Steps asked for while hidden came to nothing, so they are asked for again here.
  schedulePrepare();
}

void BookPageTurnView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The release may not arrive once the view is hidden. Without the way back to Idle,
  // mousePressEvent() would refuse the next press.
  if (gesture_ == Gesture::Dragging) onDragCancel();
  gesture_ = Gesture::Idle;
}

// ---- input ------------------------------------------------------------------

void BookPageTurnView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || gesture_ != Gesture::Idle) {
    event->ignore();
    return;
  }
  const QPointF pos = event->position();
  pointerDownY_ = pointerY_ = pos.y();
  pressPos_ = pos;
  lastX_ = pos.x();
  samples_ = {{qint64(event->timestamp()), pos.x()}};
  gesture_ = Gesture::Pressed;
  event->accept();
}

void BookPageTurnView::mouseMoveEvent(QMouseEvent* event) {
  if (gesture_ == Gesture::Idle) {
    event->ignore();
    return;
  }
  const QPointF pos = event->position();
  pointerY_ = pos.y();
  if (gesture_ == Gesture::Pressed) {
    const QPointF moved = pos - pressPos_;
    // A drag needs more than 6 pixels sideways and at least as much sideways as up or down: 7
    // across and 5 down starts one, 7 across and 9 down is vertical, which ends as neither drag
    // nor tap.
    if (std::abs(moved.x()) > kDragSlop && std::abs(moved.x()) >= std::abs(moved.y())) {
      gesture_ = Gesture::Dragging;
      onDragStart();
      // Back to the press point, so the first update also carries the pixels spent on recognising
      // the drag and the sheet catches up with the pointer.
      lastX_ = pressPos_.x();
    } else if (std::abs(moved.y()) > kDragSlop) {
      gesture_ = Gesture::Vertical;
    }
  }
  if (gesture_ == Gesture::Dragging) {
    const qint64 now = qint64(event->timestamp());
    samples_.emplace_back(now, pos.x());
    while (!samples_.empty() && samples_.front().first < now - kVelocityWindowMs) samples_.pop_front();
    const double dx = pos.x() - lastX_;
    lastX_ = pos.x();
    onDragUpdate(dx);
  }
  event->accept();
}

void BookPageTurnView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || gesture_ == Gesture::Idle) {
    event->ignore();
    return;
  }
  // Idle again before the handlers run, since a turn or a tap can call out to the owner.
  const Gesture gesture = std::exchange(gesture_, Gesture::Idle);
  const QPointF pos = event->position();
  if (gesture == Gesture::Dragging) {
    const qint64 now = qint64(event->timestamp());
    if (pos.x() != lastX_) onDragUpdate(pos.x() - lastX_);
    samples_.emplace_back(now, pos.x());
    while (!samples_.empty() && samples_.front().first < now - kVelocityWindowMs) samples_.pop_front();
    double velocity = 0;
    // The speed over the last 100 ms in pixels a second: 40 pixels in 80 ms give 500. If the
    // pointer rested longer than that before the release, just the release itself is left, the
    // speed stays 0 and the distance decides. Equal timestamps give 0 too and are not divided by.
    if (samples_.size() >= 2 && samples_.back().first > samples_.front().first)
      velocity = (samples_.back().second - samples_.front().second) /
                 double(samples_.back().first - samples_.front().first) * 1000;
    onDragEnd(std::clamp(velocity, -kMaxVelocity, kMaxVelocity));
  } else if (gesture == Gesture::Pressed) {
    onTapUp(pos);
  }
  samples_.clear();
  event->accept();
}

void BookPageTurnView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const int forwardArrow = in_.rightToLeft ? Qt::Key_Left : Qt::Key_Right;
  const int backArrow = in_.rightToLeft ? Qt::Key_Right : Qt::Key_Left;
  if (key == forwardArrow || key == Qt::Key_PageDown || key == Qt::Key_Space) {
    turnByKey(true);
  } else if (key == backArrow || key == Qt::Key_PageUp) {
    turnByKey(false);
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  // Accepted even when there is no page left to turn to, so the key does not go on to a parent at
  // the ends of the book.
  event->accept();
}

}  // namespace maralen
