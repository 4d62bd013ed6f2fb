/*
 * Tests two per-book records, the bookmark list and the page count, against a scripted store. The
 * fixture makes that store the one the services open, and the checks read it back through
 * PrefsStore directly, so they see what was written and not just what the service reports. The
 * same store object can also be told to refuse writes, and it counts the writes made to a key.
 */
#include "services/bookmark_store.h"

#include "services/book_page_count_store.h"
#include "storage/prefs_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/scripted_store.h"
#include "utils/app_error.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class BookmarkStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { StoreFactory::useStoreForTests(store); }
  // A missing key reads as the single entry "-", so it cannot be mistaken for a stored empty list.
  QStringList stored() const {
    return PrefsStore(store).getStringList(QStringLiteral("bookmarks_b1")).value_or(QStringList{QStringLiteral("-")});
  }
  void storeRaw(const QStringList& list) {
    ASSERT_TRUE(runTask(PrefsStore(store).setStringList(QStringLiteral("bookmarks_b1"), list)));
  }
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
};

BookmarkModel mark(const char* title, std::optional<double> offset) {
  return BookmarkModel{0, offset, QString::fromUtf8(title), std::nullopt};
}

TEST_F(BookmarkStoreTest, AppendsInOrderUnderTheBooksKey) {
  EXPECT_EQ(BookmarkStore::keyFor(QStringLiteral("b1")), QStringLiteral("bookmarks_b1"));
  EXPECT_TRUE(runTask(BookmarkStore::load(QStringLiteral("b1"))).bookmarks.isEmpty());

  runTask(BookmarkStore::append(QStringLiteral("b1"), mark("бір", 0.0)));
  const BookmarkStore::Loaded after = runTask(BookmarkStore::append(QStringLiteral("b1"), mark("екі", 1532.5)));
  EXPECT_EQ(after.bookmarks, QList<BookmarkModel>({mark("бір", 0.0), mark("екі", 1532.5)}));
  // Pins the exact text: 0.0 keeps its decimal point and an absent note is written as null.
  EXPECT_EQ(stored(),
            QStringList({QStringLiteral(R"({"pageNumber":0,"scrollPosition":0.0,"title":"бір","note":null})"),
                         QStringLiteral(R"({"pageNumber":0,"scrollPosition":1532.5,"title":"екі","note":null})")}));
  EXPECT_EQ(runTask(BookmarkStore::load(QStringLiteral("b1"))).bookmarks, after.bookmarks);
  // Another book's list is its own.
  EXPECT_TRUE(runTask(BookmarkStore::load(QStringLiteral("b2"))).bookmarks.isEmpty());
}

TEST_F(BookmarkStoreTest, UnreadableStoredStringsAreSkippedWhenShownAndNeverDropped) {
  const QStringList raw = {
      QStringLiteral("not json"),
      QStringLiteral(R"({"title":"ескі","scrollPosition":250})"),
      QStringLiteral(R"([1,2])"),
      QStringLiteral(R"({"title":7})"),
  };
  storeRaw(raw);
  const BookmarkStore::Loaded loaded = runTask(BookmarkStore::load(QStringLiteral("b1")));
  // The second string is the one that reads: its missing page number becomes 0, and the whole
  // number 250 gives no offset, unlike the 1532.5 written in the test above.
  EXPECT_EQ(loaded.bookmarks, QList<BookmarkModel>({mark("ескі", std::nullopt)}));
  EXPECT_EQ(loaded.unreadable, 3);
  EXPECT_EQ(loaded.stored, raw);

  const BookmarkStore::Loaded after = runTask(BookmarkStore::append(QStringLiteral("b1"), mark("жаңа", 10.5)));
  // The append must write back the three strings it could not read, in their old places, with the
  // new one last.
  QStringList expected = raw;
  expected << mark("жаңа", 10.5).encode();
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(after.bookmarks, QList<BookmarkModel>({mark("ескі", std::nullopt), mark("жаңа", 10.5)}));
}

TEST_F(BookmarkStoreTest, AWriteTheStoreRefusesIsAnErrorAndChangesNothing) {
  storeRaw({mark("бір", 0.0).encode()});
  // Exactly one way of refusing is on in each pass: first the store answers false, then its writes
  // fail.
  for (const bool keepsNothing : {true, false}) {
    store->answerFalse = keepsNothing;
    store->failWrites = !keepsNothing;
    EXPECT_THROW(runTask(BookmarkStore::append(QStringLiteral("b1"), mark("екі", 1.5))), AppError);
    EXPECT_EQ(stored(), QStringList({mark("бір", 0.0).encode()}));
  }
}

TEST_F(BookmarkStoreTest, ThePageCountIsStoredPerBook) {
  const QString id = QStringLiteral("b1");
  EXPECT_EQ(BookPageCountStore::keyFor(id), QStringLiteral("total_pages_b1"));
  EXPECT_EQ(runTask(BookPageCountStore::load(id)), std::nullopt);
  runTask(BookPageCountStore::save(id, 301));
  EXPECT_EQ(PrefsStore(store).getInt(QStringLiteral("total_pages_b1")), 301);
  // No page is not a count; the same count is not written again.
  runTask(BookPageCountStore::save(id, 0));
  runTask(BookPageCountStore::save(id, 301));
  // Three saves, 301, 0 and 301, leave one write.
  EXPECT_EQ(store->writes[QStringLiteral("total_pages_b1")], 1);
  EXPECT_EQ(runTask(BookPageCountStore::load(id)), 301);
  // 12 differs from the stored 301, so this save gets as far as the write that is refused.
  store->answerFalse = true;
  EXPECT_THROW(runTask(BookPageCountStore::save(id, 12)), AppError);
}

}  // namespace
}  // namespace maralen::testing
