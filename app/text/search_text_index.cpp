#include "text/search_text_index.h"

#include "text/search_text_matcher.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace maralen {

namespace {

// Items a worker takes at a time.
constexpr qsizetype kChunk = 64;

QList<std::optional<QString>> allFields(const SearchTextIndex::Item& item) {
  QList<std::optional<QString>> fields;
  fields.reserve(item.otherFields.size() + 1);
  fields.append(item.title);
  fields.append(item.otherFields);
  return fields;
}

}  // namespace

SearchTextIndex::SearchTextIndex(std::vector<Item> items) {
  entries_.reserve(items.size());
  for (Item& item : items) entries_.push_back(Entry{std::move(item), {}, {}, {}, {}});
}

const QStringList& SearchTextIndex::allVariants(Entry& entry) {
  if (!entry.all) entry.all = SearchTextMatcher::computeVariants(SearchTextMatcher::joinPresent(allFields(entry.item)));
  return *entry.all;
}

void SearchTextIndex::prepareAll() {
  if (prepared_) return;
  prepared_ = true;
  const qsizetype n = size();
  if (n < kParallelFrom) {
    for (Entry& entry : entries_) allVariants(entry);
    return;
  }
  // Each worker takes a run of items; the conversion and the normaliser
  // keep no shared state.
  std::vector<qsizetype> starts;
  for (qsizetype start = 0; start < n; start += kChunk) starts.push_back(start);
  QtConcurrent::blockingMap(starts, [this, n](qsizetype start) {
    const qsizetype end = std::min(n, start + kChunk);
    for (qsizetype i = start; i < end; ++i) {
      Entry& entry = entries_[std::size_t(i)];
      if (!entry.all)
        entry.all = SearchTextMatcher::computeVariants(SearchTextMatcher::joinPresent(allFields(entry.item)));
    }
  });
}

bool SearchTextIndex::matchesQuery(const QString& query, qsizetype index) {
  const SearchTextMatcher::TokenLists tokens = SearchTextMatcher::queryTokens(query);
  if (tokens.isEmpty()) return false;
  return SearchTextMatcher::matchesTokens(tokens, allVariants(entries_[std::size_t(index)]));
}

int SearchTextIndex::matchRank(const QString& query, qsizetype index) {
  const SearchTextMatcher::TokenLists tokens = SearchTextMatcher::queryTokens(query);
  if (tokens.isEmpty()) return 6;
  Entry& entry = entries_[std::size_t(index)];
  const QString others = SearchTextMatcher::joinPresent(entry.item.otherFields);
  if (!entry.title) entry.title = SearchTextMatcher::computeVariants(entry.item.title);
  if (!entry.others) entry.others = SearchTextMatcher::computeVariants(others);
  if (!entry.both) entry.both = SearchTextMatcher::computeVariants(entry.item.title + u' ' + others);
  return SearchTextMatcher::rankTokens(tokens, *entry.title, *entry.others, *entry.both);
}

std::vector<qsizetype> SearchTextIndex::filter(const QString& query) {
  std::vector<qsizetype> matching;
  const SearchTextMatcher::TokenLists tokens = SearchTextMatcher::queryTokens(query);
  if (tokens.isEmpty()) return matching;
  prepareAll();
  for (qsizetype i = 0; i < size(); ++i) {
    if (SearchTextMatcher::matchesTokens(tokens, *entries_[std::size_t(i)].all)) matching.push_back(i);
  }
  return matching;
}

}  // namespace maralen
