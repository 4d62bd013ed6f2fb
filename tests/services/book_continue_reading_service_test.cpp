/*
 * Runs the continue-reading list against a test clock and a preference store that can be made to
 * fail. Entries go in through record, which keeps them newest first for one owner, and come out
 * through load, which checks the stored entries against the local book table and the documents on
 * disk. The tests therefore compare two views: the raw stored texts and the filtered list that a
 * caller gets. The service is one shared instance, so the signal connection is tied to an object
 * of the fixture, and the last test swaps the book source on that same instance.
 */
#include "services/book_continue_reading_service.h"

#include "book_files_fixture.h"
#include "services/book_local_db.h"
#include "services/book_service.h"
#include "services/reader_position_write_queue.h"
#include "storage/prefs_store.h"

#include <QObject>

#include <cmath>
#include <limits>

namespace maralen {

// Hands a loader on to the shared service instance, where a later call replaces the loader of an
// earlier one. Without a second argument an empty downloaded test is passed along.
class BookContinueReadingServiceTestAccess {
 public:
  static void replaceSources(BookContinueReadingService::BooksLoader loader,
                             BookContinueReadingService::DownloadedTest downloaded = {}) {
    BookContinueReadingService::instance().replaceSources(std::move(loader), std::move(downloaded));
  }
};

namespace testing {
namespace {

using Service = BookContinueReadingService;
using Entries = QList<BookContinueReadingEntry>;

BookModel book(const QString& id) {
  BookModel b;
  b.id = id;
  b.title = QStringLiteral("Кітап ") + id;
  b.categoryId = QStringLiteral("c1");
  b.createdAt = QStringLiteral("2024-01-01T00:00:00Z");
  b.updatedAt = 1;
  return b;
}

QStringList idsOf(const Entries& entries) {
  QStringList ids;
  for (const BookContinueReadingEntry& entry : entries) ids << entry.book.id;
  return ids;
}

class ContinueReadingTest : public BookFilesTest {
 protected:
  void SetUp() override {
    BookFilesTest::SetUp();
    // The service is shared between tests, so the connection is bound to guard: Qt drops it when
    // guard is destroyed with the fixture, and a later signal cannot write to a dead counter.
    QObject::connect(&service().changes(), &ContinueReadingChannel::changed, &guard, [this] { ++changes; });
  }
  static Service& service() { return Service::instance(); }
  // Stored and downloaded.
  void addBooks(const QStringList& ids) {
    QList<BookModel> books;
    for (const QString& id : ids) {
      books << book(id);
      // The file on disk is what makes a book count as downloaded; removing it hides the book's
      // entry in the second test.
      writeBytes(documentOf(id), "[]");
    }
    runTask(BookLocalDb::instance().upsertBooks(books));
  }
  // Reads the list straight from the preferences, past the service, so entries that load filters
  // out can still be seen. A missing list reads as an empty one.
  QStringList storedTexts(const QString& owner) const {
    return PrefsStore(prefs).getStringList(Service::entriesKey(owner)).value_or(QStringList());
  }
  // The clock moves one second after each record, so successive records get different times that a
  // test can work out from the current one.
  void record(const QString& id, const QString& owner, double progress) {
    runTask(service().record(book(id), owner, progress));
    clock->advance(1'000);
  }

  QObject guard;
  int changes = 0;
};

TEST_F(ContinueReadingTest, GuestsBlankOwnersAndNonFiniteProgressStoreNothing) {
  addBooks({"b1"});
  for (const QString& owner : {QStringLiteral("guest"), QStringLiteral("   "), QString()}) {
    SCOPED_TRACE(owner.toStdString());
    record("b1", owner, 0.5);
    // The load runs for the refused owners too, so the empty attempts list below covers loads as
    // well as records.
    EXPECT_TRUE(runTask(service().load(owner)).isEmpty());
  }
  // A finite value out of range, such as 1.7 in the next test, is clamped and stored; NaN and
  // infinity refuse the whole record.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) record("b1", "u1", bad);
  EXPECT_TRUE(prefs->attempts.isEmpty()) << prefs->attempts.join(", ").toStdString();
  EXPECT_EQ(changes, 0);
  // "Guest" is an owner like any other; only "guest" itself has no list.
  record("b1", "Guest", 0.5);
  EXPECT_EQ(storedTexts("Guest").size(), 1);
  EXPECT_EQ(changes, 1);
}

TEST_F(ContinueReadingTest, ARecordPutsItsBookInFrontOnceAndLoadsListWhatCanBeRead) {
  addBooks({"b1", "b2", "b3", "b4"});
  record("b1", "u1", 0.3);
  record("b2", "u1", 0.5);
  record("b1", "u1", 0.6);
  record("b3", "u1", -0.2);
  record("b4", "u1", 1.7);
  EXPECT_EQ(changes, 5);

  // Newest first, the stored order is b4, b3, b1, b2: the second record of b1 replaced the first
  // instead of adding a fifth entry.
  const QStringList texts = storedTexts("u1");
  ASSERT_EQ(texts.size(), 4);
  const std::optional<BookContinueReadingEntry> front = BookContinueReadingEntry::fromText(texts[0]);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->book.id, QStringLiteral("b4"));
  EXPECT_DOUBLE_EQ(front->progress, 1.0);
  const std::optional<BookContinueReadingEntry> negative = BookContinueReadingEntry::fromText(texts[1]);
  ASSERT_TRUE(negative);
  EXPECT_DOUBLE_EQ(negative->progress, 0.0);
  EXPECT_DOUBLE_EQ(negative->book.readingProgress, -0.2);  // as the reader gave it
  EXPECT_TRUE(negative->book.isDownloaded);

