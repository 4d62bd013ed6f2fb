#pragma once

#include "documents/segment_model.h"
#include "models/book_model.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace maralen {

// How the article reader turns links to catalogue books into book cards:
// the link patterns, the slug rules, the catalogue index the slugs are
// looked up in, and the rebuilt segment list. Pure: the catalogue and the
// card look-ups come from the caller.
class ArticleBookLinks {
 public:
  ArticleBookLinks() = delete;

  static const QString kBookCardType;  // "book_card [!BOOK]"

  // Opening, closing and self-closing LINK tags with any attributes.
  static const QRegularExpression& linkTagPattern();
  // A LINK tag with a url attribute, its value in group 1, 2 or 3.
  static const QRegularExpression& linkTagUrlPattern();
  // A books path; the slug in group 1.
  static const QRegularExpression& bookPathPattern();

  // True when some segment's texts hold "[LINK" (as written) or "/books/".
  static bool mayHoldBookLinks(const QList<Segment>& segments);

  // The slugs of a text in order of discovery, each once: the url values of
  // LINK tags first, then the books paths.
  static QStringList extractBookLinkSlugs(const QString& text);
  // The union of the slugs of a segment's text, html and edited text.
  static QStringList extractBookLinkSlugsFromSegment(const Segment& segment);
  static std::optional<QString> extractSlugFromBookPath(const QString& value);
  // Lower-case ASCII letters, digits and single inner hyphens; none when
  // nothing is left.
  static std::optional<QString> normalizeBookSlug(const QString& text);
  // The same for a Latin title or name; Cyrillic text gives none.
  static std::optional<QString> slugifyLatinText(const QString& text);

  // The segment without its LINK tags and with its white space collapsed;
  // the same segment when none of its texts changed.
  static Segment stripLinkTags(const Segment& segment);

  // The keys a book is found by, in order, each once.
  static QStringList bookSlugCandidates(const BookModel& book);
  static BookCardData bookCardOf(const BookModel& book);
  static Segment bookCardSegment(const BookCardData& card);

  // The segments with their link tags stripped, paragraphs that held only
  // links dropped and a card after each segment for every slug `resolve`
  // answers; the given list when the result would be empty, and the given
  // list as it is when nothing in it may be a link.
  using CardLookup = std::function<std::optional<BookCardData>(const QString& slug)>;
  static QList<Segment> materializeBookLinks(const QList<Segment>& segments, const CardLookup& resolve);
  // The slugs materializeBookLinks looks up, in the order it does.
  static QStringList slugsToResolve(const QList<Segment>& segments);
};

// The catalogue indexed for link look-up: slug keys to books in insertion
// order, the first book to claim a key keeping it.
class BookSlugIndex {
 public:
  void clear();
  bool isEmpty() const { return keys_.empty(); }
  int size() const { return int(keys_.size()); }
  // Adds every candidate key of every book that is not taken yet.
  void indexBooks(const QList<BookModel>& books);
  // The exact key's book, else the best fuzzy match scoring 50 or more.
  std::optional<BookModel> findBookBySlug(const QString& slug) const;
  // The fuzzy score of one key against a slug and its tokens.
  static int scoreKey(const QString& slug, const QStringList& slugTokens, const QString& key,
                      const QStringList& keyTokens);
  // The distinct parts of at least three characters between hyphens.
  static QStringList tokensOf(const QString& slug);

 private:
  struct Key {
    QString key;
    QStringList tokens;
    int book;
  };
  std::vector<Key> keys_;
  QHash<QString, int> byKey_;
  QList<BookModel> books_;
};

}  // namespace maralen
