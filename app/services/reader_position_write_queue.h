#pragma once

#include "utils/async.h"

#include <QString>

#include <QCoroTask>

#include <functional>

namespace maralen {

// Runs reading-position writes one after another per key, so that a save
// started on leaving a page never overtakes or interleaves with an earlier
// save of the same thing, and a reader can wait for pending saves before it
// restores a position. The keys:
// - "book:<id>": the book reader's page or scroll position, page-turn mode,
//   reading-time reports and continue-reading record of one book;
// - "book-progress:<id>": the book's reading progress in the book database;
// - "book-history:<owner>": the owner's continue-reading list;
// - "article:<id>": an article's saved scroll position;
// - "book-document:<id>": rewrites of a book's stored document.
//
// Writes under different keys run independently. A write outlives the
// screen that queued it. The pending writes are process-wide.
class ReaderPositionWriteQueue {
 public:
  using Action = std::function<QCoro::Task<void>()>;

  ReaderPositionWriteQueue() = delete;

  // Starts `action` once every earlier write under `key` has ended. The
  // answer completes when this write has ended and never fails: a failing
  // action is logged and dropped, and the next write of the key runs.
  static Completion<void> write(const QString& key, Action action);
  // Completes when the latest write queued under `key` (and so every
  // earlier one) has ended; at once when none is pending.
  static Completion<void> waitFor(const QString& key);
  // Whether a write under `key` has not ended yet.
  static bool isPending(const QString& key);

  static QString bookKey(const QString& bookId) { return QStringLiteral("book:") + bookId; }
  static QString bookProgressKey(const QString& bookId) { return QStringLiteral("book-progress:") + bookId; }
  static QString bookHistoryKey(const QString& owner) { return QStringLiteral("book-history:") + owner; }
  static QString articleKey(const QString& articleId) { return QStringLiteral("article:") + articleId; }
};

}  // namespace maralen
