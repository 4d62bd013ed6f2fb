/*
 * Builds a trie from the search strings and runs a text through it once, writing the longest match
 * at each position. The constructor fills the nodes and, from the same keys, hashed bit sets of
 * key beginnings, then copies the root's children into direct tables; after that nothing changes.
 * In replaceInto a position passes the block test, the single test and the root table before the
 * trie is walked. The bit sets may say yes wrongly, so the walk decides. Output begins at the
 * first match.
 */
#include "text/trie_replacer.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace maralen {

namespace {

// Whether a whole-word entry may match at i: nothing, or no letter or
// digit, comes before it. Marks count with the letter they sit on.
bool atWordStart(const char16_t* s, qsizetype i) {
  if (i == 0) return true;
  const QChar before(s[i - 1]);
  // A letter outside the basic plane takes two units; its low half alone is no letter to Qt, so
  // the pair is joined before it is classified.
  if (before.isLowSurrogate() && i >= 2 && QChar(s[i - 2]).isHighSurrogate()) {
    const char32_t codePoint = QChar::surrogateToUcs4(s[i - 2], s[i - 1]);
    return !QChar::isLetterOrNumber(codePoint) && !QChar::isMark(codePoint);
  }
  return !before.isLetterOrNumber() && !before.isMark();
}

}  // namespace

TrieReplacer::TrieReplacer(const QMap<QString, QString>& replacements, const QSet<QString>& atWordStartOnly)
    : nodes_(1) {
  rootPageOf_.fill(-1);
  for (auto it = replacements.cbegin(); it != replacements.cend(); ++it) {
    if (!it.key().isEmpty()) add(it.key(), it.value(), atWordStartOnly.contains(it.key()));
  }
  // Runs after all keys are in, since each add may give the root another child. The high byte of a
  // unit picks the page, the low byte the slot: 0x049B goes to slot 0x9B of the page for 0x04.
  for (const auto& [unit, index] : nodes_[0].children) {
    int& page = rootPageOf_[unit >> 8];
    if (page < 0) {
      page = int(rootPages_.size());
      rootPages_.emplace_back();
      rootPages_.back().fill(-1);
    }
    rootPages_[page][unit & 0xFF] = index;
  }
}

// Expects a key of at least one unit: the last branch reads key[0] unasked.
void TrieReplacer::add(QStringView key, const QString& value, bool wordStartOnly) {
  int node = 0;
  for (const QChar unit : key) {
    const char16_t u = unit.unicode();
    int next = child(node, u);
    if (next < 0) {
      next = int(nodes_.size());
      nodes_.emplace_back();
      // Taken only after emplace_back, which may move all nodes and would leave an earlier
      // reference dangling. The insertion keeps the list sorted, as child() relies on.
      auto& children = nodes_[node].children;
      const auto at = std::lower_bound(children.begin(), children.end(), u,
                                       [](const std::pair<char16_t, int>& c, char16_t v) { return c.first < v; });
      children.insert(at, {u, next});
    }
    node = next;
  }
  nodes_[node].value = value;
  nodes_[node].wordStartOnly = wordStartOnly;
  if (key.size() >= 3) {
    firstTriples_.set(tripleHash(key[0].unicode(), key[1].unicode(), key[2].unicode()));
  } else if (key.size() == 2) {
    pairKeys_.set(pairHash(key[0].unicode(), key[1].unicode()));
    hasPairKeys_ = true;
    fewPairKeys_.emplace_back(key[0].unicode(), key[1].unicode());
    // Past four pairs, comparing each one costs more than the hashed set, so mayStartInBlock turns
    // to pairKeys_.
    pairKeysAreFew_ = fewPairKeys_.size() <= 4;
  } else {
    singleUnitKeys_.set(key[0].unicode());
    hasSingleUnitKeys_ = true;
  }
}

int TrieReplacer::child(int node, char16_t unit) const {
  for (const auto& [u, index] : nodes_[node].children) {
    if (u == unit) return index;
    if (u > unit) break;
  }
  return -1;
}

