#pragma once

#include "models/book_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <utility>

namespace maralen {

class BookshelfScreenState;

// The books the bookshelf shows now (its category's, in its order) as list
// rows, with what each card shows of its book's state: reading progress,
// the download under way, whether the book has content and how many pages
// it was cut into. It follows the state's typed signals: a download's step
// changes its one row, a book marked downloaded its one row, a new list
// or category the whole list. What a store or a service knows (content,
// page counts) is fetched for the rows in sight ahead of their painting.
class BookshelfListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    TitleRole,
    AuthorRole,
    DescriptionRole,
    ReadingProgressRole,
    DownloadedRole,
    DownloadingRole,
    DownloadProgressRole,
    DownloadStatusRole,
    NoContentRole,
    TotalPagesRole,
    StatusRole,
  };
  // What a card's status row shows, the first case that holds.
  enum class Status { ReadingProgress, Downloading, NoContent, Download };

  explicit BookshelfListModel(BookshelfScreenState* state, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QList<BookModel>& books() const { return books_; }
  const BookModel& bookAt(int row) const { return books_.at(row); }
  // -1 for a book not shown.
  int rowOf(const QString& bookId) const { return rows_.value(bookId, -1); }
  Status statusOf(int row) const;
  // The download's progress (0..1) and status line; 0 and empty when none
  // runs.
  double downloadProgressOf(int row) const;
  QString downloadStatusOf(int row) const;
  // As told by the book service; false until it answered.
  bool noContentOf(int row) const;
  // The pages book mode cut the book into last; 1 when none are stored.
  qint64 totalPagesOf(int row) const;
  // Whether a page count was stored for the row's book: until book mode has
  // counted the pages, the card names none.
  bool pagesKnownOf(int row) const;

  // The rows from `first` to `last` come in sight: what they show from a
  // store or a service is asked for once; each answer updates its row.
  void prepareRows(int first, int last);
  // Forgets the content answers; the rows in sight are asked again.
  void forgetContentAnswers();
  // Takes the state's books again.
  void reload();

 private:
  void onDownloadChanged(const QString& bookId);
  void onBookChanged(const QString& bookId);
  void rowChanged(const QString& bookId);
  void prepareRow(int row);
  void askContent(const QString& bookId);
  void loadPages(const QString& bookId);

  QPointer<BookshelfScreenState> state_;
  QList<BookModel> books_;
  QHash<QString, int> rows_;
  // Asked books, true once the service said there is no content.
  QHash<QString, bool> noContent_;
  QHash<QString, qint64> totalPages_;
  QSet<QString> pagesAsked_;
  // Answers to questions asked before the last forgetting are dropped.
  int generation_ = 0;
  std::pair<int, int> inSight_{0, -1};
  // Books whose last change was a download step: a further step changes
  // only the download roles of their row.
  QSet<QString> downloading_;
};

}  // namespace maralen
