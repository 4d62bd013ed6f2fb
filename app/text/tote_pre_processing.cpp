/*
 * Rewrites Cyrillic text in a fixed order of passes: entities are decoded, double quotation marks
 * become guillemets, century numerals become decimal digits, Latin lookalikes become Cyrillic
 * letters, words are corrected, numbers are joined to time units, and soft and hard signs are
 * dropped. A pass reads one string, writes another and returns false when it wrote no result, so a
 * PassChain can go on with the text it has. The quotation and century passes step over markup that
 * starts with "<". The word table and the time unit lists are built on first use and then shared.
 */
#include "text/tote_pre_processing.h"

#include "text/tote_letters.h"
#include "text/tote_roman_numerals.h"
#include "text/tote_scan.h"
#include "text/tote_text_builder.h"
#include "text/trie_replacer.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace maralen::tote {

using namespace Qt::StringLiterals;

namespace {

// The search in normalizeQuotationMarksInto lists the same seven marks plus "<". A mark added here
// alone would never be reached, and one added only there would be found and left as it is.
bool isDoubleQuotationMark(char16_t u) {
  switch (u) {
    case 0x0022:
    case 0x00AB:
    case 0x00BB:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F: return true;
    default: return false;
  }
}

// Decides by the one unit before a mark. Anything not listed, such as a letter, a digit, a full
// stop or a no-break space, makes the mark a closing one.
bool opensQuotation(char16_t before) {
  switch (before) {
    case u'\t':
    case u'\n':
    case u'\r':
    case u' ':
    case u'(':
    case u'-':
    case u'[':
    case u'{':
    case 0x2014: return true;
    default: return false;
  }
}

// Value of the run of a numeric reference: an optional sign, then digits of
// the base and nothing else. Nothing when the run is not such a number or
// its value is no code point.
std::optional<char32_t> numericReferenceValue(QStringView run, int base) {
  // At most one sign is read: "+65" gives 65, while "+-65" fails at its second sign.
  qsizetype i = 0;
  bool negative = false;
  if (i < run.size() && (run[i] == u'+' || run[i] == u'-')) {
    negative = run[i] == u'-';
    ++i;
  }
  // Refuses a run without digits, as in "&#;", "&#x;" or "&#+;".
  if (i == run.size()) return std::nullopt;
  qint64 value = 0;
  bool tooLarge = false;
  for (; i < run.size(); ++i) {
    const char16_t u = run[i].unicode();
    int digit;
    if (u >= u'0' && u <= u'9') {
      digit = u - u'0';
    } else if (base == 16 && u >= u'a' && u <= u'f') {
      digit = u - u'a' + 10;
    } else if (base == 16 && u >= u'A' && u <= u'F') {
      digit = u - u'A' + 10;
    } else {
      return std::nullopt;
    }
    // Adding stops once the value passes 0x10FFFF, so a digit run of any length cannot overflow
    // the qint64. The remaining units are still read, but the result is already settled.
    if (!tooLarge) {
      value = value * base + digit;
      tooLarge = value > 0x10FFFF;
    }
  }
  // A minus sign is accepted only with zero: "-0" gives 0 and "-5" gives nothing.
  if (tooLarge || (negative && value != 0)) return std::nullopt;
  return char32_t(value);
}

QString decodeNumericReferences(const QString& text) {
  const QStringView view(text);
  const qsizetype n = view.size();
  // All positions used below, including the bounds given to out, index the input text. It does not
  // change while the result is built, so a replacement of another length shifts nothing.
  LazyText out(text);
  qsizetype i = view.indexOf(u"&#");
  while (i >= 0) {
    qsizetype runStart = i + 2;
    int base = 10;
    // "&#65;" is read in base 10 and "&#x41;" in base 16, both giving "A". The "x" must be passed
    // here because it is no digit in either base.
    if (runStart < n && (view[runStart] == u'x' || view[runStart] == u'X')) {
      base = 16;
      ++runStart;
    }
    const qsizetype semicolon = view.indexOf(u';', runStart);
    if (semicolon < 0) break;  // the rest stays as it is
    if (const auto value = numericReferenceValue(view.sliced(runStart, semicolon - runStart), base)) {
      const char32_t codePoint = *value;
      // A code point above 0xFFFF needs two UTF-16 units: "&#x1F600;" is written as 0xD83D 0xDE00.
      if (QChar::requiresSurrogates(codePoint)) {
        const char16_t pair[2] = {QChar::highSurrogate(codePoint), QChar::lowSurrogate(codePoint)};
        out.replace(i, semicolon + 1, QStringView(pair, 2));
      } else {
        const char16_t single = char16_t(codePoint);
        out.replace(i, semicolon + 1, QStringView(&single, 1));
      }
      i = view.indexOf(u"&#", semicolon + 1);
    } else {
      // Not decodable: kept as text, and the scan resumes at the ";".
      i = view.indexOf(u"&#", semicolon);
    }
  }
  return out.finish();
}

// The word that starts at i: up to the next W1 code unit or "<".
qsizetype wordEnd(const char16_t* s, qsizetype n, qsizetype i) {
  while (i < n && !isW1(s[i]) && s[i] != u'<') ++i;
  return i;
}

// Compares only the first five units, after toLowerCyrillic, so a word with an ending such as
// "ғасырда" passes too.
bool startsWithCentury(QStringView word) {
  static constexpr char16_t kCentury[] = u"ғасыр";
  if (word.size() < 5) return false;
  for (int k = 0; k < 5; ++k) {
    if (toLowerCyrillic(word[k].unicode()) != kCentury[k]) return false;
  }
  return true;
}

// Maps the word to Roman letters with normalizeRomanToken, then lets romanToIntValidated accept
// only the canonical spelling: "XIX" gives 19, "IIX" gives nothing.
std::optional<int> romanValueOf(QStringView word) {
  // No canonical numeral is longer than 15 letters; checking that first
  // keeps ordinary words from being copied.
  if (word.isEmpty() || word.size() > 15 || !romanLetterOf(word.front().unicode())) return std::nullopt;
  const std::optional<QString> letters = normalizeRomanToken(word);
  if (!letters) return std::nullopt;
  return romanToIntValidated(*letters);
}

// A cheap test before the full scan. It also accepts "ғасыр" in the middle of a word; that costs a
// scan but changes nothing, since the scan checks word starts itself.
bool containsCenturyWord(QStringView text) {
  for (const char16_t first : {char16_t(0x0493), char16_t(0x0492)}) {
    for (qsizetype i = text.indexOf(QChar(first)); i >= 0; i = text.indexOf(QChar(first), i + 1)) {
      if (startsWithCentury(text.sliced(i))) return true;
    }
  }
  return false;
}

}  // namespace

