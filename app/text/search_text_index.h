#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace maralen {

// A list that is searched again at every keystroke, with the normalised
// variants of each item kept by the list itself: the tote conversions are
// made once per item, however many items the list holds. Answers exactly as
// SearchTextMatcher::matchesQuery (fields: the title, then the other fields)
// and SearchTextMatcher::matchRank do. One thread at a time; build() makes
// a prepared index on workers and hands it to the caller's thread.
class SearchTextIndex {
 public:
  struct Item {
    QString title;
    QList<std::optional<QString>> otherFields;
  };

  SearchTextIndex() = default;
  explicit SearchTextIndex(std::vector<Item> items);

  // An index with every item prepared, made on worker threads while the
  // caller's thread goes on; its first search costs no more than the next.
  static QCoro::Task<std::shared_ptr<SearchTextIndex>> build(std::vector<Item> items);
  bool isPrepared() const { return prepared_; }

  qsizetype size() const { return qsizetype(entries_.size()); }
  const Item& item(qsizetype index) const { return entries_[std::size_t(index)].item; }

  bool matchesQuery(const QString& query, qsizetype index);
  int matchRank(const QString& query, qsizetype index);
  // The positions of the matching items, in list order. The first search
  // prepares every item at once, spread over worker threads.
  std::vector<qsizetype> filter(const QString& query);

  // Below this many items the preparation stays on the calling thread.
  static constexpr qsizetype kParallelFrom = 256;

 private:
  struct Entry {
    Item item;
    std::optional<QStringList> all;  // title and other fields joined
    std::optional<QStringList> title;
    std::optional<QStringList> others;
    std::optional<QStringList> both;
  };
  // A run of items searched as one text per variant: the first variants of
  // its items one after another, then the second ones, each followed by a
  // space, which no query word holds. A word is then looked for with one
  // substring search over the run instead of one per item.
  struct Run {
    qsizetype first = 0;  // index of the run's first item
    qsizetype count = 0;
    QString text[2];
    // Where the variants in text[k] start, in order, and whose they are (an
    // item's index in the run); items without a k-th variant are left out.
    std::vector<qsizetype> starts[2];
    std::vector<qsizetype> owners[2];
  };
  const QStringList& allVariants(Entry& entry);
  void prepareRun(qsizetype run);
  void prepareAll();
  void searchRun(const Run& run, const QList<QStringList>& tokenLists, std::vector<char>& matched) const;

  std::vector<Entry> entries_;
  std::vector<Run> runs_;
  bool prepared_ = false;
};

}  // namespace maralen
