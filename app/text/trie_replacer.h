#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace maralen {

// Replaces many search strings in one left-to-right pass. At each position
// the longest search string that starts there wins; matching is
// case-sensitive, never overlaps and never looks again at replaced text.
// Immutable after construction, so one instance may serve every thread.
class TrieReplacer {
 public:
  // Entries with an empty search string are ignored. The search strings in
  // `atWordStartOnly` are whole words: they match only where no letter or
  // digit comes right before them, so "қытай" leaves "оқытайық" alone while
  // word pieces and endings still match inside words.
  explicit TrieReplacer(const QMap<QString, QString>& replacements, const QSet<QString>& atWordStartOnly = {});

  QString replace(const QString& text) const;
  // Writes the result into `out` (its capacity reused) and answers true, or
  // answers false and leaves `out` alone when nothing matched.
  bool replaceInto(const QString& text, QString& out) const;

 private:
  struct TrieNode {
    // Sorted by code unit; the tables are small, so a flat list beats a map.
    std::vector<std::pair<char16_t, int>> children;
    std::optional<QString> value;
    bool wordStartOnly = false;
  };

  void add(QStringView key, const QString& value, bool wordStartOnly);
  int child(int node, char16_t unit) const;
  int rootChild(char16_t unit) const {
    const int page = rootPageOf_[unit >> 8];
    return page < 0 ? -1 : rootPages_[page][unit & 0xFF];
  }

  std::vector<TrieNode> nodes_;  // nodes_[0] is the root
  // The root is met at every position of a text, so its children are also
  // held in direct tables, one per 256 code units that any key starts in.
  std::array<int, 256> rootPageOf_;
  std::vector<std::array<int, 256>> rootPages_;
  // Whether a key may start at i, answered from hashed sets of the key
  // beginnings: never false where a key starts. Pairs of letters that begin
  // keys are common in prose, so keys of three units or more are looked up
  // by their first three.
  bool mayStartAt(const char16_t* s, qsizetype i, qsizetype n) const {
    if (singleUnitKeys_.test(s[i])) return true;
    if (i + 1 == n) return false;
    if (pairKeys_.test(pairHash(s[i], s[i + 1]))) return true;
    return i + 2 < n && firstTriples_.test(tripleHash(s[i], s[i + 1], s[i + 2]));
  }
  // The same question for the eight positions from s at once; s holds ten
  // units from there. False only when no key starts at any of them.
  bool mayStartInBlock(const char16_t* s) const;
  // Both hashes wrap at 16 bits, so eight of them are computed side by side.
  static quint16 pairHash(char16_t first, char16_t second) { return quint16(first * 31u + second); }
  static quint16 tripleHash(char16_t first, char16_t second, char16_t third) {
    return quint16(first * 961u + second * 31u + third);
  }
  struct HashBits {
    std::array<quint64, 1024> words{};
    void set(quint16 h) { words[h >> 6] |= quint64(1) << (h & 63); }
    bool test(quint16 h) const { return (words[h >> 6] >> (h & 63)) & 1; }
  };
  HashBits singleUnitKeys_;  // keys of one unit
  HashBits pairKeys_;        // keys of two units
  HashBits firstTriples_;    // the first three units of longer keys
  bool hasSingleUnitKeys_ = false;
  bool hasPairKeys_ = false;
  // The keys of two units themselves while they are few: eight positions
  // are compared with each at once.
  std::vector<std::pair<char16_t, char16_t>> fewPairKeys_;
  bool pairKeysAreFew_ = true;
};

}  // namespace maralen
