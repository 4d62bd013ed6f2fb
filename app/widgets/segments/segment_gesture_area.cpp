/*
 * Recognises gestures by filtering the events of the wrapped view and its descendants. A left
 * press starts a timer; a release before it fires is a tap, the timer firing is a long press, and
 * moving too far drops both. pressedAt_ marks a press that can still end in a tap, and
 * longPressFired_ keeps the release after a long press from counting as one.
 */
#include "widgets/segments/segment_gesture_area.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace maralen {

SegmentGestureArea::SegmentGestureArea(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content);
  // Runs after addWidget, so the content is already a child and its whole subtree is covered.
  watch(this);
}

void SegmentGestureArea::watch(QObject* object) {
  object->installEventFilter(this);
  for (QObject* child : object->children())
    if (child->isWidgetType()) watch(child);
}

bool SegmentGestureArea::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    // Views added later are watched together with whatever they already contain.
    if (child->isWidgetType()) watch(child);
  }
  Q_UNUSED(watched);
  // An event that a child leaves is offered to its parents too: handle
  // each one once.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
      event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::ContextMenu ||
      event->type() == QEvent::MouseMove) {
    const auto* input = static_cast<const QInputEvent*>(event);
    const Seen seen{event, event->type(), input->timestamp()};
    if (seen == lastSeen_) return false;
    lastSeen_ = seen;
  }
  // A context menu left by a child reaches each parent as a new event:
  // taken here, it opens the actions once and goes no further.
  if (event->type() == QEvent::ContextMenu && handle(event)) {
    event->accept();
    return true;
  }
  handle(event);
  return false;
}

bool SegmentGestureArea::handle(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      // Global coordinates, because the press and the moves may arrive through different widgets.
      pressedAt_ = mouse->globalPosition().toPoint();
      longPressFired_ = false;
      const QPointer<SegmentGestureArea> self(this);
      longPress_.start(kLongPressMs, [self] {
        if (!self) return;
        // Set before the signal, so a slot that lets the release through while it runs gets no tap
        // from it.
        self->longPressFired_ = true;
        emit self->longPressed();
      });
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // With a slop of 8, a move by (5, 3) still counts as holding still and (5, 4) does not.
      if (pressedAt_ && (mouse->globalPosition().toPoint() - *pressedAt_).manhattanLength() > kSlopPixels) {
        longPress_.cancel();
        pressedAt_.reset();
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !pressedAt_) return false;
      longPress_.cancel();
      pressedAt_.reset();
      if (!longPressFired_) emit tapped();
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      longPress_.cancel();
      // The first click has already been reported as a tap; clearing the press keeps the second
      // release from adding another.
      pressedAt_.reset();
      emit doubleTapped();
      return true;
    }
    case QEvent::ContextMenu:
      longPress_.cancel();
      pressedAt_.reset();
      emit longPressed();
      return true;
    default: return false;
  }
}

}  // namespace maralen
