/*
 * Converts the Kazakh sentences of a mixed text through Kz2ToteService and copies the others
 * unchanged. convertKazakhSentencesOnly cuts the text at line breaks and sentence marks, and
 * shouldConvertKazakhSegment judges each piece by its letters, words and endings. Inside a piece
 * judged Kazakh, parentheses that read as Russian are still copied as they stand. The word and
 * ending lists are built on first use and then only read.
 */
#include "text/kazakh_only_conversion.h"

#include "text/kz2tote_service.h"
#include "text/tote_letters.h"
#include "text/tote_text_builder.h"

#include <QChar>

#include <algorithm>
#include <utility>
#include <vector>

namespace maralen::tote {

using namespace Qt::StringLiterals;

namespace {

// Knows lower-case code units only, so callers must lower the letter first. One such letter
// settles a segment as Kazakh, whatever the scores say.
bool isKazakhSpecificLetter(char16_t lower) {
  switch (lower) {
    case 0x0456:
    case 0x0493:
    case 0x049B:
    case 0x04A3:
    case 0x04AF:
    case 0x04B1:
    case 0x04BB:
    case 0x04D9:
    case 0x04E9: return true;
    default: return false;
  }
}

// These letters also occur in loan words of the Kazakh list, such as "юань" and "рубль", so they
// only add points and never decide alone.
bool isRussianSpecificLetter(char16_t lower) {
  switch (lower) {
    case 0x0446:
    case 0x0449:
    case 0x044A:
    case 0x044C:
    case 0x044D:
    case 0x0451: return true;
    default: return false;
  }
}

// Each mark ends a segment by itself: in "..." the second and third dots become segments of their
// own, which hold no Cyrillic and are copied.
bool isSentenceMark(char16_t u) {
  return u == u'.' || u == u'!' || u == u'?' || u == 0x061F || u == 0x2026;
}

bool isSentenceCloser(char16_t u) {
  return u == u'"' || u == u'\'' || u == u')' || u == u']' || u == u'}' || u == 0x00BB;
}

bool isBlank(QStringView text) {
  for (const QChar c : text) {
    if (!c.isSpace()) return false;
  }
  return true;
}

// Matched against lower-case words. The order is free, since one match is enough and further
// matches add nothing.
const std::vector<QStringView>& kazakhSuffixes() {
  static const std::vector<QStringView> suffixes = {
      u"дың", u"дің", u"тың", u"тің", u"ның", u"нің", u"ға",  u"ге",  u"қа",  u"ке",  u"дан", u"ден",
      u"тан", u"тен", u"мен", u"бен", u"пен", u"лар", u"лер", u"дар", u"дер", u"тар", u"тер", u"мыз",
      u"міз", u"сыз", u"сіз", u"дық", u"дік", u"тық", u"тік", u"лық", u"лік", u"шы",  u"ші",
  };
  return suffixes;
}

const std::vector<QStringView>& russianEndings() {
  static const std::vector<QStringView> endings = {
      u"ость", u"ение", u"ания", u"ского", u"ская", u"ский", u"ское", u"ские", u"цию", u"ции", u"ция", u"ций",
      u"ого",  u"ему",  u"ому",  u"ыми",   u"ими",  u"ая",   u"яя",   u"ый",   u"ий",  u"ое",  u"ые",
  };
  return endings;
}

bool endsWithAny(QStringView word, const std::vector<QStringView>& endings) {
  return std::any_of(endings.begin(), endings.end(), [word](QStringView e) { return word.endsWith(e); });
}

// Points gathered over one segment: 3 for a letter specific to a language, up to 2 for a listed
// word, 1 for a typical ending.
struct LanguageScores {
  int kazakh = 0;
  int russian = 0;
};

// Expects a whole word in lower case. List and ending points add up: "доллар" gets 2 as a listed
// word and 1 for "лар", so 3 for Kazakh. Words under four letters are not tested for endings, as a
// short word could be little more than the ending itself.
void scoreLanguageToken(const QString& word, LanguageScores& scores) {
  if (kazakhSignalWords().contains(word)) scores.kazakh += 2;
  if (russianSignalWords().contains(word)) scores.russian += word.size() >= 3 ? 2 : 1;
  if (word.size() >= 4) {
    if (endsWithAny(word, kazakhSuffixes())) scores.kazakh += 1;
    if (endsWithAny(word, russianEndings())) scores.russian += 1;
  }
}

void appendKazakhOnlySegment(QStringView segment, QString& out) {
  if (segment.isEmpty()) return;
  if (shouldConvertKazakhSegment(segment)) {
    out.append(convertKazakhSegmentPreservingRussianParentheticals(segment));
  } else {
    out.append(segment);
  }
}

}  // namespace

// The segments and the line breaks between them cover the text without gap or overlap, so whatever
// is not converted comes out unchanged. "Сәлем! Это дом." gives "Сәлем!", converted for its "ә",
// and " Это дом.", kept because "э" and the listed "это" make 5 Russian points against 0.
QString convertKazakhSentencesOnly(const QString& text) {
  const QStringView view(text);
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  QString out;
  out.reserve(n + n / 4);
  qsizetype start = 0;
  qsizetype i = 0;
  while (i < n) {
    const char16_t u = s[i];
    if (u == u'\n' || u == u'\r') {
      appendKazakhOnlySegment(view.sliced(start, i - start), out);
      out.append(QChar(u));
      start = ++i;
    } else if (isSentenceMark(u)) {
      // Closing quotes and brackets stay with the sentence they end; otherwise they would open the
      // next segment.
      qsizetype end = i + 1;
      while (end < n && isSentenceCloser(s[end])) ++end;
      appendKazakhOnlySegment(view.sliced(start, end - start), out);
      start = i = end;
    } else if (u == u'<') {
      // Marks and line breaks within the skipped markup do not cut the segment. The loop moves on
      // only if markupEnd answers a position past i.
      i = markupEnd(view, i);
    } else {
      ++i;
    }
  }
  appendKazakhOnlySegment(view.sliced(start), out);
  return out;
}

// Without Cyrillic there is nothing to convert; with a Kazakh letter the answer is yes; only then
// do the scores count.
bool shouldConvertKazakhSegment(QStringView text) {
  if (isBlank(text)) return false;
  const CyrillicBlock& block = cyrillicBlock();
  LanguageScores scores;
  bool kazakhLetterSeen = false;
  bool anyCyrillic = false;
  QString word;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (isCyrillic(u)) {
      anyCyrillic = true;
      // The table starts at 0x0400, so the isCyrillic test must come first: a lower code unit
      // would give a negative index.
      const char16_t lower = block.lower[u - 0x0400];
      if (isRussianSpecificLetter(lower)) scores.russian += 3;
      if (isKazakhSpecificLetter(lower)) {
        scores.kazakh += 3;
        kazakhLetterSeen = true;
      }
      word.append(QChar(lower));
    } else if (!word.isEmpty()) {
      scoreLanguageToken(word, scores);
      word.clear();
    }
  }
  // A word that runs to the end of the segment has no separator after it to trigger its scoring.
  if (!word.isEmpty()) scoreLanguageToken(word, scores);
  if (!anyCyrillic) return false;
  if (kazakhLetterSeen) return true;
  // Russian needs a lead of 2, or any point at all when Kazakh has none. "юань" alone has 3
  // Russian points for "ь" and 2 Kazakh as a listed word, so it is converted; so is "алма", which
  // scores nothing on either side.
  const bool readsRussian = scores.russian >= scores.kazakh + 2 || (scores.kazakh == 0 && scores.russian > 0);
  return !readsRussian;
}

