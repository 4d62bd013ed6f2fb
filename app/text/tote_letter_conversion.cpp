/*
 * Turns Cyrillic Kazakh text into tote script by cutting it into smaller and smaller pieces:
 * markup starting at a '<' is copied, the text between is cut at white space, and each token at
 * hyphens. A piece then meets a fixed list of rules, and the first that applies writes it: Roman
 * numeral, look-alike repair, plain copy when it holds no Cyrillic, and last letter by letter. The
 * stages pass views down and append to one shared writer, so output keeps the order of the input.
 * Facts about single letters come from a table built on first use and only read afterwards.
 */
#include "text/tote_letter_conversion.h"

#include "text/tote_letters.h"
#include "text/tote_roman_numerals.h"
#include "text/tote_text_builder.h"

#include <array>

namespace maralen::tote {

namespace {

bool isRomanLeadingMark(char16_t u) {
  switch (u) {
    case 0x0022:
    case 0x0027:
    case 0x0028:
    case 0x005B:
    case 0x007B:
    case 0x00AB: return true;
    default: return false;
  }
}

bool isRomanTrailingMark(char16_t u) {
  switch (u) {
    case 0x0022:
    case 0x0027:
    case 0x0029:
    case 0x002C:
    case 0x002E:
    case 0x003A:
    case 0x003B:
    case 0x005D:
    case 0x007D:
    case 0x00BB:
    case 0x060C:
    case 0x061B: return true;
    default: return false;
  }
}

// Expects a lower-case unit: the capital Ә (U+04D8) would answer false, so the table below passes
// the lower-cased form.
bool isFrontVowel(char16_t lower) {
  return lower == 0x04D9 || lower == 0x04E9 || lower == 0x0456 || lower == 0x04AF;
}

// One such letter anywhere in a piece keeps the hamza away: "күн" has the front vowel ү but also к
// and is written without it, while "өмір" has none of these and gets it.
bool isHardMarker(char16_t lower) {
  switch (lower) {
    case 0x0433:
    case 0x0435:
    case 0x043A:
    case 0x0445:
    case 0x0446:
    case 0x0447:
    case 0x044D: return true;
    default: return false;
  }
}

// What a Cyrillic code unit becomes, whatever its case, with what it tells
// about its word: looked up once per letter instead of lower-casing,
// classifying and mapping it apart.
struct CyrillicLetter {
  char16_t written[2] = {0, 0};
  quint8 length = 0;    // 0: dropped (the soft and hard signs)
  bool longer = false;  // written by the maps: more than two units
  bool frontVowel = false;
  bool hardMarker = false;
};

// Indexed by code unit minus 0x0400. Capitals and small letters get the same contents because the
// lookup goes through the lower-case form: Я (U+042F, slot 0x2F) is looked up as я and stores the
// two units U+064A U+0627.
struct CyrillicLetters {
  std::array<CyrillicLetter, 256> letters{};
  CyrillicLetters() {
    const CyrillicBlock& block = cyrillicBlock();
    const LetterMaps& maps = letterMaps();
    for (int k = 0; k < 256; ++k) {
      const char16_t u = char16_t(0x0400 + k);
      const char16_t lower = block.lower[std::size_t(k)];
      CyrillicLetter& letter = letters[std::size_t(k)];
      letter.frontVowel = isFrontVowel(lower);
      letter.hardMarker = isHardMarker(lower);
      if (isSoftOrHardSign(u)) continue;
      const QStringView written = maps.lookup(lower);
      // Null means that no map knows the unit, which then stands for itself in lower case: Ў is
      // written as ў.
      if (written.isNull()) {
        letter.written[0] = lower;
        letter.length = 1;
      } else if (written.size() <= 2) {
        for (qsizetype i = 0; i < written.size(); ++i) letter.written[i] = written[i].unicode();
        letter.length = quint8(written.size());
        // An empty mapping writes nothing but is no dropped sign.
        letter.longer = written.isEmpty();
      } else {
        letter.longer = true;
      }
    }
  }
};

// Tables every segment needs, fetched once per conversion.
struct Tables {
  const CyrillicBlock& block = cyrillicBlock();
  const LetterMaps& maps = letterMaps();
  const CyrillicLetters& cyrillic = []() -> const CyrillicLetters& {
    static const CyrillicLetters letters;
    return letters;
  }();
};

// Writes one hyphen-free piece. The rules need the whole piece before the first unit goes out,
// since a late letter can still decide about the hamza at the front.
void appendConvertedSegment(const Tables& tables, QStringView segment, Utf16Writer& out) {
  const char16_t* s = units(segment);
  const qsizetype n = segment.size();

  // A Roman numeral needs a Roman glyph right after its leading marks; most
  // words are turned away here without building anything.
  qsizetype lead = 0;
  while (lead < n && isRomanLeadingMark(s[lead])) ++lead;
  if (lead < n && romanLetterOf(s[lead])) {
    if (std::optional<QString> roman = tryNormalizeStandaloneRomanSegment(segment)) {
      out.put(*roman);
      return;
    }
  }

  bool hasLatin = false;
  bool hasCyrillic = false;
  bool frontVowel = false;
  bool hardMarker = false;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = s[i];
    if (isCyrillic(u)) {
      hasCyrillic = true;
      const CyrillicLetter& letter = tables.cyrillic.letters[u - 0x0400];
      frontVowel |= letter.frontVowel;
      hardMarker |= letter.hardMarker;
    } else if (isLatinLetter(u)) {
      hasLatin = true;
    }
  }
  // The Kazakh reading is tried first and wins when both would fit. Latin "c" in "cөз" becomes
  // Cyrillic, and the second pass writes hamza, U+0633, U+0648, U+0632. That pass finds no Latin
  // letter, so the recursion ends there. When both repairs decline, as for "wд", the piece falls
  // through to the letter loop, which keeps the w.
  if (hasLatin && hasCyrillic) {
    if (std::optional<QString> kazakh = tryNormalizeMixedKazakhLookalikeToken(segment)) {
      // The repaired word holds no Latin letter and no upper-case letter, so
      // this goes straight to the letter conversion.
      appendConvertedSegment(tables, *kazakh, out);
      return;
    }
    if (std::optional<QString> latin = tryNormalizeMixedLatinLookalikeToken(segment)) {
      out.put(*latin);
      return;
    }
  }
  // Punctuation stays as typed here: "20," keeps its ASCII comma, while the comma of "жыл,"
  // reaches the letter loop and becomes U+060C.
  if (!hasCyrillic) {
    out.put(segment);
    return;
  }

