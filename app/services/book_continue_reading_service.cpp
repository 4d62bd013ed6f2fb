/*
 * Keeps a list of books in progress for each owner, stored as strings in the preferences.
 * Recording and the one-time migration both rewrite the whole list, so they go through
 * ReaderPositionWriteQueue under the same key, and a load first waits for that key. A load joins
 * the entries with the current book records, leaves out books that are finished, deleted, inactive
 * or not downloaded, and sorts the newest first. Callers that ask for the same owner during a load
 * share its result. Running coroutines hold the shared Core, not the service.
 */
#include "services/book_continue_reading_service.h"

#include "models/record_values.h"
#include "services/book_local_db.h"
#include "services/book_service.h"
#include "services/reader_position_write_queue.h"
#include "storage/prefs_store.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace maralen {

struct BookContinueReadingService::Core {
  struct Load {
    // Tells a load from a later one of the same owner, so that a finishing load removes only its
    // own record.
    quint64 serial = 0;
    Completion<QList<BookContinueReadingEntry>> done;
  };

  BooksLoader loader;
  DownloadedTest downloaded;
  std::unique_ptr<BookService> books;
  ContinueReadingChannel channel;
  QHash<QString, Load> loads;
  quint64 nextSerial = 1;
};

namespace {

using Core = BookContinueReadingService::Core;
using CorePtr = std::shared_ptr<Core>;
using Entries = QList<BookContinueReadingEntry>;

struct Instance {
  std::unique_ptr<BookContinueReadingService> service;
};

// Deleted and inactive books must be included. loadOnce falls back to the copy inside the entry
// when a book is not found, so a deleted book missing here would show up again from that copy.
QCoro::Task<QList<BookModel>> allStoredBooks() {
  BookListQuery every;
  every.includeDeleted = true;
  every.includeInactive = true;
  QList<BookModel> books = co_await BookLocalDb::instance().getBooks(every);
  co_return books;
}

// Entries that do not decode are left out.
Entries readEntries(const PrefsStore& prefs, const QString& owner) {
  Entries entries;
  const QStringList texts = prefs.getStringList(BookContinueReadingService::entriesKey(owner)).value_or(QStringList());
  for (const QString& text : texts)
    if (std::optional<BookContinueReadingEntry> entry = BookContinueReadingEntry::fromText(text))
      entries << std::move(*entry);
  return entries;
}

QCoro::Task<void> saveEntries(PrefsStore& prefs, QString owner, Entries entries) {
  QStringList texts;
  texts.reserve(entries.size());
  for (const BookContinueReadingEntry& entry : entries) texts << entry.toText();
  const QString key = BookContinueReadingService::entriesKey(owner);
  const bool stored = co_await prefs.setStringList(key, std::move(texts));
  // Throwing stops the caller: the migration is then not marked as done, and a recording sends no
  // change signal.
  if (!stored) throw AppError(QStringLiteral("the continue-reading list was not stored"));
}

// A missing or unreadable date becomes the start of 1970 in UTC, which places the book at the end
// of the sorted list.
QDateTime lastReadOf(const BookModel& book) {
  if (book.lastReadDate)
    if (const std::optional<RecordDateTime> instant = RecordDateTime::parseIso(book.lastReadDate->trimmed()))
      return QDateTime::fromMSecsSinceEpoch(instant->millisSinceEpoch(), QTimeZone::utc());
  return QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
}

// Entries for the books an earlier version tracked only by their per-book
// keys: a reading progress, or a page-turn mode (the book was opened).
QCoro::Task<void> migrate(CorePtr core, QString owner, QList<BookModel> books) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  Entries entries = readEntries(prefs, owner);
  QSet<QString> known;
  for (const BookContinueReadingEntry& entry : entries) known.insert(entry.book.id);
  for (const BookModel& book : books) {
    if (known.contains(book.id)) continue;
    const double progress = prefs.getDouble(BookService::kReadingProgressPrefix + book.id).value_or(0.0);
    // The negated comparison also treats NaN as no progress. getBool gives an optional, so a
    // stored page-turn mode of false still counts as an opened book.
    if (!(progress > 0) &&
        !prefs.getBool(QString::fromLatin1(BookContinueReadingService::kPageTurnModePrefix) + book.id))
      continue;
    // Needed before the clamp, which would let NaN through.
    if (!std::isfinite(progress)) continue;
    const bool downloaded = co_await core->downloaded(book.id);
    if (!downloaded) continue;
    entries << BookContinueReadingEntry{book, std::clamp(progress, 0.0, 1.0), lastReadOf(book)};
    known.insert(book.id);
  }
  // The list is saved before the flag is set. If the second write fails, the next load migrates
  // again, and `known` keeps the entries already saved from being added twice.
  co_await saveEntries(prefs, owner, std::move(entries));
  const QString flag = BookContinueReadingService::migratedKey(owner);
  const bool marked = co_await prefs.setBool(flag, true);
  if (!marked) throw AppError(QStringLiteral("the continue-reading migration was not marked"));
}

