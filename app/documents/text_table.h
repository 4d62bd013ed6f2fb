#pragma once

#include <QString>
#include <QStringView>

#include <deque>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace maralen {

// A fixed table keyed by text, for lookups made for every tag and every run
// of text. QHash's seeded hash is needlessly slow for such short keys.
template <typename T>
class TextTable {
 public:
  TextTable() = default;
  TextTable(std::initializer_list<std::pair<QString, T>> entries) {
    for (const auto& [key, value] : entries) insert(key, value);
  }

  void insert(const QString& key, T value) {
    keys_.push_back(key);  // the table's views point into these
    map_.insert_or_assign(view(keys_.back()), std::move(value));
  }
  const T* find(QStringView key) const {
    const auto it = map_.find(view(key));
    return it == map_.end() ? nullptr : &it->second;
  }
  bool contains(QStringView key) const { return map_.find(view(key)) != map_.end(); }

 private:
  static std::u16string_view view(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
  }

  std::deque<QString> keys_;  // a deque never moves its elements
  std::unordered_map<std::u16string_view, T> map_;
};

// A fixed set of texts.
class TextSet {
 public:
  TextSet(std::initializer_list<QString> entries) {
    for (const QString& entry : entries) table_.insert(entry, true);
  }
  template <typename Iterator>
  TextSet(Iterator first, Iterator last) {
    for (; first != last; ++first) table_.insert(*first, true);
  }
  bool contains(QStringView key) const { return table_.contains(key); }

 private:
  TextTable<bool> table_;
};

}  // namespace maralen
