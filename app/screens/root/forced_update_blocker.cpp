/*
 * Refuses input to the page frame while an update is forced, and draws the veil that goes with it.
 * setBlocking installs the blocker as a filter on the whole application and watches focus. Events
 * bound for a widget in the frame then end in eventFilter, and those sent to the blocker itself
 * end in event. Both add to the same count of refused input. Widgets outside the frame, such as a
 * card laid over it, keep their events.
 */
#include "screens/root/forced_update_blocker.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

namespace maralen {
namespace {

bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NativeGesture: return true;
    default: return false;
  }
}

}  // namespace

ForcedUpdateBlocker::ForcedUpdateBlocker(QWidget* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
  setObjectName(QStringLiteral("ForcedUpdateBlocker"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
}

ForcedUpdateBlocker::~ForcedUpdateBlocker() {
  if (blocking_) qApp->removeEventFilter(this);
}

void ForcedUpdateBlocker::setBlocking(bool blocking) {
  // A repeated call must stop here, or a second focus connection would be made and the handle to
  // the first lost.
  if (blocking == blocking_) return;
  blocking_ = blocking;
  if (blocking) {
    qApp->installEventFilter(this);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, &ForcedUpdateBlocker::onFocusChanged);
    show();
    raise();
    // Focus already held outside the frame stays where it is.
    if (QWidget* focused = QApplication::focusWidget(); !focused || isBeneath(focused)) setFocus(Qt::OtherFocusReason);
  } else {
    qApp->removeEventFilter(this);
    disconnect(focusWatch_);
    hide();
  }
}

// Climbs from a non-widget, such as a shortcut, to the widget that owns it. Null and a destroyed
// frame both give false.
bool ForcedUpdateBlocker::isBeneath(QObject* object) const {
  while (object && !object->isWidgetType()) object = object->parent();
  auto* widget = static_cast<QWidget*>(object);
  return widget && frame_ && (widget == frame_ || frame_->isAncestorOf(widget));
}

void ForcedUpdateBlocker::onFocusChanged(QWidget*, QWidget* now) {
  if (blocking_ && now && isBeneath(now)) setFocus(Qt::OtherFocusReason);
}

bool ForcedUpdateBlocker::event(QEvent* event) {
  if (blocking_ && isInput(event->type())) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && focusAbove_) focusAbove_();
    }
    // An accepted ShortcutOverride comes back as a plain key press instead of firing a shortcut.
    event->accept();
    ++refused_;
    return true;
  }
  return QWidget::event(event);
}

bool ForcedUpdateBlocker::eventFilter(QObject* watched, QEvent* event) {
  // The blocker's own events are left to event(), so they are not counted twice.
  if (blocking_ && watched != this && isInput(event->type()) && isBeneath(watched)) {
    ++refused_;
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool ForcedUpdateBlocker::focusNextPrevChild(bool) {
  if (focusAbove_) focusAbove_();
  return true;
}

ForcedUpdateVeil::ForcedUpdateVeil(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ForcedUpdateVeil"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void ForcedUpdateVeil::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor veil(Qt::black);
  veil.setAlphaF(kOpacity);
  p.fillRect(rect(), veil);
}

}  // namespace maralen
