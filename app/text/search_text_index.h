#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace maralen {

// A list that is searched again at every keystroke, with the normalised
// variants of each item kept by the list itself: the tote conversions are
// made once per item, however many items the list holds. Answers exactly as
// SearchTextMatcher::matchesQuery (fields: the title, then the other fields)
// and SearchTextMatcher::matchRank do. UI thread only.
class SearchTextIndex {
 public:
  struct Item {
    QString title;
    QList<std::optional<QString>> otherFields;
  };

  SearchTextIndex() = default;
  explicit SearchTextIndex(std::vector<Item> items);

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
  const QStringList& allVariants(Entry& entry);
  void prepareAll();

  std::vector<Entry> entries_;
  bool prepared_ = false;
};

}  // namespace maralen