QCoro::Task<Entries> loadOnce(CorePtr core, QString owner) {
  const QString key = ReaderPositionWriteQueue::bookHistoryKey(owner);
  // Writes queued earlier for this owner finish first, so the list read below contains them.
  const Completion<void> before = ReaderPositionWriteQueue::waitFor(key);
  co_await before;
  const PrefsStore prefs = co_await PrefsStore::getInstance();
  const QList<BookModel> books = co_await core->loader();
  if (!prefs.getBool(BookContinueReadingService::migratedKey(owner)).value_or(false)) {
    // The migration reads and rewrites the whole list, so it takes its turn in the queue; beside a
    // running recordNow, one could overwrite the other's entry.
    const Completion<void> migration =
        ReaderPositionWriteQueue::write(key, [core, owner, books] { return migrate(core, owner, books); });
    co_await migration;
  }
  QHash<QString, BookModel> stored;
  for (const BookModel& book : books) stored.insert(book.id, book);

  Entries out;
  for (const BookContinueReadingEntry& entry : readEntries(prefs, owner)) {
    // The current record wins over the copy saved in the entry, but the progress comes from the
    // entry. At 0.99 a book stays listed, at 1.0 it is left out.
    BookModel book = stored.value(entry.book.id, entry.book);
    if (book.deleted || !book.isActive || entry.progress >= 1.0) continue;
    const bool downloaded = co_await core->downloaded(book.id);
    if (!downloaded) continue;
    book.isDownloaded = true;
    book.readingProgress = entry.progress;
    out << BookContinueReadingEntry{std::move(book), entry.progress, entry.lastReadAt};
  }
  // Stable, so entries with equal times, such as migrated books without a date, keep their stored
  // order.
  std::stable_sort(out.begin(), out.end(), [](const BookContinueReadingEntry& a, const BookContinueReadingEntry& b) {
    return a.lastReadAt > b.lastReadAt;
  });
  co_return out;
}

// Example: load 1 is running when recordNow removes it, and load 2 starts. When load 1 ends, its
// serial 1 does not match 2, so load 2 stays registered.
void dropLoad(const CorePtr& core, const QString& owner, quint64 serial) {
  const auto it = core->loads.constFind(owner);
  if (it != core->loads.constEnd() && it->serial == serial) core->loads.remove(owner);
}

QCoro::Task<void> runLoad(CorePtr core, QString owner, quint64 serial, Completion<Entries> done) {
  try {
    Entries entries = co_await loadOnce(core, owner);
    // Removed before completing, so that a waiter that calls load again on waking starts a new
    // read and does not join the finished one.
    dropLoad(core, owner, serial);
    done.complete(std::move(entries));
  } catch (...) {
    dropLoad(core, owner, serial);
    done.fail(std::current_exception());
  }
}