// Text from pending up to i has been passed over but not yet written. In "Ол келді (успех) деп"
// the pair is 9 and 15: the first 9 characters are converted, "(успех)" is copied, pending becomes
// 16 and the tail is converted at the end.
QString convertKazakhSegmentPreservingRussianParentheticals(QStringView segment) {
  const std::vector<std::pair<qsizetype, qsizetype>> pairs = findParenthesisPairs(segment);
  const qsizetype n = segment.size();
  QString out;
  qsizetype pending = 0;
  std::size_t nextPair = 0;
  qsizetype i = 0;
  while (i < n) {
    const char16_t u = segment[i].unicode();
    if (u == u'<') {
      i = markupEnd(segment, i);
      continue;
    }
    if (u != u'(') {
      ++i;
      continue;
    }
    while (nextPair < pairs.size() && pairs[nextPair].first < i) ++nextPair;
    // A "(" also lacks a partner when a sentence mark or line break put its ")" into another
    // segment.
    if (nextPair == pairs.size() || pairs[nextPair].first != i) {
      ++i;  // never closed: ordinary text
      continue;
    }
    const qsizetype close = pairs[nextPair].second;
    if (shouldPreserveRussianParenthetical(segment.sliced(i + 1, close - i - 1))) {
      if (i > pending) out.append(Kz2ToteService::convert(segment.sliced(pending, i - pending).toString()));
      out.append(segment.sliced(i, close + 1 - i));
      pending = close + 1;
    }
    // Jumps over the whole pair, so parentheses nested in it are not judged separately. If it was
    // not preserved, it stays in the pending stretch and is converted with the text around it.
    i = close + 1;
  }
  if (pending < n) out.append(Kz2ToteService::convert(segment.sliced(pending).toString()));
  return out;
}

