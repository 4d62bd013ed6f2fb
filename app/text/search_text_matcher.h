#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// Decides whether an item matches a search query, and how well, whichever
// script (Cyrillic or tote) the query and the item are written in: every text
// is compared as itself and as its tote form, both normalised.
//
// The variant cache belongs to the UI thread; call from there only.
class SearchTextMatcher {
 public:
  SearchTextMatcher() = delete;

  // Trimmed, lower-cased, every run of separators and white space turned
  // into one space (a leading or trailing separator leaves a space).
  static QString normalize(const QString& text);

  // True when every word of the query occurs in the present fields joined
  // with spaces, in one script or the other.
  static bool matchesQuery(const QString& query, const QList<std::optional<QString>>& fields);

  // 0 title equals the query phrase (a trailing separator aside), 1 title
  // begins with it, 2 title contains it, 3 other fields begin with it, 4
  // other fields contain it, 5 title and fields together contain it, 6 no
  // match.
  static int matchRank(const QString& query, const QString& title, const QList<std::optional<QString>>& otherFields);

  // Above this many entries the variant cache is emptied before the next
  // new one is stored.
  static constexpr int kVariantCacheLimit = 4000;
  // Current number of cached texts.
  static int variantCacheSize();

 private:
  static QStringList buildVariants(const QString& text);
  static QList<QStringList> tokenizeVariants(const QString& query);
};

}  // namespace maralen
