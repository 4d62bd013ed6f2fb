#include "text/trie_replacer.h"

#include <algorithm>

namespace maralen {

namespace {

// Whether a whole-word entry may match at i: nothing, or no letter or
// digit, comes before it. Marks count with the letter they sit on.
bool atWordStart(const char16_t* s, qsizetype i) {
  if (i == 0) return true;
  const QChar before(s[i - 1]);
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

void TrieReplacer::add(QStringView key, const QString& value, bool wordStartOnly) {
  int node = 0;
  for (const QChar unit : key) {
    const char16_t u = unit.unicode();
    int next = child(node, u);
    if (next < 0) {
      next = int(nodes_.size());
      nodes_.emplace_back();
      auto& children = nodes_[node].children;
      const auto at = std::lower_bound(children.begin(), children.end(), u,
                                       [](const std::pair<char16_t, int>& c, char16_t v) { return c.first < v; });
      children.insert(at, {u, next});
    }
    node = next;
  }
  nodes_[node].value = value;
  nodes_[node].wordStartOnly = wordStartOnly;
  if (key.size() >= 2) {
    firstPairs_.set(pairHash(key[0].unicode(), key[1].unicode()));
  } else {
    singleUnitKeys_.set(key[0].unicode());
  }
}

int TrieReplacer::child(int node, char16_t unit) const {
  for (const auto& [u, index] : nodes_[node].children) {
    if (u == unit) return index;
    if (u > unit) break;
  }
  return -1;
}

QString TrieReplacer::replace(const QString& text) const {
  QString out;
  return replaceInto(text, out) ? out : text;
}

bool TrieReplacer::replaceInto(const QString& text, QString& out) const {
  if (text.isEmpty()) return false;
  const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  qsizetype copied = 0;  // text before this position is already in out (or unchanged)
  bool changed = false;
  qsizetype i = 0;
  while (i < n) {
    // Nearly every position is turned away by one of two bit tests.
    if ((i + 1 == n || !firstPairs_.test(pairHash(s[i], s[i + 1]))) && !singleUnitKeys_.test(s[i])) {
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
