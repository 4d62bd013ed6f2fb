/*
 * Shows the first address in a list that loads, driven by the phase, the candidate index and a
 * generation number. rebuild() opens the current candidate, startLoading() spawns its load, and
 * loadCurrent() ends in Shown or in loadFailed(), which queues the next index or settles in
 * Failed. Coroutines hold the widget through a QPointer and test it again after each wait, since
 * it may be gone by then. Pixels stay in the loader's cache, so painting looks them up there and
 * starts a reload on a miss.
 */
#include "widgets/resilient_network_image.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "documents/media_reference.h"
#include "services/image_loader.h"
#include "utils/async.h"
#include "widgets/frame_clock.h"

#include <QPainter>
#include <QPainterPath>
#include <QSet>

namespace maralen {

ResilientNetworkImage::ResilientNetworkImage(Inputs inputs, QWidget* parent) : QWidget(parent) {
  inputs_ = std::move(inputs);
  urls_ = normalizeUrls(inputs_.urls);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // This already runs a placeholder factory, so inputs_ and urls_ must be set before it.
  rebuild();
}

ResilientNetworkImage::~ResilientNetworkImage() = default;

QStringList ResilientNetworkImage::normalizeUrls(const QStringList& urls) {
  const QString base = ApiConfig::primaryBaseUrl();
  QStringList out;
  QSet<QString> seen;
  for (const QString& raw : urls) {
    if (MediaReference::isBlank(raw)) continue;
    const std::optional<QString> clean = sanitizeNetworkUrl(raw, base, true);
    if (!clean || clean->isEmpty()) continue;
    // A local file outside the application's folders is no candidate at all.
    if (clean->startsWith(u"file://") && !ImageLoader::allowedLocalFile(*clean)) continue;
    // Repeats are compared after cleaning, so two raw spellings that clean to the same address
    // count as one candidate.
    if (seen.contains(*clean)) continue;
    seen.insert(*clean);
    out << *clean;
  }
  return out;
}

void ResilientNetworkImage::setInputs(Inputs inputs) {
  // Has to precede the move below, which takes the list out of `inputs`.
  const QStringList next = normalizeUrls(inputs.urls);
  inputs_ = std::move(inputs);
  if (next == urls_) {
    // The same list: keep the current candidate; a failed last one tells
    // its caller again, as every drawing of it does.
    if (phase_ == Phase::Failed && !urls_.isEmpty()) notifyTerminalError();
    update();
    return;
  }
  urls_ = next;
  index_ = 0;
  // An advance still waiting for the old list stops at its generation check before it clears this
  // flag. Left set, the flag would make queueAdvance() return early and the new list would stick
  // at its first failure.
  advancePending_ = false;
  rebuild();
}

void ResilientNetworkImage::rebuild() {
  // Makes every load, reload and advance under way stale: a load started at generation 3 finds 4
  // when it resumes and drops its result.
  ++generation_;
  imageSize_ = QSize();
  loadStarted_ = false;
  reloading_ = false;
  // An empty list goes straight to the error view, and onTerminalError is not told from here.
  if (urls_.isEmpty()) {
    showPhase(Phase::Failed);
    return;
  }
  // A cached picture skips the Loading phase, so no loading view goes up and loadingShown_ gets no
  // entry.
  const QImage hit = ImageLoader::cached(urls_.at(index_));
  if (!hit.isNull()) {
    loadStarted_ = true;
    imageSize_ = hit.deviceIndependentSize().toSize();
    showPhase(Phase::Shown);
    return;
  }
  showPhase(Phase::Loading);
  // Once in sight, a view keeps fetching: the next candidate starts at once.
  if (!inputs_.lazy || wanted_) startLoading();
}

void ResilientNetworkImage::startLoading() {
  // Set ahead of the guard, so a request made in another phase still lets later candidates of a
  // lazy view load at once.
  wanted_ = true;
  if (loadStarted_ || phase_ != Phase::Loading || urls_.isEmpty()) return;
  // Limits each candidate to one load, although paintEvent() calls this on every paint while
  // loading.
  loadStarted_ = true;
  spawn(loadCurrent(QPointer<ResilientNetworkImage>(this), generation_, urls_.at(index_)),
        QStringLiteral("ResilientNetworkImage.load"));
}

QImage ResilientNetworkImage::image() const {
  if (phase_ != Phase::Shown || urls_.isEmpty()) return QImage();
  return ImageLoader::cached(urls_.at(index_));
}

// The loaded picture is not kept here: the repaint at the end looks it up again through image().
QCoro::Task<void> ResilientNetworkImage::reload(QPointer<ResilientNetworkImage> self, int generation,
                                                QString candidate) {
  try {
    co_await ImageLoader::load(candidate);
  } catch (...) {
    // It loaded once; a failure now leaves the box empty until the next try.
  }
  if (!self || self->generation_ != generation) co_return;
  self->reloading_ = false;
  self->update();
}

// Static, with the address taken by value, because both the widget and its list may change or
// vanish during the wait. A null picture counts as a failure just as an exception does.
QCoro::Task<void> ResilientNetworkImage::loadCurrent(QPointer<ResilientNetworkImage> self, int generation,
                                                     QString candidate) {
  QImage image;
  bool failed = false;
  try {
    image = co_await ImageLoader::load(candidate);
    failed = image.isNull();
  } catch (...) {
    // One failing candidate is never reported by itself: the next is tried.
    failed = true;
  }
  if (!self || self->generation_ != generation) co_return;
  if (failed) {
    self->loadFailed(generation);
    co_return;
  }
  // Set before showPhase(), whose updateGeometry() makes layouts ask for the new size.
  self->imageSize_ = image.deviceIndependentSize().toSize();
  self->showPhase(Phase::Shown);
}

void ResilientNetworkImage::loadFailed(int generation) {
  if (generation != generation_) return;
  if (index_ < urls_.size() - 1) {
    // Until the advance runs, the phase stays Loading and loadStarted_ stays true, so a repaint
    // does not start the failed candidate again. Of three candidates, indexes 0 and 1 come here
    // and index 2 ends in Failed.
    queueAdvance();
    return;
  }
  showPhase(Phase::Failed);
  notifyTerminalError();
}

void ResilientNetworkImage::queueAdvance() {
  if (advancePending_ || index_ >= urls_.size() - 1) return;
  advancePending_ = true;
  spawn(advanceAfterFrame(QPointer<ResilientNetworkImage>(this), generation_),
        QStringLiteral("ResilientNetworkImage.advance"));
}

QCoro::Task<void> ResilientNetworkImage::advanceAfterFrame(QPointer<ResilientNetworkImage> self, int generation) {
  bool drawn = true;
  if (self->isVisible()) {
    drawn = co_await FrameClock::endOfFrame(self.data());
  } else {
    // A hidden view draws no frame; the next turn of the loop stands for one.
    co_await yieldToEventLoop();
  }
  if (!drawn || !self || self->generation_ != generation) co_return;
  // Cleared before rebuild(), so that a failure of the next candidate can queue its own advance.
  self->advancePending_ = false;
  // Stays in range: queueAdvance() checked that a next candidate exists, and an unchanged
  // generation means the list and index are still those it saw.
  ++self->index_;
  self->rebuild();
}

void ResilientNetworkImage::notifyTerminalError() {
  if (!inputs_.onTerminalError) return;
  spawn(terminalAfterFrame(QPointer<ResilientNetworkImage>(this)), QStringLiteral("ResilientNetworkImage.terminal"));
}

QCoro::Task<void> ResilientNetworkImage::terminalAfterFrame(QPointer<ResilientNetworkImage> self) {
  bool drawn = true;
  if (self->isVisible()) {
    drawn = co_await FrameClock::endOfFrame(self.data());
  } else {
    co_await yieldToEventLoop();
  }
  if (!drawn || !self || !self->inputs_.onTerminalError) co_return;
  // The caller's code: its failure must not escape into the event loop.
  const std::function<void()> callback = self->inputs_.onTerminalError;
  // Runs the local copy, because the callback may call setInputs() or delete this widget, either
  // of which would destroy the stored function while it runs.
  try {
    callback();
  } catch (...) {
    reportSpawnFailure(QStringLiteral("ResilientNetworkImage.onTerminalError"), std::current_exception());
  }
}

void ResilientNetworkImage::showPhase(Phase phase) {
  phase_ = phase;
  if (placeholder_) {
    // Hidden at once, since deleteLater() removes it only when the event loop gets to it.
    placeholder_->hide();
    placeholder_->deleteLater();
    placeholder_ = nullptr;
  }
  if (phase == Phase::Loading) loadingShown_.push_back(index_);
  // Stays empty for Shown, so the picture gets no placeholder over it; a factory may also return
  // null.
  std::function<QWidget*()> make;
  if (phase == Phase::Loading) make = inputs_.loadingPlaceholder;
  if (phase == Phase::Failed) make = inputs_.errorPlaceholder;
  if (make) {
    placeholder_ = make();
    if (placeholder_) {
      // setParent() hides a widget, hence the show() below. No layout manages the placeholder, so
      // resizeEvent() keeps it at the full size.
      placeholder_->setParent(this);
      placeholder_->setGeometry(rect());
      placeholder_->show();
    }
  }
  updateGeometry();
  update();
}

QSize ResilientNetworkImage::sizeHint() const {
  if (!imageSize_.isEmpty()) return imageSize_;
  if (placeholder_) return placeholder_->sizeHint();
  return QSize(0, 0);
}

bool ResilientNetworkImage::hasHeightForWidth() const {
  return !imageSize_.isEmpty() && inputs_.fit == Fit::ScaleDown;
}

int ResilientNetworkImage::heightForWidth(int width) const {
  if (imageSize_.isEmpty()) return placeholder_ ? placeholder_->heightForWidth(width) : 0;
  const QSizeF size = imageSize_;
  if (size.width() <= 0) return 0;
  // A 400x300 picture at width 200 gives scale 0.5 and height 150. At width 800 ScaleDown stays at
  // 300, while the other fits give 600.
  const double scale = inputs_.fit == Fit::ScaleDown ? qMin(1.0, width / size.width()) : width / size.width();
  return qRound(size.height() * scale);
}

// For a 400x200 picture in a 200x200 box, sx is 0.5 and sy is 1. Contain takes 0.5 and lands at
// 200x100 with y 50; Cover takes 1 and lands at 400x200 with x -100, overflowing both sides.
// Centring is the starting point, so only the edge alignments need a branch.
QRectF ResilientNetworkImage::targetRect(const QSizeF& picture, const QRectF& box, Fit fit, Qt::Alignment alignment) {
  if (picture.isEmpty() || box.isEmpty()) return {};
  const double sx = box.width() / picture.width();
  const double sy = box.height() / picture.height();
  double scale = 1;
  switch (fit) {
    case Fit::Contain: scale = qMin(sx, sy); break;
    case Fit::ScaleDown: scale = qMin(1.0, qMin(sx, sy)); break;
    case Fit::Cover: scale = qMax(sx, sy); break;
  }
  const QSizeF size = picture * scale;
  double x = box.left() + (box.width() - size.width()) / 2;
  double y = box.top() + (box.height() - size.height()) / 2;
  if (alignment & Qt::AlignLeft) x = box.left();
  if (alignment & Qt::AlignRight) x = box.right() - size.width();
  if (alignment & Qt::AlignTop) y = box.top();
  if (alignment & Qt::AlignBottom) y = box.bottom() - size.height();
  return QRectF(QPointF(x, y), size);
}

void ResilientNetworkImage::paintEvent(QPaintEvent*) {
  // The first paint is what starts a lazy view's load.
  if (phase_ == Phase::Loading) startLoading();
  if (phase_ != Phase::Shown) return;
  const QImage image = this->image();
  if (image.isNull()) {
    // Evicted from memory while out of sight: read it again.
    if (!reloading_) {
      // Set before the spawn, so repaints during the reload do not start a second one.
      reloading_ = true;
      spawn(reload(QPointer<ResilientNetworkImage>(this), generation_, urls_.at(index_)),
            QStringLiteral("ResilientNetworkImage.reload"));
    }
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  const QRectF target = targetRect(image.deviceIndependentSize(), box, inputs_.fit, inputs_.alignment);
  if (inputs_.cornerRadius > 0) {
    QPainterPath clip;
    // Cover can reach past the box, so the intersection puts the rounded corners on the visible
    // edge; for a smaller picture they follow the picture's own edge.
    clip.addRoundedRect(target.intersected(box), inputs_.cornerRadius, inputs_.cornerRadius);
    painter.setClipPath(clip);
  } else {
    painter.setClipRect(box);
  }
  painter.drawImage(target, image);
}

void ResilientNetworkImage::resizeEvent(QResizeEvent*) {
  if (placeholder_) placeholder_->setGeometry(rect());
}

}  // namespace maralen