  Entries entries = runTask(service().load("u1"));
  ASSERT_EQ(idsOf(entries), QStringList({"b3", "b1", "b2"}));  // b4 is finished
  // The stored book still holds -0.2, so the load must have put the entry's clamped progress into
  // the book it returns.
  EXPECT_DOUBLE_EQ(entries[0].book.readingProgress, 0.0);
  EXPECT_DOUBLE_EQ(entries[1].progress, 0.6);
  EXPECT_DOUBLE_EQ(entries[1].book.readingProgress, 0.6);
  EXPECT_TRUE(entries[1].book.isDownloaded);
  EXPECT_GT(entries[1].lastReadAt, entries[2].lastReadAt);
  // Five records moved the clock by 5,000 ms. b3 was the fourth, made at 3,000 ms, so it lies
  // 2,000 ms back.
  EXPECT_EQ(entries[0].lastReadAt, QDateTime::fromMSecsSinceEpoch(clock->nowMs() - 2'000, QTimeZone::utc()));

  // Deleted, inactive or no longer downloaded books drop out, and come back.
  const struct {
    const char* what;
    std::function<void()> hide;
    std::function<void()> show;
  } cases[] = {
      {"deleted", [] { runTask(BookLocalDb::instance().markBooksDeleted({"b1"})); },
       [] { runTask(BookLocalDb::instance().upsertBooks({book("b1")})); }},
      {"inactive",
       [] {
         BookModel inactive = book("b1");
         inactive.isActive = false;
         runTask(BookLocalDb::instance().upsertBooks({inactive}));
       },
       [] { runTask(BookLocalDb::instance().upsertBooks({book("b1")})); }},
      {"document removed", [this] { QFile::remove(documentOf("b1")); }, [this] { writeBytes(documentOf("b1"), "[]"); }},
  };
  // Each case restores b1 before the next begins, so a failure points to one cause. b1 returns to
  // its old place because hiding it leaves the stored order alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.hide();
    EXPECT_EQ(idsOf(runTask(service().load("u1"))), QStringList({"b3", "b2"}));
    c.show();
    EXPECT_EQ(idsOf(runTask(service().load("u1"))), QStringList({"b3", "b1", "b2"}));
  }
  // The hidden entries stayed stored all along.
  EXPECT_EQ(storedTexts("u1").size(), 4);
  // Entries that do not decode are skipped, and dropped by the next record.
  runTask(PrefsStore(prefs).setStringList(Service::entriesKey("u1"),
                                          QStringList({"not json", R"({"progress": "0.5"})"}) + storedTexts("u1")));
  // Six texts are stored at this point; the first is not JSON and the second is JSON without a
  // book.
  EXPECT_EQ(idsOf(runTask(service().load("u1"))), QStringList({"b3", "b1", "b2"}));
  // b2 moves from last to first, and the rewrite leaves b2, b4, b3, b1. The finished b4 is stored
  // but not listed.
  record("b2", "u1", 0.7);
  EXPECT_EQ(storedTexts("u1").size(), 4);
  EXPECT_EQ(idsOf(runTask(service().load("u1"))), QStringList({"b2", "b3", "b1"}));
}

TEST_F(ContinueReadingTest, TheFirstLoadTakesOverTheOlderPerBookKeysOnce) {
  addBooks({"m1", "m2", "m3", "m5"});
  BookModel notDownloaded = book("m4");
  // m4 gets a progress key below but has no document on disk, so it stays out of the list.
  runTask(BookLocalDb::instance().upsertBooks({notDownloaded}));
  PrefsStore store(prefs);
  runTask(store.setDouble(BookService::kReadingProgressPrefix + "m1", 0.4));
  // m2 has no saved progress, only this setting. That alone earns it an entry, with progress 0.0
  // and a read time of zero.
  runTask(store.setBool(QStringLiteral("book_page_turn_mode_m2"), false));
  runTask(store.setDouble(BookService::kReadingProgressPrefix + "m4", 0.5));
  runTask(store.setDouble(BookService::kReadingProgressPrefix + "m5", 3.0));
  BookModel dated = book("m1");
  dated.lastReadDate = QStringLiteral("2025-06-01T10:00:00Z");
  runTask(BookLocalDb::instance().upsertBooks({dated}));

  const QString flag = Service::migratedKey("u1");
  EXPECT_EQ(flag, QStringLiteral("book.continue_reading.v1..migrated.u1"));
  const Entries entries = runTask(service().load("u1"));
  EXPECT_EQ(idsOf(entries), QStringList({"m1", "m2"}));  // m5 is finished
  ASSERT_EQ(entries.size(), 2);
  EXPECT_DOUBLE_EQ(entries[0].progress, 0.4);
  EXPECT_EQ(entries[0].lastReadAt, QDateTime(QDate(2025, 6, 1), QTime(10, 0), QTimeZone::utc()));
  EXPECT_DOUBLE_EQ(entries[1].progress, 0.0);
  EXPECT_EQ(entries[1].lastReadAt.toMSecsSinceEpoch(), 0);
  EXPECT_EQ(storedTexts("u1").size(), 3);
  EXPECT_EQ(store.getBool(flag), std::optional<bool>(true));
  // Taking over the older keys is not announced, unlike a record.
  EXPECT_EQ(changes, 0);

  // It does not run again.
  runTask(store.setDouble(BookService::kReadingProgressPrefix + "m3", 0.3));
  EXPECT_EQ(idsOf(runTask(service().load("u1"))), QStringList({"m1", "m2"}));

  // A migration that cannot save leaves the flag unset and runs next time.
  prefs->failingKeys.insert(Service::entriesKey("u2"));
  // The failed save does not reach the caller as an error; the load simply gives an empty list.
  EXPECT_TRUE(runTask(service().load("u2")).isEmpty());
  EXPECT_FALSE(store.getBool(Service::migratedKey("u2")).has_value());
  prefs->failingKeys.clear();
  // m3 appears because its key was set before this owner's run. m1 and m2 show that the run for u1
  // left the per-book keys in place.
  EXPECT_EQ(idsOf(runTask(service().load("u2"))), QStringList({"m1", "m2", "m3"}));
  EXPECT_EQ(store.getBool(Service::migratedKey("u2")), std::optional<bool>(true));
}

TEST_F(ContinueReadingTest, LoadsOfOneOwnerShareOneRunUntilARecordDropsIt) {
  addBooks({"b1"});
  int loads = 0;
  auto gate = std::make_shared<Completion<void>>();
  BookContinueReadingServiceTestAccess::replaceSources([&loads, gate]() -> QCoro::Task<QList<BookModel>> {
    ++loads;
    co_await *gate;
    co_return QList<BookModel>({book("b1")});
  });
  auto first = service().load("u1");
  auto second = service().load("u1");
  // The gate opens only after the loader has been entered, so the run is held while both callers
  // wait for it.
  ASSERT_TRUE(waitUntil([&] { return loads == 1; }, "the shared load"));
  gate->complete();
  EXPECT_TRUE(runTask(first).isEmpty());
  EXPECT_TRUE(runTask(second).isEmpty());
  EXPECT_EQ(loads, 1);

  record("b1", "u1", 0.5);
  EXPECT_EQ(idsOf(runTask(service().load("u1"))), QStringList({"b1"}));
  EXPECT_EQ(loads, 2);

  // A failing loader reaches the caller, and the next load tries again.
  BookContinueReadingServiceTestAccess::replaceSources([&loads]() -> QCoro::Task<QList<BookModel>> {
    ++loads;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
    // error travels inside the task instead of leaving the call itself.
    throw AppError(QStringLiteral("the books cannot be read"));
    co_return QList<BookModel>();
  });
  EXPECT_THROW(runTask(service().load("u1")), AppError);
  EXPECT_THROW(runTask(service().load("u1")), AppError);
  // One shared run, one after the record and two failed ones make four: a failure is not kept for
  // the next caller.
  EXPECT_EQ(loads, 4);
  EXPECT_FALSE(ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookHistoryKey("u1")));
}

}  // namespace
}  // namespace testing
}  // namespace maralen
