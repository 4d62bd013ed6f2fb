#pragma once

#include <QString>

#include <algorithm>

namespace maralen {

// The invisible marks that steer bidirectional layout: U+061C, U+200B to
// U+200F, U+202A to U+202E, U+2066 to U+2069 and U+FEFF.
constexpr bool isBidiControl(char16_t u) {
  return u == 0x061C || (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
         u == 0xFEFF;
}

// The text without them; the same (shared) string when it has none.
inline QString stripBidiControls(const QString& text) {
  const auto isControl = [](QChar c) { return isBidiControl(c.unicode()); };
  if (std::none_of(text.cbegin(), text.cend(), isControl)) return text;
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if (!isControl(c)) out.append(c);
  return out;
}

}  // namespace maralen
