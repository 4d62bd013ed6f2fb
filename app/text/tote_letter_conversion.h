#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The letter conversion from Cyrillic Kazakh to the tote script: markup
// copied, tokens cut at hyphens, each piece tried as a Roman numeral, a word
// typed with look-alike letters, or converted letter by letter with the
// hamza rule.
namespace maralen::tote {

QString convertKzToTtFast(const QString& text);
// The same into `out`, whose capacity is reused; always writes.
bool convertKzToTtFastInto(const QString& text, QString& out);

// Per-piece rules, in the order they are tried.
std::optional<QString> tryNormalizeStandaloneRomanSegment(QStringView segment);
std::optional<QString> tryNormalizeMixedKazakhLookalikeToken(QStringView segment);
std::optional<QString> tryNormalizeMixedLatinLookalikeToken(QStringView segment);

// True when the Cyrillic span of the segment begins with a loanword prefix.
bool isLikelyLoanwordSegment(QStringView segment);

}  // namespace maralen::tote
