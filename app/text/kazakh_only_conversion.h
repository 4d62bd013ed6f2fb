#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>
#include <vector>

// Conversion of texts that mix Kazakh and Russian: each sentence is judged by
// its letters and words; only Kazakh sentences go to the tote script, and
// Russian parentheticals inside them stay in Cyrillic.
namespace maralen::tote {

QString convertKazakhSentencesOnly(const QString& text);

// True when the text reads as Kazakh (or cannot be told apart) and holds
// Cyrillic.
bool shouldConvertKazakhSegment(QStringView text);

// Converts a Kazakh sentence piece by piece around the parentheticals that
// must stay in Cyrillic.
QString convertKazakhSegmentPreservingRussianParentheticals(QStringView segment);

// Every "(" that is closed, with the position of its ")", ordered by the
// "(": a ")" closes the nearest open "(" before it; markup is skipped.
std::vector<std::pair<qsizetype, qsizetype>> findParenthesisPairs(QStringView text);

// Whether the text between two parentheses stays in Cyrillic.
bool shouldPreserveRussianParenthetical(QStringView inner);
// One Cyrillic word of 2 to 8 upper-case code units, like "ООН".
bool isCyrillicAcronymParenthetical(const QStringList& words);

const QSet<QString>& kazakhSignalWords();
const QSet<QString>& russianSignalWords();
const QSet<QString>& russianParentheticalSignalWords();

}  // namespace maralen::tote
