#pragma once

#include <QString>

namespace maralen {

// Room left for what savers add to a name (a time stamp, a counter, an
// extension) under the 255-byte name limit of common file systems.
inline constexpr int kMaxSafeFileNameBytes = 180;

// `name` as one file name that is safe on every desktop system, or an empty
// text when nothing usable is left:
// - path separators, NUL, control characters, unpaired surrogates, direction
//   overrides and the characters Windows refuses (< > : " | ? *) become "_";
// - leading dots go (no hidden files, no "." or ".."), and so do trailing dots
//   and spaces (Windows drops them itself);
// - a name Windows reserves for a device (CON, NUL, COM1, ...) gets "_" in
//   front;
// - the UTF-8 length is cut to `maxUtf8Bytes` without splitting a character;
//   an extension of up to 16 characters after the last dot is kept whole.
QString safeFileNameComponent(const QString& name, int maxUtf8Bytes = kMaxSafeFileNameBytes);

// Whether `name` is already such a component: non-empty and left unchanged
// by safeFileNameComponent.
bool isSafeFileNameComponent(const QString& name, int maxUtf8Bytes = kMaxSafeFileNameBytes);

}  // namespace maralen
