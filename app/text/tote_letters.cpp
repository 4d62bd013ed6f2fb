/*
 * Holds the fixed data of the conversion: case tables for the Cyrillic block, the letter and
 * punctuation maps, the look-alike pairs and the loanword prefixes. The larger tables are
 * function-local statics, built on the first call and constant from then on, so callers may keep
 * the references. The constant arrays are the source, and the map constructor spreads them over
 * directly indexed slots so that a lookup needs no search.
 */
#include "text/tote_letters.h"

#include <QChar>

namespace maralen::tote {

namespace {

// Keys are lower-case, so a capital must be lower-cased before its lookup. The views made from
// these literals stay valid for the whole run.
struct Entry {
  char16_t key;
  const char16_t* written;  // empty: the letter is dropped
};

// The letter map, keyed by lower-case code units.
constexpr Entry kBasicMap[] = {
    {0x0430, u"\u0627"},        // а
    {0x043E, u"\u0648"},        // о
    {0x044B, u"\u0649"},        // ы
    {0x04B1, u"\u06C7"},        // ұ
    {0x043B, u"\u0644"},        // л
    {0x0440, u"\u0631"},        // р
    {0x043C, u"\u0645"},        // м
    {0x043D, u"\u0646"},        // н
    {0x04A3, u"\u06AD"},        // ң
    {0x0438, u"\u064A"},        // и
    {0x0439, u"\u064A"},        // й
    {0x0443, u"\u06CB"},        // у
    {0x0434, u"\u062F"},        // д
    {0x0441, u"\u0633"},        // с
    {0x0436, u"\u062C"},        // ж
    {0x043A, u"\u0643"},        // к
    {0x0433, u"\u06AF"},        // г
    {0x0432, u"\u06C6"},        // в
    {0x0444, u"\u0641"},        // ф
    {0x0448, u"\u0634"},        // ш
    {0x0437, u"\u0632"},        // з
    {0x0447, u"\u0686"},        // ч
    {0x04D9, u"\u0627"},        // ә
    {0x0456, u"\u0649"},        // і
    {0x04AF, u"\u06C7"},        // ү
    {0x04E9, u"\u0648"},        // ө
    {0x049B, u"\u0642"},        // қ
    {0x0493, u"\u0639"},        // ғ
    {0x043F, u"\u067E"},        // п
    {0x0445, u"\u062D"},        // х
    {0x0431, u"\u0628"},        // б
    {0x0435, u"\u06D5"},        // е
    {0x04BB, u"\u06BE"},        // һ
    {0x0442, u"\u062A"},        // т
    {0x044D, u"\u06D5"},        // э
    {0x044F, u"\u064A\u0627"},  // я
    {0x044E, u"\u064A\u06CB"},  // ю
    {0x0446, u"\u062A\u0633"},  // ц
    {0x0449, u"\u0634"},        // щ
    {0x0451, u"\u064A\u0648"},  // ё
    {0x002C, u"\u060C"},        // ,
    {0x003F, u"\u061F"},        // ?
    {0x044C, u""},              // ь
    {0x044A, u""},              // ъ
};

// Punctuation, consulted only for code units the letter map lacks.
constexpr Entry kPunctMap[] = {
    {0x201C, u"\u00AB"}, {0x201D, u"\u00BB"}, {0x2018, u"'"},      {0x2019, u"'"}, {0x003B, u"\u061B"},
    {0x0028, u"("},      {0x0029, u")"},      {0x002E, u"."},      {0x0021, u"!"}, {0x003A, u":"},
    {0x002D, u"-"},      {0x00AB, u"\u00AB"}, {0x00BB, u"\u00BB"},
};

// Both sides are lower-case; callers deal with case themselves.
struct Lookalike {
  char16_t latin;
  char16_t cyrillic;
};

// Latin letters and the Cyrillic letters typed for them.
constexpr Lookalike kLatinToCyrillic[] = {
    {u'a', 0x0430}, {u'c', 0x0441}, {u'e', 0x0435}, {u'i', 0x0456}, {u'k', 0x043A}, {u'm', 0x043C},
    {u'o', 0x043E}, {u'p', 0x0440}, {u't', 0x0442}, {u'x', 0x0445}, {u'y', 0x0443},
};
// Cyrillic letters read as Latin ones; в and н only look like b and h.
constexpr Lookalike kCyrillicToLatin[] = {
    {u'a', 0x0430}, {u'b', 0x0432}, {u'c', 0x0441}, {u'e', 0x0435}, {u'h', 0x043D}, {u'i', 0x0456}, {u'k', 0x043A},
    {u'm', 0x043C}, {u'o', 0x043E}, {u'p', 0x0440}, {u't', 0x0442}, {u'x', 0x0445}, {u'y', 0x0443},
};

}  // namespace

const CyrillicBlock& cyrillicBlock() {
  static const CyrillicBlock block = [] {
    CyrillicBlock b;
    for (int i = 0; i < 256; ++i) {
      const char32_t u = char32_t(0x0400 + i);
      b.lower[i] = char16_t(QChar::toLower(u));
      b.upper[i] = char16_t(QChar::toUpper(u));
      // Both tests are needed: А has a different lower-case form and counts, а fails the first
      // test, and a caseless sign such as U+0482 maps to itself both ways and fails the second.
      b.isUpper[i] = b.upper[i] == u && b.lower[i] != u;
    }
    return b;
  }();
  return block;
}

char16_t toLowerCyrillic(char16_t u) {
  if (isCyrillic(u)) return cyrillicBlock().lower[u - 0x0400];
  return char16_t(QChar::toLower(char32_t(u)));
}

// The range check also protects sliced(), which requires a valid range: with 5 units, position 4
// and a 2-unit s, 6 > 5 answers false. An empty s matches at any position up to the end.
bool startsWithAt(QStringView text, qsizetype pos, QStringView s) {
  if (pos < 0 || pos + s.size() > text.size()) return false;
  return text.sliced(pos, s.size()) == s;
}

LetterMaps::LetterMaps() {
  // Mirrors the layout of lookup(), so the two must change together. Every key in the maps has a
  // slot; a new key outside these ranges needs a case in both places first, because the loops
  // below dereference the result.
  auto slot = [this](char16_t key) -> QStringView* {
    if (key < 0x80) return &ascii_[key];
    if (isCyrillic(key)) return &cyrillic_[key - 0x0400];
    switch (key) {
      case 0x00AB: return &others_[0];
      case 0x00BB: return &others_[1];
      case 0x2018: return &others_[2];
      case 0x2019: return &others_[3];
      case 0x201C: return &others_[4];
      case 0x201D: return &others_[5];
      default: return nullptr;
    }
  };
  for (const Entry& e : kBasicMap) {
    *slot(e.key) = QStringView(e.written);
    ++basicSize_;
  }
  for (const Entry& e : kPunctMap) {
    QStringView* target = slot(e.key);
    // Null marks a slot the letter map left free; an empty view is a real entry and is kept. The
    // count goes up even when the entry is passed over.
    if (target->isNull()) *target = QStringView(e.written);
    ++punctSize_;
  }
}

const LetterMaps& letterMaps() {
  static const LetterMaps maps;
  return maps;
}

// Prefixes must be lower-case and not empty, since the search reads their first unit. It compares
// at most 8 units, so a longer prefix would never match. Their order does not affect the result.
const std::vector<QStringView>& loanwordPrefixes() {
  static const std::vector<QStringView> prefixes = {
      u"авто",   u"авиа",  u"агро",  u"аква",  u"анти",  u"архи",  u"аэро",   u"био",   u"вело",
      u"видео",  u"гипер", u"евро",  u"интер", u"инфо",  u"кино",  u"комп",   u"контр", u"крипто",
      u"макро",  u"мега",  u"мета",  u"микро", u"мото",  u"нео",   u"поли",   u"пост",  u"про",
      u"псевдо", u"радио", u"супер", u"теле",  u"техно", u"транс", u"ультра", u"фото",  u"электро",
  };
  return prefixes;
}

// A capital finds nothing here; the Kazakh repair turns capitals away before it asks.
char16_t latinToCyrillicLookalike(char16_t lowerLatin) {
  for (const Lookalike& l : kLatinToCyrillic) {
    if (l.latin == lowerLatin) return l.cyrillic;
  }
  return 0;
}

// Not the inverse of the function above: в gives b, but b gives 0 there.
char16_t cyrillicToLatinLookalike(char16_t lowerCyrillic) {
  for (const Lookalike& l : kCyrillicToLatin) {
    if (l.cyrillic == lowerCyrillic) return l.latin;
  }
  return 0;
}

}  // namespace maralen::tote
