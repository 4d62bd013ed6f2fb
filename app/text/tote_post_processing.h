#pragma once

#include <QString>

namespace maralen {
class TrieReplacer;
}

namespace maralen::tote {
class PassChain;
}

// Passes run on the tote text after the letter conversion.
namespace maralen::tote {

// Fixed replacements, the word corrections, then the passes below in order.
QString postProcessFast(const QString& text);
// The same passes run on `chain`'s buffers.
void postProcessInto(PassChain& chain);

// Two equal guillemets with only whitespace between them become one.
QString collapseAdjacentQuotes(const QString& text);
// Pairs guillemets and makes each pair hug its content; unmatched ones are
// repaired or dropped.
QString normalizeQuotePairsAndSpacing(const QString& text);
// No space before a closing punctuation mark, one after it. A ".", ":" or
// "'" between two digits gets none, so numbers and times keep their form.
QString normalizePunctuationSpacing(const QString& text);
// Right-to-left order of a degree sign: "25°C" becomes "°C25".
QString reorderPercentAndDegree(const QString& text);
// A number and the tote word for year: hyphen after a four-digit year,
// space otherwise.
QString normalizeNumberYearHyphen(const QString& text);

// Word corrections applied to the tote text.
const TrieReplacer& postFixReplacer();

}  // namespace maralen::tote