  // Letter by letter, with the hamza in front of the first letter when the
  // word is soft: a front vowel, no hard marker, not a loanword.
  bool hamzaPending = frontVowel && !hardMarker && !isLikelyLoanwordSegment(segment);
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = s[i];
    if (isCyrillic(u)) {
      const CyrillicLetter& letter = tables.cyrillic.letters[u - 0x0400];
      if (letter.length == 0 && !letter.longer) continue;  // a dropped sign
      // Dropped signs were skipped above, so the hamza waits for a letter that is really written.
      if (hamzaPending) {
        out.put(kHamza);
        hamzaPending = false;
      }
      if (letter.longer) {
        out.put(tables.maps.lookup(tables.block.lower[u - 0x0400]));
      } else {
        out.put(letter.written[0]);
        if (letter.length == 2) out.put(letter.written[1]);
      }
      continue;
    }
    // Marks ahead of the first Cyrillic letter pass here while the hamza is still pending, so
    // "(өмір" gives the bracket, then the hamza. Units unknown to the maps, such as Latin letters,
    // digits and surrogate halves, are copied one by one.
    const QStringView written = tables.maps.lookup(u);
    if (written.isNull()) {
      out.put(u);
    } else {
      out.put(written);
    }
  }
}

void appendConvertedToken(const Tables& tables, QStringView token, Utf16Writer& out) {
  const char16_t* s = units(token);
  const qsizetype n = token.size();
  qsizetype start = 0;
  // Runs one step past the end so that the last piece is flushed too. Empty pieces are skipped but
  // their hyphens are written, which keeps "--" intact.
  for (qsizetype i = 0; i <= n; ++i) {
    if (i < n && s[i] != u'-') continue;
    if (i > start) appendConvertedSegment(tables, token.sliced(start, i - start), out);
    if (i < n) out.put(u'-');
    start = i + 1;
  }
}

// Cuts only at tab, line feed, carriage return and space, and copies each of them, so runs of
// white space keep their length. A no-break space does not cut: the words around it form one piece
// and share one hamza decision.
void appendConvertedChunk(const Tables& tables, QStringView chunk, Utf16Writer& out) {
  const char16_t* s = units(chunk);
  const qsizetype n = chunk.size();
  qsizetype i = 0;
  while (i < n) {
    if (isW1(s[i])) {
      out.put(s[i]);
      ++i;
      continue;
    }
    qsizetype end = i + 1;
    while (end < n && !isW1(s[end])) ++end;
    appendConvertedToken(tables, chunk.sliced(i, end - i), out);
    i = end;
  }
}

}  // namespace

QString convertKzToTtFast(const QString& text) {
  QString out;
  convertKzToTtFastInto(text, out);
  return out;
}

bool convertKzToTtFastInto(const QString& text, QString& storage) {
  const QStringView view(text);
  const qsizetype n = view.size();
  const Tables tables;
  // Asks for a quarter more than the input, 125 units for 100, because hamzas and letters such as
  // я lengthen the text.
  Utf16Writer out(n + n / 4, storage);
  qsizetype i = 0;
  while (i < n) {
    if (view[i] == u'<') {
      // The end must lie past i, or the loop would not advance.
      const qsizetype end = markupEnd(view, i);
      out.put(view.sliced(i, end - i));
      i = end;
      continue;
    }
    // A tag inside a word splits it: in "сө<b>з</b>" the parts "сө" and "з" are converted apart,
    // each with its own hamza decision.
    qsizetype next = view.indexOf(u'<', i);
    if (next < 0) next = n;
    appendConvertedChunk(tables, view.sliced(i, next - i), out);
    i = next;
  }
  out.finish();
  return true;
}

