#include "text/search_text_index.h"

#include "text/kz2tote_service.h"
#include "text/search_text_matcher.h"

#include "support/coro_helpers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <sched.h>

#include <random>

using maralen::Kz2ToteService;
using maralen::SearchTextIndex;
using maralen::SearchTextMatcher;

namespace {

using Fields = QList<std::optional<QString>>;

std::vector<SearchTextIndex::Item> sampleItems(int count) {
  static const char16_t* const kWords[] = {u"Абай",  u"жолы", u"Қазақ", u"әдебиеті", u"«Қара", u"сөздер»",  u"XIX",
                                           u"ғасыр", u"2024", u"жылы",  u"-",        u"қытай", u"оқытайық", u"мәзір"};
  static const char16_t* const kAuthors[] = {u"Мұхтар Әуезов", u"Ілияс Есенберлин", u"", u"  "};
  std::mt19937 random(7);
  std::vector<SearchTextIndex::Item> items;
  for (int i = 0; i < count; ++i) {
    QString title;
    for (int w = 0, words = 1 + int(random() % 4); w < words; ++w) {
      if (w) title.append(u' ');
      title.append(QString::fromUtf16(kWords[random() % std::size(kWords)]));
    }
    // Some titles are already in tote.
    if (i % 5 == 4) title = Kz2ToteService::kz2tote(title);
    const QString author = QString::fromUtf16(kAuthors[random() % std::size(kAuthors)]);
    items.push_back(
        {title, {author.isEmpty() ? std::nullopt : std::optional<QString>(author), QStringLiteral("Роман")}});
  }
  return items;
}

const QStringList& queries() {
  static const QStringList list = {
      QStringLiteral("абай"),
      QStringLiteral("қаз"),
      QStringLiteral("жолы абай"),
      QStringLiteral("әуезов роман"),
      QStringLiteral("19"),
      QStringLiteral("қытай"),
      QStringLiteral("мәзір"),
      QStringLiteral("сөздер"),
      QStringLiteral("-"),
      QStringLiteral("   "),
      QString(),
      QStringLiteral("роман абай"),
      Kz2ToteService::kz2tote(QStringLiteral("жолы")),
      Kz2ToteService::kz2tote(QStringLiteral("Абай жолы")),
  };
  return list;
}

}  // namespace

// Small and large lists (the large one is prepared on worker threads) give
// the matcher's own answers, for matching, ranking and filtering.
TEST(SearchTextIndex, AnswersAsTheMatcherDoes) {
  for (const int count : {40, 2 * int(SearchTextIndex::kParallelFrom) + 7}) {
    const std::vector<SearchTextIndex::Item> items = sampleItems(count);
    SearchTextIndex index(items);
    ASSERT_EQ(index.size(), count);
    for (const QString& query : queries()) {
      std::vector<qsizetype> expected;
      for (int i = 0; i < count; ++i) {
        Fields all{items[std::size_t(i)].title};
        all.append(items[std::size_t(i)].otherFields);
        const bool matches = SearchTextMatcher::matchesQuery(query, all);
        if (matches) expected.push_back(i);
        EXPECT_EQ(index.matchesQuery(query, i), matches) << query.toStdString() << " item " << i;
        EXPECT_EQ(index.matchRank(query, i),
                  SearchTextMatcher::matchRank(query, items[std::size_t(i)].title, items[std::size_t(i)].otherFields))
            << query.toStdString() << " item " << i;
      }
      EXPECT_EQ(index.filter(query), expected) << query.toStdString();
    }
  }
}

TEST(SearchTextIndex, KeepsItsVariantsWithoutTheSharedCache) {
  SearchTextIndex index(sampleItems(600));
  const std::vector<qsizetype> first = index.filter(QStringLiteral("абай"));
  EXPECT_FALSE(first.empty());
  // The list's own texts never enter the matcher's cache: only the query
  // does, so a long list cannot empty it twice per keystroke.
  EXPECT_EQ(SearchTextMatcher::variantCacheSize(), 1);
  EXPECT_EQ(index.filter(QStringLiteral("абай")), first);
  EXPECT_TRUE(SearchTextIndex().filter(QStringLiteral("абай")).empty());
}

// A list built on workers comes back prepared and answers as the matcher
// does, items without any text and words found in either script included.
TEST(SearchTextIndex, BuiltOnWorkersAnswersAsTheMatcherDoes) {
  std::vector<SearchTextIndex::Item> items = sampleItems(3 * int(SearchTextIndex::kParallelFrom) + 11);
  items.insert(items.begin() + 5, SearchTextIndex::Item{QString(), {std::nullopt}});
  items.push_back({QStringLiteral("  "), {}});
  items.push_back({QStringLiteral("Абай Абай"), {QStringLiteral("абай")}});
  const std::shared_ptr<SearchTextIndex> index = maralen::testing::runTask(SearchTextIndex::build(items));
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->isPrepared());
  ASSERT_EQ(index->size(), qsizetype(items.size()));
  QStringList all = queries();
  all << QStringLiteral("абай абай") << QStringLiteral("аб ай") << Kz2ToteService::kz2tote(QStringLiteral("қазақ"));
  for (const QString& query : all) {
    std::vector<qsizetype> expected;
    for (std::size_t i = 0; i < items.size(); ++i) {
      Fields fields{items[i].title};
      fields.append(items[i].otherFields);
      if (SearchTextMatcher::matchesQuery(query, fields)) expected.push_back(qsizetype(i));
    }
    EXPECT_EQ(index->filter(query), expected) << query.toStdString();
  }
  EXPECT_FALSE(index->filter(QStringLiteral("абай")).empty());
  EXPECT_TRUE(maralen::testing::runTask(SearchTextIndex::build({}))->filter(QStringLiteral("абай")).empty());
}

// On a machine of two cores the preparation has one thread of its own: a
// large list is still prepared and answers.
TEST(SearchTextIndex, ALargeListIsPreparedOnAMachineOfTwoCores) {
  cpu_set_t machine;
  ASSERT_EQ(sched_getaffinity(0, sizeof machine, &machine), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &machine)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  // Threads started from here on inherit the two cores, the preparation's
  // pool among them (made on first use, in this case's context).
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  EXPECT_LE(QThread::idealThreadCount(), 2);
  const std::vector<SearchTextIndex::Item> items = sampleItems(2 * int(SearchTextIndex::kParallelFrom));
  auto building = SearchTextIndex::build(items);
  const std::shared_ptr<SearchTextIndex> index = maralen::testing::runTask(building, "the preparation");
  sched_setaffinity(0, sizeof machine, &machine);
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->isPrepared());
  EXPECT_FALSE(index->filter(QStringLiteral("абай")).empty());
}
