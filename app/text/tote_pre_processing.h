#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace maralen {
class TrieReplacer;
}

namespace maralen::tote {
class PassChain;
}

// Passes run on the Cyrillic text before the letter conversion.
namespace maralen::tote {

// All passes below, in order, then the lower-case soft and hard signs dropped.
QString preProcess(const QString& text);
// The same passes run on `chain`'s buffers.
void preProcessInto(PassChain& chain);

// A few named entities, then numeric references. A reference that cannot be
// decoded (not a number, or outside the Unicode range) stays as it was.
QString htmlDecodeLite(const QString& text);
// Every double quotation mark becomes an opening or closing guillemet by
// what stands before it.
QString normalizeQuotationMarks(const QString& text);
// "XIX ғасыр" and "XIX-ғасыр..." are written with decimal digits.
QString normalizeCenturyRomanNumerals(const QString& text);
// Latin I, X, i, x touching a Cyrillic code unit become their Cyrillic twins.
QString normalizeRomanLookalikes(const QString& text);
// "2024 жылы" becomes "2024-жылы", "5 ай" becomes "5-ай" and so on.
QString hyphenateNumberTimeUnits(const QString& text);

// Word corrections applied to the Cyrillic text.
const TrieReplacer& specialWordsReplacer();
// Words that may follow a number, in their declared order.
const std::vector<QStringView>& timeUnits();
// The time units that start with a code unit, longest first.
const std::vector<QStringView>& timeUnitsByFirstChar(char16_t first);

}  // namespace maralen::tote
