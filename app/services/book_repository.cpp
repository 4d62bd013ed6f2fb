/*
 * Keeps the local book database in step with the server and feeds the watch streams from it. A
 * refresh fetches lists, merges them with the stored rows so that local state survives, writes the
 * rows that need it and then emits a change signal, on which the streams read the database again.
 * The work runs in free coroutines that hold the shared Core, not the repository, so it can finish
 * after the repository is gone. One isRefreshing flag covers the full and the preview refresh, so
 * they never overlap. Transfer jobs follow the same pattern of writing first and announcing
 * afterwards.
 */
#include "services/book_repository.h"

#include "services/book_repository_core.h"

#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "services/book_remote_api.h"
#include "services/book_service.h"
#include "services/routing_http_client.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <cmath>
#include <functional>

namespace maralen {

namespace {

using Core = BookRepository::Core;
using CorePtr = std::shared_ptr<Core>;

// The slot in the AppContext: the repository stays null until instance() is first called, and
// existing() reports that null.
struct Instance {
  std::unique_ptr<BookRepository> repository;
};

void debugLine(const QString& line) {
  qDebug().noquote() << line;
}

// Work can outlast the repository, so a core without an owner makes this a no-op; the same holds
// for the other two announce functions.
void announceBooks(const CorePtr& core) {
  if (core->owner) emit core->owner->booksChanged();
}

void announceCategories(const CorePtr& core) {
  if (core->owner) emit core->owner->categoriesChanged();
}

bool isBlank(const QString& text) {
  return text.trimmed().isEmpty();
}

// Whitespace counts as text here, unlike in isBlank: a single space has text but is blank.
bool hasText(const std::optional<QString>& text) {
  return text && !text->isEmpty();
}

// Addresses: a value beats none, and beats an empty one.
std::optional<QString> incomingElseStored(const std::optional<QString>& incoming,
                                          const std::optional<QString>& stored) {
  // The last choice keeps an empty incoming value as it is when nothing is stored, so an empty
  // address does not turn into none.
  return hasText(incoming) ? incoming : (stored ? stored : incoming);
}

// Dates: text that is not blank beats blanks.
std::optional<QString> datedElseStored(const std::optional<QString>& incoming, const std::optional<QString>& stored) {
  if (incoming && !isBlank(*incoming)) return incoming;
  if (stored && !isBlank(*stored)) return stored;
  return incoming;
}

// The record written for an incoming book: the server's catalogue data,
// this machine's local state.
BookModel mergedBook(const BookModel& incoming, const BookModel* stored) {
  if (!stored) return incoming;
  // Every field not named below takes the incoming value. A new field that belongs to this machine
  // must therefore be restored here, or the next merge that writes the row overwrites it.
  BookModel out = incoming;
  out.thumbnailUrl = incomingElseStored(incoming.thumbnailUrl, stored->thumbnailUrl);
  out.coverUrl = incomingElseStored(incoming.coverUrl, stored->coverUrl);
  out.fileUrl = incomingElseStored(incoming.fileUrl, stored->fileUrl);
  if (isBlank(incoming.createdAt) && !isBlank(stored->createdAt)) out.createdAt = stored->createdAt;
  out.publishDate = datedElseStored(incoming.publishDate, stored->publishDate);
  out.lastDownloadDate = datedElseStored(incoming.lastDownloadDate, stored->lastDownloadDate);
  // The preference turns round for local paths: the stored one wins, and the incoming one counts
  // just when none is stored. The download flag and reading progress come from the stored row in
  // every case.
  out.localCoverPath = stored->localCoverPath ? stored->localCoverPath : incoming.localCoverPath;
  out.localFilePath = stored->localFilePath ? stored->localFilePath : incoming.localFilePath;
  out.isDownloaded = stored->isDownloaded;
  out.readingProgress = stored->readingProgress;
  return out;
}

// The local paths, isDownloaded and readingProgress are left out because mergedBook keeps the
// stored ones. Times and the category are judged in needsWrite, the addresses in mediaChanged.
bool metadataChanged(const BookModel& incoming, const BookModel& stored) {
  return incoming.title != stored.title || incoming.author != stored.author || incoming.createdAt != stored.createdAt ||
         incoming.publishDate != stored.publishDate || incoming.lastDownloadDate != stored.lastDownloadDate ||
         incoming.downloadStatus != stored.downloadStatus || incoming.readingStatus != stored.readingStatus ||
         incoming.progressPercentage != stored.progressPercentage || incoming.lastReadDate != stored.lastReadDate ||
         incoming.description != stored.description || incoming.isActive != stored.isActive ||
         incoming.bookSegmentsPath != stored.bookSegmentsPath || incoming.timelineJsonPath != stored.timelineJsonPath ||
         incoming.audioBookPath != stored.audioBookPath;
}

// Takes the merged record, not the incoming one: an address the server left out has been filled in
// from the stored row by then and does not count as a change.
bool mediaChanged(const BookModel& merged, const BookModel& stored) {
  return merged.thumbnailUrl != stored.thumbnailUrl || merged.coverUrl != stored.coverUrl ||
         merged.fileUrl != stored.fileUrl;
}

// A newer time is enough for a write but not required: with updatedAt 400 against a stored 500,
// the book is still written if its title differs, and skipped if nothing does.
bool needsWrite(const BookModel& incoming, const BookModel& merged, const BookModel* stored) {
  if (!stored) return true;
  // A book the server lists again is shown again: without this one empty
  // answer would hide it for good.
  if (stored->deleted) return true;
  if (incoming.updatedAt > stored->updatedAt) return true;
  if (incoming.createdDateMillis() > stored->createdDateMillis()) return true;
  // By itself a category causes a write just when the stored row has none; a move from one
  // category to another needs one of the other conditions to hold.
  if (!hasText(stored->categoryId) && hasText(incoming.categoryId)) return true;
  return mediaChanged(merged, *stored) || metadataChanged(incoming, *stored);
}

// Compares the incoming books with one snapshot of the stored rows and collects writes and
// deletions before touching the database. Pass deleteMissing only with a complete list: each
// stored book absent from it is marked deleted, which for an empty list means all of them.
QCoro::Task<void> mergeBooks(CorePtr core, QList<BookModel> incoming, bool deleteMissing) {
  BookLocalDb& db = BookLocalDb::instance();
  const KeyedList<BookModel> stored = co_await db.getBooksMap();
  QList<BookModel> writes;
  QStringList deletions;
  QSet<QString> marked;
  QSet<QString> incomingIds;
  // Only rows that are there and not yet deleted change when marked.
  auto markDeleted = [&](const QString& id) {
    const BookModel* row = stored.find(id);
    if (!row || row->deleted || marked.contains(id)) return;
    marked.insert(id);
    deletions << id;
  };
  for (const BookModel& book : incoming) {
    if (deleteMissing) incomingIds.insert(book.id);
    if (book.deleted) {
      // A deletion notice for a book that was never stored writes nothing, because markDeleted
      // ignores unknown ids.
      markDeleted(book.id);
      continue;
    }
    const BookModel* row = stored.find(book.id);
    BookModel merged = mergedBook(book, row);
    if (needsWrite(book, merged, row)) writes << std::move(merged);
  }
  if (deleteMissing) {
    for (const auto& [id, row] : stored)
      if (!incomingIds.contains(id)) markDeleted(id);
  }
  // Writes and deletions are separate steps, each announced once it has succeeded, so watchers
  // learn of the writes even when the deletions then fail.
  if (!writes.isEmpty()) {
    co_await db.upsertBooks(std::move(writes));
    announceBooks(core);
  }
  if (!deletions.isEmpty()) {
    co_await db.markBooksDeleted(std::move(deletions));
    announceBooks(core);
  }
}

// Only `value` is lowered, so `fallback` has to be lower case to match at all.
bool isDefault(const QString& value, const char* fallback) {
  return value.trimmed().toLower() == QLatin1String(fallback);
}

// Expects the merged record. `deleted` is compared so that a category the server lists again is
// written over a row marked deleted; the change time is left to the caller.
bool categoryChanged(const BookCategory& next, const BookCategory& stored) {
  return next.name != stored.name || next.description != stored.description || next.icon != stored.icon ||
         next.iconUrl != stored.iconUrl || next.thumbnailUrl != stored.thumbnailUrl ||
         next.coverUrl != stored.coverUrl || next.color != stored.color || next.displayOrder != stored.displayOrder ||
         next.isActive != stored.isActive || next.bookCount != stored.bookCount || next.deleted != stored.deleted;
}

// The record written for an incoming category. A category the server sends
// without a change time and with the default icon or colour keeps the one
// stored, so that a bare answer does not wipe a chosen look.
BookCategory mergedCategory(const BookCategory& incoming, const BookCategory* stored) {
  BookCategory out = incoming;
  const bool bare = stored && incoming.updatedAt == 0;
  if (bare && isDefault(incoming.icon, BookCategory::kDefaultIcon)) out.icon = stored->icon;
  if (bare && isDefault(incoming.color, BookCategory::kDefaultColor)) out.color = stored->color;
  // Unlike the other addresses, this one is trimmed, so one made of spaces falls back to the
  // stored address.
  const QString iconUrl = incoming.iconUrl.value_or(QString()).trimmed();
  out.iconUrl = !iconUrl.isEmpty() ? std::optional<QString>(iconUrl) : (stored ? stored->iconUrl : std::nullopt);
  if (stored) {
    out.thumbnailUrl = incomingElseStored(incoming.thumbnailUrl, stored->thumbnailUrl);
    out.coverUrl = incomingElseStored(incoming.coverUrl, stored->coverUrl);
  }
  // The local cover is taken from the stored row alone; whatever the incoming record carries there
  // is dropped.
  out.localCoverPath = stored ? stored->localCoverPath : std::nullopt;
  return out;
}

// Works like mergeBooks without deleteMissing: a category absent from the list stays, and one goes
// just when the server sends it marked as deleted.
QCoro::Task<void> mergeCategories(CorePtr core, QList<BookCategory> incoming) {
  BookLocalDb& db = BookLocalDb::instance();
  const KeyedList<BookCategory> stored = co_await db.getCategoriesMap();
  QList<BookCategory> writes;
  QStringList deletions;
  QSet<QString> marked;
  for (const BookCategory& category : incoming) {
    const BookCategory* row = stored.find(category.id);
    if (category.deleted) {
      if (row && !row->deleted && !marked.contains(category.id)) {
        marked.insert(category.id);
        deletions << category.id;
      }
      continue;
    }
    BookCategory merged = mergedCategory(category, row);
    // Skips a row that is at least as new and equal in content. Stored 500 against incoming 0 with
    // equal fields is skipped; incoming 600 is written even when the fields match, which brings
    // the stored time forward.
    if (row && row->updatedAt >= category.updatedAt && !categoryChanged(merged, *row)) continue;
    writes << std::move(merged);
  }
  if (!writes.isEmpty()) {
    co_await db.upsertCategories(std::move(writes));
    announceCategories(core);
  }
  if (!deletions.isEmpty()) {
    co_await db.markCategoriesDeleted(std::move(deletions));
    announceCategories(core);
  }
}

// Runs the fetch, and once more 2 s after a failure; the second failure
// goes on unchanged.
template <typename T>
QCoro::Task<T> retried(std::function<QCoro::Task<T>()> fetch) {
  try {
    auto first = fetch();
    T value = co_await first;
    co_return value;
  } catch (...) {
  }
  // The wait and the second attempt stand after the handler because C++ does not allow co_await
  // inside a catch block. `fetch` is held by value, so it and its captures last through the wait.
  co_await sleep(BookRepository::kRetryDelayMs);
  auto second = fetch();
  T value = co_await second;
  co_return value;
}

// Shared by the two fetches of a full refresh, which run together, so the recorded error is the
// one that came first in time.
struct FetchLog {
  std::exception_ptr firstError;
};

// A fetch that keeps its own failure: the list, or none after the failure
// was logged and (when first) recorded.
template <typename T>
QCoro::Task<std::optional<QList<T>>> guardedFetch(std::shared_ptr<FetchLog> log,
                                                  std::function<QCoro::Task<QList<T>>()> fetch, QString failedLine) {
  // None means the fetch failed, while an empty list means the server had nothing. The caller
  // relies on the difference: merging a failed book fetch as an empty list would mark every stored
  // book deleted.
  try {
    auto run = retried<QList<T>>(std::move(fetch));
    QList<T> list = co_await run;
    co_return list;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    debugLine(failedLine + describeException(error));
    if (!log->firstError) log->firstError = error;
    co_return std::nullopt;
  }
}

// Clears the flag on every way out of a refresh, exceptions included. Holding the core keeps the
// flag in existence until then.
struct RefreshGuard {
  CorePtr core;
  ~RefreshGuard() { core->isRefreshing = false; }
};

QCoro::Task<RefreshResult> runRefreshAll(CorePtr core) {
  try {
    // The fetches wait for the probe to answer but run whatever it says; its answer matters just
    // for the result at the end.
    const bool healthy = co_await core->remote->checkHealth();
    auto log = std::make_shared<FetchLog>();
    std::function<QCoro::Task<QList<BookCategory>>()> categoriesFetch = [core] {
      return core->remote->fetchCategories(BookRepository::kFetchTimeoutMs);
    };
    std::function<QCoro::Task<QList<BookModel>>()> booksFetch = [core] {
      return core->remote->fetchBooks(BookRepository::kFetchTimeoutMs);
    };
    // Both start here and run together.
    auto categoriesRun =
        guardedFetch<BookCategory>(log, categoriesFetch, QStringLiteral("Categories refresh failed: "));
    auto booksRun = guardedFetch<BookModel>(log, booksFetch, QStringLiteral("Books refresh failed: "));
    const std::optional<QList<BookCategory>> categories = co_await categoriesRun;
    const std::optional<QList<BookModel>> books = co_await booksRun;

    // Each list is merged on its own, so a failure to fetch one does not hold back the other.
    if (categories) {
      auto merge = mergeCategories(core, *categories);
      co_await merge;
    }
    if (books) {
      // This is the full list, so stored books the server no longer names are marked deleted.
      auto merge = mergeBooks(core, *books, true);
      co_await merge;
    }

    // The category client answers an empty list for every failure of its
    // own, so only categories it actually got count as data.
    const bool fetched = (categories && !categories->isEmpty()) || books;
    // With a good probe and both fetches failed, the second argument is true and the first error
    // goes along with it. With a failed probe but books fetched, it is true as well and no error
    // is passed.
    co_return RefreshResult(true, healthy || fetched, fetched ? nullptr : log->firstError);
  } catch (...) {
    co_return RefreshResult(true, false, std::current_exception());
  }
}

QCoro::Task<RefreshResult> runRefreshPreview(CorePtr core) {
  try {
    QList<BookModel> books = co_await core->remote->fetchBooksPreview();
    const bool hasData = !books.isEmpty();
    // deleteMissing must be false, since a preview has at most 60 books: with 200 stored, true
    // would mark at least 140 of them deleted.
    if (hasData) co_await mergeBooks(core, std::move(books), false);
    co_return RefreshResult(true, hasData);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    debugLine(QStringLiteral("Books preview refresh failed: ") + describeException(error));
    co_return RefreshResult(true, false, error);
  }
}

QCoro::Task<QList<BookModel>> storedBooks(CorePtr core) {
  QList<BookModel> books = co_await BookLocalDb::instance().getBooks();
  QList<BookModel> hydrated = co_await core->books->hydrateBooksLocalState(std::move(books));
  co_return hydrated;
}

// The list goes straight to the caller and is not written to the database.
QCoro::Task<QList<BookModel>> serverBooks(CorePtr core) {
  QList<BookModel> books = co_await core->remote->fetchBooks(BookRepository::kFetchTimeoutMs);
  QList<BookModel> hydrated = co_await core->books->hydrateBooksLocalState(std::move(books));
  co_return hydrated;
}

// Ends by adding a list in every case: the database's, else the server's, else an empty one.
// Failures show up in the debug log and not in the stream.
QCoro::Task<bool> emitBooks(CorePtr core, WatchSink<QList<BookModel>> sink) {
  std::optional<QList<BookModel>> books;
  try {
    books = co_await storedBooks(core);
  } catch (...) {
    debugLine(QStringLiteral("watchBooks emit failed: ") + describeException(std::current_exception()));
  }
  // The fallback is driven by the missing value and not run in the handler above, where co_await
  // is not allowed.
  if (!books) {
    try {
      books = co_await serverBooks(core);
    } catch (...) {
      debugLine(QStringLiteral("watchBooks fallback failed: ") + describeException(std::current_exception()));
      books.emplace();
    }
  }
  sink.add(std::move(*books));
  co_return true;
}

QCoro::Task<void> emitCategories(CorePtr core, WatchSink<QList<BookCategory>> sink) {
  std::optional<QList<BookCategory>> categories;
  try {
    categories = co_await BookLocalDb::instance().getCategories(false);
  } catch (...) {
    debugLine(QStringLiteral("watchCategories emit failed: ") + describeException(std::current_exception()));
  }
  if (!categories) {
    try {
      categories = co_await core->remote->fetchCategories(BookRepository::kFetchTimeoutMs);
    } catch (...) {
      debugLine(QStringLiteral("watchCategories fallback failed: ") + describeException(std::current_exception()));
      categories.emplace();
    }
  }
  sink.add(std::move(*categories));
}

// Gathers the newest books and then, for each shelf title, some books of each category matched to
// it. Categories are read once and serve all the titles.
QCoro::Task<QList<BookModel>> homeSelection(CorePtr core) {
  BookLocalDb& db = BookLocalDb::instance();
  const QList<BookCategory> categories = co_await db.getCategories(false);
  // Keyed by id, because the same book can turn up among the newest and again on one or more
  // shelves.
  KeyedList<BookModel> selection;
  BookListQuery newest;
  newest.limit = BookRepository::kHomeNewestBooks;
  const QList<BookModel> latest = co_await db.getBooks(newest);
  for (const BookModel& book : latest) selection.insert(book.id, book);
  for (const QString& title : HomeDiscoverySelection::shelfTitles()) {
    const QList<BookCategory> shelf = core->shelfCategories(title, categories);
    for (const BookCategory& category : shelf) {
      BookListQuery query;
      query.categoryId = category.id;
      query.limit = BookRepository::kHomeShelfBooks;
      const QList<BookModel> books = co_await db.getBooks(query);
      for (const BookModel& book : books) selection.insert(book.id, book);
    }
  }
  QList<BookModel> out;
  out.reserve(selection.size());
  for (const auto& [id, book] : selection) out << book;
  co_return out;
}

// There is no server fallback here: a failure goes into the stream as an error and the result is
// false, where emitBooks adds a list and returns true.
QCoro::Task<bool> emitHomeBooks(CorePtr core, WatchSink<QList<BookModel>> sink) {
  try {
    QList<BookModel> books = co_await homeSelection(core);
    sink.add(std::move(books));
    co_return true;
  } catch (...) {
    sink.addError(std::current_exception());
    co_return false;
  }
}

void announceJobs(const CorePtr& core) {
  if (core->owner) emit core->owner->jobsChanged();
}

// Jobs have no server copy to fall back on, so a failed read gives an empty list.
QCoro::Task<void> emitJobs(WatchSink<QList<TransferJob>> sink) {
  std::optional<QList<TransferJob>> jobs;
  try {
    jobs = co_await BookLocalDb::instance().getJobs();
  } catch (...) {
    debugLine(QStringLiteral("watchJobs emit failed: ") + describeException(std::current_exception()));
    jobs.emplace();
  }
  sink.add(std::move(*jobs));
}

bool isJobStatus(const QString& status) {
  // The match is exact, letter case included.
  for (const char* known :
       {TransferJob::kRunning, TransferJob::kStalled, TransferJob::kFailed, TransferJob::kCompleted})
    if (status == QLatin1String(known)) return true;
  return false;
}

}  // namespace

const RefreshResult& RefreshResult::alreadyRunning() {
  // The second argument is true, as for a refresh that succeeded, so a call that was turned away
  // does not look like a failure.
  static const RefreshResult result(false, true);
  return result;
}

QString RefreshResult::errorText() const {
  return error_ ? describeException(error_) : QString();
}

BookRepository& BookRepository::instance() {
  Instance& slot = AppContext::current().get<Instance>();
  if (!slot.repository) slot.repository.reset(new BookRepository());
  return *slot.repository;
}

BookRepository::BookRepository() : core_(std::make_shared<Core>()) {
  core_->owner = this;
  core_->remote = std::make_unique<BookRemoteApi>();
  core_->books = std::make_unique<BookService>();
  core_->coverClient = RoutingHttpClient::create();
}

// Unlike instance(), this never creates the repository; the result is null when none has been
// made.
BookRepository* BookRepository::existing() {
  return AppContext::current().get<Instance>().repository.get();
}

BookRepository::~BookRepository() {
  closeClients();
}

void BookRepository::closeClients() {
  // Work still running holds the core; its requests end now instead of
  // waiting on a server or a time limit that nobody serves any more.
  core_->coverClient->close();
  core_->remote->dispose();
}

QCoro::Task<RefreshResult> BookRepository::refreshAll() {
  // The pointer is copied before the first suspension, and the coroutine uses this copy from then
  // on instead of the repository, which may be gone when it resumes.
  const CorePtr core = core_;
  // No co_await may come between this check and setting the flag, or two callers on the same
  // thread could both pass. The caller turned away gets its answer at once and does not wait for
  // the running refresh.
  if (core->isRefreshing) co_return RefreshResult::alreadyRunning();
  core->isRefreshing = true;
  const RefreshGuard guard{core};
  RefreshResult result = co_await runRefreshAll(core);
  co_return result;
}

QCoro::Task<RefreshResult> BookRepository::refreshPreview() {
  const CorePtr core = core_;
  if (core->isRefreshing) co_return RefreshResult::alreadyRunning();
  core->isRefreshing = true;
  const RefreshGuard guard{core};
  RefreshResult result = co_await runRefreshPreview(core);
  co_return result;
}

QCoro::Task<void> BookRepository::refreshHomeCategories(qint64 timeoutMs) {
  const CorePtr core = core_;
  QList<BookCategory> categories = co_await core->remote->fetchCategories(timeoutMs);
  // An empty list may stand for a failed fetch, so it is not merged. This call neither checks nor
  // sets isRefreshing and can run beside a refresh.
  if (!categories.isEmpty()) co_await mergeCategories(core, std::move(categories));
}

QCoro::Task<void> BookRepository::mergeIncomingBooks(QList<BookModel> books) {
  const CorePtr core = core_;
  if (books.isEmpty()) co_return;
  // Merged as a partial list: stored books that are not in it stay as they are.
  co_await mergeBooks(core, std::move(books), false);
}

// Nothing is stored here; mergeIncomingBooks is the step that writes such a list.
QCoro::Task<QList<BookModel>> BookRepository::fetchNewestBooks() {
  const CorePtr core = core_;
  QList<BookModel> books = co_await core->remote->fetchBooksPreview();
  co_return books;
}

QCoro::Task<void> BookRepository::updateBookLocalState(QString bookId, BookLocalUpdate update) {
  const CorePtr core = core_;
  // Checked before the database is touched, so NaN or an infinity raises an error and leaves the
  // row as it was.
  if (update.readingProgress && !std::isfinite(*update.readingProgress))
    throw FormatError(QStringLiteral("a reading progress must be a finite number"));
  BookLocalState state;
  state.isDownloaded = update.isDownloaded;
  state.localFilePath = update.localFilePath;
  state.readingProgress = update.readingProgress;
  co_await BookLocalDb::instance().updateBookLocalState(std::move(bookId), std::move(state));
  announceBooks(core);
}

WatchStream<QList<BookModel>> BookRepository::watchBooks() {
  WatchSink<QList<BookModel>> sink;
  const CorePtr core = core_;
  auto runner = std::make_shared<CoalescedRunner>([core, sink] { return emitBooks(core, sink); },
                                                  [sink] { return sink.isClosed(); }, QStringLiteral("watchBooks"));
  // The signal is connected before the first request, so a change made while the first list is
  // being read still triggers another. Dropping the connection on cancel also releases the runner
  // its slot holds.
  const QMetaObject::Connection connection =
      connect(this, &BookRepository::booksChanged, this, [runner] { runner->request(); });
  sink.onCancel([connection] { QObject::disconnect(connection); });
  runner->request();
  return sink.stream();
}

WatchStream<QList<BookCategory>> BookRepository::watchCategories() {
  WatchSink<QList<BookCategory>> sink;
  const CorePtr core = core_;
  // There is no runner here as in watchBooks: each signal spawns a read of its own, unless the
  // sink is already closed.
  auto emitOnce = [core, sink] {
    if (!sink.isClosed()) spawn(emitCategories(core, sink), QStringLiteral("watchCategories"));
  };
  const QMetaObject::Connection connection = connect(this, &BookRepository::categoriesChanged, this, emitOnce);
  sink.onCancel([connection] { QObject::disconnect(connection); });
  emitOnce();
  return sink.stream();
}

WatchStream<QList<BookModel>> BookRepository::watchHomeBooks() {
  WatchSink<QList<BookModel>> sink;
  const CorePtr core = core_;
  auto runner = std::make_shared<CoalescedRunner>([core, sink] { return emitHomeBooks(core, sink); },
                                                  [sink] { return sink.isClosed(); }, QStringLiteral("watchHomeBooks"));
  // The connections are made when a listener arrives, but the cancel handler is set up now, so
  // both handlers share this holder. Cancelling before that is harmless: Qt ignores a disconnect
  // of an empty connection.
  struct Connections {
    QMetaObject::Connection books;
    QMetaObject::Connection categories;
  };
  auto connections = std::make_shared<Connections>();
  // Nothing runs before a listener arrives.
  sink.onListen([this, runner, connections] {
    // The selection depends on both tables, so a change of either asks for a new one.
    connections->books = connect(this, &BookRepository::booksChanged, this, [runner] { runner->request(); });
    connections->categories = connect(this, &BookRepository::categoriesChanged, this, [runner] { runner->request(); });
    runner->request();
  });
  sink.onCancel([connections] {
    QObject::disconnect(connections->books);
    QObject::disconnect(connections->categories);
  });
  return sink.stream();
}

QCoro::Task<void> BookRepository::upsertJob(TransferJob job) {
  const CorePtr core = core_;
  co_await BookLocalDb::instance().upsertJob(std::move(job));
  announceJobs(core);
}

// Each report sets the status back to running and renews updatedAt, so a job that was marked
// stalled recovers with its next progress.
QCoro::Task<void> BookRepository::updateJobProgress(QString jobId, qint64 completed, qint64 total) {
  const CorePtr core = core_;
  SqlValueMap changes = {{QStringLiteral("completed"), completed},
                         {QStringLiteral("total"), total},
                         {QStringLiteral("status"), QString::fromLatin1(TransferJob::kRunning)},
                         {QStringLiteral("updatedAt"), Clock::current().nowMs()}};
  co_await BookLocalDb::instance().updateJob(std::move(jobId), std::move(changes));
  announceJobs(core);
}

QCoro::Task<void> BookRepository::markJobStatus(QString jobId, QString status, std::optional<QString> message) {
  const CorePtr core = core_;
  if (!isJobStatus(status)) throw FormatError(QStringLiteral("not a transfer job status: %1").arg(status));
  SqlValueMap changes = {{QStringLiteral("status"), status}, {QStringLiteral("updatedAt"), Clock::current().nowMs()}};
  // Without a message the field is left out of the changes and not set to an empty text.
  if (message) changes.emplace_back(QStringLiteral("message"), *message);
  co_await BookLocalDb::instance().updateJob(std::move(jobId), std::move(changes));
  announceJobs(core);
}

QCoro::Task<void> BookRepository::markStalledJobs() {
  const CorePtr core = core_;
  BookLocalDb& db = BookLocalDb::instance();
  const QList<TransferJob> jobs = co_await db.getJobs();
  const qint64 now = Clock::current().nowMs();
  bool changed = false;
  for (const TransferJob& job : jobs) {
    // The limit itself still passes: a job last updated exactly kStalledAfterMs ago is left alone,
    // one a millisecond older is marked. `now` is read once, so all jobs are measured against the
    // same moment.
    if (job.status != QLatin1String(TransferJob::kRunning) || now - job.updatedAt <= kStalledAfterMs) continue;
    SqlValueMap changes = {{QStringLiteral("status"), QString::fromLatin1(TransferJob::kStalled)},
                           {QStringLiteral("updatedAt"), now},
                           {QStringLiteral("message"), job.message.value_or(QStringLiteral("stalled"))}};
    co_await db.updateJob(job.id, std::move(changes));
    changed = true;
  }
  // One signal covers the whole batch, and none is sent when nothing was stalled.
  if (changed) announceJobs(core);
}

WatchStream<QList<TransferJob>> BookRepository::watchJobs() {
  WatchSink<QList<TransferJob>> sink;
  auto emitOnce = [sink] {
    if (!sink.isClosed()) spawn(emitJobs(sink), QStringLiteral("watchJobs"));
  };
  const QMetaObject::Connection connection = connect(this, &BookRepository::jobsChanged, this, emitOnce);
  sink.onCancel([connection] { QObject::disconnect(connection); });
  emitOnce();
  return sink.stream();
}

// Each folder named here is removed with everything in it, so add one only if its contents can be
// fetched again.
const QStringList& BookRepository::offlineCacheFolders() {
  static const QStringList folders = {QStringLiteral("book_covers"), QStringLiteral("article_thumbnails"),
                                      QStringLiteral("image_cache")};
  return folders;
}

QCoro::Task<void> BookRepository::resetOfflineStorage() {
  const CorePtr core = core_;
  // The database goes first: if clearing it fails, the call throws before any folder is touched.
  co_await BookLocalDb::instance().clearOfflineData();
  const std::optional<QString> support = co_await getSupportPathOrNull();
  if (support && !support->isEmpty()) {
    for (const QString& name : offlineCacheFolders()) {
      const QString path = QDir(*support).filePath(name);
      // A link is removed itself; what it points at is not ours to empty.
      if (QFileInfo(path).isSymLink()) {
        QFile::remove(path);
        continue;
      }
      // A folder that cannot be removed is logged and the rest still get their turn; the call does
      // not fail for it.
      QDir folder(path);
      if (folder.exists() && !folder.removeRecursively())
        debugLine(QStringLiteral("resetOfflineStorage could not remove ") + name);
    }
  }
  // All three signals are sent, also when no support path was found, because the database has been
  // cleared by then and open streams must read it again.
  announceBooks(core);
  announceCategories(core);
  announceJobs(core);
}

}  // namespace maralen
