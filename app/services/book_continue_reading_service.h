#pragma once

#include "models/book_continue_reading_entry.h"
#include "models/book_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

// Raised after every recorded entry; carries nothing.
class ContinueReadingChannel : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

// Per signed-in user, the books being read, newest first, kept in the
// preferences under "book.continue_reading.v1.<owner>" as one JSON text per
// entry, at most one entry per book. The reader records; the home screen
// and the reading reminders load. Guests ("guest") and blank owners have no
// list: nothing is read or stored for them.
//
// Every change of an owner's list runs as a write under
// "book-history:<owner>" of ReaderPositionWriteQueue, so records and the
// one-time migration of the older per-book keys never interleave, and a
// load waits for them.
class BookContinueReadingService {
 public:
  static constexpr const char* kKeyPrefix = "book.continue_reading.v1.";
  static constexpr const char* kGuestOwner = "guest";
  static constexpr const char* kPageTurnModePrefix = "book_page_turn_mode_";

  using BooksLoader = std::function<QCoro::Task<QList<BookModel>>()>;
  using DownloadedTest = std::function<QCoro::Task<bool>(QString bookId)>;

  static BookContinueReadingService& instance();
  ~BookContinueReadingService();

  // The owner's entries whose book (the stored one, else the entry's) is
  // there, active, downloaded and not finished, each with its book marked
  // downloaded at the entry's progress; newest first. Calls for one owner
  // share one running load. The first load of an owner first builds
  // entries from the older per-book keys. Failures of the preferences or
  // of the books loader reach the caller.
  QCoro::Task<QList<BookContinueReadingEntry>> load(QString owner);
  // Puts the book at the front of the owner's list, now, replacing its
  // earlier entry; completes once the list is saved (a failure to save is
  // logged, never raised). A progress that is not finite stores nothing.
  QCoro::Task<void> record(BookModel book, QString owner, double progress);

  ContinueReadingChannel& changes();

  static QString entriesKey(const QString& owner);
  // The key has two dots in a row after "v1".
  static QString migratedKey(const QString& owner);
  static bool hasList(const QString& owner);

  BookContinueReadingService(const BookContinueReadingService&) = delete;
  BookContinueReadingService& operator=(const BookContinueReadingService&) = delete;

  struct Core;

 private:
  friend class BookContinueReadingServiceTestAccess;
  BookContinueReadingService();
  // Tests only: where the books and the downloaded state come from.
  void replaceSources(BooksLoader loader, DownloadedTest downloaded);

  std::shared_ptr<Core> core_;
};

}  // namespace maralen
