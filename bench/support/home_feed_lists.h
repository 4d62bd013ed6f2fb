/*
 * Builds the lists in memory from fixed names and running numbers, so equal arguments give equal
 * lists and runs can be compared. The categories come first, because the books take their category
 * ids from that list. The stories depend on neither.
 */
#pragma once

// The home feed's lists as the benchmarks fill it: five categories, 5,000
// books spread over them, and 20 stories; the articles each benchmark words
// its own way.
#include "models/article_model.h"
#include "models/book_category.h"
#include "models/book_model.h"

#include <QList>
#include <QStringList>

namespace maralen::bench {

inline QList<BookCategory> homeFeedCategories() {
  const QStringList names = {QStringLiteral("Тұлғалық даму"), QStringLiteral("Қазақ әдебиеті"),
                             QStringLiteral("Әлем әдебиеті"), QStringLiteral("Тарих"), QStringLiteral("Поэзия")};
  QList<BookCategory> categories;
  for (int i = 0; i < names.size(); ++i) {
    BookCategory category;
    category.id = QStringLiteral("cat-%1").arg(i);
    category.name = names[i];
    categories << category;
  }
  return categories;
}

// Needs at least one category when count is above zero, as the index is taken modulo their number.
inline QList<BookModel> homeFeedBooks(const QList<BookCategory>& categories, int count = 5000) {
  QList<BookModel> books;
  books.reserve(count);
  for (int i = 0; i < count; ++i) {
    BookModel book;
    book.id = QStringLiteral("book-%1").arg(i);
    book.title = QStringLiteral("Кітап атауы %1").arg(i);
    book.author = QStringLiteral("Автор %1").arg(i % 300);
    // Books go round the categories in turn: with five, book 7 gets cat-2, and 5,000 books make
    // 1,000 each. Authors repeat every 300 books.
    book.categoryId = categories[i % categories.size()].id;
    books << book;
  }
  return books;
}

inline QList<ArticleModel> homeFeedStories(int count = 20) {
  QList<ArticleModel> stories;
  for (int i = 0; i < count; ++i) {
    ArticleModel story;
    story.id = QStringLiteral("story-%1").arg(i);
    story.title = QStringLiteral("Әңгіме %1").arg(i);
    story.articleType = QStringLiteral("story");
    stories << story;
  }
  return stories;
}

}  // namespace maralen::bench
