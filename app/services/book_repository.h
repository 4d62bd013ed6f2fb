#pragma once

#include "models/book_category.h"
#include "models/book_model.h"
#include "models/transfer_job_model.h"
#include "services/home_discovery_selection.h"
#include "utils/watch_stream.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace maralen {

// The outcome of a catalogue refresh.
class RefreshResult {
 public:
  RefreshResult(bool performed, bool hasData, std::exception_ptr error = nullptr)
      : performed_(performed), hasData_(hasData), error_(std::move(error)) {}

  // The one answer of a call that found another refresh running: not
  // performed, "has data", no error.
  static const RefreshResult& alreadyRunning();

  // False only when another refresh was running and nothing was done.
  bool performed() const { return performed_; }
  // The refresh reached the server with usable data. Callers read false as
  // being offline.
  bool hasData() const { return hasData_; }
  // The failure that left the refresh without any fetched data; null
  // otherwise.
  const std::exception_ptr& error() const { return error_; }
  // The error's text form; empty without one.
  QString errorText() const;

 private:
  bool performed_;
  bool hasData_;
  std::exception_ptr error_;
};

// The local columns updateBookLocalState may set; unset ones stay.
struct BookLocalUpdate {
  std::optional<bool> isDownloaded;
  std::optional<QString> localFilePath;
  std::optional<double> readingProgress;
};

// The process-wide catalogue of books and categories. It pulls the server's
// catalogue through BookRemoteApi, merges it into BookLocalDb without losing
// what only this machine knows (downloaded files, cached covers, reading
// progress) and announces every change on its signals, which carry nothing:
// listeners read what holds now. The watch operations give each caller a
// stream of its own, read afresh from the database on every change.
class BookRepository : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kFetchTimeoutMs = 300'000;
  static constexpr qint64 kRetryDelayMs = 2'000;
  static constexpr qint64 kHomeCategoriesTimeoutMs = 12'000;
  static constexpr qint64 kHomeNewestBooks = 48;
  static constexpr qint64 kHomeShelfBooks = 18;

  static BookRepository& instance();
  // The context's repository if one was made, without making one.
  static BookRepository* existing();
  ~BookRepository() override;

  // Ends the requests still running (covers, catalogue reads) and refuses
  // later ones; at the end of the program or of its context.
  void closeClients();

  // Categories, then books; stored books the server no longer lists are
  // marked deleted. Shares one guard with refreshPreview: a call while
  // either runs answers RefreshResult::alreadyRunning() at once. Never
  // fails: a failure is the result's.
  QCoro::Task<RefreshResult> refreshAll();
  // The streamed preview of the newest books, merged without deleting.
  QCoro::Task<RefreshResult> refreshPreview();
  // Categories only, without retry or guard; failures reach the caller.
  QCoro::Task<void> refreshHomeCategories(qint64 timeoutMs = kHomeCategoriesTimeoutMs);
  // Merges a list the caller fetched; nothing is marked deleted.
  QCoro::Task<void> mergeIncomingBooks(QList<BookModel> books);
  // The server's preview list as it comes; stores nothing.
  QCoro::Task<QList<BookModel>> fetchNewestBooks();
  // Writes the given local columns of the book's row and announces a books
  // change, also when nothing was given. A progress that is not finite is
  // refused with FormatError and nothing is written.
  QCoro::Task<void> updateBookLocalState(QString bookId, BookLocalUpdate update);

  // Active, not deleted stored books with their local state, on each books
  // change. Changes during an emission make one more emission, however
  // many they are. When the database fails, the server's list, else an
  // empty list.
  WatchStream<QList<BookModel>> watchBooks();
  // Stored categories that are not deleted, on each categories change; each
  // change runs an emission of its own.
  WatchStream<QList<BookCategory>> watchCategories();
  // The home selection: the 48 newest books, then each shelf category's 18
  // newest, every book once at its first place, on each books or categories
  // change (coalesced as watchBooks). A failure reaches the listener as an
  // error; the next change tries again.
  WatchStream<QList<BookModel>> watchHomeBooks();

  // --- Covers ------------------------------------------------------------------
  // One picture file per book, "book_covers/<id><extension>" under the
  // support folder, recorded as the book's localCoverPath. Saves announce
  // one books change per 280 ms.

  static constexpr qint64 kCoverRequestTimeoutMs = 12'000;
  static constexpr qint64 kCoversChangedDelayMs = 280;
  static constexpr int kCoverGroupSize = 3;
  static constexpr qint64 kBackfillPauseMs = 90;
  static constexpr qint64 kWarmPauseMs = 70;

  // Caches the book's cover from the first source that gives a picture,
  // unless a sound file newer than the book's change is already there (or
  // `forceRefresh`). True only when a new file was saved. Calls for a book
  // share its running task. Only a failure to read the stored cover path
  // reaches the caller; a book id that cannot name a file gives false.
  QCoro::Task<bool> cacheCoverForBook(BookModel book, bool forceRefresh = false);
  // Queues the first `limit` books, newest first, for caching in groups of
  // three 90 ms apart, and returns at once.
  QCoro::Task<void> cacheMissingCovers(QList<BookModel> books, int limit);
  // Caches the first `limit` books' covers, newest first, in groups of three
  // with 70 ms after each; how many new files were saved.
  QCoro::Task<int> warmCoverCache(QList<BookModel> books, int limit);
  // The stored cover path, trimmed; none when absent or blank. The file is
  // not looked at.
  QCoro::Task<std::optional<QString>> localCoverPathForBook(QString bookId);

  // --- Transfer jobs ---------------------------------------------------------
  // Each raises jobsChanged once written, also when no row matched; database
  // failures reach the caller.

  // A running job untouched this long is stalled.
  static constexpr qint64 kStalledAfterMs = 30'000;

  // Inserts or replaces the job's row.
  QCoro::Task<void> upsertJob(TransferJob job);
  // Counts, status "running" and now.
  QCoro::Task<void> updateJobProgress(QString jobId, qint64 completed, qint64 total);
  // Status and now, and the message when given. Only the four statuses of
  // TransferJob are taken; any other raises FormatError and writes nothing.
  QCoro::Task<void> markJobStatus(QString jobId, QString status, std::optional<QString> message = std::nullopt);
  // Running jobs last changed more than kStalledAfterMs ago become
  // "stalled", keeping their message or taking "stalled"; one jobsChanged
  // when any did.
  QCoro::Task<void> markStalledJobs();
  // The unfinished jobs, on each jobs change (every change its own
  // emission); an empty list when the database fails.
  WatchStream<QList<TransferJob>> watchJobs();

  // Empties the book database and removes the cover, article thumbnail and
  // image caches under the support folder (a folder that cannot be removed
  // is passed over). The downloaded books' folders stay: once the catalogue
  // is back they show as downloaded again. Then books, categories and jobs
  // changed are raised, in that order.
  QCoro::Task<void> resetOfflineStorage();
  static const QStringList& offlineCacheFolders();

  BookRepository(const BookRepository&) = delete;
  BookRepository& operator=(const BookRepository&) = delete;

  struct Core;

 signals:
  void booksChanged();
  void categoriesChanged();
  void jobsChanged();

 private:
  friend class BookRepositoryTestAccess;
  BookRepository();

  std::shared_ptr<Core> core_;
};

}  // namespace maralen
