#pragma once

#include "documents/toc_entry.h"
#include "models/bookmark_model.h"

#include <QAbstractListModel>
#include <QList>

namespace maralen {

// The rows of the reader's contents panel: one per contents entry.
class ContentsListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { TitleRole = Qt::UserRole + 1, IsTitleRole };

  explicit ContentsListModel(QObject* parent = nullptr);

  void setEntries(QList<TocEntry> entries);
  const QList<TocEntry>& entries() const { return entries_; }
  const TocEntry& entryAt(int row) const { return entries_.at(row); }
  // One entry changed in place: its row alone is told.
  void setEntry(int row, const TocEntry& entry);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<TocEntry> entries_;
};

// The rows of the reader's bookmarks panel, oldest first.
class BookmarkListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { TitleRole = Qt::UserRole + 1, NoteRole, HasNoteRole };

  explicit BookmarkListModel(QObject* parent = nullptr);

  void setBookmarks(QList<BookmarkModel> bookmarks);
  const QList<BookmarkModel>& bookmarks() const { return bookmarks_; }
  const BookmarkModel& bookmarkAt(int row) const { return bookmarks_.at(row); }
  void setBookmark(int row, const BookmarkModel& bookmark);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<BookmarkModel> bookmarks_;
};

}  // namespace maralen
