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

  // The query's token lists, one per variant (through the cache).
  using TokenLists = QList<QStringList>;
  static TokenLists queryTokens(const QString& query);
  // A text's variants (its normalised self, then its normalised tote form
  // when that differs), computed without the cache: safe on any thread.
  static QStringList computeVariants(const QString& text);
  // The steps of matchesQuery and matchRank on variants already at hand,
  // for callers that keep the variants of their items.
  static bool matchesTokens(const TokenLists& tokenLists, const QStringList& variants);
  static int rankTokens(const TokenLists& tokenLists, const QStringList& titleVariants,
                        const QStringList& otherVariants, const QStringList& bothVariants);
  // The fields that hold something, joined with single spaces.
  static QString joinPresent(const QList<std::optional<QString>>& fields);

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