// Named entities come first, and the numeric step runs on their result. Text without "&" is
// returned at once.
QString htmlDecodeLite(const QString& text) {
  if (!text.contains(u'&')) return text;
  QString decoded = text;
  static constexpr std::pair<const char16_t*, const char16_t*> kNamed[] = {
      {u"&nbsp;", u" "}, {u"&amp;", u"&"}, {u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&quot;", u"\""}, {u"&apos;", u"'"},
  };
  for (const auto& [entity, written] : kNamed) {
    const QStringView from(entity);
    if (decoded.contains(from)) decoded.replace(from.toString(), QStringView(written).toString());
  }
  if (!decoded.contains(u"&#")) return decoded;
  return decodeNumericReferences(decoded);
}

// Each mark is one unit and is replaced by one unit, so a position in text is the same position in
// out and the copy can be patched in place. Guillemets already in the text are judged again like
// the other marks.
bool normalizeQuotationMarksInto(const QString& text, QString& out) {
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  char16_t* d = nullptr;  // set once the first mark changes
  qsizetype i = 0;
  while (i < n) {
    i = findUnit<false, 0x0022, u'<', 0x00AB, 0x00BB, 0x201C, 0x201D, 0x201E, 0x201F>(s, i, n);
    if (i == n) break;
    const char16_t u = s[i];
    if (u == u'<') {
      // Quotation marks inside a tag, such as those around attribute values, must keep their form,
      // so the scan jumps past the markup.
      i = markupEnd(text, i);
      continue;
    }
    if (isDoubleQuotationMark(u)) {
      // The unit before is read from the input, not from the patched copy. In ("a") the first mark
      // follows "(" and opens, the second follows "a" and closes.
      const char16_t mark = (i == 0 || opensQuotation(s[i - 1])) ? kOpenGuillemet : kCloseGuillemet;
      if (mark != u) {
        if (!d) d = copyForChange(text, out);
        d[i] = mark;
      }
    }
    ++i;
  }
  return d != nullptr;
}

