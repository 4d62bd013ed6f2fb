#include "text/search_text_index.h"

#include "storage/worker_job.h"
#include "text/search_text_matcher.h"
#include "utils/app_context.h"

#include <QThread>
#include <QThreadPool>

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace maralen {

namespace {

// Items of one searched run, which one worker prepares.
constexpr qsizetype kChunk = 128;

// The threads that prepare lists: one core fewer than the machine has, so
// that the UI thread keeps one while a long list is prepared.
struct PreparationPool {
  QThreadPool pool;
  PreparationPool() { pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1)); }
};

QThreadPool* preparationPool() {
  return &AppContext::current().get<PreparationPool>().pool;
}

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
  const qsizetype n = size();
  runs_.resize(std::size_t((n + kChunk - 1) / kChunk));
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    runs_[r].first = qsizetype(r) * kChunk;
    runs_[r].count = std::min(kChunk, n - runs_[r].first);
  }
}

QCoro::Task<std::shared_ptr<SearchTextIndex>> SearchTextIndex::build(std::vector<Item> items) {
  // One worker takes the list, moving even its items into place there, and
  // shares the preparation out to the preparation threads; the job owns all
  // it touches. It is a worker of the global pool, never one of those
  // threads: waiting there for its own shares would hold the only thread a
  // two-core machine gives them, and the shares would never run.
  auto making = runOnWorker<std::shared_ptr<SearchTextIndex>>(
      nullptr, std::function<std::shared_ptr<SearchTextIndex>()>([items = std::move(items)]() mutable {
        auto index = std::make_shared<SearchTextIndex>(std::move(items));
        index->prepareAll();
        return index;
      }));
  co_return co_await making;
}

const QStringList& SearchTextIndex::allVariants(Entry& entry) {
  if (!entry.all) entry.all = SearchTextMatcher::computeVariants(SearchTextMatcher::joinPresent(allFields(entry.item)));
  return *entry.all;
}

void SearchTextIndex::prepareRun(qsizetype index) {
  Run& run = runs_[std::size_t(index)];
  qsizetype units[2] = {0, 0};
  for (qsizetype i = run.first; i < run.first + run.count; ++i) {
    const QStringList& variants = allVariants(entries_[std::size_t(i)]);
    for (qsizetype k = 0; k < 2 && k < variants.size(); ++k) units[k] += variants[k].size() + 1;
  }
  for (int k = 0; k < 2; ++k) {
    run.text[k].clear();
    run.text[k].reserve(units[k]);
    run.starts[k].clear();
    run.owners[k].clear();
  }
  for (qsizetype i = 0; i < run.count; ++i) {
    const QStringList& variants = *entries_[std::size_t(run.first + i)].all;
    for (qsizetype k = 0; k < 2 && k < variants.size(); ++k) {
      run.starts[k].push_back(run.text[k].size());
      run.owners[k].push_back(i);
      run.text[k].append(variants[k]);
      run.text[k].append(u' ');
    }
  }
}

void SearchTextIndex::prepareAll() {
  if (prepared_) return;
  prepared_ = true;
  const qsizetype runs = qsizetype(runs_.size());
  if (size() < kParallelFrom) {
    for (qsizetype r = 0; r < runs; ++r) prepareRun(r);
    return;
  }
  // Each worker takes a run of items; the conversion and the normaliser
  // keep no shared state.
  std::vector<qsizetype> all(static_cast<std::size_t>(runs));
  for (qsizetype r = 0; r < runs; ++r) all[std::size_t(r)] = r;
  QtConcurrent::blockingMap(preparationPool(), all, [this](qsizetype run) { prepareRun(run); });
}

void SearchTextIndex::searchRun(const Run& run, const QList<QStringList>& tokenLists,
                                std::vector<char>& matched) const {
  // found[j]: how many words of the current list variant j holds so far.
  std::vector<int> found;
  for (int k = 0; k < 2; ++k) {
    const std::vector<qsizetype>& starts = run.starts[k];
    const QStringView text(run.text[k]);
    if (starts.empty()) continue;
    for (const QStringList& tokens : tokenLists) {
      found.assign(starts.size(), 0);
      int words = 0;
      for (const QString& token : tokens) {
        qsizetype from = 0;
        qsizetype at;
        while ((at = text.indexOf(token, from)) >= 0) {
          // The variant that holds the occurrence: the last one starting at
          // or before it.
          const auto next = std::upper_bound(starts.begin(), starts.end(), at);
          const std::size_t j = std::size_t(next - starts.begin()) - 1;
          if (found[j] == words) ++found[j];
          // The rest of that variant need not be searched for this word.
          if (next == starts.end()) break;
          from = *next;
        }
        ++words;
      }
      for (std::size_t j = 0; j < starts.size(); ++j)
        if (found[j] == words) matched[std::size_t(run.first + run.owners[k][j])] = 1;
    }
  }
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
  std::vector<char> matched(static_cast<std::size_t>(size()));
  for (const Run& run : runs_) searchRun(run, tokens, matched);
  for (qsizetype i = 0; i < size(); ++i)
    if (matched[std::size_t(i)]) matching.push_back(i);
  return matching;
}

}  // namespace maralen