// One pass with a stack finds the same partners as a depth count from each
// "(", without rescanning the rest of the text for every unmatched one.
std::vector<std::pair<qsizetype, qsizetype>> findParenthesisPairs(QStringView text) {
  std::vector<std::pair<qsizetype, qsizetype>> pairs;
  if (!text.contains(u'(')) return pairs;
  std::vector<qsizetype> open;
  qsizetype i = 0;
  while (i < text.size()) {
    const char16_t u = text[i].unicode();
    // Markup is skipped just as in the caller, so both see the same parentheses.
    if (u == u'<') {
      i = markupEnd(text, i);
      continue;
    }
    if (u == u'(') {
      open.push_back(i);
    } else if (u == u')' && !open.empty()) {
      pairs.emplace_back(open.back(), i);
      open.pop_back();
    }
    ++i;
  }
  // Pairs are found in the order they close, inner before outer: "(а (б))" yields (3,5) and then
  // (0,6). The caller walks forward and needs them by opening position.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Words keep their case here, because the acronym test depends on it. A Kazakh letter rules
// preservation out; a clearly Russian text is kept; an undecided one is kept only for a listed
// word or as an acronym.
bool shouldPreserveRussianParenthetical(QStringView inner) {
  if (isBlank(inner)) return false;
  QStringList words;
  bool kazakhLetter = false;
  qsizetype i = 0;
  while (i < inner.size()) {
    if (!isCyrillic(inner[i].unicode())) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < inner.size() && isCyrillic(inner[i].unicode())) {
      kazakhLetter = kazakhLetter || isKazakhSpecificLetter(toLowerCyrillic(inner[i].unicode()));
      ++i;
    }
    words.append(inner.sliced(start, i - start).toString());
  }
  if (words.isEmpty() || kazakhLetter) return false;
  if (!shouldConvertKazakhSegment(inner)) return true;
  for (const QString& word : words) {
    if (russianParentheticalSignalWords().contains(word.toLower())) return true;
  }
  return isCyrillicAcronymParenthetical(words);
}

// "(США)" passes with one word of three capitals. Only Cyrillic runs are counted as words, so
// "(США 2024)" passes too.
bool isCyrillicAcronymParenthetical(const QStringList& words) {
  if (words.size() != 1) return false;
  const QString& word = words.front();
  if (word.size() < 2 || word.size() > 8) return false;
  const CyrillicBlock& block = cyrillicBlock();
  return std::all_of(word.begin(), word.end(), [&block](QChar c) {
    return isCyrillic(c.unicode()) && block.upper[c.unicode() - 0x0400] == c.unicode();
  });
}