QString normalizeQuotationMarks(const QString& text) {
  return applyPass(text, normalizeQuotationMarksInto);
}

namespace {

// The pass below on a text without markup, where words are the runs between
// whitespace. Only a word right before a century word, or holding one after
// its first hyphen, can change, so the scan goes from one "ғ" to the next
// and looks back from there instead of reading every word.
bool normalizeCenturyRomanNumeralsWithoutMarkupInto(const QString& text, QString& storage) {
  const QStringView view(text);
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  LazyText out(text, storage);
  qsizetype written = 0;  // end of the last change
  // The search starts at 1 because a century word at 0 has no numeral before it; this also keeps
  // s[c - 1] inside the text. The caller has already found a "ғ" or "Ғ", so n is at least 1.
  for (qsizetype c = findUnit<false, 0x0493, 0x0492>(s, 1, n); c < n;
       c = findUnit<false, 0x0493, 0x0492>(s, c + 1, n)) {
    if (!startsWithCentury(view.sliced(c))) continue;
    if (s[c - 1] == u'-') {
      // "XIX-ғасыр...": the hyphen must be the word's first after its first unit.
      qsizetype start = c - 1;
      while (start > 0 && !isW1(s[start - 1])) --start;
      // A word that starts before the last change must not be replaced twice. In "XIX-ғасыр-ғасыр"
      // the first match sets written to 3, and the second looks back to start 0 and is skipped.
      if (start < written || !romanLetterOf(s[start])) continue;
      // In "X-V-ғасыр" the first hyphen is at 1 but c - 1 is 3, so the word stays as it is.
      const qsizetype hyphen = view.sliced(start, c - start).indexOf(u'-', 1);
      if (start + hyphen != c - 1) continue;
      if (const auto value = romanValueOf(view.sliced(start, hyphen))) {
        // The range ends before the hyphen, which is kept: "XIX-ғасыр" becomes "19-ғасыр".
        out.replace(start, c - 1, QString::number(*value));
        written = c - 1;
      }
    } else if (isW1(s[c - 1])) {
      // "XIX ғасыр": the word before the whitespace is a numeral.
      qsizetype end = c - 1;
      while (end > 0 && isW1(s[end - 1])) --end;
      // Only whitespace stands before the century word, so there is no numeral to read.
      if (end == 0) continue;
      qsizetype start = end - 1;
      while (start > 0 && !isW1(s[start - 1])) --start;
      if (start < written) continue;
      if (const auto value = romanValueOf(view.sliced(start, end - start))) {
        // The range runs up to the century word, so all the whitespace between the two words gives
        // way to one hyphen: "XIX ғасыр" becomes "19-ғасыр".
        out.replace(start, c, QString::number(*value) + u'-');
        written = c;
      }
    }
  }
  return out.finishInto();
}

}  // namespace

