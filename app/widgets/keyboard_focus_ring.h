#pragma once

#include <QPointer>
#include <QWidget>

namespace maralen {

// Draws the focus ring (theme/focus_tokens.h) around the focused control
// of a window while that focus came from the keyboard (Tab, Backtab, a
// shortcut); a click, a programme's own choice or a window coming up shows
// none. One ring per window, a view over the window's other children that
// follows the control as it or any view holding it moves.
//
//   KeyboardFocusRing::install();  // once, at start-up
class KeyboardFocusRing final : public QWidget {
  Q_OBJECT
 public:
  static void install();
  // The ring shown now in `window`, if any.
  static KeyboardFocusRing* in(const QWidget* window);

  explicit KeyboardFocusRing(QWidget* window);

  QWidget* target() const { return target_; }
  void follow(QWidget* target);
  void release();
  // The ring's box around the target, in window coordinates.
  QRect ringRect() const;
  // The ring's corner radius: the control's own ("focusRadius") widened by
  // the gap and the ring, so the two curves run side by side.
  qreal cornerRadius() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  void watchChain(bool watch);

  QPointer<QWidget> target_;
  QList<QPointer<QWidget>> chain_;
};

}  // namespace maralen