std::optional<QString> tryNormalizeStandaloneRomanSegment(QStringView segment) {
  const char16_t* s = units(segment);
  qsizetype begin = 0;
  qsizetype end = segment.size();
  while (begin < end && isRomanLeadingMark(s[begin])) ++begin;
  while (end > begin && isRomanTrailingMark(s[end - 1])) --end;
  // Nothing but marks, for example a lone "(".
  if (begin == end) return std::nullopt;
  const QStringView core = segment.sliced(begin, end - begin);
  // Most words fail here at their first letters, before anything is built.
  for (const QChar c : core) {
    if (!romanLetterOf(c.unicode())) return std::nullopt;
  }
  if (!hasUppercaseRomanGlyph(core)) return std::nullopt;
  const std::optional<QString> letters = normalizeRomanToken(core);
  if (!letters || !romanToIntValidated(*letters)) return std::nullopt;
  // A single letter counts as a numeral only when it is I, V, X or L; any other is left to the
  // later rules.
  if (letters->size() == 1) {
    const char16_t only = letters->front().unicode();
    if (only != u'I' && only != u'V' && only != u'X' && only != u'L') return std::nullopt;
  }
  QString result;
  result.reserve(segment.size());
  result.append(segment.first(begin));
  result.append(*letters);
  result.append(segment.sliced(end));
  return result;
}

// All or nothing: one capital, or one Latin letter without a Cyrillic look-alike, rejects the
// piece. Every branch of the loop writes its unit or returns, so no uninitialised unit reaches the
// result.
std::optional<QString> tryNormalizeMixedKazakhLookalikeToken(QStringView segment) {
  for (const QChar c : segment) {
    if (isLatinUpper(c.unicode()) || isUpperCyrillic(c.unicode())) return std::nullopt;
  }
  QString result(segment.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(result.data());
  bool hasLatin = false;
  bool hasCyrillic = false;
  for (qsizetype i = 0; i < segment.size(); ++i) {
    const char16_t u = segment[i].unicode();
    if (isLatinLetter(u)) {
      const char16_t cyrillic = latinToCyrillicLookalike(u);
      if (!cyrillic) return std::nullopt;
      out[i] = cyrillic;
      hasLatin = true;
    } else if (isCyrillic(u)) {
      out[i] = toLowerCyrillic(u);
      hasCyrillic = true;
    } else {
      out[i] = u;
    }
  }
  if (!hasLatin || !hasCyrillic) return std::nullopt;
  return result;
}

// The first pass rejects the piece if any Cyrillic letter lacks a Latin look-alike, so the second
// can write without checking for 0.
std::optional<QString> tryNormalizeMixedLatinLookalikeToken(QStringView segment) {
  bool hasLatin = false;
  bool hasCyrillic = false;
  bool anyUpperLatin = false;
  bool anyLowerLatin = false;
  for (const QChar c : segment) {
    const char16_t u = c.unicode();
    if (isLatinLetter(u)) {
      hasLatin = true;
      (isLatinUpper(u) ? anyUpperLatin : anyLowerLatin) = true;
    } else if (isCyrillic(u)) {
      hasCyrillic = true;
      if (!cyrillicToLatinLookalike(toLowerCyrillic(u))) return std::nullopt;
    }
  }
  if (!hasLatin || !hasCyrillic) return std::nullopt;
  QString result(segment.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(result.data());
  for (qsizetype i = 0; i < segment.size(); ++i) {
    const char16_t u = segment[i].unicode();
    if (!isCyrillic(u)) {
      out[i] = u;
      continue;
    }
    const char16_t latin = cyrillicToLatinLookalike(toLowerCyrillic(u));
    // One case throughout the Latin letters decides; mixed case follows the
    // case of each Cyrillic letter.
    const bool upper = anyUpperLatin && anyLowerLatin ? isUpperCyrillic(u) : anyUpperLatin;
    // With Cyrillic С, "Сd" gives "cd" and "СD" gives "CD", but in "Wіn" the Latin letters differ
    // in case and the small і stays small.
    out[i] = upper ? asciiToUpper(latin) : latin;
  }
  return result;
}

// Marks before the first Cyrillic letter are ignored: in "(Автобус" the span starts at index 1, is
// lower-cased and matches "авто".
bool isLikelyLoanwordSegment(QStringView segment) {
  qsizetype first = -1;
  qsizetype last = -1;
  for (qsizetype i = 0; i < segment.size(); ++i) {
    if (isCyrillic(segment[i].unicode())) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return false;
  // The longest prefix has 7 code units; only that much of the span matters.
  const qsizetype length = std::min<qsizetype>(last - first + 1, 8);
  char16_t lower[8];
  for (qsizetype i = 0; i < length; ++i) lower[i] = toLowerCyrillic(segment[first + i].unicode());
  for (const QStringView prefix : loanwordPrefixes()) {
    // The length test must come first, because lower is filled only up to length.
    if (prefix.size() > length || prefix[0] != lower[0]) continue;
    qsizetype k = 1;
    while (k < prefix.size() && prefix[k] == lower[k]) ++k;
    if (k == prefix.size()) return true;
  }
  return false;
}

}  // namespace maralen::tote
