/*
 * An event filter on the application object turns keyboard focus changes into a ring drawn over
 * the window that holds the focused control. On each focus-in it either releases that window's
 * ring or points it at the new control, creating the ring on first need. The ring then installs
 * itself as an event filter on the control and its ancestors below the window, so a move, resize,
 * show or hide there places it again. Losing the focus drops the target and those filters
 * together.
 */
#include "widgets/keyboard_focus_ring.h"

#include "theme/app_theme.h"
#include "theme/focus_tokens.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace maralen {

namespace {

// Reasons not listed count as non-keyboard, among them setFocus() without an argument, whose
// default is OtherFocusReason.
bool fromKeyboard(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Moves the window's ring to each control that takes the focus.
class FocusWatcher final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Each path returns false, so the focus event still reaches its widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = widget->window();
    // Leaves a ring already present as it is when the window itself takes the focus.
    if (!window || widget == window || qobject_cast<KeyboardFocusRing*>(widget)) return false;
    KeyboardFocusRing* ring = KeyboardFocusRing::in(window);
    // The cast relies on the FocusIn test above.
    if (!fromKeyboard(static_cast<QFocusEvent*>(event)->reason()) || widget->focusPolicy() == Qt::NoFocus ||
        widget->property(FocusTokens::kOwnRingProperty).toBool()) {
      if (ring) ring->release();
      return false;
    }
    if (!ring) ring = new KeyboardFocusRing(window);
    ring->follow(widget);
    return false;
  }
};

}  // namespace

void KeyboardFocusRing::install() {
  const QString name = QStringLiteral("KeyboardFocusWatcher");
  // Without this check a second call would add a second watcher; it also covers a call made before
  // the application object exists.
  if (!qApp || qApp->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
  auto* watcher = new FocusWatcher(qApp);
  watcher->setObjectName(name);
  qApp->installEventFilter(watcher);
}

// Searching direct children matters because a dialog can be a child of this window and carry a
// ring of its own.
KeyboardFocusRing* KeyboardFocusRing::in(const QWidget* window) {
  return window ? window->findChild<KeyboardFocusRing*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

KeyboardFocusRing::KeyboardFocusRing(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("KeyboardFocusRing"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

// The old chain is unhooked first, and target_ must be set before the new one is built, since
// watchChain(true) walks up from it.
void KeyboardFocusRing::follow(QWidget* target) {
  if (target_ != target) {
    watchChain(false);
    target_ = target;
    watchChain(true);
  }
  place();
}

void KeyboardFocusRing::release() {
  watchChain(false);
  target_ = nullptr;
  hide();
}

void KeyboardFocusRing::watchChain(bool watch) {
  if (!watch) {
    for (const QPointer<QWidget>& w : chain_)
      if (w) w->removeEventFilter(this);
    chain_.clear();
    return;
  }
  // The control and every view holding it, up to the window: a scroll or a
  // relayout moves one of them.
  for (QWidget* w = target_; w && w != parentWidget(); w = w->parentWidget()) {
    w->installEventFilter(this);
    chain_ << w;
  }
}

// With a gap of 2 and a width of 1.5, for example, out is 2 + 2 = 4, so a 100×40 control gives a
// 108×48 box.
QRect KeyboardFocusRing::ringRect() const {
  if (!target_ || !parentWidget()) return {};
  const int out = FocusTokens::kGap + int(std::ceil(FocusTokens::kWidth));
  return QRect(target_->mapTo(parentWidget(), QPoint()), target_->size()).adjusted(-out, -out, out, out);
}

void KeyboardFocusRing::place() {
  // Hiding here keeps target_ and its filters, so a later Show event can bring the ring back while
  // the control still has the focus.
  if (!target_ || !target_->isVisible() || !target_->hasFocus()) {
    hide();
    return;
  }
  // The ring stays within the views that clip the control (a scrolled
  // page), so it never floats over what scrolled away.
  QRect shown = ringRect();
  for (QWidget* w = target_->parentWidget(); w && w != parentWidget(); w = w->parentWidget())
    shown = shown.intersected(QRect(w->mapTo(parentWidget(), QPoint()), w->size()));
  if (shown.isEmpty()) {
    hide();
    return;
  }
  setGeometry(shown);
  show();
  raise();
  update();
}

bool KeyboardFocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_ && event->type() == QEvent::FocusOut) {
    release();
    return false;
  }
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: place(); break;
    default: break;
  }
  return false;
}

qreal KeyboardFocusRing::cornerRadius() const {
  if (!target_) return 0;
  const QVariant named = target_->property("focusRadius");
  if (named.isValid()) return named.toReal() + FocusTokens::kGap + FocusTokens::kWidth;
  // The cap is half the height of the stroked box: a ring box 30 high with a width of 2 allows at
  // most 14, which gives round ends.
  return std::min<qreal>(FocusTokens::kDefaultRadius, (ringRect().height() - FocusTokens::kWidth) / 2.0);
}

void KeyboardFocusRing::paintEvent(QPaintEvent*) {
  if (!target_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Built from the full ring box, not from rect(): when place() has clipped the widget, the ring
  // is cut off at that edge instead of squeezed into what remains. The half-width inset keeps the
  // stroke inside the box.
  const QRectF box = QRectF(ringRect().translated(-pos()))
                         .adjusted(FocusTokens::kWidth / 2, FocusTokens::kWidth / 2, -FocusTokens::kWidth / 2,
                                   -FocusTokens::kWidth / 2);
  const qreal radius = cornerRadius();
  painter.setPen(QPen(FocusTokens::ring(AppTheme::isDarkNow()), FocusTokens::kWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, radius, radius);
}

}  // namespace maralen
