#pragma once

#include "models/article_action_memory.h"
#include "models/book_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace maralen {

// The rows of one of the profile's sheets, over the sheet's own copies of
// the profile's lists: the reading bookshelf (books), the liked articles,
// or the saved items (a section of books, a gap, a section of articles).
// A removal drops every entry of that id from the copy; the profile's own
// lists are the state's business.
class ProfileSheetListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Sheet { ReadingBooks, Liked, Saved };
  enum class RowKind { BooksHeader, Book, Gap, ArticlesHeader, LikedArticle, SavedArticle, EmptyNote };

  explicit ProfileSheetListModel(Sheet sheet, QObject* parent = nullptr);

  Sheet sheet() const { return sheet_; }
  void setBooks(QList<BookModel> books);
  void setLiked(QList<LikedArticleEntry> liked);
  void setSaved(QList<SavedArticleEntry> saved);

  const QList<BookModel>& books() const { return books_; }
  const QList<LikedArticleEntry>& liked() const { return liked_; }
  const QList<SavedArticleEntry>& saved() const { return saved_; }
  // The entries the sheet's title counts.
  qsizetype total() const;
  // "Ұнатылған мақалалар (3)" and the like.
  QString title() const;
  // The centred line once the list became empty; empty for the liked
  // sheet, which then shows no cards and nothing else.
  QString emptyNote() const;

  void removeBook(const QString& bookId);
  void removeArticle(const QString& articleId);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  RowKind kindAt(int row) const { return rows_.at(row).kind; }
  // The entry a row shows; valid for rows of its kind only.
  const BookModel& bookAt(int row) const { return books_.at(rows_.at(row).index); }
  const LikedArticleEntry& likedAt(int row) const { return liked_.at(rows_.at(row).index); }
  const SavedArticleEntry& savedAt(int row) const { return saved_.at(rows_.at(row).index); }
  // A section header's text: "Жүктелген кітаптар (2)".
  QString headerAt(int row) const;

 private:
  struct Row {
    RowKind kind;
    int index;
  };
  void rebuildRows();

  Sheet sheet_;
  QList<BookModel> books_;
  QList<LikedArticleEntry> liked_;
  QList<SavedArticleEntry> saved_;
  QList<Row> rows_;
};

}  // namespace maralen
