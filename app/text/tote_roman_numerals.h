#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Roman numerals as they are typed in Kazakh texts: Latin letters of either
// case, or the Cyrillic look-alikes С, І, М and Х.
namespace maralen::tote {

// The Roman letter (C, D, I, L, M, V or X) a glyph is read as, or 0.
inline char16_t romanLetterOf(char16_t glyph) {
  switch (glyph) {
    case u'C':
    case u'c':
    case 0x0421:
    case 0x0441: return u'C';
    case u'D':
    case u'd': return u'D';
    case u'I':
    case u'i':
    case 0x0406:
    case 0x0456: return u'I';
    case u'L':
    case u'l': return u'L';
    case u'M':
    case u'm':
    case 0x041C:
    case 0x043C: return u'M';
    case u'V':
    case u'v': return u'V';
    case u'X':
    case u'x':
    case 0x0425:
    case 0x0445: return u'X';
    default: return 0;
  }
}

// Every code unit mapped to its upper-case Latin Roman letter; nothing when a
// unit is not a Roman glyph or the text is empty.
std::optional<QString> normalizeRomanToken(QStringView text);

// True when the text holds one of C, D, I, L, M, V, X, І, М, С, Х.
bool hasUppercaseRomanGlyph(QStringView text);

// Additive-subtractive value of Roman letters; 0 for an empty text, nothing
// for a letter outside C, D, I, L, M, V, X.
std::optional<qint64> romanToInt(QStringView letters);

// Canonical greedy form of a positive value.
QString intToRoman(qint64 value);

// The value only when it lies in 1..3999 and the letters are its canonical
// form (so IIII and IC are refused).
std::optional<int> romanToIntValidated(QStringView letters);

}  // namespace maralen::tote