bool TrieReplacer::mayStartInBlock(const char16_t* s) const {
  if (hasSingleUnitKeys_) {
    for (int k = 0; k < 8; ++k) {
      if (singleUnitKeys_.test(s[k])) return true;
    }
  }
  quint16 triples[8];
  quint16 pairs[8];
#if defined(__SSE2__)
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
  const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2));
  // The low 16 bits of each product are kept, which matches pairHash and tripleHash. For "abc", 97
  // * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354, stored as 30818.
  const __m128i pair = _mm_add_epi16(_mm_mullo_epi16(first, _mm_set1_epi16(31)), second);
  const __m128i triple = _mm_add_epi16(_mm_mullo_epi16(pair, _mm_set1_epi16(31)), third);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(triples), triple);
  if (hasPairKeys_ && pairKeysAreFew_) {
    __m128i hit = _mm_setzero_si128();
    for (const auto& [a, b] : fewPairKeys_) {
      hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi16(first, _mm_set1_epi16(short(a))),
                                            _mm_cmpeq_epi16(second, _mm_set1_epi16(short(b)))));
    }
    if (_mm_movemask_epi8(hit)) return true;
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs), pair);
  }
  const bool testPairs = hasPairKeys_ && !pairKeysAreFew_;
#else
  for (int k = 0; k < 8; ++k) {
    pairs[k] = pairHash(s[k], s[k + 1]);
    triples[k] = tripleHash(s[k], s[k + 1], s[k + 2]);
  }
  const bool testPairs = hasPairKeys_;
#endif
  // No branch per position: one answer for the block.
  bool any = false;
  for (int k = 0; k < 8; ++k) any |= firstTriples_.test(triples[k]);
  if (testPairs) {
    for (int k = 0; k < 8; ++k) any |= pairKeys_.test(pairs[k]);
  }
  return any;
}

QString TrieReplacer::replace(const QString& text) const {
  QString out;
  return replaceInto(text, out) ? out : text;
}

// text and out must be different strings: s points into text while out is emptied and filled.
bool TrieReplacer::replaceInto(const QString& text, QString& out) const {
  if (text.isEmpty()) return false;
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  qsizetype copied = 0;  // text before this position is already in out (or unchanged)
  bool changed = false;
  qsizetype i = 0;
  while (i < n) {
    // Nearly every position is turned away by the bit tests, most of them
    // eight at a time.
    if (i + 10 <= n && !mayStartInBlock(s + i)) {
      // The block test reads two units past its eight positions, hence the ten required above.
      // With fewer left, positions are tested singly.
      i += 8;
      continue;
    }
    if (!mayStartAt(s, i, n)) {
      ++i;
      continue;
    }
    int node = rootChild(s[i]);
    if (node < 0) {
      ++i;
      continue;
    }
    qsizetype matchEnd = -1;
    const QString* matchValue = nullptr;
    // Asked only when a whole-word entry matches here.
    std::optional<bool> wordStart;
    auto allowed = [&](const TrieNode& found) {
      if (!found.wordStartOnly) return true;
      if (!wordStart) wordStart = atWordStart(s, i);
      return *wordStart;
    };
    if (nodes_[node].value && allowed(nodes_[node])) {
      matchEnd = i + 1;
      matchValue = &*nodes_[node].value;
    }
    // Walks on after a match, so a longer key overwrites a shorter one. With keys "ab" and "abcd",
    // "abcx" fails at x and keeps the end 2 set at b; the scan then resumes at c.
    for (qsizetype j = i + 1; j < n; ++j) {
      node = child(node, s[j]);
      if (node < 0) break;
      if (nodes_[node].value && allowed(nodes_[node])) {
        matchEnd = j + 1;
        matchValue = &*nodes_[node].value;
      }
    }
    if (matchEnd < 0) {
      ++i;
      continue;
    }
    if (!changed) {
      out.resize(0);  // keeps its capacity
      out.reserve(n + n / 16);
      changed = true;
    }
    out.append(QStringView(s + copied, i - copied));
    out.append(*matchValue);
    copied = i = matchEnd;
  }
  if (!changed) return false;
  out.append(QStringView(s + copied, n - copied));
  return true;
}

}  // namespace maralen
