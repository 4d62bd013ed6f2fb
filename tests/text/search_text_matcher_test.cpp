#include "text/search_text_matcher.h"

#include "text/kz2tote_service.h"

#include <gtest/gtest.h>

using maralen::Kz2ToteService;
using maralen::SearchTextMatcher;

TEST(SearchTextMatcher, Normalize) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("  Абай ЖОЛЫ  "), QStringLiteral("абай жолы")},
      {QStringLiteral("«Абай жолы»"), QStringLiteral(" абай жолы ")},  // no trim after the separators
      {QStringLiteral("a--b,,c"), QStringLiteral("a b c")},
      {QStringLiteral("a - b"), QStringLiteral("a b")},
      {QStringLiteral("A_B/C.D:E;F!G?H"), QStringLiteral("a b c d e f g h")},
      {QStringLiteral("а،б؛в؟г"), QStringLiteral("а б в г")},
      {QStringLiteral("(a)[b]{c}\"d'e“f”g‘h’i"), QStringLiteral(" a b c d e f g h i")},
      {QStringLiteral("`~@#$%^&*+=<>|\\x"), QStringLiteral(" x")},
      {QStringLiteral("a\u00A0\u00A0b\tc\nd\u2003e\u3000f\uFEFFg"), QStringLiteral("a b c d e f g")},
      {QStringLiteral("-,-"), QStringLiteral(" ")},
      {QStringLiteral("ҚАЗАҚ"), QStringLiteral("қазақ")},
      {QString(), QString()},
      {QStringLiteral("   "), QString()},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(SearchTextMatcher::normalize(text), expected) << text.toStdString();
  }
}

TEST(SearchTextMatcher, MatchesQueryInEitherScript) {
  const QString cyrillicTitle = QStringLiteral("Абай жолы");
  const QString toteTitle = Kz2ToteService::kz2tote(cyrillicTitle);
  ASSERT_NE(toteTitle, cyrillicTitle);
  struct Case {
    QString query;
    QList<std::optional<QString>> fields;
    bool matches;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("абай"), {cyrillicTitle}, true},
      {QStringLiteral("АБАЙ"), {cyrillicTitle}, true},
      {QStringLiteral("жолы абай"), {cyrillicTitle}, true},                      // any order
      {QStringLiteral("аба жол"), {cyrillicTitle}, true},                        // anywhere inside
      {QStringLiteral("абай"), {toteTitle}, true},                               // Cyrillic query, tote title
      {Kz2ToteService::kz2tote(QStringLiteral("жолы")), {cyrillicTitle}, true},  // and the other way
      {QStringLiteral("абай әуезов"), {cyrillicTitle, std::nullopt, QStringLiteral("Мұхтар Әуезов")}, true},
      {QStringLiteral("абай"), {std::nullopt, QStringLiteral("  "), cyrillicTitle}, true},
      {QStringLiteral("абай роман"), {cyrillicTitle}, false},  // every token must occur
      {QStringLiteral("кітап"), {cyrillicTitle}, false},
      {QString(), {cyrillicTitle}, false},
      {QStringLiteral("   "), {cyrillicTitle}, false},
      {QStringLiteral("-, -"), {cyrillicTitle}, false},  // separators only: no tokens
      {QStringLiteral("абай"), {}, false},
      {QStringLiteral("абай"), {std::nullopt, QStringLiteral(" ")}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchTextMatcher::matchesQuery(c.query, c.fields), c.matches) << c.query.toStdString();
  }
}

