#pragma once

namespace maralen {

// White space as ECMAScript regular expressions read \s: the no-break space,
// the byte-order mark and the Unicode space separators included. Texts from
// the service were shaped by rules written with that class.
constexpr bool isScriptWhiteSpace(char16_t u) {
  switch (u) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
    default: return u >= 0x2000 && u <= 0x200A;
  }
}

}  // namespace maralen
