#pragma once

#include <QCoroTask>

class QWidget;

namespace maralen {

// Frames of a window: a frame is one pass of painting the window's views.
// Waits end on the UI thread after the pass, so the views of that frame have
// all been painted.
class FrameClock {
 public:
  FrameClock() = delete;

  // After the next frame of the widget's window; asks for one. Answers false
  // at once for a null widget, and as soon as the window is being destroyed
  // (inside its destruction: the caller then touches no view).
  static QCoro::Task<bool> endOfFrame(QWidget* widget);
  // Once the widget's window has drawn its first frame; at once when it
  // has. Answers false as endOfFrame does.
  static QCoro::Task<bool> firstFrameDrawn(QWidget* widget);
  static bool hasDrawnFrame(const QWidget* widget);
};

}  // namespace maralen
