/*
 * Flattens one or two lists into the rows of a single sheet, whose kind is fixed at construction.
 * The setters and removals change a list and call rebuildRows inside one model reset, so rows_ and
 * the lists agree again once the reset ends. A row holds a kind and an index into the list of that
 * kind, which data and the typed accessors follow back to the entry. Titles and headers count list
 * entries rather than rows.
 */
#include "controllers/profile/profile_sheet_list_model.h"

namespace maralen {

ProfileSheetListModel::ProfileSheetListModel(Sheet sheet, QObject* parent) : QAbstractListModel(parent), sheet_(sheet) {
  // No reset is needed, as no view can be attached yet. With empty lists this already gives the
  // reading and saved sheets their note row and the liked sheet zero rows.
  rebuildRows();
}

void ProfileSheetListModel::setBooks(QList<BookModel> books) {
  beginResetModel();
  // The list must change and the rows be rebuilt between the two reset calls: a row index left
  // from a longer list would point past the end of a shorter one.
  books_ = std::move(books);
  rebuildRows();
  endResetModel();
}

void ProfileSheetListModel::setLiked(QList<LikedArticleEntry> liked) {
  beginResetModel();
  liked_ = std::move(liked);
  rebuildRows();
  endResetModel();
}

void ProfileSheetListModel::setSaved(QList<SavedArticleEntry> saved) {
  beginResetModel();
  saved_ = std::move(saved);
  rebuildRows();
  endResetModel();
}

qsizetype ProfileSheetListModel::total() const {
  switch (sheet_) {
    case Sheet::ReadingBooks: return books_.size();
    case Sheet::Liked: return liked_.size();
    // Two books and three articles count as 5 here, although the sheet then has 8 rows.
    case Sheet::Saved: return books_.size() + saved_.size();
  }
  return 0;
}

QString ProfileSheetListModel::title() const {
  const QString count = QString::number(total()) + u')';
  switch (sheet_) {
    case Sheet::ReadingBooks: return QStringLiteral("Оқып жатқан кітаптарым (") + count;
    case Sheet::Liked: return QStringLiteral("Ұнатылған мақалалар (") + count;
    case Sheet::Saved: return QStringLiteral("Сақтағандарым (") + count;
  }
  return QString();
}

QString ProfileSheetListModel::emptyNote() const {
  switch (sheet_) {
    case Sheet::ReadingBooks: return QStringLiteral("Жүктелген кітап қалмады");
    case Sheet::Liked: return QString();
    case Sheet::Saved: return QStringLiteral("Сақталған мазмұн қалмады");
  }
  return QString();
}

void ProfileSheetListModel::removeBook(const QString& bookId) {
  beginResetModel();
  books_.removeIf([&bookId](const BookModel& book) { return book.id == bookId; });
  rebuildRows();
  endResetModel();
}

void ProfileSheetListModel::removeArticle(const QString& articleId) {
  // Both sides are trimmed, so "12 " matches "12", while removeBook needs an exact match. The id
  // leaves both article lists whichever sheet this is.
  const QString id = articleId.trimmed();
  beginResetModel();
  liked_.removeIf([&id](const LikedArticleEntry& e) { return e.articleId.trimmed() == id; });
  saved_.removeIf([&id](const SavedArticleEntry& e) { return e.articleId.trimmed() == id; });
  rebuildRows();
  endResetModel();
}

void ProfileSheetListModel::rebuildRows() {
  rows_.clear();
  switch (sheet_) {
    case Sheet::ReadingBooks:
      rows_.reserve(books_.size() + 1);
      for (int i = 0; i < books_.size(); ++i) rows_.append({RowKind::Book, i});
      break;
    case Sheet::Liked:
      rows_.reserve(liked_.size());
      for (int i = 0; i < liked_.size(); ++i) rows_.append({RowKind::LikedArticle, i});
      break;
    case Sheet::Saved:
      // Three extra slots cover two headers and the gap. With two books and three articles the
      // rows are header, books 0 and 1, gap, header, articles 0 to 2, so row 5 maps to saved_
      // index 0.
      rows_.reserve(books_.size() + saved_.size() + 3);
      if (!books_.isEmpty()) rows_.append({RowKind::BooksHeader, 0});
      for (int i = 0; i < books_.size(); ++i) rows_.append({RowKind::Book, i});
      if (!books_.isEmpty() && !saved_.isEmpty()) rows_.append({RowKind::Gap, 0});
      if (!saved_.isEmpty()) rows_.append({RowKind::ArticlesHeader, 0});
      for (int i = 0; i < saved_.size(); ++i) rows_.append({RowKind::SavedArticle, i});
      break;
  }
  // The note is a row of its own, so an empty reading or saved sheet has a row count of 1. The
  // liked sheet's note is blank, which leaves it at 0.
  if (rows_.isEmpty() && !emptyNote().isEmpty()) rows_.append({RowKind::EmptyNote, 0});
}

int ProfileSheetListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ProfileSheetListModel::data(const QModelIndex& index, int role) const {
  // A valid index has no negative row, so just the upper bound needs a check.
  if (!index.isValid() || index.row() >= rows_.size() || role != Qt::DisplayRole) return {};
  switch (kindAt(index.row())) {
    case RowKind::Book: return bookAt(index.row()).title;
    case RowKind::LikedArticle: return likedAt(index.row()).articleTitle;
    case RowKind::SavedArticle: return savedAt(index.row()).articleTitle;
    case RowKind::BooksHeader:
    case RowKind::ArticlesHeader: return headerAt(index.row());
    case RowKind::EmptyNote: return emptyNote();
    case RowKind::Gap: return QString();
  }
  return {};
}

QString ProfileSheetListModel::headerAt(int row) const {
  if (kindAt(row) == RowKind::BooksHeader)
    return QStringLiteral("Жүктелген кітаптар (") + QString::number(books_.size()) + u')';
  return QStringLiteral("Сақталған мақалалар (") + QString::number(saved_.size()) + u')';
}

}  // namespace maralen
