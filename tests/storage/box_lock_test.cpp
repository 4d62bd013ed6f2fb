#include "storage/file_system_error.h"
#include "storage/indexeddb_store.h"
#include "storage/local_store.h"
#include "storage_test_support.h"
#include "writer_process.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace maralen::testing {
namespace {

// The two boxes of the application, each opened the way the application
// opens it, with a second process of the writer program on the same folder.
struct BoxCase {
  const char* name;
  std::function<std::shared_ptr<Box>()> open;
};

std::vector<BoxCase> boxes() {
  return {
      {"app_cache",
       [] {
         runTask(IndexedDbStore::create());
         return runTask(BoxEngine::instance().openBox(QStringLiteral("app_cache")));
       }},
      {"local_store_v1", [] { return runTask(HiveLocalStore::create())->box(); }},
  };
}

class BoxLockTest : public StorageTest {
 protected:
  QStringList writerArguments(const char* mode, const char* box) const {
    return {QString::fromLatin1(mode), QString::fromLatin1(box), folders_.root()};
  }
  static void expectLockFailed(const std::function<void()>& open) {
    try {
      open();
      ADD_FAILURE() << "the box opened while another process holds it";
    } catch (const FileSystemError& error) {
      EXPECT_TRUE(error.message().contains(QStringLiteral("lock failed"))) << error.message().toStdString();
    }
  }
};

TEST_F(BoxLockTest, ALiveHolderKeepsItsBoxAndAKilledOneDoesNotBlockTheNextStart) {
  for (const BoxCase& box : boxes()) {
    SCOPED_TRACE(box.name);
    const QString lock = documentsPath(QString::fromLatin1(box.name) + ".lock");
    WriterProcess holder(writerArguments("hold", box.name));
    ASSERT_TRUE(holder.waitForLine(QStringLiteral("R"))) << holder.transcript().toStdString();

    // Neither this process nor a third one gets the box, and the holder's
    // lock file stays where it is.
    expectLockFailed([&] { box.open(); });
    WriterProcess third(writerArguments("open", box.name));
    ASSERT_TRUE(third.waitForExit());
    EXPECT_EQ(third.exitCode(), 1);
    ASSERT_FALSE(third.lines().isEmpty());
    EXPECT_TRUE(third.lines().last().startsWith(QStringLiteral("failed: lock failed")))
        << third.transcript().toStdString();
    EXPECT_TRUE(QFileInfo::exists(lock));

    // The holder still owns a working box.
    holder.send("still here");
    ASSERT_TRUE(holder.waitForLine(QStringLiteral("A"))) << holder.transcript().toStdString();

    // Killed, it leaves its lock file behind, and that is no obstacle.
    holder.kill();
    EXPECT_TRUE(QFileInfo::exists(lock));
    std::shared_ptr<Box> opened = box.open();
    ASSERT_TRUE(opened->isOpen());
    EXPECT_EQ(*opened->get(QStringLiteral("holder")), KvValue(QStringLiteral("still here")));
    runTask(BoxEngine::instance().closeAll());
    EXPECT_FALSE(QFileInfo::exists(lock));
  }
}

TEST_F(BoxLockTest, ABoxThisProcessHoldsIsRefusedToAnotherAndItsLockIsNeverDeleted) {
  for (const BoxCase& box : boxes()) {
    SCOPED_TRACE(box.name);
    const QString lock = documentsPath(QString::fromLatin1(box.name) + ".lock");
    std::shared_ptr<Box> mine = box.open();
    runTask(mine->put(QStringLiteral("owner"), QStringLiteral("parent")));
    const QByteArray lockBefore = readAll(lock);
    for (int attempt = 0; attempt < 2; ++attempt) {
      WriterProcess other(writerArguments("open", box.name));
      ASSERT_TRUE(other.waitForExit());
      EXPECT_EQ(other.exitCode(), 1) << other.transcript().toStdString();
      EXPECT_TRUE(other.transcript().contains(QStringLiteral("failed: lock failed")))
          << other.transcript().toStdString();
      // Still this process's lock file: not deleted and made anew.
      EXPECT_EQ(readAll(lock), lockBefore);
    }
    runTask(mine->put(QStringLiteral("owner"), QStringLiteral("parent, later")));
    runTask(BoxEngine::instance().closeAll());

    WriterProcess after(writerArguments("open", box.name));
    ASSERT_TRUE(after.waitForExit());
    EXPECT_EQ(after.exitCode(), 0) << after.transcript().toStdString();
    EXPECT_EQ(*box.open()->get(QStringLiteral("owner")), KvValue(QStringLiteral("parent, later")));
    runTask(BoxEngine::instance().closeAll());
  }
}

}  // namespace
}  // namespace maralen::testing
