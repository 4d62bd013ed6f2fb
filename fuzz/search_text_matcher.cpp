// The script-insensitive search on any query and item: a query that has a
// word finds an item that is the query itself, ranks it as an exact title
// match, every rank is one of the seven, an item whose plain text holds the
// query also matches, and normalised text has no runs of spaces. A list that
// keeps its items' variants answers exactly as the matcher does.
//
// Input: the query, then the title and other fields, separated by NUL
// bytes. Without a NUL the title is the query.
#include "text/search_text_matcher.h"
#include "fuzz_support.h"
#include "text/search_text_index.h"

#include <optional>

using namespace maralen;
using maralen::fuzz::show;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;  // every input starts from a fresh program state
  QStringList parts = fuzz::textOf(data, size).split(QChar(0));
  const QString query = parts.takeFirst();
  const QString title = parts.isEmpty() ? query : parts.takeFirst();
  QList<std::optional<QString>> fields;
  for (const QString& part : parts) fields.append(part.isEmpty() ? std::nullopt : std::optional<QString>(part));

  for (const QString& text : {query, title}) {
    const QString normalized = SearchTextMatcher::normalize(text);
    FUZZ_CHECK(!normalized.contains(QLatin1String("  ")), "normalize left a run of spaces: " + show(normalized));
  }

  // A query with a word in it finds itself, and a title equal to the query
  // is an exact match. A title that starts with a separator keeps it as a
  // leading space, so its variants only contain the word (rank 2).
  const QString normalizedQuery = SearchTextMatcher::normalize(query);
  const bool hasWord = !normalizedQuery.trimmed().isEmpty();
  if (hasWord) {
    FUZZ_CHECK(SearchTextMatcher::matchesQuery(query, {query}), "the query does not match itself: " + show(query));
    const int self = SearchTextMatcher::matchRank(query, query, {});
    const int best = normalizedQuery.startsWith(QLatin1Char(' ')) ? 2 : 0;
    FUZZ_CHECK(self <= best, "a title equal to the query ranks " + std::to_string(self) + ": " + show(query));
  }

  const int rank = SearchTextMatcher::matchRank(query, title, fields);
  FUZZ_CHECK(rank >= 0 && rank <= 6, "rank " + std::to_string(rank));
  QList<std::optional<QString>> all{title};
  all.append(fields);
  const bool matches = SearchTextMatcher::matchesQuery(query, all);
  // The rank looks at the title and the other fields apart, the match at
  // them joined, and the tote conversion of a joined text is not the two
  // conversions side by side (guillemets pair across the join). So only
  // two implications hold: a phrase of the plain query found in the plain
  // title or fields is also found in the plain joined text, and rank 5 is
  // the joined text itself.
  const QStringList plainTokens = normalizedQuery.split(u' ', Qt::SkipEmptyParts);
  const QString plainPhrase = plainTokens.join(u' ');
  const QString others = [&] {
    QStringList present;
    for (const auto& field : fields)
      if (field && !field->trimmed().isEmpty()) present.append(*field);
    return present.join(u' ');
  }();
  const bool plainFound = !plainPhrase.isEmpty() && (SearchTextMatcher::normalize(title).contains(plainPhrase) ||
                                                     SearchTextMatcher::normalize(others).contains(plainPhrase));
  if (plainFound || (rank == 5 && !title.trimmed().isEmpty()))
    FUZZ_CHECK(matches, "ranked " + std::to_string(rank) + " but does not match\nquery " + show(query) + "\ntitle " +
                            show(title));
  // The same question gets the same answer from the caches.
  FUZZ_CHECK(SearchTextMatcher::matchRank(query, title, fields) == rank, "a second ranking differs");
  FUZZ_CHECK(SearchTextMatcher::matchesQuery(query, all) == matches, "a second match differs");

  SearchTextIndex index({{title, fields}});
  FUZZ_CHECK(index.matchesQuery(query, 0) == matches, "the kept variants match otherwise\nquery " + show(query));
  FUZZ_CHECK(index.matchRank(query, 0) == rank, "the kept variants rank otherwise\nquery " + show(query));
  FUZZ_CHECK(index.filter(query) == (matches ? std::vector<qsizetype>{0} : std::vector<qsizetype>{}),
             "the list filter disagrees\nquery " + show(query));
  FUZZ_CHECK(SearchTextMatcher::variantCacheSize() <= SearchTextMatcher::kVariantCacheLimit + 1,
             "the variant cache holds " + std::to_string(SearchTextMatcher::variantCacheSize()));
  return 0;
}