TEST(SearchTextMatcher, MatchRankGivesEveryRank) {
  const QString title = QStringLiteral("Абай жолы");
  const QList<std::optional<QString>> others = {QStringLiteral("Мұхтар Әуезов"), std::nullopt, QStringLiteral("Роман")};
  struct Case {
    QString query;
    QString title;
    QList<std::optional<QString>> others;
    int rank;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("абай жолы"), title, others, 0},
      {QStringLiteral("Абай - жолы!"), title, others, 0},  // case and separators aside
      {QStringLiteral("абай"), title, others, 1},
      {QStringLiteral("жолы"), title, others, 2},
      {QStringLiteral("мұхтар"), title, others, 3},
      {QStringLiteral("әуезов"), title, others, 4},
      {QStringLiteral("жолы мұхтар"), title, others, 5},  // from the end of the title into the fields
      {QStringLiteral("жолы абай"), title, others, 6},    // the phrase is looked for in order
      {QStringLiteral("абай жолы"), QStringLiteral("Абай Құнанбайұлы жолы"), {}, 6},
      {QString(), title, others, 6},
      {QStringLiteral("  "), title, others, 6},
      // A leading separator leaves a leading space, so the best is "contains".
      {QStringLiteral("абай жолы"), QStringLiteral("«Абай жолы»"), {}, 2},
      // Script-insensitive through the tote variants.
      {QStringLiteral("абай"), Kz2ToteService::kz2tote(title), {}, 1},
      {Kz2ToteService::kz2tote(QStringLiteral("абай жолы")), title, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchTextMatcher::matchRank(c.query, c.title, c.others), c.rank) << c.query.toStdString();
  }
  // Words apart in the title still match, though they rank 6.
  EXPECT_TRUE(SearchTextMatcher::matchesQuery(QStringLiteral("абай жолы"), {QStringLiteral("Абай Құнанбайұлы жолы")}));
}

TEST(SearchTextMatcher, VariantCacheEmptiesAboveItsLimit) {
  const QString query = QStringLiteral("кітап");
  const auto fieldsFor = [](int i) { return QList<std::optional<QString>>{QStringLiteral("Кітап %1").arg(i)}; };
  int i = 0;
  // Fill with distinct texts until the cache holds one more than its limit
  // (at least one, whatever earlier tests left in it).
  do {
    ASSERT_TRUE(SearchTextMatcher::matchesQuery(query, fieldsFor(i++)));
    ASSERT_LT(i, 3 * SearchTextMatcher::kVariantCacheLimit);
  } while (SearchTextMatcher::variantCacheSize() <= SearchTextMatcher::kVariantCacheLimit);
  EXPECT_EQ(SearchTextMatcher::variantCacheSize(), SearchTextMatcher::kVariantCacheLimit + 1);
  // A cached text does not grow it.
  EXPECT_TRUE(SearchTextMatcher::matchesQuery(query, fieldsFor(i - 1)));
  EXPECT_EQ(SearchTextMatcher::variantCacheSize(), SearchTextMatcher::kVariantCacheLimit + 1);
  // The next new text empties it first; the answers stay the same.
  EXPECT_TRUE(SearchTextMatcher::matchesQuery(query, fieldsFor(i++)));
  EXPECT_EQ(SearchTextMatcher::variantCacheSize(), 1);
  EXPECT_TRUE(SearchTextMatcher::matchesQuery(query, fieldsFor(0)));
  EXPECT_FALSE(SearchTextMatcher::matchesQuery(QStringLiteral("роман"), fieldsFor(0)));
  EXPECT_EQ(SearchTextMatcher::matchRank(query, QStringLiteral("Кітап 0"), {}), 1);
}

TEST(SearchTextMatcher, ATitleEqualToTheQueryRanksZeroWhateverItsTrailingSeparator) {
  struct Case {
    const char* query;
    const char* title;
    int rank;
  };
  const std::vector<Case> cases = {
      {"L.", "L.", 0},
      {"L", "L.", 0},
      {"L.", "L", 0},
      {"абай жолы", "Абай жолы!", 0},
      {"абай жолы", "Абай жолы»", 0},
      {"Абай жолы?", "Абай жолы...", 0},
      {"абай", "Абай жолы.", 1},
      {"l", "L.x", 1},
      {"абай жол", "Абай жолы.", 1},
      // A leading separator still keeps the title from equalling the query.
      {"абай жолы", "«Абай жолы»", 2},
      {"L.", ".L.", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchTextMatcher::matchRank(QString::fromUtf8(c.query), QString::fromUtf8(c.title), {}), c.rank)
        << c.query << " / " << c.title;
  }
  // The same through the tote forms.
  EXPECT_EQ(SearchTextMatcher::matchRank(QStringLiteral("абай"), Kz2ToteService::kz2tote(QStringLiteral("Абай.")), {}),
            0);
}
