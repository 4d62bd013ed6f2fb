#pragma once

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

namespace maralen {

// A map from text keys to values that keeps the order of insertion, for
// lists that are looked up by id and also walked in their stored order.
// Inserting a key again replaces its value in place.
template <typename T>
class KeyedList {
 public:
  using Entry = std::pair<QString, T>;

  void insert(const QString& key, T value) {
    if (const auto it = index_.constFind(key); it != index_.constEnd()) {
      entries_[size_t(*it)].second = std::move(value);
      return;
    }
    index_.insert(key, qsizetype(entries_.size()));
    entries_.emplace_back(key, std::move(value));
  }

  const T* find(const QString& key) const {
    const auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &entries_[size_t(*it)].second;
  }
  bool contains(const QString& key) const { return index_.contains(key); }

  qsizetype size() const { return qsizetype(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  typename std::vector<Entry>::const_iterator begin() const { return entries_.cbegin(); }
  typename std::vector<Entry>::const_iterator end() const { return entries_.cend(); }

 private:
  std::vector<Entry> entries_;
  QHash<QString, qsizetype> index_;
};

}  // namespace maralen
