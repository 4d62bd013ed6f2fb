#include "text/trie_replacer.h"

#include <gtest/gtest.h>

#include <random>

using maralen::TrieReplacer;

namespace {

struct TrieCase {
  QMap<QString, QString> table;
  QString text;
  QString expected;
};

}  // namespace

TEST(TrieReplacer, LeftmostLongestWithoutRescanningReplacements) {
  const std::vector<TrieCase> cases = {
      // The longest key at a position wins, then matching resumes after it.
      {{{"ab", "1"}, {"abc", "2"}}, "abcab", "21"},
      // A replacement is never looked at again.
      {{{"a", "b"}, {"b", "c"}}, "ab", "bc"},
      {{{"ab", "ba"}}, "aab", "aba"},
      // Non-overlapping from the left.
      {{{"aa", "X"}}, "aaa", "Xa"},
      // Case-sensitive.
      {{{"ab", "X"}}, "AB ab", "AB X"},
      // An empty key is ignored; an empty replacement deletes.
      {{{"", "x"}, {"a", ""}}, "banana", "bnn"},
      // A key that is only a prefix of the text tail does not match.
      {{{"abc", "X"}}, "xxab", "xxab"},
      {{{"ab", "X"}}, "", ""},
      // Keys may start inside words and hold spaces.
      {{{" ab ", "[ab]"}}, "x ab y ab", "x[ab]y ab"},
  };
  for (const TrieCase& c : cases) {
    const TrieReplacer replacer(c.table);
    EXPECT_EQ(replacer.replace(c.text), c.expected) << c.text.toStdString();
  }
}

TEST(TrieReplacer, UnchangedTextIsReturnedWithoutCopy) {
  const TrieReplacer replacer({{"zz", "y"}});
  const QString text = QStringLiteral("no match here");
  const QString result = replacer.replace(text);
  EXPECT_EQ(result, text);
  EXPECT_TRUE(result.isSharedWith(text));
}

TEST(TrieReplacer, AgreesWithAPlainLeftmostLongestScan) {
  const QMap<QString, QString> table = {{"a", "1"},  {"ab", "2"},  {"abc", "3"}, {"bca", "4"},
                                        {"cc", "5"}, {"b b", "6"}, {"ca", ""}};
  auto plain = [&table](const QString& text) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
      qsizetype best = 0;
      for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.key().size() > best && QStringView(text).sliced(i).startsWith(it.key())) best = it.key().size();
      }
      if (best == 0) {
        out.append(text[i++]);
      } else {
        out.append(table.value(text.mid(i, best)));
        i += best;
      }
    }
    return out;
  };
  const TrieReplacer replacer(table);
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    QString text;
    const int length = int(random() % 24);
    for (int k = 0; k < length; ++k) text.append(QChar(u"abc x"[random() % 5]));
    EXPECT_EQ(replacer.replace(text), plain(text)) << text.toStdString();
  }
}

TEST(TrieReplacer, WholeWordEntriesMatchOnlyAtAWordStart) {
  const QMap<QString, QString> table = {{"cat", "C"}, {"cats", "S"}, {"at", "@"}, {"dog", "D"}};
  const TrieReplacer replacer(table, {"cat", "cats"});
  const std::vector<std::pair<QString, QString>> cases = {
      {"cat", "C"},
      {"cats", "S"},
      {"a cat, cats", "a C, S"},
      // Inside a word the whole-word entries step aside for the pieces.
      {"bobcat", "bobc@"},
      {"bobcats", "bobc@s"},
      {"5cat", "5c@"},
      // After anything that is neither letter nor digit a word starts.
      {"(cat)", "(C)"},
      {"-cats", "-S"},
      {"\u00ABcat\u00BB", "\u00ABC\u00BB"},
      // Entries that are not whole words match anywhere.
      {"hotdog", "hotD"},
      // A letter outside the basic plane before it also counts.
      {QString::fromUcs4(U"\U0001D400cat"), QString::fromUcs4(U"\U0001D400c@")},
      // A mark belongs to the letter it sits on.
      {"e\u0301cat", "e\u0301c@"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(replacer.replace(text), expected) << text.toStdString();
}
