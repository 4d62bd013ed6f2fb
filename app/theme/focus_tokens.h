#pragma once

#include <QColor>

namespace maralen {

// The one focus style of the program: a ring around the focused control,
// a small gap outside its edge, so it reads on a filled button as well as
// on a field or a row. It is drawn only while the focus came from the
// keyboard (widgets/keyboard_focus_ring.h).
struct FocusTokens {
  static constexpr qreal kWidth = 2;
  // Between the control's edge and the ring.
  static constexpr int kGap = 2;
  // A control's corner radius when it names none (property "focusRadius").
  static constexpr int kDefaultRadius = 12;
  // Set (true) on a view that draws the ring itself, around a part of it
  // (a list around its current row): the window's ring leaves it alone.
  static constexpr const char* kOwnRingProperty = "ownFocusRing";
  // Apart from the brand's green, so it reads as focus and not as a state.
  static QColor ring(bool dark) { return dark ? QColor(0xFF9CC3FF) : QColor(0xFF1F4FD1); }
};

}  // namespace maralen
