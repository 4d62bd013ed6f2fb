/*
 * Keeps one page count per book in the preferences store; save and load both build their key
 * through keyFor, so a count saved for an id is found again under that id.
 */
#include "services/book_page_count_store.h"

#include "storage/prefs_store.h"
#include "utils/app_error.h"

namespace maralen {

QString BookPageCountStore::keyFor(const QString& bookId) {
  return QString::fromLatin1(kPrefix) + bookId;
}

QCoro::Task<void> BookPageCountStore::save(QString bookId, qint64 pageCount) {
  if (pageCount < 1) co_return;
  PrefsStore prefs = co_await PrefsStore::getInstance();
  const QString key = keyFor(bookId);
  // Saving 320 twice in a row writes once: the second call finds 320 already stored and returns
  // before setInt.
  if (prefs.getInt(key) == pageCount) co_return;
  const bool written = co_await prefs.setInt(key, pageCount);
  if (!written) throw AppError(QStringLiteral("%1 was not stored").arg(key));
}

QCoro::Task<std::optional<qint64>> BookPageCountStore::load(QString bookId) {
  const PrefsStore prefs = co_await PrefsStore::getInstance();
  co_return prefs.getInt(keyFor(bookId));
}

}  // namespace maralen
