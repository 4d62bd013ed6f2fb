/*
 * Keeps a book's bookmarks as one string list in the preferences. Loading and appending both take
 * the key from keyFor and end in read, which decodes the strings. Appending works on the raw
 * strings and encodes only the new bookmark, so older entries go back exactly as they were found.
 */
#include "services/bookmark_store.h"

#include "storage/prefs_store.h"
#include "utils/app_error.h"

namespace maralen {

QString BookmarkStore::keyFor(const QString& bookId) {
  return QString::fromLatin1(kPrefix) + bookId;
}

BookmarkStore::Loaded BookmarkStore::read(const QStringList& stored) {
  Loaded loaded;
  loaded.stored = stored;
  for (const QString& text : stored) {
    if (std::optional<BookmarkModel> bookmark = BookmarkModel::decode(text))
      loaded.bookmarks.append(std::move(*bookmark));
    else
      ++loaded.unreadable;
  }
  return loaded;
}

QCoro::Task<BookmarkStore::Loaded> BookmarkStore::load(QString bookId) {
  const PrefsStore prefs = co_await PrefsStore::getInstance();
  co_return read(prefs.getStringList(keyFor(bookId)).value_or(QStringList()));
}

QCoro::Task<BookmarkStore::Loaded> BookmarkStore::append(QString bookId, BookmarkModel bookmark) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  const QString key = keyFor(bookId);
  // Read at the moment of writing: whatever another dialog or an earlier
  // version stored stays in front of the new entry.
  QStringList stored = prefs.getStringList(key).value_or(QStringList());
  stored.append(bookmark.encode());
  const bool written = co_await prefs.setStringList(key, stored);
  // Thrown before read runs, so a caller gets a Loaded only for a list that the store reported as
  // written.
  if (!written) throw AppError(QStringLiteral("%1 was not stored").arg(key));
  co_return read(stored);
}

}  // namespace maralen
