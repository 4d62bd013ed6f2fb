#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

// Code-unit helpers and the letter tables of the Cyrillic-to-tote
// conversion. Everything here works on single UTF-16 code units: a Cyrillic
// code unit is one in U+0400..U+04FF, Latin letters and digits are ASCII only.
namespace maralen::tote {

inline constexpr char16_t kHamza = u'\u0621';
inline constexpr char16_t kOpenGuillemet = u'\u00AB';
inline constexpr char16_t kCloseGuillemet = u'\u00BB';

inline bool isCyrillic(char16_t u) {
  return u >= 0x0400 && u <= 0x04FF;
}
inline bool isLatinLetter(char16_t u) {
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}
inline bool isLatinUpper(char16_t u) {
  return u >= u'A' && u <= u'Z';
}
inline bool isAsciiDigit(char16_t u) {
  return u >= u'0' && u <= u'9';
}
// Tab, line feed, carriage return, space.
inline bool isW1(char16_t u) {
  return u == u'\t' || u == u'\n' || u == u'\r' || u == u' ';
}
// The above plus no-break, thin and narrow no-break spaces.
inline bool isW2(char16_t u) {
  return isW1(u) || u == 0x00A0 || u == 0x2009 || u == 0x202F;
}
inline bool isLetterOrDigitCodeUnit(char16_t u) {
  return isAsciiDigit(u) || isCyrillic(u) || isLatinLetter(u);
}
inline bool isSoftOrHardSign(char16_t u) {
  return u == 0x042A || u == 0x042C || u == 0x044A || u == 0x044C;
}
inline char16_t asciiToUpper(char16_t u) {
  return (u >= u'a' && u <= u'z') ? char16_t(u - 0x20) : u;
}
inline char16_t asciiToLower(char16_t u) {
  return (u >= u'A' && u <= u'Z') ? char16_t(u + 0x20) : u;
}

// Per-code-unit data of the Cyrillic block, built once.
struct CyrillicBlock {
  std::array<char16_t, 256> lower{};  // simple lower-case mapping
  std::array<char16_t, 256> upper{};  // simple upper-case mapping
  std::array<bool, 256> isUpper{};    // upper-case form is itself, lower-case form differs
};
const CyrillicBlock& cyrillicBlock();

// Lower-case form of one code unit (simple case mapping).
char16_t toLowerCyrillic(char16_t u);
// True for a Cyrillic code unit that is an upper-case letter.
inline bool isUpperCyrillic(char16_t u) {
  return isCyrillic(u) && cyrillicBlock().isUpper[u - 0x0400];
}

inline const char16_t* units(const QString& text) {
  return reinterpret_cast<const char16_t*>(text.utf16());
}
inline const char16_t* units(QStringView text) {
  return reinterpret_cast<const char16_t*>(text.utf16());
}

// Whether text holds s at pos; false for a negative pos or when s would run
// past the end.
bool startsWithAt(QStringView text, qsizetype pos, QStringView s);

// What the letter conversion writes for one (lower-case) code unit: the
// letter map first, then the punctuation map. A null view when neither holds
// the unit; an empty one for the dropped soft and hard signs.
class LetterMaps {
 public:
  QStringView lookup(char16_t u) const {
    if (u < 0x80) return ascii_[u];
    if (isCyrillic(u)) return cyrillic_[u - 0x0400];
    switch (u) {
      case 0x00AB: return others_[0];
      case 0x00BB: return others_[1];
      case 0x2018: return others_[2];
      case 0x2019: return others_[3];
      case 0x201C: return others_[4];
      case 0x201D: return others_[5];
      default: return {};
    }
  }
  // Number of entries of each map, as declared.
  int basicMapSize() const { return basicSize_; }
  int punctMapSize() const { return punctSize_; }

 private:
  friend const LetterMaps& letterMaps();
  LetterMaps();
  std::array<QStringView, 0x80> ascii_{};
  std::array<QStringView, 256> cyrillic_{};
  std::array<QStringView, 6> others_{};
  int basicSize_ = 0;
  int punctSize_ = 0;
};
const LetterMaps& letterMaps();

// Lower-case Cyrillic prefixes of loanwords that never take the hamza.
const std::vector<QStringView>& loanwordPrefixes();

// Look-alike letters between Latin and Cyrillic; 0 when the letter has none.
char16_t latinToCyrillicLookalike(char16_t lowerLatin);
char16_t cyrillicToLatinLookalike(char16_t lowerCyrillic);

}  // namespace maralen::tote
