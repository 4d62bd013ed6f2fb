#pragma once

#include "models/bookmark_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace maralen {

// A book's bookmarks in the preferences: under "bookmarks_<book id>" a list
// of strings, one compact JSON object per bookmark, oldest first.
//
// Strings that are not readable bookmarks are kept as stored and left out
// of what is shown, and a save appends to the list as stored at that moment,
// so no save ever drops an entry it could not read.
class BookmarkStore {
 public:
  static constexpr const char* kPrefix = "bookmarks_";

  struct Loaded {
    // The readable bookmarks, in stored order.
    QList<BookmarkModel> bookmarks;
    // Every stored string, the unreadable ones too.
    QStringList stored;
    int unreadable = 0;
  };

  static QString keyFor(const QString& bookId);
  // The stored strings read; unreadable ones are counted and skipped.
  static Loaded read(const QStringList& stored);

  // Absent means empty.
  static QCoro::Task<Loaded> load(QString bookId);
  // Appends one bookmark to the list as stored now and writes the whole
  // list; answers the list after the write. Raises AppError when the store
  // keeps nothing.
  static QCoro::Task<Loaded> append(QString bookId, BookmarkModel bookmark);
};

}  // namespace maralen
