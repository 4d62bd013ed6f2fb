#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <bitset>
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
  // Hashed pairs of the first two units of every key: a position whose two
  // units are not among them cannot start a key longer than one unit.
  static std::size_t pairHash(char16_t first, char16_t second) { return (first * 31u + second) & 0xFFFFu; }
  std::bitset<65536> firstPairs_;
  // First units of keys of one unit, which the pair test cannot see.
  std::bitset<65536> singleUnitKeys_;
};

}  // namespace maralen
