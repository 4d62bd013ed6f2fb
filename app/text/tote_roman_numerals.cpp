/*
 * Converts between Roman numerals and integers, and accepts a numeral only if it is spelled
 * canonically. Text first goes through normalizeRomanToken to become plain Roman letters;
 * romanToIntValidated then reads their value and writes it back to compare the spelling.
 */
#include "text/tote_roman_numerals.h"

namespace maralen::tote {

namespace {

int romanValue(char16_t letter) {
  switch (letter) {
    case u'C': return 100;
    case u'D': return 500;
    case u'I': return 1;
    case u'L': return 50;
    case u'M': return 1000;
    case u'V': return 5;
    case u'X': return 10;
    default: return 0;
  }
}

}  // namespace

// One unit that is no Roman letter rejects the whole token, and so does empty text.
std::optional<QString> normalizeRomanToken(QStringView text) {
  if (text.isEmpty()) return std::nullopt;
  for (const QChar c : text) {
    if (!romanLetterOf(c.unicode())) return std::nullopt;
  }
  QString letters(text.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(letters.data());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t letter = romanLetterOf(text[i].unicode());
    if (!letter) return std::nullopt;
    out[i] = letter;
  }
  return letters;
}

bool hasUppercaseRomanGlyph(QStringView text) {
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'C':
      case u'D':
      case u'I':
      case u'L':
      case u'M':
      case u'V':
      case u'X':
      case 0x0406:
      case 0x041C:
      case 0x0421:
      case 0x0425: return true;
      default: break;
    }
  }
  return false;
}

// Reads from right to left and subtracts a letter smaller than the largest seen so far: "XIX" runs
// 10, 9, 19. It does not check the spelling, and empty input gives 0.
std::optional<qint64> romanToInt(QStringView letters) {
  qint64 total = 0;
  int largest = 0;
  for (qsizetype i = letters.size() - 1; i >= 0; --i) {
    const int value = romanValue(letters[i].unicode());
    if (!value) return std::nullopt;
    if (value < largest) {
      total -= value;
    } else {
      total += value;
      largest = value;
    }
  }
  return total;
}

// Takes the largest amount that fits each time; the pairs such as 900 and 4 must stand in
// descending order among the others. Zero or less gives an empty string.
QString intToRoman(qint64 value) {
  static constexpr std::pair<int, const char16_t*> kPairs[] = {
      {1000, u"M"}, {900, u"CM"}, {500, u"D"}, {400, u"CD"}, {100, u"C"}, {90, u"XC"}, {50, u"L"},
      {40, u"XL"},  {10, u"X"},   {9, u"IX"},  {5, u"V"},    {4, u"IV"},  {1, u"I"},
  };
  QString out;
  for (const auto& [amount, letters] : kPairs) {
    while (value >= amount) {
      out.append(QStringView(letters));
      value -= amount;
    }
  }
  return out;
}

std::optional<int> romanToIntValidated(QStringView letters) {
  // No canonical numeral of 1..3999 is longer than 15 letters (MMMDCCCLXXXVIII).
  if (letters.isEmpty() || letters.size() > 15) return std::nullopt;
  const std::optional<qint64> value = romanToInt(letters);
  if (!value || *value < 1 || *value > 3999) return std::nullopt;
  // "IIX" reads as 8, but 8 is written "VIII", so it is refused.
  if (intToRoman(*value) != letters) return std::nullopt;
  return int(*value);
}

}  // namespace maralen::tote
