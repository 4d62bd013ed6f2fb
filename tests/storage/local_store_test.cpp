/*
 * Checks how HiveLocalStore::create opens its box, which keeps a box file and a lock file side by
 * side in the documents folder. A lock file that is already there must not stop the opening, while
 * a failure of the box file itself is thrown to the caller.
 */
#include "storage/local_store.h"
#include "storage/file_system_error.h"
#include "storage_test_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

using HiveLocalStoreTest = StorageTest;

TEST_F(HiveLocalStoreTest, OpensTheBoxInTheDocumentsFolder) {
  std::shared_ptr<HiveLocalStore> store = runTask(HiveLocalStore::create());
  ASSERT_TRUE(store->box()->isOpen());
  EXPECT_EQ(store->box()->name(), QStringLiteral("local_store_v1"));
  EXPECT_TRUE(QFileInfo::exists(documentsPath(QStringLiteral("local_store_v1.box"))));
  EXPECT_TRUE(QFileInfo::exists(documentsPath(QStringLiteral("local_store_v1.lock"))));
}

TEST_F(HiveLocalStoreTest, AStaleLockIsDeletedAndTheBoxOpensOnTheSecondTry) {
  // The file exists before create() runs, but nothing in this test holds it as a lock.
  writeAll(documentsPath(QStringLiteral("local_store_v1.lock")), "left by a crashed run");
  std::shared_ptr<HiveLocalStore> store = runTask(HiveLocalStore::create());
  ASSERT_TRUE(store->box()->isOpen());
  // The lock is now this run's own.
  EXPECT_NE(readAll(documentsPath(QStringLiteral("local_store_v1.lock"))), QByteArray("left by a crashed run"));
}

TEST_F(HiveLocalStoreTest, OtherFailuresReachTheCaller) {
  // A folder where the box file belongs cannot be opened as a file.
  ASSERT_TRUE(QDir().mkpath(documentsPath(QStringLiteral("local_store_v1.box"))));
  EXPECT_THROW(runTask(HiveLocalStore::create()), FileSystemError);
  // A failed opening leaves no lock file behind for the next start to find.
  EXPECT_FALSE(QFileInfo::exists(documentsPath(QStringLiteral("local_store_v1.lock"))));
}

}  // namespace
}  // namespace maralen::testing
