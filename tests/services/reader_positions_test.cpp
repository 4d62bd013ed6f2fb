/*
 * Checks two halves of remembering a reader's place: a static queue that runs the writes of one
 * key strictly one after another, and a service that stores a page and an optional segment per
 * book and later maps them onto a new pagination. The queue test holds a write open with a gate
 * and reads the order of events from a log. The service tests put a scripted store into
 * StoreFactory first, then compare the raw stored keys with what the service loads back.
 */
#include "services/book_reading_position_service.h"
#include "services/reader_position_write_queue.h"

#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/scripted_store.h"
#include "utils/app_error.h"
#include "utils/async.h"

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

using Queue = ReaderPositionWriteQueue;

// An action that notes its start, waits for `gate` (when given), notes its
// end and then fails when asked to.
Queue::Action step(QStringList& log, QString name, std::optional<Completion<void>> gate = std::nullopt,
                   bool fails = false) {
  // The log is captured by reference, so it must outlive the queued write; the name, gate and flag
  // are copied because the body can run after step has returned. Captures live in the lambda
  // object and not in the coroutine's frame, so whoever runs the action has to keep that object
  // until the task ends.
  return [&log, name, gate, fails]() -> QCoro::Task<void> {
    log << name + QStringLiteral(" start");
    if (gate) co_await *gate;
    log << name + QStringLiteral(" end");
    if (fails) throw AppError(QStringLiteral("write %1 failed").arg(name));
  };
}

TEST(ReaderPositionWriteQueueTest, WritesUnderOneKeyRunInCallOrderAndAFailureBlocksNothing) {
  const QString key = Queue::bookKey(QStringLiteral("b1"));
  const QString other = Queue::articleKey(QStringLiteral("a1"));
  EXPECT_EQ(key, QStringLiteral("book:b1"));
  // With nothing queued under the key the wait is already done, so a caller can wait without
  // asking first whether a write exists.
  EXPECT_TRUE(Queue::waitFor(key).isDone());

  QStringList log;
  QStringList otherLog;
  Completion<void> firstGate;
  // Three writes are queued under one key before the gate opens. The first two are set to fail, so
  // the third only runs if a failure lets the next one through.
  const Completion<void> first = Queue::write(key, step(log, "1", firstGate, true));
  const Completion<void> second = Queue::write(key, step(log, "2", std::nullopt, true));
  const Completion<void> third = Queue::write(key, step(log, "3"));
  const Completion<void> elsewhere = Queue::write(other, step(otherLog, "x"));

  // The first holds its key; the other key is not held up by it.
  ASSERT_TRUE(waitUntil([&] { return elsewhere.isDone(); }, "the write under another key"));
  EXPECT_EQ(otherLog, QStringList({"x start", "x end"}));
  EXPECT_EQ(log, QStringList({"1 start"}));
  // This wait is taken while the first write still runs, and it covers the last one queued: once
  // it is done, all three writes are.
  const Completion<void> waiting = Queue::waitFor(key);
  EXPECT_FALSE(waiting.isDone());
  EXPECT_TRUE(Queue::isPending(key));

  firstGate.complete();
  ASSERT_TRUE(waitUntil([&] { return waiting.isDone(); }, "the latest write of the key"));
  EXPECT_TRUE(first.isDone());
  EXPECT_TRUE(second.isDone());
  EXPECT_TRUE(third.isDone());
  EXPECT_EQ(log, QStringList({"1 start", "1 end", "2 start", "2 end", "3 start", "3 end"}));
  EXPECT_FALSE(Queue::isPending(key));
  // Failed writes complete normally for whoever waits on them.
  EXPECT_NO_THROW(runTask([](Completion<void> done) -> QCoro::Task<void> { co_await done; }(first)));
  EXPECT_TRUE(Queue::waitFor(key).isDone());
}

class BookReadingPositionTest : public ::testing::Test {
 protected:
  void SetUp() override { StoreFactory::useStoreForTests(store); }
  // Reads the raw value under the prefix plus "b1", past the service, so a clamp made only on
  // loading would not hide a wrong stored number.
  std::optional<qint64> stored(const char* prefix) const {
    return PrefsStore(store).getInt(QString::fromLatin1(prefix) + QStringLiteral("b1"));
  }
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  BookReadingPositionService service;
};

TEST_F(BookReadingPositionTest, PagesAreClampedAndAMissingSegmentKeepsTheStoredOne) {
  EXPECT_EQ(runTask(service.loadPagePosition("b1")), std::nullopt);

  constexpr qint64 kMax = BookReadingPositionService::kMaxIndex;
  // The rows run in order on one store, so each starts from what the row before left: the second
  // passes no segment and expects the 7 of the first. Both numbers are held within 0 and kMax, so
  // -3 becomes 0 and the largest qint64 becomes kMax.
  const struct {
    qint64 page;
    std::optional<qint64> segment;
    qint64 storedPage;
    std::optional<qint64> storedSegment;
  } cases[] = {
      {-3, 7, 0, 7},
      {kMax + 1, std::nullopt, kMax, 7},
      {std::numeric_limits<qint64>::max(), -9, kMax, 0},
      {12, std::numeric_limits<qint64>::min(), 12, 0},
      {5, kMax, 5, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    runTask(service.savePagePosition("b1", c.page, c.segment));
    EXPECT_EQ(stored(BookReadingPositionService::kPagePrefix), c.storedPage);
    EXPECT_EQ(stored(BookReadingPositionService::kSegmentPrefix), c.storedSegment);
    EXPECT_EQ(runTask(service.loadPagePosition("b1")), (BookPagePosition{c.storedPage, c.storedSegment}));
  }

  // Only a segment stored (by hand, out of range): page 0 and the segment
  // clamped.
  runTask(PrefsStore(store).setInt(QStringLiteral("book_page_segment_b2"), kMax * 4));
  EXPECT_EQ(runTask(service.loadPagePosition("b2")), (BookPagePosition{0, kMax}));

  // A store that keeps nothing fails the save.
  store->answerFalse = true;
  EXPECT_THROW(runTask(service.savePagePosition("b3", 1, std::nullopt)), AppError);
}

TEST(BookReadingPositionResolveTest, ASavedPageFindsItsPlaceInANewPagination) {
  // The outer index is the page and the inner lists hold the segments it shows, so segment 4 is on
  // page 1.
  const QList<QList<qint64>> pages = {{0, 1, 2}, {3, 4}, {5}, {6, 7}};
  // The segment outranks the saved page: saved 0 with segment 4 gives 1. The saved page counts
  // only when the segment is absent or on no page, and is then held within the pages there are: of
  // four pages, 9 gives 3 and -4 gives 0.
  const struct {
    qint64 saved;
    QList<QList<qint64>> pages;
    std::optional<qint64> segment;
    qint64 page;
  } cases[] = {
      {2, {}, 4, 0},                 // no pages
      {0, pages, 4, 1},              // the page showing the segment
      {3, pages, 0, 0},              //
      {1, pages, 99, 1},             // no page shows it: the saved page
      {9, pages, 99, 3},             // clamped to the last page
      {-4, pages, std::nullopt, 0},  //
      {2, pages, std::nullopt, 2},   //
      {2, {{1}, {1}, {2}}, 1, 0},    // the first page that shows it
  };
  for (const auto& c : cases)
    EXPECT_EQ(BookReadingPositionService::resolvePageIndex(c.saved, c.pages, c.segment), c.page)
        << "saved " << c.saved << " segment " << c.segment.value_or(-1);
}

}  // namespace
}  // namespace maralen::testing