// Entries are lower case and matched whole. Those with a Kazakh letter, such as "және", cannot
// change the verdict, since the letter has already settled it; the ones without, such as "мен" or
// "болады", can.
const QSet<QString>& kazakhSignalWords() {
  static const QSet<QString> words = {
      u"мен"_s,   u"сен"_s,    u"ол"_s,     u"біз"_s,   u"сіз"_s,    u"олар"_s,      u"бұл"_s,    u"осы"_s,
      u"сол"_s,   u"және"_s,   u"немесе"_s, u"бірақ"_s, u"үшін"_s,   u"туралы"_s,    u"арқылы"_s, u"сияқты"_s,
      u"ғана"_s,  u"өте"_s,    u"ең"_s,     u"көп"_s,   u"аз"_s,     u"бар"_s,       u"жоқ"_s,    u"керек"_s,
      u"қажет"_s, u"деп"_s,    u"деген"_s,  u"болып"_s, u"болды"_s,  u"болады"_s,    u"еді"_s,    u"екен"_s,
      u"емес"_s,  u"да"_s,     u"де"_s,     u"та"_s,    u"те"_s,     u"кейін"_s,     u"дейін"_s,  u"бұрын"_s,
      u"кезде"_s, u"адам"_s,   u"уақыт"_s,  u"ақша"_s,  u"кітап"_s,  u"жол"_s,       u"жыл"_s,    u"күн"_s,
      u"өмір"_s,  u"ай"_s,     u"сайын"_s,  u"жұмыс"_s, u"мақсат"_s, u"мүмкіндік"_s, u"жүйе"_s,   u"тіл"_s,
      u"қазақ"_s, u"мәтін"_s,  u"сауда"_s,  u"есе"_s,   u"саны"_s,   u"пайда"_s,     u"таза"_s,   u"құны"_s,
      u"юань"_s,  u"доллар"_s, u"евро"_s,   u"теңге"_s, u"рубль"_s,
  };
  return words;
}

// No folding of "ё" takes place, so spellings such as "еще" and "ещё" need separate entries.
const QSet<QString>& russianSignalWords() {
  static const QSet<QString> words = {
      u"и"_s,       u"в"_s,       u"во"_s,    u"не"_s,     u"на"_s,    u"что"_s,    u"это"_s,  u"как"_s,   u"по"_s,
      u"для"_s,     u"от"_s,      u"до"_s,    u"но"_s,     u"или"_s,   u"если"_s,   u"то"_s,   u"из"_s,    u"у"_s,
      u"за"_s,      u"к"_s,       u"с"_s,     u"со"_s,     u"о"_s,     u"об"_s,     u"она"_s,  u"он"_s,    u"они"_s,
      u"мы"_s,      u"вы"_s,      u"я"_s,     u"есть"_s,   u"был"_s,   u"была"_s,   u"были"_s, u"будет"_s, u"который"_s,
      u"которая"_s, u"которые"_s, u"можно"_s, u"нужно"_s,  u"чтобы"_s, u"потому"_s, u"при"_s,  u"же"_s,    u"еще"_s,
      u"ещё"_s,     u"уже"_s,     u"также"_s, u"только"_s, u"очень"_s, u"весь"_s,   u"все"_s,  u"всё"_s,   u"всех"_s,
      u"свой"_s,    u"свою"_s,    u"его"_s,   u"ее"_s,     u"её"_s,    u"их"_s,
  };
  return words;
}

// Consulted only when the scores did not find the parenthetical Russian, as with "успех", which
// earns no points. "млм" is needed for the lower-case form, which the acronym test refuses.
const QSet<QString>& russianParentheticalSignalWords() {
  static const QSet<QString> words = {
      u"успех"_s,       u"успешный"_s,      u"стартап"_s,  u"изобретатель"_s, u"инвестиция"_s,
      u"дистрибуция"_s, u"биотехнология"_s, u"медицина"_s, u"франшиза"_s,     u"млм"_s,
  };
  return words;
}

}  // namespace maralen::tote