// Text without "<" takes the quicker scan above; the loop below applies the same two forms word by
// word, with "<" also ending a word. A change to either form belongs in both places.
bool normalizeCenturyRomanNumeralsInto(const QString& text, QString& storage) {
  if (!text.contains(u'\u0493') && !text.contains(u'\u0492')) return false;
  if (!text.contains(u'<')) return normalizeCenturyRomanNumeralsWithoutMarkupInto(text, storage);
  // Nothing can change without a word that starts with "ғасыр".
  if (!containsCenturyWord(text)) return false;
  const QStringView view(text);
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  LazyText out(text, storage);
  qsizetype i = 0;
  while (i < n) {
    if (isW1(s[i])) {
      ++i;
      continue;
    }
    if (s[i] == u'<') {
      i = markupEnd(view, i);
      continue;
    }
    const qsizetype end = wordEnd(s, n, i);
    // Both forms begin with a Roman numeral; every other word stays as it is.
    if (!romanLetterOf(s[i])) {
      i = end;
      continue;
    }
    const QStringView word = view.sliced(i, end - i);

    // "XIX-ғасыр..." in one word.
    const qsizetype hyphen = word.indexOf(u'-', 1);
    if (hyphen > 0) {
      const QStringView tail = word.sliced(hyphen + 1);
      if (startsWithCentury(tail)) {
        if (const auto value = romanValueOf(word.first(hyphen))) {
          out.replace(i, i + hyphen, QString::number(*value));
          i = end;
          continue;
        }
      }
    }

    // "XIX ғасыр": the numeral, whitespace, then the century word.
    if (const auto value = romanValueOf(word)) {
      qsizetype next = end;
      while (next < n && isW1(s[next])) ++next;
      // Markup between the numeral and the century word prevents a match, as does the end of the
      // text.
      if (next < n && s[next] != u'<') {
        const qsizetype secondEnd = wordEnd(s, n, next);
        if (startsWithCentury(view.sliced(next, secondEnd - next))) {
          out.replace(i, next, QString::number(*value) + u'-');
          i = secondEnd;
          continue;
        }
      }
    }
    // Continues right after this word, not after the next one, which may be the numeral itself: in
    // "X XIX ғасыр" the "X" fails and "XIX" is then tried.
    i = end;
  }
  return out.finishInto();
}

QString normalizeCenturyRomanNumerals(const QString& text) {
  return applyPass(text, normalizeCenturyRomanNumeralsInto);
}

bool normalizeRomanLookalikesInto(const QString& text, QString& out) {
  const QStringView view(text);
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  char16_t* d = nullptr;
  // The four letters are rare in Kazakh text: find each with a vectorised
  // search instead of looking at every code unit.
  static constexpr std::pair<char16_t, char16_t> kTwins[] = {
      {u'I', 0x0406}, {u'X', 0x0425}, {u'i', 0x0456}, {u'x', 0x0445}};
  // Each letter gets its own search over the whole text. Tests read s and changes go to d, so the
  // order of the table does not affect the result. In "аXX" the first "X" touches the Cyrillic "а"
  // and changes, while the second touches only a Latin "X" and stays.
  for (const auto& [latin, cyrillic] : kTwins) {
    for (qsizetype i = view.indexOf(QChar(latin)); i >= 0; i = view.indexOf(QChar(latin), i + 1)) {
      // Neighbours are read from the input, so a run of several such
      // letters changes only where it touches Cyrillic.
      if ((i > 0 && isCyrillic(s[i - 1])) || (i + 1 < n && isCyrillic(s[i + 1]))) {
        if (!d) d = copyForChange(text, out);
        d[i] = cyrillic;
      }
    }
  }
  return d != nullptr;
}

QString normalizeRomanLookalikes(const QString& text) {
  return applyPass(text, normalizeRomanLookalikesInto);
}

