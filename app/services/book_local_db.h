#pragma once

#include "models/book_category.h"
#include "models/book_model.h"
#include "models/transfer_job_model.h"
#include "storage/sql_database.h"
#include "storage/sql_database_factory.h"
#include "storage/sql_value.h"
#include "utils/async.h"
#include "utils/keyed_list.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// Which books getBooks lists.
struct BookListQuery {
  // Only this category's books; none or an empty text: every category.
  std::optional<QString> categoryId;
  bool includeDeleted = false;
  bool includeInactive = false;
  // With a limit the books come newest first (by their createdAt text, then
  // by id); without one in the table's own order.
  std::optional<qint64> limit;
};

// The local columns of one book updateBookLocalState may set; unset ones
// are left as they are (clear a path by passing "").
struct BookLocalState {
  std::optional<QString> localCoverPath;
  std::optional<QString> localFilePath;
  std::optional<bool> isDownloaded;
  std::optional<double> readingProgress;
};

// The offline book library: the catalogue's books with their local state,
// the book categories and the bookshelf's transfer jobs, in one SQLite file
// "books_offline.db" under "databases" in the application-support folder.
//
// One per application context, opened on first use and never closed. Every
// statement binds its values; failures of the database reach the caller
// unchanged, and a batch either takes effect as a whole or not at all. A
// file written by a newer program (schema version above this one's) is
// refused with an error naming its version, and left untouched. A file that
// was opened before and comes back empty, or that cannot be read as a
// database, is moved aside as "books_offline.db.corrupt-<time>" with a
// warning, and the library starts afresh.
class BookLocalDb {
 public:
  static constexpr const char* kFileName = "books_offline.db";
  static constexpr const char* kFolderName = "databases";
  static constexpr int kSchemaVersion = 3;

  static BookLocalDb& instance();

  // The open database (opened here on first use). A failed opening keeps
  // nothing, so the next call tries again.
  QCoro::Task<std::shared_ptr<SqlDatabase>> database();

  QCoro::Task<QList<BookModel>> getBooks(BookListQuery query = {});
  // The same, with the rows made into records (and let go) on a worker, for
  // callers that read the whole table while the window must stay smooth.
  QCoro::Task<QList<BookModel>> getBooksOnWorker(BookListQuery query = {});
  // Deleted and inactive books too.
  QCoro::Task<std::optional<BookModel>> getBookById(QString id);
  // Every book, deleted and inactive ones included, by id in table order.
  QCoro::Task<KeyedList<BookModel>> getBooksMap();
  // Whole rows: fields absent from a record become NULL, local ones too.
  QCoro::Task<void> upsertBooks(QList<BookModel> books);
  QCoro::Task<void> markBooksDeleted(QStringList ids);
  QCoro::Task<void> updateBookLocalState(QString id, BookLocalState state);

  QCoro::Task<QList<BookCategory>> getCategories(bool includeDeleted = false);
  QCoro::Task<KeyedList<BookCategory>> getCategoriesMap();
  QCoro::Task<void> upsertCategories(QList<BookCategory> categories);
  QCoro::Task<void> markCategoriesDeleted(QStringList ids);

  // Empties the three tables; the file and its schema stay.
  QCoro::Task<void> clearOfflineData();

  // Jobs that are not completed, most recently changed first.
  QCoro::Task<QList<TransferJob>> getJobs();
  QCoro::Task<void> upsertJob(TransferJob job);
  // Sets the given columns of one job. Only the columns of the
  // transfer_jobs table are accepted, each once; anything else raises
  // FormatError and nothing is written. An empty change does nothing and
  // does not open the database.
  QCoro::Task<void> updateJob(QString id, SqlValueMap changes);

  // The file's path: under the support folder's "databases", or the bare
  // file name (in the database factory's default folder) when that folder
  // cannot be found or made.
  static QString resolvePath();
  // How the file is opened: version, creation, upgrades and the column
  // check that runs at every opening.
  static SqlOpenOptions openOptions();

  BookLocalDb(const BookLocalDb&) = delete;
  BookLocalDb& operator=(const BookLocalDb&) = delete;

 private:
  BookLocalDb() = default;
  QCoro::Task<std::shared_ptr<SqlDatabase>> open();

  std::shared_ptr<SqlDatabase> database_;
  SingleFlight<std::shared_ptr<SqlDatabase>> opening_;
  // Expires with this object: an opening still running when the context
  // ends hands its database to its callers only.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace maralen
