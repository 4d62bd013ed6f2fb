/*
 * Two flat list models built the same way, one for contents entries and one for bookmarks.
 * Replacing the list resets the model, which makes a view drop what it knew of the rows, while
 * setting one row reports that row alone and leaves the rest in place.
 */
#include "controllers/reader/reader_panel_models.h"

namespace maralen {

ContentsListModel::ContentsListModel(QObject* parent) : QAbstractListModel(parent) {}

void ContentsListModel::setEntries(QList<TocEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

void ContentsListModel::setEntry(int row, const TocEntry& entry) {
  // An equal entry returns before the signal, so setting the same value again causes no repaint. A
  // row outside the list is ignored.
  if (row < 0 || row >= entries_.size() || entries_.at(row) == entry) return;
  entries_[row] = entry;
  emit dataChanged(index(row), index(row));
}

int ContentsListModel::rowCount(const QModelIndex& parent) const {
  // Zero under a valid parent keeps the list flat; otherwise each row would seem to have children.
  return parent.isValid() ? 0 : int(entries_.size());
}

QVariant ContentsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const TocEntry& entry = entries_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return entry.title;
    case IsTitleRole: return entry.isTitle;
    default: return {};
  }
}

BookmarkListModel::BookmarkListModel(QObject* parent) : QAbstractListModel(parent) {}

void BookmarkListModel::setBookmarks(QList<BookmarkModel> bookmarks) {
  beginResetModel();
  bookmarks_ = std::move(bookmarks);
  endResetModel();
}

void BookmarkListModel::setBookmark(int row, const BookmarkModel& bookmark) {
  if (row < 0 || row >= bookmarks_.size() || bookmarks_.at(row) == bookmark) return;
  bookmarks_[row] = bookmark;
  emit dataChanged(index(row), index(row));
}

int BookmarkListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(bookmarks_.size());
}

QVariant BookmarkListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= bookmarks_.size()) return {};
  const BookmarkModel& bookmark = bookmarks_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return bookmark.title;
    // A missing note gives an invalid QVariant, not an empty string; HasNoteRole tells the two
    // apart, being true even for an empty note.
    case NoteRole: return bookmark.note ? QVariant(*bookmark.note) : QVariant();
    case HasNoteRole: return bookmark.note.has_value();
    default: return {};
  }
}

}  // namespace maralen