// Looks at each digit run, the single space after it and the word that follows. Only that space
// changes, to a hyphen, so the length stays the same and positions in text and out agree.
bool hyphenateNumberTimeUnitsInto(const QString& text, QString& out) {
  const QStringView view(text);
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  char16_t* d = nullptr;
  qsizetype i = 0;
  while (i < n) {
    i = findUnit<true>(s, i, n);
    if (i == n) break;
    const qsizetype runStart = i;
    while (i < n && isAsciiDigit(s[i])) ++i;
    const qsizetype space = i;
    // The first test keeps both s[space] and s[unitStart] inside the text. The digits are already
    // passed, so continuing cannot loop on the same run.
    if (space + 1 >= n || s[space] != u' ') continue;
    const qsizetype unitStart = space + 1;
    for (const QStringView unit : timeUnitsByFirstChar(s[unitStart])) {
      if (!startsWithAt(view, unitStart, unit)) continue;
      const qsizetype after = unitStart + unit.size();
      // The unit must be a whole word: "5 ай" matches, but "5 айда" does not because a letter
      // follows "ай".
      if (after < n && isLetterOrDigitCodeUnit(s[after])) continue;
      const bool isYear = unit == u"жыл" || unit == u"жылы";
      // The words for year need exactly four digits before them: "2024 жылы" becomes "2024-жылы",
      // while "5 жыл" keeps its space.
      if (!isYear || space - runStart == 4) {
        if (!d) d = copyForChange(text, out);
        d[space] = u'-';
      }
      i = after;
      break;
    }
  }
  return d != nullptr;
}

QString hyphenateNumberTimeUnits(const QString& text) {
  return applyPass(text, hyphenateNumberTimeUnitsInto);
}

// Returns true whenever there is an "&", even if nothing was decoded; out then holds an equal
// text.
bool htmlDecodeLiteInto(const QString& text, QString& out) {
  if (!text.contains(u'&')) return false;
  out = htmlDecodeLite(text);
  return true;
}

// Copies the runs between signs into a buffer of the input's length, then cuts it to what was
// written: "объект" gives "об" plus "ект". The strings must be distinct, because out is resized
// while text is still being read.
bool removeSoftAndHardSignsInto(const QString& text, QString& out) {
  const QStringView view(text);
  qsizetype first = view.indexOf(u'\u044C');
  const qsizetype hard = view.indexOf(u'\u044A');
  // Takes the earlier of the two positions, where -1 means that the sign does not occur.
  if (first < 0 || (hard >= 0 && hard < first)) first = hard;
  if (first < 0) return false;
  const char16_t* s = units(text);
  const qsizetype n = text.size();
  out.resize(n);
  char16_t* d = reinterpret_cast<char16_t*>(out.data());
  std::memcpy(d, s, std::size_t(first) * sizeof(char16_t));
  qsizetype written = first;
  // The runs between the signs, copied whole.
  for (qsizetype i = first + 1; i < n;) {
    const qsizetype next = findUnit<false, 0x044C, 0x044A>(s, i, n);
    std::memcpy(d + written, s + i, std::size_t(next - i) * sizeof(char16_t));
    written += next - i;
    i = next + 1;
  }
  out.truncate(written);
  return true;
}

// The order matters. Entities are decoded first so that "&quot;" reaches the quotation pass as a
// mark, and lookalikes are replaced before the word corrections so that "мұғалiм" typed with a
// Latin "i" can match its Cyrillic key.
void preProcessInto(PassChain& chain) {
  chain.run(htmlDecodeLiteInto);
  chain.run(normalizeQuotationMarksInto);
  chain.run(normalizeCenturyRomanNumeralsInto);
  chain.run(normalizeRomanLookalikesInto);
  chain.run([](const QString& in, QString& out) { return specialWordsReplacer().replaceInto(in, out); });
  chain.run(hyphenateNumberTimeUnitsInto);
  chain.run(removeSoftAndHardSignsInto);
}

QString preProcess(const QString& text) {
  QString first;
  QString second;
  PassChain chain(text, first, second);
  preProcessInto(chain);
  return chain.current();
}