QCoro::Task<void> recordNow(CorePtr core, BookModel book, QString owner, double progress) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  Entries entries = readEntries(prefs, owner);
  // Together with the prepend below, this keeps one entry per book, with the latest recording at
  // the front.
  entries.removeIf([&](const BookContinueReadingEntry& entry) { return entry.book.id == book.id; });
  book.isDownloaded = true;
  book.readingProgress = progress;
  const double clamped = std::clamp(progress, 0.0, 1.0);
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), QTimeZone::utc());
  entries.prepend(BookContinueReadingEntry{std::move(book), clamped, now});
  co_await saveEntries(prefs, owner, std::move(entries));
  // The next load reads the list afresh.
  core->loads.remove(owner);
  // Sent after the save and after the running load is forgotten, so a listener that loads at once
  // does not get the old list.
  emit core->channel.changed();
}

}  // namespace

BookContinueReadingService& BookContinueReadingService::instance() {
  Instance& slot = AppContext::current().get<Instance>();
  if (!slot.service) slot.service.reset(new BookContinueReadingService());
  return *slot.service;
}

BookContinueReadingService::BookContinueReadingService() : core_(std::make_shared<Core>()) {
  core_->books = std::make_unique<BookService>();
  core_->loader = allStoredBooks;
  // Core owns this function, so a strong pointer here would form a cycle and Core would never be
  // freed. The local lock keeps it alive across the wait.
  core_->downloaded = [weak = std::weak_ptr<Core>(core_)](QString bookId) -> QCoro::Task<bool> {
    const CorePtr core = weak.lock();
    if (!core) co_return false;
    const bool downloaded = co_await core->books->checkBookDownloaded(std::move(bookId));
    co_return downloaded;
  };
}

BookContinueReadingService::~BookContinueReadingService() = default;

void BookContinueReadingService::replaceSources(BooksLoader loader, DownloadedTest downloaded) {
  // An empty function leaves the present source in place, so either one can be replaced alone.
  if (loader) core_->loader = std::move(loader);
  if (downloaded) core_->downloaded = std::move(downloaded);
}

QString BookContinueReadingService::entriesKey(const QString& owner) {
  return QString::fromLatin1(kKeyPrefix) + owner;
}

QString BookContinueReadingService::migratedKey(const QString& owner) {
  return QString::fromLatin1(kKeyPrefix) + QStringLiteral(".migrated.") + owner;
}

// Blank owners and the guest have no list: load gives them an empty one and record does nothing.
bool BookContinueReadingService::hasList(const QString& owner) {
  return !owner.trimmed().isEmpty() && owner != QLatin1String(kGuestOwner);
}

ContinueReadingChannel& BookContinueReadingService::changes() {
  return core_->channel;
}

QCoro::Task<QList<BookContinueReadingEntry>> BookContinueReadingService::load(QString owner) {
  const CorePtr core = core_;
  if (!hasList(owner)) co_return Entries();
  std::optional<Completion<Entries>> done;
  if (const auto it = core->loads.constFind(owner); it != core->loads.constEnd()) done = it->done;
  if (!done) {
    Core::Load load;
    load.serial = core->nextSerial++;
    done = load.done;
    // Registered before the coroutine starts, because it may finish at once and dropLoad must then
    // find the entry to remove.
    core->loads.insert(owner, load);
    spawn(runLoad(core, owner, load.serial, load.done), QStringLiteral("continue-reading load"));
  }
  const Completion<Entries> shared = *done;
  Entries entries = co_await shared;
  co_return entries;
}

QCoro::Task<void> BookContinueReadingService::record(BookModel book, QString owner, double progress) {
  const CorePtr core = core_;
  // NaN and infinities are refused here, since recordNow's clamp would pass NaN on into the stored
  // entry.
  if (!hasList(owner) || !std::isfinite(progress)) co_return;
  // Everything is captured by value, because the write may have to wait for earlier ones under the
  // same key.
  const Completion<void> written =
      ReaderPositionWriteQueue::write(ReaderPositionWriteQueue::bookHistoryKey(owner),
                                      [core, book, owner, progress] { return recordNow(core, book, owner, progress); });
  co_await written;
}

}  // namespace maralen
