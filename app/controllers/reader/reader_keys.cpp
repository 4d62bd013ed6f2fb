/*
 * Turns one key press into a reading action without keeping state: Space is settled first because
 * it alone accepts Shift, then other modifiers rule the press out, and of the remaining keys the
 * horizontal arrows depend on the script's direction.
 */
#include "controllers/reader/reader_keys.h"

namespace maralen {

ReaderKeyAction readerKeyAction(int key, Qt::KeyboardModifiers modifiers, bool rightToLeft) {
  // Qt marks keypad keys, and on macOS the arrow keys too, with KeypadModifier; left in, it would
  // fail the NoModifier tests.
  const Qt::KeyboardModifiers other = modifiers & ~Qt::KeypadModifier;
  // Shift+Space is the page back, as in any reading view.
  if (key == Qt::Key_Space)
    return other == Qt::ShiftModifier ? ReaderKeyAction::Back
           : other == Qt::NoModifier  ? ReaderKeyAction::Forward
                                      : ReaderKeyAction::None;
  if (other != Qt::NoModifier) return ReaderKeyAction::None;
  switch (key) {
    case Qt::Key_Right: return rightToLeft ? ReaderKeyAction::Back : ReaderKeyAction::Forward;
    case Qt::Key_Left: return rightToLeft ? ReaderKeyAction::Forward : ReaderKeyAction::Back;
    case Qt::Key_PageDown: return ReaderKeyAction::Forward;
    case Qt::Key_PageUp: return ReaderKeyAction::Back;
    case Qt::Key_Home: return ReaderKeyAction::First;
    case Qt::Key_End: return ReaderKeyAction::Last;
    case Qt::Key_Down: return ReaderKeyAction::LineForward;
    case Qt::Key_Up: return ReaderKeyAction::LineBack;
    default: return ReaderKeyAction::None;
  }
}

}  // namespace maralen