// Built once, on the first call. The spaces in keys such as " ақш " are part of the match and keep
// it out of longer words such as "бақша"; the set at the end names the keys that count only as
// whole words.
const TrieReplacer& specialWordsReplacer() {
  static const TrieReplacer replacer(
      QMap<QString, QString>{
          {u"аспасөз"_s, u"аспа сөз"_s},
          {u"лғысөз"_s, u"лғы сөз"_s},
          {u"лемтану"_s, u"лем тану"_s},
          {u"лютті"_s, u"лютты"_s},
          {u"обилді"_s, u"обилды"_s},
          {u"вті"_s, u"вты"_s},
          {u"асөспір"_s, u"ас өспір"_s},
          {u"ДНҚ"_s, u"DNA"_s},
          {u"азір"_s, u"азыр"_s},
          {u"тивті"_s, u"тивты"_s},
          {u"үкіләлем"_s, u"үкіл әлем"_s},
          {u"әзір"_s, u"азыр"_s},
          {u"ауіпті"_s, u"ауыпты"_s},
          {u"триді"_s, u"триды"_s},
          {u"ауіп"_s, u"ауып"_s},
          {u" ақш "_s, u" а қ ш "_s},
          {u" Ақш "_s, u" а қ ш "_s},
          {u"қытайдың"_s, u"жуңгоның"_s},
          {u"қытай"_s, u"жуңго"_s},
          {u"қытай тіл"_s, u"ханзу тіл"_s},
          {u"ұпиясөз"_s, u"ұпия сөз"_s},
          {u"ониді"_s, u"ониды"_s},
          {u"провинтсиа"_s, u"олке"_s},
          {u"қонақүй"_s, u"қонақ үй"_s},
          {u"цифр"_s, u"сифр"_s},
          {u"көпміндет"_s, u"көп міндет"_s},
          {u"бұлшықет"_s, u"бұлшық ет"_s},
          {u"түпнұсқа"_s, u"түп нұсқа"_s},
          {u"реактсиа"_s, u"реаксиа"_s},
          {u"толықметраж"_s, u"толық метраж"_s},
          {u"екіжүз"_s, u"екі жүз"_s},
          {u"аяқкиім"_s, u"аяқ киім"_s},
          {u"помидор"_s, u"памидор"_s},
          {u"мақтансүй"_s, u"мақтан сүй"_s},
          {u"ә деген"_s, u"а деген"_s},
          {u"ұзақмерзім"_s, u"ұзақ мерзім"_s},
          {u"қауіп"_s, u"қауп"_s},
          {u"мұғалім"_s, u"муғалім"_s},
          // So that the letter conversion writes "يا" once, not "ي" and "يا".
          {u"ия"_s, u"я"_s},
      },
      // Whole words: "оқытайық" and "мәзір" hold them without being them.
      QSet<QString>{u"қытай"_s, u"қытайдың"_s, u"қытай тіл"_s, u"әзір"_s});
  return replacer;
}

// The views point into string literals, which live as long as the program, so they can be kept
// safely by the index below.
const std::vector<QStringView>& timeUnits() {
  static const std::vector<QStringView> units = {
      u"жылы",  u"жыл",    u"ай",    u"күн",   u"жұлдызы",  u"қаңтар", u"ақпан",  u"наурыз",    u"сәуір",
      u"мамыр", u"маусым", u"шілде", u"тамыз", u"қыркүйек", u"қазан",  u"қараша", u"желтоқсан",
  };
  return units;
}

const std::vector<QStringView>& timeUnitsByFirstChar(char16_t first) {
  static const QHash<char16_t, std::vector<QStringView>> index = [] {
    QHash<char16_t, std::vector<QStringView>> byFirst;
    for (const QStringView unit : timeUnits()) byFirst[unit.front().unicode()].push_back(unit);
    for (auto& list : byFirst) {
      // Longest first, with equal lengths in declared order: for "қ" the list is "қыркүйек",
      // "қаңтар", "қараша", "қазан".
      std::stable_sort(list.begin(), list.end(), [](QStringView a, QStringView b) { return a.size() > b.size(); });
    }
    return byFirst;
  }();
  static const std::vector<QStringView> none;
  // A unit that starts no time word gets the shared empty list, so callers can loop without a
  // test. That list is static because a reference to it is returned.
  const auto it = index.constFind(first);
  return it == index.cend() ? none : *it;
}

}  // namespace maralen::tote
