#pragma once

#include <Qt>

namespace maralen {

// What a key does to the book: the same keys turn pages in book mode and
// scroll in scroll mode. The arrows follow the script's direction, so in
// tote the left arrow goes forward.
enum class ReaderKeyAction { None, Forward, Back, First, Last, LineForward, LineBack };

// `modifiers` other than the keypad's make no reading key: Alt+Left and the
// like belong to the window.
ReaderKeyAction readerKeyAction(int key, Qt::KeyboardModifiers modifiers, bool rightToLeft);

}  // namespace maralen
